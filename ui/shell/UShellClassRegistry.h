// Creation of the session's option classes by qualified name ("UStem.TStem"), checked against the
// base class the caller expects.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>

#include "core/SysUtils.h"
#include "engine/UDestOptions.h"
#include "engine/UItemMapOptions.h"
#include "engine/USourceOptions.h"
#include "engine/USourceSetOptions.h"

namespace lds {

class TShellClassRegistry {
public:
  /// Makes class C creatable by its qualified name; registering again is harmless.
  template <class C>
  static void RegisterClassType(const std::string& qualifiedName) {
    Entry& e = Table()[qualifiedName];
    e.ClassName = C().ClassName();
    e.Creators.clear();
    AddCreator<TSourceOptions, C>(e);
    AddCreator<TSourceSetChoiceOptions, C>(e);
    AddCreator<TDestOptions, C>(e);
    AddCreator<TFileExportOptions, C>(e);
    AddCreator<TDestSetContainOptions, C>(e);
    AddCreator<TItemMapSourceColumnOptions, C>(e);
    AddCreator<TItemMapDestColumnOptions, C>(e);
  }

  /// A new object of the named class as a B; raises "Can not find class type: " for an unknown
  /// name and "Cast Error: TObject to B, Real type: ..." for a class of another kind.
  template <class B>
  static std::unique_ptr<B> CreateObject(const std::string& qualifiedName, const char* baseName) {
    auto it = Table().find(qualifiedName);
    if (it == Table().end()) RaiseClassNotFound(qualifiedName);
    auto c = it->second.Creators.find(std::type_index(typeid(B)));
    if (c == it->second.Creators.end())
      throw Exception(std::string("Cast Error: TObject to ") + baseName + ", Real type: " + it->second.ClassName);
    return std::unique_ptr<B>(static_cast<B*>(c->second()));
  }

private:
  struct Entry {
    std::string ClassName;
    std::map<std::type_index, std::function<void*()>> Creators;
  };
  template <class B, class C>
  static void AddCreator(Entry& e) {
    if constexpr (std::is_base_of_v<B, C>)
      e.Creators[std::type_index(typeid(B))] = [] { return static_cast<void*>(static_cast<B*>(std::make_unique<C>().release())); };
  }
  [[noreturn]] static void RaiseClassNotFound(const std::string& qualifiedName);
  static std::map<std::string, Entry>& Table();
};

}  // namespace lds
