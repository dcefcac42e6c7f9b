// Compound files (a small FAT file system inside one file): read whole into a tree, written anew.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Streams.h"
#include "core/SysUtils.h"

namespace lds {

/// A compound file that is damaged or cannot be written.
class ECompoundFileError : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "ECompoundFileError"; }
};

enum class TCompoundEntryType : uint8_t { cetEmpty = 0, cetStorage = 1, cetStream = 2, cetRoot = 5 };

/// One storage or stream of a compound file, with its children (storages) or bytes (streams).
struct TCompoundEntry {
  std::string Name;  ///< UTF-8
  TCompoundEntryType Type = TCompoundEntryType::cetStream;
  std::array<uint8_t, 16> CLSID{};
  uint32_t StateBits = 0;
  uint64_t Created = 0, Modified = 0;
  std::string Data;  ///< stream bytes
  std::vector<std::unique_ptr<TCompoundEntry>> Children;

  bool IsStorage() const { return Type != TCompoundEntryType::cetStream; }
  /// The child of that name (compared as the format does: upper-cased), nullptr when absent.
  TCompoundEntry* Find(std::string_view name) const;
  /// Adds or replaces a child stream and returns it.
  TCompoundEntry* CreateStream(std::string_view name);
  /// Adds or returns a child storage.
  TCompoundEntry* CreateStorage(std::string_view name);
  /// Removes the child of that name; false when there is none.
  bool Remove(std::string_view name);
  /// A deep copy of the entry and all below it.
  std::unique_ptr<TCompoundEntry> Clone() const;
};

/// A whole compound file in memory (version 3 when written: 512-byte sectors, 64-byte mini sectors).
class TCompoundFile {
public:
  TCompoundFile();
  const char* ClassName() const { return "TCompoundFile"; }

  /// The root storage; its children are the file's top-level streams and storages.
  TCompoundEntry& Root() { return *root_; }
  const TCompoundEntry& Root() const { return *root_; }

  /// True when the bytes start with the compound-file signature.
  static bool IsCompoundFile(std::string_view bytes);
  static bool IsCompoundFile(const std::string& fileName, bool isFileName);

  /// Reads a compound file; raises ECompoundFileError naming what is damaged.
  void LoadFromBytes(std::string_view bytes);
  void LoadFromStream(TStream& in);
  void LoadFromFile(const std::string& fileName);

  /// Writes the file anew: every stream, storage and CLSID, in version 3.
  void SaveToStream(TStream& out) const;
  std::string SaveToBytes() const;
  /// Writes to a temporary file beside the target and renames it over the target.
  void SaveToFile(const std::string& fileName) const;

  /// Copies every child of the other file's root into this root (replacing same-named ones).
  void CopyFrom(const TCompoundFile& other);
  void Clear();

private:
  std::unique_ptr<TCompoundEntry> root_;
};

/// Compares two entry names in the directory's order: shorter first, then upper-cased code units.
int CompareCompoundNames(std::u16string_view a, std::u16string_view b);

}  // namespace lds
