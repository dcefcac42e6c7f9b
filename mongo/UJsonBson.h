// Converts BSON documents to compact JSON text and JSON text (with the shell's unquoted keys and
// date forms) to BSON documents.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/DateTime.h"
#include "core/SysUtils.h"
#include "core/Variant.h"
#include "mongo/UBSONDocument.h"

namespace lds {

class TTextSink;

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
  EJsonDecodeException(const std::string& message, std::string reason, size_t position)
      : Exception(message), Reason(std::move(reason)), Position(position) {}
  const char* ClassName() const override { return "EJsonDecodeException"; }
  /// What is wrong, without the text around the place.
  std::string Reason;
  /// 1-based position in the text (UTF-16 units) where it stops being understood; 0 when unknown.
  size_t Position = 0;
  /// The object was read whole, and text follows it at Position.
  bool PastEnd = false;
};

/// Looks at each value of the top-level object as it is read (null for a document or an array);
/// gives "" to take it, or why it is refused.
using TJsonTopValueCheck = std::function<std::string(const Variant* value)>;

/// Compact JSON of the document, keys in insertion order; a double in its shortest text.
std::string BsonDocToJson(const std::shared_ptr<IBSONDocument>& doc);
/// Appends BsonDocToJson's text to `out`.
void AppendBsonDocJson(std::string& out, const std::shared_ptr<IBSONDocument>& doc);
/// The same, for a caller that knows whether the document is a TBSONDocument (`ours`, else null).
/// With `keepPoint` (the export's documents) an integral double keeps its point ("2.0"), so that a
/// reader of the JSON takes it for the double it is.
void AppendBsonDocJson(std::string& out, IBSONDocument& doc, const TBSONDocument* ours, bool keepPoint = false);
/// The same, into a writer's sink.
void AppendBsonDocJson(TTextSink& sink, IBSONDocument& doc, const TBSONDocument* ours, bool keepPoint = false);
/// Appends the compact JSON of one value as a document's member would have it (an array: its items).
void AppendValueJson(std::string& out, const Variant& value, bool keepPoint = false);
/// The same, into a writer's sink.
void AppendValueJson(TTextSink& sink, const Variant& value, bool keepPoint = false);
/// Appends a value as a query writes it, the text JsonToBsonDoc reads back into the same value:
/// ObjectId("..."), ISODate("...Z"), NumberLong(...), a double with its point (2.0, Infinity, NaN),
/// /pattern/flags, BinData(0, "..."), Code("..."). With `level` >= 0 a document or an array is laid
/// out on lines indented by tabs from that level, as the result panes show it; -1 keeps it on one line.
void AppendShellValue(std::string& out, const Variant& value, int level = -1);
/// A document as a query writes it, laid out on lines (AppendShellValue from level 0).
std::string BsonDocToShellText(const std::shared_ptr<IBSONDocument>& doc);
/// A new document from the JSON text of one object in the shell's syntax, read strictly: anything
/// the shell would read otherwise, or not at all, raises EJsonDecodeException with its position.
/// Only blanks may follow the object.
/// `limit`, where given, is a depth below the most a BSON document holds (the document counted) and
/// the words after "; " that say it when the text nests deeper.
struct TJsonDepthLimit {
  size_t Levels = 0;
  std::string Text;
};
std::shared_ptr<IBSONDocument> JsonToBsonDoc(std::string_view text, const TJsonTopValueCheck& check = {},
                                             const TJsonDepthLimit& limit = {});
/// Fills `doc` from the text's top-level object; `endPos` is the 1-based position just after its
/// closing brace (in UTF-16 units).
void DecodeJsonInto(std::string_view text, const std::shared_ptr<IBSONDocument>& doc, size_t& endPos);
/// The value's text with JSON escapes, without quotes.
std::string JsonEscape(const Variant& v);

}  // namespace lds
