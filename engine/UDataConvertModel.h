// Base of every option model: saves to and loads from one section of a session file, compares
// with another model of its class, describes itself for the log.
#pragma once

#include <string>

#include "core/SysUtils.h"
#include "core/URttiUtil.h"

namespace lds {

class TDataConvertModel : public TObject {
public:
  const char* ClassName() const override { return "TDataConvertModel"; }

  virtual void SaveToFile(const std::string& fileName, const std::string& section) = 0;
  virtual void LoadFromFile(const std::string& fileName, const std::string& section) = 0;
  virtual bool IsEqual(const TDataConvertModel& other) const = 0;
  /// Run after loading and before a writer is prepared.
  virtual void Refresh() {}
  virtual std::string Describe() const { return std::string("DataConvertModel class ") + ClassName(); }
};

/// The invalid-cast error of a model compared with or handed a model of another class.
[[noreturn]] void RaiseInvalidCast(const char* from, const char* to);

/// Checked cast of a model (or any engine object) to a derived class.
template <class T, class U>
T& CheckedCast(U& obj, const char* to) {
  auto* p = dynamic_cast<T*>(&obj);
  if (!p) RaiseInvalidCast(obj.ClassName(), to);
  return *p;
}
template <class T, class U>
const T& CheckedCast(const U& obj, const char* to) {
  auto* p = dynamic_cast<const T*>(&obj);
  if (!p) RaiseInvalidCast(obj.ClassName(), to);
  return *p;
}

/// Type names containing "Set" name many items.
bool IsSetType(const std::string& typeName);
/// The text before the first "Set" ("" when there is none).
std::string GetSetItemType(const std::string& typeName);
/// "tables", "collections" or "files", for run summaries.
std::string GetSetItemWord(const std::string& typeName);

}  // namespace lds
