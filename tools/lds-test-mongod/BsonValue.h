// The test server's own BSON values: a tree of every BSON type with an encoder and a checked decoder.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lds::mongod {

struct BValue;
/// A document or an array (keys "0", "1", ...), in order.
using BDoc = std::vector<std::pair<std::string, BValue>>;

enum BType : uint8_t {
  tDouble = 0x01,
  tString = 0x02,
  tDocument = 0x03,
  tArray = 0x04,
  tBinary = 0x05,
  tUndefined = 0x06,
  tObjectId = 0x07,
  tBool = 0x08,
  tDate = 0x09,
  tNull = 0x0A,
  tRegex = 0x0B,
  tDbPointer = 0x0C,
  tCode = 0x0D,
  tSymbol = 0x0E,
  tCodeWScope = 0x0F,
  tInt32 = 0x10,
  tTimestamp = 0x11,
  tInt64 = 0x12,
  tDecimal = 0x13,
  tMinKey = 0xFF,
  tMaxKey = 0x7F,
};

struct BValue {
  uint8_t T = tNull;
  double D = 0;
  int64_t I = 0;    // int32, int64, date, timestamp, bool
  std::string S;    // string, code, symbol, binary bytes, ObjectId / Decimal128 bytes, regex pattern, dbpointer ns
  std::string S2;   // regex options, dbpointer ObjectId bytes
  uint8_t Sub = 0;  // binary subtype
  std::shared_ptr<BDoc> Doc;  // document, array, code-with-scope scope

  static BValue Double(double d) {
    BValue v;
    v.T = tDouble;
    v.D = d;
    return v;
  }
  static BValue Int32(int32_t i) {
    BValue v;
    v.T = tInt32;
    v.I = i;
    return v;
  }
  static BValue Int64(int64_t i) {
    BValue v;
    v.T = tInt64;
    v.I = i;
    return v;
  }
  static BValue Bool(bool b) {
    BValue v;
    v.T = tBool;
    v.I = b;
    return v;
  }
  static BValue Str(std::string s) {
    BValue v;
    v.T = tString;
    v.S = std::move(s);
    return v;
  }
  static BValue Date(int64_t ms) {
    BValue v;
    v.T = tDate;
    v.I = ms;
    return v;
  }
  static BValue Binary(std::string bytes, uint8_t sub) {
    BValue v;
    v.T = tBinary;
    v.S = std::move(bytes);
    v.Sub = sub;
    return v;
  }
  static BValue Document(BDoc d) {
    BValue v;
    v.T = tDocument;
    v.Doc = std::make_shared<BDoc>(std::move(d));
    return v;
  }
  static BValue Array(std::vector<BValue> items);

  bool IsNumber() const { return T == tDouble || T == tInt32 || T == tInt64 || T == tDecimal; }
  double AsDouble() const { return T == tDouble ? D : static_cast<double>(I); }
  bool IsDocument() const { return T == tDocument && Doc; }
  bool IsArray() const { return T == tArray && Doc; }
};

class BsonError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

const BValue* Find(const BDoc& doc, std::string_view key);
/// Appends the BSON of a document.
void EncodeDoc(std::string& out, const BDoc& doc);
std::string EncodeDoc(const BDoc& doc);
/// Decodes one document at `p`; raises BsonError on anything malformed; gives the bytes taken.
size_t DecodeDoc(const char* p, size_t available, BDoc& out, int depth = 0);

}  // namespace lds::mongod
