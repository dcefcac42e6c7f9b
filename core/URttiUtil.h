// Creation of objects by qualified class name ("UConvertSession.TConvertSession") and type-tested casts.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "core/SysUtils.h"

namespace lds {

/// Root of every class that is created by name or whose class name appears in messages.
class TObject {
public:
  virtual ~TObject() = default;
  /// The class's own name ("TConvertSession"); every derived class answers its name.
  virtual const char* ClassName() const { return "TObject"; }
  /// Second phase of construction: TRttiUtil::CreateObject calls it once right after the
  /// constructor, so virtual calls reach the derived class (a constructor cannot do that).
  virtual void Init() {}
};

/// Unqualified C++ name of a type ("lds::TDestOptions" -> "TDestOptions").
std::string TypeNameOf(const std::type_info& type);

/// "T" + stem -> "U" + stem + "." + "T" + stem, the naming rule of modules and classes.
std::string QualifiedClassName(const std::string& className);

/// Class registry and type-tested casts. Modules register their classes from an explicit
/// Register...Classes() function called at start-up.
class TRttiUtil {
public:
  using TFactory = std::function<std::unique_ptr<TObject>()>;

  /// Makes the class findable by its qualified name; registering again replaces the factory.
  static void RegisterClassType(const std::string& qualifiedName, TFactory factory);
  /// Registers T (constructed without arguments) under the given qualified name.
  template <class T>
  static void RegisterClassType(const std::string& qualifiedName) {
    RegisterClassType(qualifiedName, [] { return std::unique_ptr<TObject>(std::make_unique<T>()); });
  }
  /// Registers T under QualifiedClassName of its C++ name ("TFoo" -> "UFoo.TFoo").
  template <class T>
  static void RegisterClassType() {
    RegisterClassType<T>(QualifiedClassName(TypeNameOf(typeid(T))));
  }
  static bool IsClassRegistered(const std::string& qualifiedName);

  /// A new object of the named class, constructed and Init()ed. An unknown name is logged at error
  /// level on "Global" and raises "Can not find class type: " + name.
  static std::unique_ptr<TObject> CreateObject(const std::string& qualifiedName);

  /// Typed creation: CreateObject, then the type-tested cast.
  template <class T>
  static std::unique_ptr<T> CreateObjectAs(const std::string& qualifiedName) {
    return CastAs<T>(CreateObject(qualifiedName));
  }

  /// Type-tested cast; raises "Cast Error: TObject to <T>, Real type: <class name>".
  template <class T>
  static T* CastAs(TObject* obj) {
    if (obj == nullptr) return nullptr;
    if (auto* p = dynamic_cast<T*>(obj)) return p;
    RaiseCastError(TypeNameOf(typeid(T)), obj->ClassName());
  }
  template <class T>
  static std::unique_ptr<T> CastAs(std::unique_ptr<TObject> obj) {
    T* p = CastAs<T>(obj.get());
    obj.release();
    return std::unique_ptr<T>(p);
  }

  [[noreturn]] static void RaiseCastError(const std::string& targetType, const std::string& realType);
};

}  // namespace lds
