// Variant: the tagged value (OLE type codes) that documents, converters and readers exchange.
#include "core/Variant.h"

#include <cmath>

#include "core/SysUtils.h"

namespace lds {

namespace {
// The source type appears as its numeric code, for example "(8)" for a string. Being noreturn, it
// lets the conversion methods end on this call without returning a value.
[[noreturn]] void ThrowCast(uint16_t from, const char* to) {
  throw EConvertError("Could not convert variant of type (" + IntToStr(from) + ") into type (" + to + ")");
}

// Rounded to the nearest integer; a value outside the 64-bit range is no integer.
int64_t DoubleToInt64(double v, uint16_t from) {
  // The limit lies just below 2^63 (about 9.22e18), so the cast that follows cannot overflow; NaN
  // and infinities are refused first.
  if (!std::isfinite(v) || std::fabs(v) > 9.2e18) ThrowCast(from, "Int64");
  // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  return static_cast<int64_t>(std::nearbyint(v));
}
}  // namespace

Variant Variant::Null() {
  Variant v;
  v.vt_ = varNull;
  return v;
}

Variant Variant::FromInt(int32_t x) { return FromTyped(varInteger, x); }
Variant Variant::FromInt64(int64_t x) { return FromTyped(varInt64, x); }

// Stores x unchecked in i_, so vt must be a kind that is read through i_; a single, double or date
// is read through d_, which shares the same memory.
Variant Variant::FromTyped(uint16_t vt, int64_t x) {
  Variant v;
  v.vt_ = vt;
  v.i_ = x;
  return v;
}

Variant Variant::FromDouble(double x) {
  Variant v;
  v.vt_ = varDouble;
  v.d_ = x;
  return v;
}

Variant Variant::FromSingle(float x) {
  Variant v;
  v.vt_ = varSingle;
  v.d_ = x;
  return v;
}

// The caller scales the amount: 12.5 is passed as 125000.
Variant Variant::FromCurrency(int64_t scaled) { return FromTyped(varCurrency, scaled); }

Variant Variant::FromDate(TDateTime x) {
  Variant v;
  v.vt_ = varDate;
  v.d_ = x;
  return v;
}

Variant Variant::FromBool(bool x) { return FromTyped(varBoolean, x ? 1 : 0); }
Variant Variant::FromError(uint32_t code) { return FromTyped(varError, code); }

Variant Variant::FromString(std::string x) {
  Variant v;
  v.vt_ = varOleStr;
  v.s_ = std::move(x);
  return v;
}

Variant Variant::FromInterface(std::shared_ptr<IInterface> x) {
  Variant v;
  v.vt_ = varUnknown;
  v.intf_ = std::move(x);
  return v;
}

Variant Variant::CreateArray(uint16_t elementType, int lowBound, size_t count) {
  Variant v;
  v.vt_ = static_cast<uint16_t>(varArray | elementType);
  auto data = std::make_shared<TVarArrayData>();
  data->ElementType = elementType;
  data->LowBound = lowBound;
  // Bytes and Items are alternative homes of the content, and InBytes tells which one is
  // authoritative.
  if (elementType == varByte) {
    data->InBytes = true;
    data->Bytes.assign(count, '\0');
  } else {
    data->Items.resize(count);
  }
  // Array data sits in the same pointer as an interface; the varArray bit of vt_ tells them apart.
  // Copying the Variant copies just the pointer, so copies share the array until ArrayItemsMut
  // separates them.
  v.intf_ = std::move(data);
  return v;
}

Variant Variant::FromBytes(std::string bytes) {
  Variant v = CreateArray(varByte, 0, 0);
  v.Arr()->Bytes = std::move(bytes);
  return v;
}

bool Variant::IsOrdinal() const {
  switch (vt_) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64: return true;
    default: return false;
  }
}

bool Variant::IsFloat() const { return vt_ == varSingle || vt_ == varDouble || vt_ == varCurrency; }

std::string Variant::ToString() const {
  switch (vt_) {
    case varEmpty:
    case varNull: return "";
    case varBoolean: return i_ ? "True" : "False";
    case varSingle: return FloatToStrGeneral(d_, 7);
    case varDouble: return FloatToStrGeneral(d_);
    case varCurrency: return FloatToStrGeneral(static_cast<double>(i_) / 10000.0);
    case varDate: return DateTimeToStr(d_);
    case varOleStr: return s_;
    case varError: return IntToStr(i_);
    default:
      if (IsOrdinal()) return IntToStr(i_);
      ThrowCast(vt_, "String");
  }
}

int64_t Variant::ToInt64() const {
  // True becomes -1, as OLE Automation has it, whatever nonzero number i_ holds.
  if (IsOrdinal() || vt_ == varBoolean) return vt_ == varBoolean ? (i_ ? -1 : 0) : i_;
  switch (vt_) {
    case varEmpty: return 0;
    case varSingle:
    case varDouble:
    case varDate: return DoubleToInt64(d_, vt_);
    // No range check is needed, since dividing by 10000 brings any 64-bit amount well inside the
    // range.
    case varCurrency: return static_cast<int64_t>(std::nearbyint(static_cast<double>(i_) / 10000.0));
    case varOleStr: {
      // Integer text is tried first to keep every digit: through a double, "9007199254740993"
      // would end in 992. Text with a fraction falls to the next line and is rounded.
      if (auto v = TryStrToInt64(s_)) return *v;
      if (auto f = TryStrToFloat(s_)) return DoubleToInt64(*f, vt_);
      ThrowCast(vt_, "Int64");
    }
    // Null ends here and throws, unlike an empty value, which converts to 0; interfaces, errors
    // and arrays throw as well.
    default: ThrowCast(vt_, "Int64");
  }
}

double Variant::ToDouble() const {
  if (IsOrdinal()) return static_cast<double>(i_);
  switch (vt_) {
    case varEmpty: return 0;
    case varBoolean: return i_ ? -1.0 : 0.0;
    case varSingle:
    case varDouble:
    case varDate: return d_;
    case varCurrency: return static_cast<double>(i_) / 10000.0;
    case varOleStr: {
      if (auto f = TryStrToFloat(s_)) return *f;
      ThrowCast(vt_, "Double");
    }
    default: ThrowCast(vt_, "Double");
  }
}

bool Variant::ToBool() const {
  if (vt_ == varOleStr) {
    if (SameText(s_, "True")) return true;
    if (SameText(s_, "False")) return false;
  }
  if (vt_ == varBoolean) return i_ != 0;
  return ToDouble() != 0;
}

TDateTime Variant::ToDateTime() const {
  if (vt_ == varDate) return d_;
  return ToDouble();
}

// Other kinds, arrays included, give a reference to a shared null pointer, so the array data in
// intf_ is not handed out as an interface.
const std::shared_ptr<IInterface>& Variant::AsInterface() const {
  static const std::shared_ptr<IInterface> none;
  return vt_ == varUnknown || vt_ == varDispatch ? intf_ : none;
}

// An empty value may keep the storage of an array it held (intf_ then holds its TVarArrayData).
void Variant::ClearKeepStorage() {
  // Must run before vt_ changes, as the old type tells whether intf_ holds array data worth
  // keeping for ResetToArray.
  if (!IsArray() && vt_ != varEmpty) intf_.reset();
  vt_ = varEmpty;
  i_ = 0;
  s_.clear();
}

std::string& Variant::ResetToString() {
  if (vt_ != varOleStr) {
    intf_.reset();
    vt_ = varOleStr;
    i_ = 0;
  }
  s_.clear();
  return s_;
}

std::vector<Variant>& Variant::ResetToArray() {
  // Storage is reused only if intf_ holds array data and no other Variant shares it; otherwise the
  // caller's overwriting would show in the copies.
  const bool storage = intf_ && (IsArray() || vt_ == varEmpty) && intf_.use_count() == 1;
  // Storage in bytes form is replaced, as the new data starts with InBytes false and Items
  // authoritative.
  if (!storage || static_cast<TVarArrayData*>(intf_.get())->InBytes) intf_ = std::make_shared<TVarArrayData>();
  s_.clear();
  vt_ = static_cast<uint16_t>(varArray | varVariant);
  TVarArrayData* a = Arr();
  a->ElementType = varVariant;
  a->LowBound = 0;
  return a->Items;
}

// The element type is kept both in the array data and in vt_, and the two must change together.
// The items themselves are not converted.
void Variant::SetArrayElementType(uint16_t elementType) {
  if (!IsArray()) return;
  Arr()->ElementType = elementType;
  vt_ = static_cast<uint16_t>(varArray | elementType);
}

int Variant::ArrayLowBound() const { return IsArray() ? Arr()->LowBound : 0; }
// An array without items has a high bound one below its low bound, so a loop from low to high does
// not run; other values give 0 and -1 likewise.
int Variant::ArrayHighBound() const { return IsArray() ? Arr()->LowBound + static_cast<int>(ArrayCount()) - 1 : -1; }
uint16_t Variant::ArrayElementType() const { return IsArray() ? Arr()->ElementType : static_cast<uint16_t>(varEmpty); }

size_t Variant::ArrayCount() const {
  const TVarArrayData* a = Arr();
  if (!a) return 0;
  return a->InBytes ? a->Bytes.size() : a->Items.size();
}

const std::vector<Variant>& Variant::ArrayItems() const {
  static const std::vector<Variant> empty;
  TVarArrayData* a = Arr();
  if (!a) return empty;
  // Differing sizes mean the copy has not been made yet. It is stored in the shared data, so later
  // calls and other Variants sharing the array find it ready.
  if (a->InBytes && a->Items.size() != a->Bytes.size()) {
    a->Items.clear();
    a->Items.reserve(a->Bytes.size());
    // The cast to uint8_t makes byte 0xFF the value 255; a signed char would give -1.
    for (char c : a->Bytes) a->Items.push_back(FromTyped(varByte, static_cast<uint8_t>(c)));
  }
  return a->Items;
}

std::vector<Variant>& Variant::ArrayItemsMut() {
  // A value that is no array is discarded and becomes an empty array of variants.
  if (!IsArray()) {
    vt_ = static_cast<uint16_t>(varArray | varVariant);
    intf_ = std::make_shared<TVarArrayData>();
  }
  // Separates this value from its copies before the caller can write to the items.
  if (intf_.use_count() > 1) intf_ = std::make_shared<TVarArrayData>(*Arr());
  TVarArrayData* a = Arr();
  if (a->InBytes) {  // the items become the truth from here on
    // Must come before InBytes is cleared, because ArrayItems builds the items from the bytes only
    // while that flag is set.
    ArrayItems();
    a->InBytes = false;
    a->Bytes = std::string();
  }
  return a->Items;
}

std::string_view Variant::ArrayBytes() const {
  TVarArrayData* a = IsByteArray() ? Arr() : nullptr;
  if (!a) return {};
  // After ArrayItemsMut the items are authoritative, so the bytes are rebuilt on each call. The
  // view points into the array's storage and must not be used after a later call or change.
  if (!a->InBytes) {
    a->Bytes.clear();
    for (const Variant& b : a->Items) a->Bytes += static_cast<char>(b.i_);
  }
  return a->Bytes;
}

bool Variant::operator==(const Variant& o) const {
  // Types must agree before values count: an integer 1 and an Int64 1 are unequal.
  if (vt_ != o.vt_) return false;
  if (IsByteArray()) return ArrayLowBound() == o.ArrayLowBound() && ArrayBytes() == o.ArrayBytes();
  if (IsArray()) return ArrayLowBound() == o.ArrayLowBound() && ArrayItems() == o.ArrayItems();
  switch (vt_) {
    case varEmpty:
    case varNull: return true;
    case varSingle:
    case varDouble:
    // Two NaNs count as equal here, so a value holding NaN still equals its copy.
    case varDate: return d_ == o.d_ || (std::isnan(d_) && std::isnan(o.d_));
    case varOleStr: return s_ == o.s_;
    case varUnknown:
    // Interfaces are equal only when they are the same object; their content is not compared.
    case varDispatch: return intf_ == o.intf_;
    default: return i_ == o.i_;
  }
}

}  // namespace lds
