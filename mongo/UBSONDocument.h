// The BSON document: an insertion-ordered map from key to Variant with its BSON codec.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/SysUtils.h"
#include "core/Variant.h"
#include "core/Streams.h"

namespace lds {

/// Where in a document a read failed: the field's dotted path and its BSON element type.
struct TBSONFailurePlace {
  std::string Field;     ///< "" when no field was being read
  int ElementType = -1;  ///< -1 when no field was being read
};

/// The name of a BSON element type ("Decimal128"), or "unknown" for a code outside the format.
const char* BsonTypeName(int type);

/// Malformed or unsupported BSON; the message ends with " at offset " and 8 hex digits.
class EBSONException : public Exception, public TBSONFailurePlace {
public:
  EBSONException(const std::string& message, int64_t offset) : Exception(message), Offset(offset) {}
  explicit EBSONException(const std::string& message) : Exception(message) {}
  const char* ClassName() const override { return "EBSONException"; }
  int64_t Offset = -1;  ///< offset within the document being read, -1 when not reading
};

/// An operation or element kind that is not implemented.
class EInvalidOperation : public Exception, public TBSONFailurePlace {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "EInvalidOperation"; }
};

/// A value does not hold the interface asked for.
class EIntfCastError : public Exception {
public:
  EIntfCastError() : Exception("Interface not supported") {}
  const char* ClassName() const override { return "EIntfCastError"; }
};

/// BSON element type codes.
enum TBsonType : uint8_t {
  bsonEndOfDocument = 0x00,
  bsonDouble = 0x01,
  bsonString = 0x02,
  bsonDocument = 0x03,
  bsonArray = 0x04,
  bsonBinary = 0x05,
  bsonUndefined = 0x06,
  bsonObjectId = 0x07,
  bsonBoolean = 0x08,
  bsonDateTime = 0x09,
  bsonNull = 0x0A,
  bsonRegEx = 0x0B,
  bsonDbPointer = 0x0C,
  bsonJavaScriptCode = 0x0D,
  bsonSymbol = 0x0E,
  bsonCodeWithScope = 0x0F,
  bsonInt32 = 0x10,
  bsonTimestamp = 0x11,
  bsonInt64 = 0x12,
  bsonDecimal128 = 0x13,
  bsonMaxKey = 0x7F,
  bsonMinKey = 0xFF,
};

/// BSON binary subtypes.
enum TBsonBinarySubtype : uint8_t {
  bsonBinaryGeneric = 0,
  bsonBinaryFunction = 1,
  bsonBinaryOld = 2,  ///< its own length, then the bytes
  bsonBinaryUuidOld = 3,
  bsonBinaryUuid = 4,
  bsonBinaryMd5 = 5,
  bsonBinaryEncrypted = 6,
  bsonBinaryLastKnown = bsonBinaryEncrypted,
};

/// Prefix of regular-expression texts: U+FFF1 "bsonRegEx" U+FFF2.
inline constexpr std::string_view BsonRegExMarker =
    "\xEF\xBF\xB1"
    "bsonRegEx"
    "\xEF\xBF\xB2";
/// Prefix of JavaScript code texts: U+FFF1 "bsonJavaScriptCode" U+FFF2.
inline constexpr std::string_view BsonJavaScriptCodeMarker =
    "\xEF\xBF\xB1"
    "bsonJavaScriptCode"
    "\xEF\xBF\xB2";

/// {42534F4E-0000-0001-C000-000000000001}
inline constexpr std::string_view IID_IBSONDocument = "{42534F4E-0000-0001-C000-000000000001}";
/// {42534F4E-0000-0002-C000-000000000002}
inline constexpr std::string_view CLASS_BSONDocument = "{42534F4E-0000-0002-C000-000000000002}";

using TBSONItems = std::vector<std::pair<std::string, Variant>>;

/// A reference-counted map from key to value that keeps its keys in insertion order.
class IBSONDocument : public virtual IInterface {
public:
  /// The live value of the key, else null; valid until the document next changes.
  virtual const Variant& Get_Item(std::string_view key) = 0;
  /// Stores a copy of the value; a new key goes to the end of the order.
  virtual void Set_Item(std::string_view key, const Variant& value) = 0;
  /// Key and value of every live entry in insertion order.
  virtual TBSONItems ToVarArray() = 0;
  /// Empties every value (embedded documents are cleared in turn and kept).
  virtual void Clear() = 0;
};

/// An object that loads and saves itself through a byte stream.
class IPersistStream : public virtual IInterface {
public:
  virtual std::string GetClassID() = 0;
  /// 0 when changed since the last load or save, 1 otherwise.
  virtual int IsDirty() = 0;
  virtual void Load(TStream& stream) = 0;
  virtual void Save(TStream& stream, bool clearDirty) = 0;
  virtual uint64_t GetSizeMax() = 0;
};

/// The only IBSONDocument: its Load and Save are the BSON codec.
class TBSONDocument : public IBSONDocument, public IPersistStream {
public:
  TBSONDocument() = default;
  ~TBSONDocument() override;

  const Variant& Get_Item(std::string_view key) override;
  void Set_Item(std::string_view key, const Variant& value) override;
  TBSONItems ToVarArray() override;
  void Clear() override;

  std::string GetClassID() override { return std::string(CLASS_BSONDocument); }
  int IsDirty() override { return dirty_ ? 0 : 1; }
  /// Reads one document at the stream's position and leaves the stream just after it.
  void Load(TStream& stream) override;
  /// Writes the live entries as one document at the stream's position.
  void Save(TStream& stream, bool clearDirty) override;
  uint64_t GetSizeMax() override;

  /// Loads one document from the start of `bytes`; gives the bytes it took.
  size_t LoadFromBuffer(const char* bytes, size_t available);
  /// Appends the document's BSON to `out`.
  void SaveToBytes(std::string& out);
  /// The number of the key's entry, live or not, or -1; an entry keeps its number for the life of
  /// the document, so a reader can look a column up once and not per record.
  int EntryNumber(std::string_view key);
  /// The live value of entry `n`, else null.
  const Variant& ItemAt(int n) const {
    const TEntry& e = entries_[static_cast<size_t>(n)];
    return e.Generation == generation_ ? e.Value : NullValue();
  }
  static const Variant& NullValue();
  /// Entries ever made, live or not: a count that grows when a load meets a key for the first time.
  int EntryCount() const { return static_cast<int>(entries_.size()); }
  const std::string& EntryKey(int n) const { return entries_[static_cast<size_t>(n)].Key; }
  /// Entries whose key the latest load met more than once (each once): they hold the last value.
  const std::vector<int>& RepeatedEntries() const { return RepeatedEntries_; }
  /// Entry `n` holds a value of the latest load (a BSON null included).
  bool IsLive(int n) const { return entries_[static_cast<size_t>(n)].Generation == generation_; }
  /// The live entry at or after cursor `i` in order (the cursor moves past it); false at the end.
  bool NextLive(size_t& i, const std::string*& key, const Variant*& value) const {
    const size_t end = loadOrder_ ? order_.size() : entries_.size();
    while (i < end) {
      const TEntry& e = entries_[loadOrder_ ? static_cast<size_t>(order_[i]) : i];
      ++i;
      if (e.Generation != generation_) continue;
      key = &e.Key;
      value = &e.Value;
      return true;
    }
    return false;
  }
  /// Calls f(key, value) for every live entry in order, without copying.
  template <class F>
  void ForEachLive(F&& f) const {
    if (loadOrder_) {
      for (int n : order_) {
        const TEntry& e = entries_[static_cast<size_t>(n)];
        if (e.Generation == generation_) f(e.Key, e.Value);
      }
      return;
    }
    for (const TEntry& e : entries_)
      if (e.Generation == generation_) f(e.Key, e.Value);
  }

private:
  struct TEntry {
    std::string Key;
    uint32_t Generation = 0;
    Variant Value;
    // The cast of the value's object, made once per object: the weak reference tells whether that
    // object still lives (then no other can have its address) without keeping it alive.
    std::weak_ptr<IInterface> CastOf;
    const IInterface* CastRaw = nullptr;
    TBSONDocument* Cast = nullptr;
  };
  /// The document of ours the entry's value holds, or null; the cast is made once per object.
  static TBSONDocument* SubDocument(TEntry& e);
  friend class TBSONReader;

  int Lookup(std::string_view key);           ///< entry number or -1 (insertPos_ set)
  int LookupAfterMiss(std::string_view key);  ///< Lookup when the next entry in order is not the key
  TEntry& EntryFor(std::string_view key);     ///< existing or new entry, marked live
  TEntry& NewEntry(std::string_view key);     ///< EntryFor of a key Lookup did not find
  void MarkLive(int n);
  /// EntryFor in a load: a key met again in it is noted.
  TEntry& LoadedEntry(std::string_view key);
  void NoteRepeat(int n);
  size_t LoadAt(const char* bytes, size_t available, int depth);
  void SaveAt(std::string& out, int depth);
  friend class TBSONWriter;

  bool dirty_ = false;
  bool clearing_ = false;
  std::vector<TEntry> entries_;
  std::vector<int> keyIndex_;  ///< entry numbers sorted by key, while the document is small
  /// replaces keyIndex_ in large documents, whose sorted inserts would cost n^2; empty till then
  std::map<std::string, int, std::less<>> bigIndex_;
  size_t insertPos_ = 0;
  uint32_t generation_ = 0;
  int lastFound_ = -1;
  /// An embedded document reloaded in place keeps the order of its latest load in order_ (entry
  /// numbers as set), so that its text shows each record's own field order.
  bool loadOrder_ = false;
  std::vector<int> order_;
  std::vector<int> RepeatedEntries_;  ///< RepeatedEntries
};

/// A new empty document.
std::shared_ptr<IBSONDocument> NewBsonDocument();
/// A document from a flat list key, value, ...; the value "[" opens an embedded document under the
/// key and the key "]" closes it.
std::shared_ptr<IBSONDocument> BuildBsonDocument(const std::vector<Variant>& items);
/// The document held in an interface variant; raises EIntfCastError otherwise.
std::shared_ptr<IBSONDocument> AsBsonDocument(const Variant& v);
/// A Variant holding the document.
Variant BsonDocumentVariant(std::shared_ptr<IBSONDocument> doc);

}  // namespace lds
