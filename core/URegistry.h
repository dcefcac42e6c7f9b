// The current user's registry: keys with typed values and subkeys, kept in one store file that is
// replaced atomically on every change. Key paths use "\" ("Software\Korvell\Lodestrand"); key and
// value names ignore letter case. Thread-safe; several processes may share the store.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/StringList.h"
#include "core/SysUtils.h"
#include "core/UFileUtils.h"

namespace lds {

class ERegistryException : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "ERegistryException"; }
};

enum class TRegDataType { rdUnknown, rdString, rdInteger };

/// The store file behind TRegistry; Default() lives in the application-data folder.
class TRegistryStore {
public:
  struct TValue {
    std::string Name;
    TRegDataType Type = TRegDataType::rdUnknown;
    std::string Text;
    int64_t Integer = 0;
  };

  /// A store on that file; an empty name keeps everything in memory only.
  explicit TRegistryStore(std::string fileName);
  ~TRegistryStore();
  TRegistryStore(const TRegistryStore&) = delete;
  TRegistryStore& operator=(const TRegistryStore&) = delete;

  /// The process's store: "<application-data>/Lodestrand/registry.dat".
  static TRegistryStore& Default();
  /// Points the process's store at another file (tests).
  static void SetDefaultFile(const std::string& fileName);
  const std::string& FileName() const { return fileName_; }

  bool KeyExists(std::string_view path);
  bool CreateKey(std::string_view path);
  bool DeleteKey(std::string_view path);
  std::optional<TValue> GetValue(std::string_view path, std::string_view name);
  void SetValue(std::string_view path, const TValue& value);
  bool DeleteValue(std::string_view path, std::string_view name);
  /// Subkey names in case-insensitive alphabetical order.
  std::vector<std::string> KeyNames(std::string_view path);
  std::vector<std::string> ValueNames(std::string_view path);

private:
  struct TKey;
  TKey* FindKey(const std::vector<std::string>& path, bool create);
  void RefreshLocked();
  template <class F>
  auto Mutate(F&& change);
  void Load();
  std::string Serialize() const;

  std::string fileName_;
  std::mutex lock_;
  std::unique_ptr<TKey> root_;
  TFileStamp stamp_;
};

/// While one lives on this thread, a change of the store waits at most `ms` for another process's
/// hold on it, and not at all once a stop signal came; it then raises ERegistryException.
class TRegistryWaitLimit {
public:
  explicit TRegistryWaitLimit(int ms);
  ~TRegistryWaitLimit();
  TRegistryWaitLimit(const TRegistryWaitLimit&) = delete;
  TRegistryWaitLimit& operator=(const TRegistryWaitLimit&) = delete;

private:
  int Previous;
};

/// A handle on one key of the current user's registry, in the manner of the platform class.
class TRegistry {
public:
  explicit TRegistry(TRegistryStore* store = nullptr);

  /// Opens a key (a path without leading "\" is relative to the open key); creates it when
  /// canCreate. False when it does not exist and was not created.
  bool OpenKey(std::string_view key, bool canCreate);
  bool OpenKeyReadOnly(std::string_view key) { return OpenKey(key, false); }
  void CloseKey() { current_.reset(); }
  const std::string& CurrentPath() const { return path_; }

  bool KeyExists(std::string_view key);
  bool DeleteKey(std::string_view key);
  bool ValueExists(std::string_view name);
  bool DeleteValue(std::string_view name);
  TRegDataType GetDataType(std::string_view name);
  /// Subkeys of the open key in case-insensitive alphabetical order.
  void GetKeyNames(TStringList& names);
  void GetValueNames(TStringList& names);

  /// Empty for a missing value; raises "Invalid data type for '<name>'" for a non-string value.
  std::string ReadString(std::string_view name);
  void WriteString(std::string_view name, std::string_view value);
  /// Raises "Invalid data type for '<name>'" for a missing or non-integer value.
  int32_t ReadInteger(std::string_view name);
  void WriteInteger(std::string_view name, int32_t value);
  bool ReadBool(std::string_view name) { return ReadInteger(name) != 0; }
  void WriteBool(std::string_view name, bool value) { WriteInteger(name, value ? 1 : 0); }

private:
  std::string FullPath(std::string_view key) const;
  const std::string& RequireKey() const;
  TRegistryStore* store_;
  std::optional<std::string> current_;
  std::string path_;
};

/// Writes the string value under HKEY_CURRENT_USER\keyPath (the key is created when missing).
void WriteRegString(std::string_view keyPath, std::string_view valueName, std::string_view text);
/// The string value; a missing value is written as an empty string and gives an empty result;
/// empty when the store cannot be read or written. Raises ERegistryException when the value
/// exists but is not a string.
std::string ReadRegString(std::string_view keyPath, std::string_view valueName);
/// The same as ReadRegString.
std::string GetRegistryValue(std::string_view keyPath, std::string_view valueName);

}  // namespace lds
