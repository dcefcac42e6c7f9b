// Reads JSON text into JSON values and writes values back as compact or indented JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mongo/UJsonValue.h"

namespace lds {

/// Where the JSON writer puts its text (UTF-8 pieces).
class TJsonTextWriter {
public:
  virtual ~TJsonTextWriter() = default;
  virtual void Append(std::string_view text) = 0;
  virtual void Reset() = 0;
};

/// Collects the text in memory.
class TJsonTextWriterString : public TJsonTextWriter {
public:
  TJsonTextWriterString() { text_.reserve(32); }
  void Append(std::string_view text) override { text_ += text; }
  void Reset() override { text_.clear(); }
  const std::string& Text() const { return text_; }

private:
  std::string text_;
};

/// Writes nothing and counts the UTF-16 units it was given.
class TJsonTextWriterFake : public TJsonTextWriter {
public:
  void Append(std::string_view text) override;
  void Reset() override { size_ = 0; }
  size_t Size() const { return size_; }

private:
  size_t size_ = 0;
};

/// Lenient parse with trailing text allowed; null when the text is no JSON.
PJsonValue ParseJson(std::string_view text);

/// The general number text with "." as decimal point; NaN and the infinities, which have no JSON
/// number form, come out as the JSON strings "NaN", "Infinity" and "-Infinity".
std::string JsonNumberText(double v);
/// Appends JsonNumberText's text to `out`.
void AppendJsonNumber(std::string& out, double v);
/// Fixed-point text of ten-thousandths: up to 4 decimals, no trailing zeros, "." as decimal point.
std::string JsonCurrencyText(int64_t tenThousandths);
/// Name or string text escaped for the value writer (escape switch as in WriteTo).
void AppendJsonEscaped(std::string& out, std::string_view text, bool escape);

}  // namespace lds
