// Variant: the tagged value (OLE type codes) that documents, converters and readers exchange.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/DateTime.h"

namespace lds {

/// OLE Automation type codes.
enum TVarType : uint16_t {
  varEmpty = 0,
  varNull = 1,
  varSmallint = 2,
  varInteger = 3,
  varSingle = 4,
  varDouble = 5,
  varCurrency = 6,
  varDate = 7,
  varOleStr = 8,
  varDispatch = 9,
  varError = 10,
  varBoolean = 11,
  varVariant = 12,
  varUnknown = 13,
  varShortInt = 16,
  varByte = 17,
  varWord = 18,
  varLongWord = 19,
  varInt64 = 20,
  varTypeMask = 0x0FFF,
  varArray = 0x2000,
  varByRef = 0x4000,
};

/// Base of the reference-counted interfaces a Variant can hold (documents, JSON values).
class IInterface {
public:
  virtual ~IInterface() = default;
};

// Defined after Variant: its destructor destroys Variants, which a compiler may require complete there.
struct TVarArrayData;

/// A tagged value. Strings are UTF-8; currency is held as an integer scaled by 10,000.
class Variant {
public:
  Variant() = default;
  static Variant Null();
  static Variant FromInt(int32_t v);
  static Variant FromInt64(int64_t v);
  static Variant FromTyped(uint16_t vt, int64_t v);  ///< small integer kinds, error and Boolean
  static Variant FromDouble(double v);
  static Variant FromSingle(float v);
  static Variant FromCurrency(int64_t scaledBy10000);
  static Variant FromDate(TDateTime v);
  static Variant FromBool(bool v);
  static Variant FromString(std::string v);
  static Variant FromError(uint32_t code);
  static Variant FromInterface(std::shared_ptr<IInterface> v);
  /// An array of `elementType` with bounds lowBound..lowBound+count-1, every item empty (zero
  /// bytes for a byte array).
  static Variant CreateArray(uint16_t elementType, int lowBound, size_t count);
  /// A byte array with bounds 0..size-1 holding the bytes.
  static Variant FromBytes(std::string bytes);

  uint16_t VarType() const { return vt_; }
  uint16_t BaseType() const { return vt_ & varTypeMask; }
  bool IsEmpty() const { return vt_ == varEmpty; }
  bool IsNull() const { return vt_ == varNull; }
  bool IsArray() const { return (vt_ & varArray) != 0; }
  bool IsString() const { return vt_ == varOleStr; }
  bool IsOrdinal() const;  ///< any integer kind
  bool IsFloat() const;    ///< single, double, currency
  bool IsNumeric() const { return IsOrdinal() || IsFloat(); }

  // Raw access by kind (caller checks the kind).
  int64_t AsInt64Raw() const { return i_; }
  double AsDoubleRaw() const { return d_; }
  const std::string& AsStringRaw() const { return s_; }
  const std::shared_ptr<IInterface>& AsInterface() const;

  // Conversions in the manner of the original variant rules; EConvertError when impossible.
  std::string ToString() const;  ///< null and empty give "", Booleans "True"/"False"
  int64_t ToInt64() const;
  double ToDouble() const;
  bool ToBool() const;
  TDateTime ToDateTime() const;

  // Arrays.
  int ArrayLowBound() const;
  int ArrayHighBound() const;
  uint16_t ArrayElementType() const;
  size_t ArrayCount() const;
  /// The items; a byte array makes them from its bytes the first time (prefer ArrayBytes there).
  const std::vector<Variant>& ArrayItems() const;
  std::vector<Variant>& ArrayItemsMut();  ///< copies the items first when they are shared
  bool IsByteArray() const { return vt_ == (varArray | varByte); }
  /// The bytes of a byte array (empty for any other value).
  std::string_view ArrayBytes() const;

  bool operator==(const Variant& o) const;

  // Reuse of storage by decoders that load value after value into the same places: a string keeps
  // its buffer, an unshared array its item vector, so a reloaded document allocates nothing.
  /// Makes the value empty (code 0); keeps a string's buffer and an unshared array's storage.
  void ClearKeepStorage();
  /// Makes the value an empty text and gives its buffer to fill (its capacity kept).
  std::string& ResetToString();
  /// Makes the value an array of variants with bounds from 0, reusing unshared array storage;
  /// gives the items as they were (the caller overwrites and resizes them).
  std::vector<Variant>& ResetToArray();
  /// Makes the value an integer kind, Boolean or null (`vt`) holding `v`, keeping a string's buffer.
  void AssignOrdinal(uint16_t vt, int64_t v) {
    if (intf_) intf_.reset();
    s_.clear();
    vt_ = vt;
    i_ = v;
  }
  /// Makes the value a single, double or date (`vt`) holding `v`, keeping a string's buffer.
  void AssignFloat(uint16_t vt, double v) {
    if (intf_) intf_.reset();
    s_.clear();
    vt_ = vt;
    d_ = v;
  }
  /// Sets the element type of an array (its type code follows).
  void SetArrayElementType(uint16_t elementType);

private:
  uint16_t vt_ = varEmpty;
  union {
    int64_t i_ = 0;
    double d_;
  };
  TVarArrayData* Arr() const;

  std::string s_;
  std::shared_ptr<IInterface> intf_;  ///< an interface, or the TVarArrayData of an array
};

/// A one-dimensional array of one element type with low and high bounds. A byte array keeps its
/// bytes as bytes (a binary value of 16 MB must not cost a Variant per byte); its items are made
/// only when someone asks for them.
struct TVarArrayData : IInterface {
  uint16_t ElementType = varVariant;
  int LowBound = 0;
  std::vector<Variant> Items;  ///< the items; for a byte array in bytes form, a copy made on demand
  std::string Bytes;           ///< a byte array's bytes while InBytes
  bool InBytes = false;
};

inline TVarArrayData* Variant::Arr() const { return IsArray() ? static_cast<TVarArrayData*>(intf_.get()) : nullptr; }

}  // namespace lds
