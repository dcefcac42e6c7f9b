// Converts BSON documents to compact JSON text and JSON text (with the shell's unquoted keys and
// date forms) to BSON documents.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/DateTime.h"
#include "core/SysUtils.h"
#include "core/Variant.h"
#include "mongo/UBSONDocument.h"

namespace lds {

/// A value the JSON encoder cannot write; the message ends with the path of the element.
class EJsonEncodeException : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "EJsonEncodeException"; }
};

/// JSON text the decoder cannot read.
class EJsonDecodeException : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "EJsonDecodeException"; }
};

/// Compact JSON of the document, keys in insertion order.
std::string BsonDocToJson(const std::shared_ptr<IBSONDocument>& doc);
/// Appends BsonDocToJson's text to `out`.
void AppendBsonDocJson(std::string& out, const std::shared_ptr<IBSONDocument>& doc);
/// The same, for a caller that knows whether the document is a TBSONDocument (`ours`, else null).
void AppendBsonDocJson(std::string& out, IBSONDocument& doc, const TBSONDocument* ours);
/// A new document from the JSON text of one object; only blanks may follow it.
std::shared_ptr<IBSONDocument> JsonToBsonDoc(std::string_view text);
/// Fills `doc` from the text's top-level object; `endPos` is the 1-based position just after its
/// closing brace (in UTF-16 units).
void DecodeJsonInto(std::string_view text, const std::shared_ptr<IBSONDocument>& doc, size_t& endPos);
/// The value's text with JSON escapes, without quotes.
std::string JsonEscape(const Variant& v);

}  // namespace lds
