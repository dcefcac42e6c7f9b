// Delimited text writer.
#include "engine/outputs/UTxtWriter.h"

#include <array>

#include "core/SysUtils.h"
#include "core/UConvertUtils.h"

namespace lds {

void TTxtWriter::SetDelimiterName(const std::string& name) {
  if (name == "TAB")
    Delimiter.assign(1, '\t');
  else if (name == "WHITESPACE")
    Delimiter.assign(1, ' ');
  else
    Delimiter = name;
}

void TTxtWriter::InitBySourceTableStruct(const TTableStruct& tableStruct) {
  TFlatFileWriter::InitBySourceTableStruct(tableStruct);
  NumericMarksValid = false;
}

void TTxtWriter::SetFieldNames(const TStringList& names) {
  TFlatFileWriter::SetFieldNames(names);
  NumericMarksValid = false;
}

void TTxtWriter::BeforeWork() {
  OpenFile();
  if (!Header) return;
  Line.clear();
  int n = FieldNames.Count();
  for (int i = 0; i < n; ++i) {
    // Header names follow the same quoting rule as values, so a name can't break the line.
    AppendQuoted(FieldNames[i]);
    if (i < n - 1 || Trailing) Line += Delimiter;
  }
  Line += "\r\n";
  WriteText(Line);
  Line.clear();
}

void TTxtWriter::AppendQuoted(const std::string& text) {
  const bool doubleQuotes = Quote.size() == 1 && Quote[0] == '"';
  const bool replace = ReplaceCRLF;
  AppendText(Quote);
  if (!doubleQuotes && !replace) {
    Line += text;
    AppendText(Quote);
    return;
  }
  // Copies runs of ordinary characters in one go; only quotes and line breaks are rewritten.
  static constexpr auto kSpecial = [] {
    std::array<bool, 256> t{};
    t['"'] = t['\r'] = t['\n'] = true;
    return t;
  }();
  const char* run = text.data();
  const char* end = run + text.size();
  for (const char* p = run; p != end; ++p) {
    if (!kSpecial[static_cast<unsigned char>(*p)]) continue;
    const char c = *p;
    if (c == '"') {
      if (!doubleQuotes) continue;
      Line.append(run, p + 1);
      Line.push_back('"');
      run = p + 1;
    } else if (replace) {
      Line.append(run, p);
      if (c == '\r') Line.push_back(' ');
      run = p + 1;
    }
  }
  Line.append(run, end);
  AppendText(Quote);
}

void TTxtWriter::BuildNumericMarks() {
  NumericMarks.assign(static_cast<size_t>(FieldNames.Count()), -1);
  for (int i = 0; i < FieldNames.Count(); ++i) {
    auto it = FieldTypes.find(FieldNames[i]);
    if (it != FieldTypes.end()) NumericMarks[static_cast<size_t>(i)] = IsNumericFieldType(it->second) ? 1 : 0;
  }
  NumericMarksValid = true;
}

void TTxtWriter::SetValue(int column, const std::string& text) {
  if (!QuotedNumber) {
    if (!NumericMarksValid) BuildNumericMarks();
    if (column < 0 || static_cast<size_t>(column) >= NumericMarks.size())
      throw Exception(std::string("List index out of bounds (") + std::to_string(column) + ")");
    signed char mark = NumericMarks[static_cast<size_t>(column)];
    if (mark < 0) throw Exception("Item not found");
    if (mark == 1) {
      Line += text;
      if (column != FieldNames.Count() - 1 || Trailing) AppendText(Delimiter);
      return;
    }
  }
  AppendQuoted(text);
  if (column != FieldNames.Count() - 1 || Trailing) AppendText(Delimiter);
}

void TTxtWriter::Write() {
  Line += "\r\n";
  WriteText(Line);
}

}  // namespace lds
