// Delimited text writer (TXT, CSV, TSV and the rejected-rows file).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/UDataWriter.h"

namespace lds {

/// One record per line, values between quotes and separated by a delimiter.
class TTxtWriter : public TFlatFileWriter {
public:
  const char* ClassName() const override { return "TTxtWriter"; }

  void SetDelimiter(const std::string& text) { Delimiter = text; }
  /// "TAB" is a tab, "WHITESPACE" one blank, any other text the delimiter itself.
  void SetDelimiterName(const std::string& name);
  void SetQuoteChar(char c) { Quote.assign(1, c); }
  void SetQuote(const std::string& text) { Quote = text; }
  void SetHeader(bool v) { Header = v; }
  void SetTrailing(bool v) { Trailing = v; }
  void SetQuotedNumber(bool v) { QuotedNumber = v; }
  void SetReplaceCRLF(bool v) { ReplaceCRLF = v; }

  void InitBySourceTableStruct(const TTableStruct& tableStruct) override;
  void SetFieldNames(const TStringList& names) override;
  void BeforeWork() override;
  void BeginRecord() override { DropRecord(); }
  /// A text without a kind of its own: quoted as its column's values are.
  void SetValue(int column, const std::string& text) override { PutField(column, text, ColumnQuoted(column)); }
  /// Quoted by the value's own kind, whatever its column's sample held: with QuotedNumber off only
  /// integers and doubles go bare. A null goes as SetNull, a text without a kind as SetValue; a
  /// scalar is written straight from its value, no text made for it: a subclass that changes what
  /// SetValue writes overrides this too.
  void SetTypedValue(int column, const TValue& value) override;
  bool TakesValueKinds() const override { return true; }
  bool TakesDateForms() const override { return true; }
  bool WritesDateFormsAsText() const override { return true; }
  bool FormatsScalars() const override { return true; }
  /// A document or an array writes its JSON straight into the record, quotes doubled on the way.
  bool TakesTextSources() const override { return true; }
  void Write() override;
  /// The record built since BeginRecord.
  std::string_view CurrentLine() const { return RecordText(); }

  std::string Delimiter;
  std::string Quote;
  bool Header = false;
  bool Trailing = false;
  bool QuotedNumber = true;
  bool ReplaceCRLF = true;

private:
  /// Room a value needs at most: every character a doubled quote, plus quotes and delimiter, and
  /// a word that the quoting stores whole past the value's end.
  size_t RoomFor(size_t size) const { return 2 * size + 2 * Quote.size() + Delimiter.size() + 8; }
  /// Writes one value of the record, quoted or bare, and the delimiter after it.
  void PutField(int column, std::string_view text, bool quoted);
  /// PutField for a value that writes its own text.
  void PutSourceField(int column, const TTextSource& source, bool quoted);
  /// The column's texts without a kind are quoted (not in a numeric column when QuotedNumber is off).
  bool ColumnQuoted(int column);
  char* PutQuoted(char* out, std::string_view text) const;
  /// The byte a value is scanned for besides line breaks: the quote's first (LF when none).
  char QuoteByte() const { return Quote.empty() ? '\n' : Quote[0]; }
  void BuildNumericMarks();
  /// Flags a value written without quotes that holds the delimiter or a kept line break.
  void NoteBrokenRecord(std::string_view text);
  // Per field index: 1 numeric, 0 not, -1 no field type entry; rebuilt when names or types change.
  std::vector<signed char> NumericMarks;
  bool NumericMarksValid = false;
};

}  // namespace lds
