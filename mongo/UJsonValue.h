// The in-memory JSON value of the MongoDB client: reference-counted values whose object members
// are always walked in hash order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Variant.h"

namespace lds {

enum TJsonValueKind : uint8_t {
  jvNull = 0,
  jvBoolean = 1,
  jvDouble = 2,
  jvCurrency = 3,
  jvInteger = 4,
  jvObject = 5,
  jvArray = 6,
  jvString = 7,
  jvMethod = 8,
};

class IJsonValue;
class TJsonTextWriter;
using PJsonValue = std::shared_ptr<IJsonValue>;

/// A routine held by a method value: This is the value it is called on.
using TJsonMethod = std::function<PJsonValue(const PJsonValue& This, const PJsonValue& Params)>;

/// Bits of the path mode of TJsonValue::ParseText.
enum TJsonPathOption : unsigned {
  jpoCreate = 1,  ///< create missing members on the way
  jpoPut = 2,     ///< store the put value at the path
  jpoDelete = 4,  ///< remove the member or element at the path and give it back
};

/// The elements of an array value; each slot holds one reference or null.
class TJsonArray {
public:
  TJsonArray() { items_.reserve(32); }
  int Length() const { return static_cast<int>(items_.size()); }
  /// The element at `index`, null at or beyond the length (and below 0).
  PJsonValue GetO(int index) const;
  /// Stores at `index`, growing the array with null slots when needed.
  void PutO(int index, PJsonValue value);
  /// Stores at the end; gives the index.
  int Add(PJsonValue value);
  /// Removes the element at `index` and gives it; an index outside the length does nothing.
  PJsonValue Delete(int index);
  void Clear(bool recursive);
  void Pack(bool recursive);

private:
  std::vector<PJsonValue> items_;
};

/// One member of an object: its name, the name's hash and the value.
struct TJsonAvlEntry {
  std::string Name;  ///< UTF-8
  uint32_t Hash = 0;
  PJsonValue Value;
  /// h = h * 129 + unit + 0x9E370001 (mod 2^32) over the UTF-16 units of the name.
  static uint32_t HashName(std::u16string_view name);
};

/// Position of a member in member order: higher hash first, equal hashes by ordinal name.
struct TJsonMemberKey {
  uint32_t Hash = 0;
  std::u16string Name;
};

struct TJsonMemberOrder {
  bool operator()(const TJsonMemberKey& a, const TJsonMemberKey& b) const {
    if (a.Hash != b.Hash) return a.Hash > b.Hash;
    return a.Name < b.Name;
  }
};

class TJsonAvlIterator;

/// The ordered member table; a balanced tree keyed by member order.
class TJsonAvlTree {
public:
  using TMap = std::map<TJsonMemberKey, TJsonAvlEntry, TJsonMemberOrder>;
  int Count() const { return static_cast<int>(entries_.size()); }
  /// An iterator placed before the first member.
  TJsonAvlIterator NewIterator() const;
  /// The entry with exactly this name, or null.
  const TJsonAvlEntry* Search(std::string_view name) const;
  void Clear(bool recursive);
  TMap::const_iterator begin() const { return entries_.begin(); }
  TMap::const_iterator end() const { return entries_.end(); }

protected:
  TMap entries_;
};

/// Walks a member table in member order.
class TJsonAvlIterator {
public:
  explicit TJsonAvlIterator(const TJsonAvlTree::TMap& map) : map_(&map), it_(map.end()) {}
  bool First();
  bool Next();
  /// First call goes to the first member, later calls to the next; true while a member is current.
  bool Advance();
  const TJsonAvlEntry* CurrentEntry() const;

private:
  const TJsonAvlTree::TMap* map_;
  TJsonAvlTree::TMap::const_iterator it_;
  bool started_ = false;
};

/// The member table of an object value.
class TJsonTableString : public TJsonAvlTree {
public:
  PJsonValue GetO(std::string_view name) const;
  /// Inserts, or replaces an existing member's value in place.
  void PutO(std::string_view name, PJsonValue value);
  /// Removes the member and gives its value (null when there was none).
  PJsonValue Delete(std::string_view name);
  void Pack(bool recursive);
};

/// The interface every holder of a JSON value uses.
class IJsonValue : public IInterface, public std::enable_shared_from_this<IJsonValue> {
public:
  virtual TJsonValueKind Kind() const = 0;
  virtual bool IsType(TJsonValueKind kind) const = 0;
  virtual bool Processing() const = 0;
  virtual void SetProcessing(bool on) = 0;
  virtual intptr_t DataPtr() const = 0;
  virtual void SetDataPtr(intptr_t tag) = 0;

  /// The value at a member path (path mode of the parser); created with `kind` when missing.
  virtual PJsonValue ForceO(std::string_view path, TJsonValueKind kind) = 0;
  virtual PJsonValue GetO(std::string_view path) = 0;
  virtual void PutO(std::string_view path, PJsonValue value) = 0;
  virtual bool GetB(std::string_view path) = 0;
  virtual void PutB(std::string_view path, bool value) = 0;
  virtual int64_t GetI(std::string_view path) = 0;
  virtual void PutI(std::string_view path, int64_t value) = 0;
  virtual double GetD(std::string_view path) = 0;
  virtual void PutC(std::string_view path, int64_t tenThousandths) = 0;
  virtual int64_t GetC(std::string_view path) = 0;
  virtual void PutD(std::string_view path, double value) = 0;
  virtual std::string GetS(std::string_view path) = 0;
  virtual void PutS(std::string_view path, std::string value) = 0;
  virtual const TJsonMethod* GetM(std::string_view path) = 0;
  virtual void PutM(std::string_view path, TJsonMethod method) = 0;
  virtual TJsonArray* GetA(std::string_view path) = 0;
  virtual PJsonValue GetN(std::string_view path) = 0;
  virtual void PutN(std::string_view path, PJsonValue value) = 0;

  virtual void WriteTo(TJsonTextWriter& writer, bool indent, bool escape, int level) = 0;
  /// Length of the JSON text in UTF-16 units.
  virtual size_t CalcSize(bool indent, bool escape) = 0;

  virtual bool AsBoolean() const = 0;
  virtual int64_t AsInteger() const = 0;
  virtual double AsDouble() const = 0;
  virtual int64_t AsCurrency() const = 0;  ///< ten-thousandths
  /// A string's text, "" for null, otherwise the compact JSON without escaping.
  virtual std::string ToText() = 0;
  virtual TJsonArray* ArrayItems() = 0;
  virtual TJsonTableString* MemberTable() = 0;
  virtual const TJsonMethod* Method() const = 0;
  virtual std::string ToJsonText(bool indent, bool escape) = 0;

  virtual void Clear(bool recursive) = 0;
  virtual void Pack(bool recursive) = 0;
  virtual PJsonValue Clone() = 0;
  /// Removes the member or element at the path and gives it.
  virtual PJsonValue Delete(std::string_view path) = 0;
};

class TJsonValue final : public IJsonValue {
public:
  explicit TJsonValue(TJsonValueKind kind);
  static PJsonValue New(TJsonValueKind kind = jvNull);
  static PJsonValue NewBoolean(bool value);
  static PJsonValue NewInteger(int64_t value);
  static PJsonValue NewDouble(double value);
  static PJsonValue NewCurrency(int64_t tenThousandths);
  static PJsonValue NewString(std::string value);
  static PJsonValue NewMethod(TJsonMethod method);

  /// JSON text to a value, or null when the text breaks a rule. With a context value the text is a
  /// member path on it instead (options: TJsonPathOption bits).
  static PJsonValue ParseText(std::string_view text, bool strict, bool allowTrailing = false,
                              const PJsonValue& context = nullptr, unsigned options = 0,
                              const PJsonValue& put = nullptr, TJsonValueKind kind = jvNull);

  TJsonValueKind Kind() const override { return kind_; }
  bool IsType(TJsonValueKind kind) const override { return kind_ == kind; }
  bool Processing() const override { return processing_; }
  void SetProcessing(bool on) override { processing_ = on; }
  intptr_t DataPtr() const override { return tag_; }
  void SetDataPtr(intptr_t tag) override { tag_ = tag; }

  PJsonValue ForceO(std::string_view path, TJsonValueKind kind) override;
  PJsonValue GetO(std::string_view path) override;
  void PutO(std::string_view path, PJsonValue value) override;
  bool GetB(std::string_view path) override;
  void PutB(std::string_view path, bool value) override;
  int64_t GetI(std::string_view path) override;
  void PutI(std::string_view path, int64_t value) override;
  double GetD(std::string_view path) override;
  void PutC(std::string_view path, int64_t tenThousandths) override;
  int64_t GetC(std::string_view path) override;
  void PutD(std::string_view path, double value) override;
  std::string GetS(std::string_view path) override;
  void PutS(std::string_view path, std::string value) override;
  const TJsonMethod* GetM(std::string_view path) override;
  void PutM(std::string_view path, TJsonMethod method) override;
  TJsonArray* GetA(std::string_view path) override;
  PJsonValue GetN(std::string_view path) override;
  void PutN(std::string_view path, PJsonValue value) override;

  void WriteTo(TJsonTextWriter& writer, bool indent, bool escape, int level) override;
  size_t CalcSize(bool indent, bool escape) override;

  bool AsBoolean() const override;
  int64_t AsInteger() const override;
  double AsDouble() const override;
  int64_t AsCurrency() const override;
  std::string ToText() override;
  TJsonArray* ArrayItems() override { return array_.get(); }
  TJsonTableString* MemberTable() override { return table_.get(); }
  const TJsonMethod* Method() const override { return kind_ == jvMethod ? &method_ : nullptr; }
  std::string ToJsonText(bool indent, bool escape) override;

  void Clear(bool recursive) override;
  void Pack(bool recursive) override;
  PJsonValue Clone() override;
  PJsonValue Delete(std::string_view path) override;

private:
  PJsonValue Path(std::string_view path, unsigned options, const PJsonValue& put, TJsonValueKind kind);

  TJsonValueKind kind_;
  bool processing_ = false;
  intptr_t tag_ = 0;
  union {
    bool b_;
    double d_;
    int64_t i_ = 0;  ///< integer, or currency in ten-thousandths
  };
  std::string text_;
  std::unique_ptr<TJsonTableString> table_;
  std::unique_ptr<TJsonArray> array_;
  TJsonMethod method_;
};

}  // namespace lds
