// Test equipment of the XML, JSON and HTML writer tests.
#include "OutputTestSupport.h"

#include <fstream>
#include <sstream>

namespace lds::test {

const TRecords& HostileRecords() {
  // The records are built once, on the first call, and every caller shares the same constant
  // object.
  static const TRecords records = [] {
    TRecords r;
    // These names strain the rules for element names, keys and attributes: markup, a leading digit
    // or dash, a colon, an empty name. "with blank" and "with_blank" become equal if blanks are
    // replaced by underscores. The literal before "e" is split because the hex escape would
    // otherwise take in the "e" as another digit.
    r.Names = {"plain",
               "quote\"d",
               "<tag>",
               "a&b",
               "]]>",
               "with blank",
               "with_blank",
               "dot.name",
               "$dollar",
               "1digit",
               "gr\xC3\xB6\xC3\x9F"
               "e",
               "",
               "\xE5\x90\x8D\xE5\x89\x8D",
               "colon:name",
               "-dash"};
    // The values include "]]>", which ends a CDATA section, control characters that XML 1.0 does
    // not allow, each style of line break, and texts that are or only resemble JSON.
    const std::vector<std::string> values = {"say \"hi\"",
                                             "<b>bold</b>",
                                             "A&B &amp; &lt;",
                                             "x]]>y",
                                             "]]>",
                                             std::string("ctl\x01\x08\x0b\x0c\x1f\x7f end"),
                                             "line1\r\nline2",
                                             "lf\nonly",
                                             "cr\ronly",
                                             "tab\there",
                                             "caf\xC3\xA9",
                                             "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80",
                                             "",
                                             "back\\slash",
                                             "{not json",
                                             "{\"a\": [1, 2, {\"b\": null}]}",
                                             "[1,\"x\"]",
                                             " {\"a\":1}",
                                             "'single'",
                                             "null",
                                             "12.5"};
    for (size_t row = 0; row < values.size(); ++row) {
      std::vector<std::string> v;
      // Each row starts one value further on and wraps around, so every value appears once in
      // every column. With 21 values and 15 names, row 20 starts with "12.5" and goes on with the
      // first value.
      for (size_t col = 0; col < r.Names.size(); ++col) v.push_back(values[(row + col) % values.size()]);
      r.Rows.push_back(v);
    }
    return r;
  }();
  return records;
}

const std::vector<std::string>& AllEncodings() {
  static const std::vector<std::string> encodings = {"UTF-8", "UTF-8 + BOM", "Unicode", "Unicode Big Endian", "ANSI"};
  return encodings;
}

// Drives a writer by hand, without a session. The steps depend on each other: CreateWriter makes
// the object that the later calls use, and file name, encoding, columns and field types are set
// before BeforeWork. AfterWork comes once, after the last record.
void WriteRecords(TFileExportOptions& options, const std::string& path, const std::string& encoding,
                  const TRecords& records, const std::vector<std::string>& numeric,
                  const std::map<std::string, TFieldType>& types) {
  TStringList names, none, numericNames;
  for (const auto& n : records.Names) names.Add(n);
  for (const auto& n : numeric) numericNames.Add(n);
  options.CreateWriter();
  options.Writer->SetFileName(path);
  options.Writer->SetEncoding(encoding);
  options.SetWriterColumns(names, none, numericNames, none);
  options.ConfigureWriter();
  options.Writer->SetFieldNames(names);
  options.Writer->FieldTypes = types;
  options.Writer->BeforeWork();
  for (const auto& row : records.Rows) {
    options.Writer->BeginRecord();
    // Columns are addressed by position, so a row must follow the order of records.Names.
    for (size_t i = 0; i < row.size(); ++i) options.Writer->SetValue(static_cast<int>(i), row[i]);
    options.Writer->Write();
  }
  options.Writer->AfterWork();
}

namespace {

std::string Hex(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  // The leading "x" keeps an empty text visible as an entry, and "a" becomes "x61".
  std::string out = "x";
  // The bytes are read as unsigned because a negative char would give a negative index after the
  // shift.
  for (unsigned char c : text) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

void WriteHexLine(std::ostream& out, const std::vector<std::string>& texts) {
  // Hex texts contain no commas or line breaks, so both can separate entries whatever the values
  // hold: "a" and "" give "x61,x".
  for (size_t i = 0; i < texts.size(); ++i) out << (i ? "," : "") << Hex(texts[i]);
  out << "\n";
}

}  // namespace

// Writes the expected names and rows beside the output, then has a Python script compare the two.
// An empty result means agreement, and anything else carries the exit status and the script's
// output for the failure message.
std::string Judge(const std::string& format, const std::string& path, const std::string& encoding,
                  const TRecords& records, const std::vector<std::string>& args) {
  std::string expected = path + ".expected";
  {
    // The inner block closes the stream, so the expected file is complete on disk before the
    // script reads it.
    std::ofstream out(expected, std::ios::binary);
    WriteHexLine(out, records.Names);
    for (const auto& row : records.Rows) WriteHexLine(out, row);
  }
  std::vector<std::string> all = {std::string(LDS_TEST_DATA_DIR) + "/judge_outputs.py",
                                  format,
                                  path,
                                  "--encoding",
                                  encoding,
                                  "--expected",
                                  expected};
  // Extra arguments of the caller go last, after the fixed ones.
  all.insert(all.end(), args.begin(), args.end());
  std::string out;
  int rc = RunPython(all, out);
  return rc == 0 ? "" : "status " + std::to_string(rc) + ": " + out;
}

}  // namespace lds::test
