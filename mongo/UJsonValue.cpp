// The in-memory JSON value of the MongoDB client: reference-counted values whose object members
// are always walked in hash order.
#include "mongo/UJsonValue.h"

#include <cmath>
#include <limits>

#include "core/SysUtils.h"
#include "core/WideText.h"

namespace lds {

namespace {

// Clamps before converting: a double outside the 64-bit range has no integer value.
int64_t RoundToInt64Even(double v) {
  // NaN fails both comparisons below, and converting it to an integer is undefined.
  if (std::isnan(v)) return 0;
  double r = std::nearbyint(v);  // the default rounding mode rounds ties to even
  // The constant is not exact as a double and becomes 2^63, the first value that no longer fits;
  // hence >= and not >.
  if (r >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

// Ten-thousandths to a whole number, ties to even.
int64_t CurrencyToInt64Even(int64_t c) {
  // Division cuts towards zero and the rest keeps the sign. 25000 gives 2 rest 5000 and stays 2,
  // since 2 is even; 35000 gives 3 rest 5000 and becomes 4; -35000 becomes -4 in the same way.
  int64_t q = c / 10000, r = c % 10000;
  if (r > 5000 || (r == 5000 && (q & 1))) ++q;
  if (r < -5000 || (r == -5000 && (q & 1))) --q;
  return q;
}

// Text that is no integer counts as 0, so callers cannot tell it from "0".
int64_t TextToInt64(const std::string& s) { return TryStrToInt64(s).value_or(0); }
double TextToDouble(const std::string& s) { return TryStrToFloat(s).value_or(0); }

// Marks a value as being walked until the scope ends, also when an exception escapes.
class TProcessingScope {
public:
  // Create it only after checking that the flag is clear: the destructor resets it to false, so a
  // second scope on the same value would lift the mark too early.
  explicit TProcessingScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~TProcessingScope() { flag_ = false; }

private:
  bool& flag_;
};

// Lookups, insertions and deletions all build their key here, so that the same name gives the same
// hash and UTF-16 text each time.
TJsonMemberKey MakeKey(std::string_view name) {
  TJsonMemberKey key;
  key.Name = Utf8ToUtf16(name);
  key.Hash = TJsonAvlEntry::HashName(key.Name);
  return key;
}

}  // namespace

// ---- TJsonArray ----

PJsonValue TJsonArray::GetO(int index) const {
  // Null means either an index out of range or an element stored as null; compare with Length() to
  // tell them apart.
  if (index < 0 || index >= Length()) return nullptr;
  return items_[static_cast<size_t>(index)];
}

// Grows the array as needed and fills the gap with null pointers: putting index 5 into an array of
// two leaves 2, 3 and 4 null and makes the length 6. A negative index is ignored.
void TJsonArray::PutO(int index, PJsonValue value) {
  if (index < 0) return;
  auto i = static_cast<size_t>(index);
  if (i >= items_.size()) {
    // At least doubles the capacity, so that adding items one by one does not move the whole array
    // each time.
    if (i + 1 > items_.capacity()) items_.reserve(std::max(items_.capacity() * 2, i + 1));
    items_.resize(i + 1);
  }
  items_[i] = std::move(value);
}

int TJsonArray::Add(PJsonValue value) {
  int index = Length();
  PutO(index, std::move(value));
  return index;
}

PJsonValue TJsonArray::Delete(int index) {
  if (index < 0 || index >= Length()) return nullptr;
  auto it = items_.begin() + index;
  // Taken out before erase, which shifts the later items down by one.
  PJsonValue old = std::move(*it);
  items_.erase(it);
  return old;
}

void TJsonArray::Clear(bool recursive) {
  // Recursive clearing empties the values themselves, so whoever else holds one of them sees it
  // emptied too. Without it they are only released from this array.
  if (recursive)
    for (auto& v : items_)
      if (v) v->Clear(true);
  items_.clear();
}

void TJsonArray::Pack(bool recursive) {
  // Drops null pointers, which moves later items to lower indexes; values of kind jvNull stay. The
  // loop below relies on no null pointer being left.
  std::erase_if(items_, [](const PJsonValue& v) { return !v; });
  if (recursive)
    for (auto& v : items_) v->Pack(true);
}

// ---- member table ----

uint32_t TJsonAvlEntry::HashName(std::u16string_view name) {
  // Unsigned arithmetic wraps, which is intended. For "a" the result is 97 + 0x9E370001 =
  // 0x9E370062. Since members are walked by hash, another formula would also change the order in
  // which objects are written.
  uint32_t h = 0;
  for (char16_t c : name) h = h * 129u + static_cast<uint32_t>(c) + 0x9E370001u;
  return h;
}

// The iterator walks the tree's own entries, not a copy, so it must not outlive the tree.
TJsonAvlIterator TJsonAvlTree::NewIterator() const { return TJsonAvlIterator(entries_); }

const TJsonAvlEntry* TJsonAvlTree::Search(std::string_view name) const {
  auto it = entries_.find(MakeKey(name));
  return it == entries_.end() ? nullptr : &it->second;
}

void TJsonAvlTree::Clear(bool recursive) {
  if (recursive)
    for (auto& [key, entry] : entries_)
      if (entry.Value) entry.Value->Clear(true);
  entries_.clear();
}

bool TJsonAvlIterator::First() {
  started_ = true;
  it_ = map_->begin();
  return it_ != map_->end();
}

bool TJsonAvlIterator::Next() {
  // At the end it stays there, so further calls keep giving false.
  if (it_ != map_->end()) ++it_;
  return it_ != map_->end();
}

// The first call moves to the first entry and later calls move on, so a plain while loop over
// Advance() visits them all.
bool TJsonAvlIterator::Advance() { return started_ ? Next() : First(); }

// Null before the walk has started and after it has run past the last entry.
const TJsonAvlEntry* TJsonAvlIterator::CurrentEntry() const {
  return started_ && it_ != map_->end() ? &it_->second : nullptr;
}

PJsonValue TJsonTableString::GetO(std::string_view name) const {
  const TJsonAvlEntry* e = Search(name);
  return e ? e->Value : nullptr;
}

void TJsonTableString::PutO(std::string_view name, PJsonValue value) {
  TJsonMemberKey key = MakeKey(name);
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    // Only the value changes; the entry keeps its name and hash.
    it->second.Value = std::move(value);
    return;
  }
  // Must be built before the key is moved into the map, because it copies the hash from it.
  TJsonAvlEntry entry{std::string(name), key.Hash, std::move(value)};
  entries_.emplace(std::move(key), std::move(entry));
}

PJsonValue TJsonTableString::Delete(std::string_view name) {
  auto it = entries_.find(MakeKey(name));
  if (it == entries_.end()) return nullptr;
  PJsonValue old = std::move(it->second.Value);
  entries_.erase(it);
  return old;
}

void TJsonTableString::Pack(bool recursive) {
  // Removes members without a value object; the recursive walk below then needs no null check.
  std::erase_if(entries_, [](const auto& kv) { return !kv.second.Value; });
  if (recursive)
    for (auto& [key, entry] : entries_) entry.Value->Pack(true);
}

// ---- TJsonValue: construction ----

TJsonValue::TJsonValue(TJsonValueKind kind) : kind_(kind) {
  // An object has a table and an array has items; other kinds have neither. RunPath relies on this
  // to tell how a step can be applied.
  if (kind == jvObject) table_ = std::make_unique<TJsonTableString>();
  if (kind == jvArray) array_ = std::make_unique<TJsonArray>();
}

PJsonValue TJsonValue::New(TJsonValueKind kind) { return std::make_shared<TJsonValue>(kind); }

PJsonValue TJsonValue::NewBoolean(bool value) {
  auto v = std::make_shared<TJsonValue>(jvBoolean);
  v->b_ = value;
  return v;
}

PJsonValue TJsonValue::NewInteger(int64_t value) {
  auto v = std::make_shared<TJsonValue>(jvInteger);
  v->i_ = value;
  return v;
}

PJsonValue TJsonValue::NewDouble(double value) {
  auto v = std::make_shared<TJsonValue>(jvDouble);
  v->d_ = value;
  return v;
}

PJsonValue TJsonValue::NewCurrency(int64_t tenThousandths) {
  auto v = std::make_shared<TJsonValue>(jvCurrency);
  // Currency shares i_ with integers, so the kind alone tells whether 10000 means ten thousand or
  // one.
  v->i_ = tenThousandths;
  return v;
}

PJsonValue TJsonValue::NewString(std::string value) {
  auto v = std::make_shared<TJsonValue>(jvString);
  v->text_ = std::move(value);
  return v;
}

PJsonValue TJsonValue::NewMethod(TJsonMethod method) {
  auto v = std::make_shared<TJsonValue>(jvMethod);
  v->method_ = std::move(method);
  return v;
}

// ---- TJsonValue: path accessors ----

PJsonValue TJsonValue::Path(std::string_view path, unsigned options, const PJsonValue& put, TJsonValueKind kind) {
  // shared_from_this needs a value already owned by a shared_ptr, as the New functions give;
  // otherwise it throws.
  return ParseText(path, false, false, shared_from_this(), options, put, kind);
}

// Gives the existing value whatever its kind is; `kind` matters only when the value has to be
// created.
PJsonValue TJsonValue::ForceO(std::string_view path, TJsonValueKind kind) {
  return Path(path, jpoCreate, nullptr, kind);
}
PJsonValue TJsonValue::GetO(std::string_view path) { return Path(path, 0, nullptr, jvNull); }
// The result of Path is dropped, so a path that cannot be followed raises no error.
void TJsonValue::PutO(std::string_view path, PJsonValue value) { Path(path, jpoCreate | jpoPut, value, jvNull); }
bool TJsonValue::GetB(std::string_view path) {
  PJsonValue v = GetO(path);
  return v && v->AsBoolean();
}
void TJsonValue::PutB(std::string_view path, bool value) { PutO(path, NewBoolean(value)); }
int64_t TJsonValue::GetI(std::string_view path) {
  PJsonValue v = GetO(path);
  return v ? v->AsInteger() : 0;
}
void TJsonValue::PutI(std::string_view path, int64_t value) { PutO(path, NewInteger(value)); }
double TJsonValue::GetD(std::string_view path) {
  PJsonValue v = GetO(path);
  return v ? v->AsDouble() : 0;
}
void TJsonValue::PutC(std::string_view path, int64_t tenThousandths) { PutO(path, NewCurrency(tenThousandths)); }
int64_t TJsonValue::GetC(std::string_view path) {
  PJsonValue v = GetO(path);
  return v ? v->AsCurrency() : 0;
}
void TJsonValue::PutD(std::string_view path, double value) { PutO(path, NewDouble(value)); }
std::string TJsonValue::GetS(std::string_view path) {
  PJsonValue v = GetO(path);
  return v ? v->ToText() : std::string();
}
void TJsonValue::PutS(std::string_view path, std::string value) { PutO(path, NewString(std::move(value))); }
// The pointer leads into the value found, and the reference held here ends on return, so it is
// valid only while the tree keeps that value. The same goes for GetA.
const TJsonMethod* TJsonValue::GetM(std::string_view path) {
  PJsonValue v = GetO(path);
  return v ? v->Method() : nullptr;
}
void TJsonValue::PutM(std::string_view path, TJsonMethod method) { PutO(path, NewMethod(std::move(method))); }
TJsonArray* TJsonValue::GetA(std::string_view path) {
  PJsonValue v = GetO(path);
  return v ? v->ArrayItems() : nullptr;
}
// A missing value gives a fresh null value that is not attached to the tree, so changing it has no
// effect there.
PJsonValue TJsonValue::GetN(std::string_view path) {
  PJsonValue v = GetO(path);
  return v ? v : New(jvNull);
}
void TJsonValue::PutN(std::string_view path, PJsonValue value) { PutO(path, value ? value : New(jvNull)); }
PJsonValue TJsonValue::Delete(std::string_view path) { return Path(path, jpoDelete, nullptr, jvNull); }

// ---- TJsonValue: conversions ----

bool TJsonValue::AsBoolean() const {
  switch (kind_) {
    case jvNull: return false;
    case jvBoolean: return b_;
    case jvDouble: return d_ != 0;
    case jvCurrency:
    case jvInteger: return i_ != 0;
    // Any text that is not empty is true, including "false" and "0".
    case jvString: return !text_.empty();
    default: return true;
  }
}

int64_t TJsonValue::AsInteger() const {
  switch (kind_) {
    case jvBoolean: return b_ ? 1 : 0;
    case jvDouble: return RoundToInt64Even(d_);
    case jvCurrency: return CurrencyToInt64Even(i_);
    case jvInteger: return i_;
    case jvString: return TextToInt64(text_);
    // Null, objects, arrays and methods have no number and give 0.
    default: return 0;
  }
}

double TJsonValue::AsDouble() const {
  switch (kind_) {
    case jvBoolean: return b_ ? 1 : 0;
    case jvDouble: return d_;
    case jvCurrency: return static_cast<double>(i_) / 10000.0;
    case jvInteger: return static_cast<double>(i_);
    case jvString: return TextToDouble(text_);
    default: return 0;
  }
}

int64_t TJsonValue::AsCurrency() const {
  switch (kind_) {
    case jvBoolean: return b_ ? 10000 : 0;
    // Scaled first and rounded after, ties to even: 0.5 gives 5000.
    case jvDouble: return RoundToInt64Even(d_ * 10000.0);
    case jvCurrency: return i_;
    case jvInteger: return i_ * 10000;
    case jvString: return RoundToInt64Even(TextToDouble(text_) * 10000.0);
    default: return 0;
  }
}

// A string comes back without quotes or escapes and null as empty text; other kinds give their
// compact JSON.
std::string TJsonValue::ToText() {
  if (kind_ == jvString) return text_;
  if (kind_ == jvNull) return std::string();
  return ToJsonText(false, false);
}

// ---- TJsonValue: clear, pack, copy ----

void TJsonValue::Clear(bool recursive) {
  if (processing_) return;  // a ring of values: this one is already being cleared
  TProcessingScope scope(processing_);
  // The kind stays as it was, and an object or array keeps its emptied container, so the value can
  // be filled again.
  i_ = 0;
  text_.clear();
  method_ = nullptr;
  if (table_) table_->Clear(recursive);
  if (array_) array_->Clear(recursive);
}

void TJsonValue::Pack(bool recursive) {
  // Stops the recursion when a value is reached again through its own members.
  if (processing_) return;
  TProcessingScope scope(processing_);
  if (table_) table_->Pack(recursive);
  if (array_) array_->Pack(recursive);
}

PJsonValue TJsonValue::Clone() {
  if (processing_) return New(jvNull);  // a value that contains itself is copied once
  auto copy = std::make_shared<TJsonValue>(kind_);
  // Copies just the number field that belongs to the kind.
  if (kind_ == jvDouble)
    copy->d_ = d_;
  else if (kind_ == jvBoolean)
    copy->b_ = b_;
  else
    copy->i_ = i_;
  copy->text_ = text_;
  copy->method_ = method_;
  copy->tag_ = tag_;
  // Has to be set before the members are walked, since their Clone may lead back to this value.
  TProcessingScope scope(processing_);
  if (table_)
    for (auto& [key, entry] : *table_) copy->table_->PutO(entry.Name, entry.Value ? entry.Value->Clone() : nullptr);
  if (array_)
    for (int i = 0; i < array_->Length(); ++i) {
      PJsonValue e = array_->GetO(i);
      // Null elements are put as well, so the copy keeps the length and the positions.
      copy->array_->PutO(i, e ? e->Clone() : nullptr);
    }
  return copy;
}

}  // namespace lds
