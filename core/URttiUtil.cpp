// Class registry of creation by name and the cast error text.
#include "core/URttiUtil.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "core/ULog.h"

namespace lds {

namespace {

// Maps qualified class names to factories and builds objects from them. The map is shared by the
// whole process and guarded by its Lock; a class has to be registered before CreateObject can find
// it. The other routines derive the registered names from C++ types and raise the error of a
// failed cast.
struct ClassRegistry {
  std::mutex Lock;
  std::map<std::string, TRttiUtil::TFactory> Factories;
};

ClassRegistry& Registry() {
  // Built on the first call, so registration does not depend on the order in which global objects
  // are set up.
  static ClassRegistry registry;
  return registry;
}

}  // namespace

std::string TypeNameOf(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled != nullptr) ? demangled : type.name();
  std::free(demangled);
  // Drop namespaces but not template arguments.
  size_t cut = name.find('<');
  // Searches back from the first "<", so "a::Box<b::Item>" becomes "Box<b::Item>"; without one the
  // whole name is searched.
  size_t colon = name.rfind("::", cut);
  if (colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

std::string QualifiedClassName(const std::string& className) {
  std::string stem = (!className.empty() && className[0] == 'T') ? className.substr(1) : className;
  return "U" + stem + "." + className;
}

void TRttiUtil::RegisterClassType(const std::string& qualifiedName, TFactory factory) {
  auto& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  r.Factories[qualifiedName] = std::move(factory);
}

bool TRttiUtil::IsClassRegistered(const std::string& qualifiedName) {
  auto& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  return r.Factories.count(qualifiedName) != 0;
}

std::unique_ptr<TObject> TRttiUtil::CreateObject(const std::string& qualifiedName) {
  TFactory factory;
  {
    auto& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    auto it = r.Factories.find(qualifiedName);
    // Copied so that the factory runs after the lock is released; one that used the registry
    // itself would otherwise deadlock.
    if (it != r.Factories.end()) factory = it->second;
  }
  if (!factory) {
    std::string message = "Can not find class type: " + qualifiedName;
    TLog::GetGlobalLogger()->Error(message);
    throw Exception(message);
  }
  std::unique_ptr<TObject> obj = factory();
  obj->Init();
  return obj;
}

void TRttiUtil::RaiseCastError(const std::string& targetType, const std::string& realType) {
  throw Exception("Cast Error: TObject to " + targetType + ", Real type: " + realType);
}

}  // namespace lds
