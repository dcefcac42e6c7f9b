// Conversions between XML text and typed values, the XML escapes of text, and the parse-error list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/DateTime.h"
#include "core/SysUtils.h"

namespace lds {

/// Malformed or unsupported XML, or XML that cannot be written.
class EXbXmlError : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const override { return "EXbXmlError"; }
};

double XmlStrToFloat(std::string_view text);  ///< 0 when not a number
bool TryXmlStrToFloat(std::string_view text, double& value);
/// Shortest text that reads back to the same double; raises for NaN and infinities.
std::string XmlFloatToStr(double value);
bool XmlStrToBool(std::string_view text);                  ///< true/1/t, false/0/f; else "Invalid boolean value "%s""
bool TryXmlStrToBool(std::string_view text, bool& value);  ///< only "true" and "false"
std::string XmlBoolToStr(bool value);
int32_t XmlStrToIntDef(std::string_view text, int32_t def);  ///< "#" starts hexadecimal digits
bool TryXmlStrToInt(std::string_view text, int32_t& value);
std::string XmlIntToStr(int64_t value);
std::string XmlIntToHexStr(uint32_t value);  ///< upper case, at least 6 digits
std::string XmlIntToHexStrN(uint32_t value, int digits);
/// ISO 8601 / W3CDTF date-time (date, optional time, optional Z or offset); 0 when it does not parse.
TDateTime XmlStrToDateTime(std::string_view text);
bool TryXmlStrToDateTime(std::string_view text, TDateTime& value);
std::string XmlDateTimeToStr(TDateTime value);  ///< yyyy-mm-ddThh:nn:ssZ
uint32_t XmlNameHash(std::string_view name);    ///< byte sum of the name in UTF-16
uint32_t XmlNameHashRS(std::string_view name);
uint32_t XmlByteSum(std::string_view bytes);
uint32_t XmlByteHashRS(std::string_view bytes);
std::string XmlLocalName(std::string_view name);
std::string XmlNormalizeAttrValue(std::string_view text);

/// First (last) position of c in s, -1 when absent.
int XbCharPos(std::string_view s, char c);
int XbCharLastPos(std::string_view s, char c);
/// Splits s at the first c: head before it, rest after it (all in head when c is absent).
void XbSplitAt(std::string_view s, char c, std::string& head, std::string& rest);

/// Decodes the predefined entities and numeric character references of raw markup bytes into UTF-8
/// text (invalid UTF-8 becomes U+FFFD); with ooxml also the _xHHHH_ escapes of SpreadsheetML text.
std::string XmlDecodeText(std::string_view raw, bool ooxml = true);
void XmlDecodeTextTo(std::string_view raw, std::string& out, bool ooxml = true);
/// Appends text escaped for XML content or a double-quoted attribute: the five predefined entities;
/// with ooxml, characters XML forbids, CR and text that looks like an escape as _xHHHH_; without,
/// CR as a character reference and characters XML forbids dropped (plain XML cannot hold them).
void XmlEscapeTextTo(std::string_view text, std::string& out, bool ooxml = true);

/// Collects the unknown elements and attributes met while reading a part.
class TXbPErrors {
public:
  using TErrorEvent = std::function<void(TXbPErrors&)>;
  std::string LastError;
  TErrorEvent OnError;
  /// kind 0: unknown attribute, kind 1: unknown element, kind 2: a value its type does not have (name is name="value").
  void Error(int kind, std::string_view name, int row);
  void SetOnError(TErrorEvent event) { OnError = std::move(event); }
};

}  // namespace lds
