// The Excel destination writer driven as the engine drives it; openpyxl judges the workbooks.
#include "xlsx/UDirectExcelWriter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <clocale>
#include <filesystem>
#include <functional>

#include "tests/xlsx/ExcelTestSupport.h"

namespace lds {
namespace {

using test::ExcelJudge;
using test::SheetNamesOf;
using test::TWriterRun;
using Names = std::vector<std::string>;

std::vector<std::vector<std::string>> Numbered(int from, int to) {
  std::vector<std::vector<std::string>> r;
  for (int i = from; i <= to; ++i) r.push_back({std::to_string(i)});
  return r;
}

// A whole number of a number cell as the judge dumps it: xlrd reads every number as a float.
std::string Shown(int n, const std::string& book) { return std::to_string(n) + (book.ends_with(".xls") ? ".0" : ""); }

// A reader taking the sheets in order (a person clicking through the tabs, a reader's first sheet) meets the
// records in order; the log names the sheets added.
TEST(TDirectExcelWriter, SplitPartsFollowTheFirstSheetEachWithItsHeader) {
  struct TCase {
    const char* file;
    int32_t limit;
    int records;
    Names sheets;
  };
  const TCase cases[] = {
      {"out.xlsx", 4, 10, {"Data", "Data_2", "Data_3", "Data_4"}},  // 3 records a sheet
      {"out.xlsx", 4, 9, {"Data", "Data_2", "Data_3"}},             // no empty part after the last record
      {"out.xlsx", 1, 3, {"Data", "Data_2", "Data_3"}},             // raised to 2: a header and one record
      {"out.xlsx", 0, 10, {"Data"}},                                // the format's maximum
      {"out.xlsx", -5, 10, {"Data"}},
      {"out.xls", 4, 10, {"Data", "Data_2", "Data_3", "Data_4"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ", limit " + std::to_string(c.limit) + ", " + std::to_string(c.records) +
                 " records");
    std::string book = testing::NewTempFolder("split") + "/" + c.file;
    TWriterRun run(book, {"n"}, {{"n", ftInteger}}, "Data", c.limit);
    run.Run(Numbered(1, c.records));
    EXPECT_EQ(SheetNamesOf(book), c.sheets);
    int perSheet = c.limit >= 2 ? c.limit - 1 : c.limit == 1 ? 1 : c.records;
    for (size_t s = 0; s < c.sheets.size(); ++s) {
      int part = c.sheets[s] == "Data" ? 1 : std::stoi(c.sheets[s].substr(5));
      std::string want = "A1 'n'\n";
      for (int r = 1; r <= perSheet && (part - 1) * perSheet + r <= c.records; ++r)
        want += "A" + std::to_string(r + 1) + " " + Shown((part - 1) * perSheet + r, book) + "\n";
      EXPECT_EQ(ExcelJudge({"dump", book, c.sheets[s]}), want) << c.sheets[s];
    }
    std::string added;
    for (size_t s = 1; s < c.sheets.size(); ++s) added += (s > 1 ? ", \"" : "\"") + c.sheets[s] + "\"";
    const std::vector<std::string> notes = run.Writer.TakeWarnings();
    if (c.sheets.size() == 1) {
      EXPECT_TRUE(notes.empty()) << notes[0];
      continue;
    }
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "\"" + book + "\": the sheet \"Data\" took " + std::to_string(std::max(c.limit, 2)) +
                            " rows, the most this export writes to a sheet; the further records went to the sheets " +
                            added + " added after it");
  }
}

// Into a workbook that exists the parts follow the part they continue; the other sheets keep their places, and a
// part of an earlier export is replaced where it is.
TEST(TDirectExcelWriter, SplitPartsIntoAnExistingWorkbookFollowTheFirstSheet) {
  struct TCase {
    const char* file;
    const char* sheets;
    Names order;
    const char* note;
  };
  const TCase cases[] = {
      {"first.xlsx", "S,A,B", {"S", "S_2", "S_3", "A", "B"}, "the sheets \"S_2\", \"S_3\" added after it"},
      {"middle.xls", "A,S,B", {"A", "S", "S_2", "S_3", "B"}, "the sheets \"S_2\", \"S_3\" added after it"},
      // A sheet the workbook lacks goes in before its last sheet.
      {"missing.xlsx", "A,B", {"A", "S", "S_2", "S_3", "B"}, "the sheets \"S_2\", \"S_3\" added after it"},
      {"again.xlsx",
       "S,S_2,A",
       {"S", "S_2", "S_3", "A"},
       "the sheet \"S_3\" added after it, and to the sheet \"S_2\" in the place of the sheet of that name"},
  };
  const std::string folder = testing::NewTempFolder("split-existing");
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.sheets);
    const std::string book = folder + "/" + c.file;
    ExcelJudge({"make", std::string("sheets:") + c.sheets, book});
    TWriterRun run(book, {"n"}, {{"n", ftInteger}}, "S", 4);
    run.Run(Numbered(1, 8));
    EXPECT_EQ(SheetNamesOf(book), c.order);
    EXPECT_EQ(ExcelJudge({"dump", book, "S"}),
              "A1 'n'\nA2 " + Shown(1, book) + "\nA3 " + Shown(2, book) + "\nA4 " + Shown(3, book) + "\n");
    EXPECT_EQ(ExcelJudge({"dump", book, "S_3"}), "A1 'n'\nA2 " + Shown(7, book) + "\nA3 " + Shown(8, book) + "\n");
    EXPECT_EQ(ExcelJudge({"dump", book, "A"}), "A1 'A'\n");
    const std::vector<std::string> notes = run.Writer.TakeWarnings();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "\"" + book +
                            "\": the sheet \"S\" took 4 rows, the most this export writes to a sheet; the further "
                            "records went to " +
                            c.note);
  }
}

// Numbers are read the same in every locale; what is no number stays text, never NaN or infinity, and so do
// digits a number cell would change: leading zeros, whole numbers beyond 2^53, more than 15 digits.
TEST(TDirectExcelWriter, NumericTextIsReadWithoutTheLocale) {
  for (const char* locale : {"de_DE.UTF-8", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale << " is missing (tools/setup.sh makes it)";
    std::string book = testing::NewTempFolder("numbers") + "/out.xlsx";
    TWriterRun run(book, {"x"}, {{"x", ftFloat}});
    run.Run({{"1.5"},
             {"1,5"},
             {"abc"},
             {""},
             {"nan"},
             {"inf"},
             {"-2e3"},
             {"12345678901234567"},
             {"01067"},
             {"-0.25"},
             {"0"},
             {"9007199254740992"},
             {"9007199254740993"},
             {"0.1234567890123456"}});
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(ExcelJudge({"dump", book, "Data"}),
              "A1 'x'\nA2 1.5\nA3 '1,5'\nA4 'abc'\nA6 'nan'\nA7 'inf'\nA8 -2000\nA9 '12345678901234567'\n"
              "A10 '01067'\nA11 -0.25\nA12 0\nA13 9007199254740992.0\nA14 '9007199254740993'\n"
              "A15 '0.1234567890123456'\n");
  }
}

// A record the engine rejects half-way leaves no value in the row the next record takes.
TEST(TDirectExcelWriter, RejectedRecordLeavesNoValueBehind) {
  std::string book = testing::NewTempFolder("rejected") + "/out.xlsx";
  TWriterRun run(book, {"a", "b"}, {{"a", ftString}, {"b", ftFloat}});
  run.Writer.BeforeWork();
  run.Record({"first", "1"});
  run.Writer.BeginRecord();
  run.Writer.SetValue(0, "rejected");
  run.Writer.SetValue(1, "9");
  EXPECT_THROW(run.Writer.SetValue(2, "no such field"), Exception);  // the engine skips Write now
  run.Record({"next", ""});
  run.Writer.AfterWork();
  EXPECT_EQ(ExcelJudge({"dump", book, "Data"}), "A1 'a'\nB1 'b'\nA2 'first'\nB2 1\nA3 'next'\n");
}

TEST(TDirectExcelWriter, AppendingStartsMissingSheetsAndSplitsFullOnes) {
  std::string book = testing::NewTempFolder("append") + "/out.xlsx";
  TWriterRun(book, {"n"}, {{"n", ftInteger}}, "Data", 4).Run(Numbered(1, 3));  // Data is full
  // Appending (any save type but "Replace") to a sheet the workbook lacks: it starts with its header.
  TWriterRun(book, {"n"}, {{"n", ftInteger}}, "Other", 4, "").Run(Numbered(10, 11));
  // Appending to the full sheet goes on in its next part, right after it; a later run continues that part.
  TWriterRun(book, {"n"}, {{"n", ftInteger}}, "Data", 4, "Append").Run(Numbered(4, 5));
  TWriterRun(book, {"n"}, {{"n", ftInteger}}, "Data", 4, "Append").Run(Numbered(6, 7));
  EXPECT_EQ(SheetNamesOf(book), (Names{"Other", "Data", "Data_2", "Data_3"}));
  EXPECT_EQ(ExcelJudge({"dump", book, "Other"}), "A1 'n'\nA2 10\nA3 11\n");
  EXPECT_EQ(ExcelJudge({"dump", book, "Data"}), "A1 'n'\nA2 1\nA3 2\nA4 3\n");
  EXPECT_EQ(ExcelJudge({"dump", book, "Data_2"}), "A1 'n'\nA2 4\nA3 5\nA4 6\n");
  EXPECT_EQ(ExcelJudge({"dump", book, "Data_3"}), "A1 'n'\nA2 7\n");
}

// Rows appended below a person's rows leave those rows as they were read: an empty text stays a text cell, in
// our own earlier export (an inline string) and in a workbook xlsxwriter made (a shared string).
TEST(TDirectExcelWriter, AppendingKeepsTheEmptyTextsOfEarlierRows) {
  const std::string folder = testing::NewTempFolder("empty-texts");
  struct TCase {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* kind;  // how the earlier rows' empty texts are stored
  } cases[] = {
      {"ours.xlsx",
       [](const std::string& book) {
         TWriterRun(book, {"a", "b"}).Run({{"x", ""}, {"", "y"}});
       },
       "inlineStr"},
      {"xlsxwriter.xlsx",
       [](const std::string& book) {
         std::string out;
         ASSERT_EQ(test::RunPython({"-c",
                                    "import sys, xlsxwriter\n"
                                    "b = xlsxwriter.Workbook(sys.argv[1]); s = b.add_worksheet('Data')\n"
                                    "for r, row in enumerate([['a', 'b'], ['x', ''], ['', 'y']]):\n"
                                    "    for c, v in enumerate(row): s.write_string(r, c, v)\n"
                                    "b.close()",
                                    book},
                                   out),
                   0)
             << out;
       },
       "s"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string book = folder + "/" + c.name;
    c.make(book);
    const std::string kind = c.kind;
    EXPECT_EQ(ExcelJudge({"texts", book, "Data", "B2", "A3"}), "B2 " + kind + " '' ''\nA3 " + kind + " '' ''\n");
    TWriterRun(book, {"a", "b"}, {}, "Data", 65536, "Append").Run({{"z", ""}});
    // Written back as shared strings, which openpyxl reads as the empty text; the new empty value too.
    EXPECT_EQ(ExcelJudge({"texts", book, "Data", "A2", "B2", "A3", "B3", "A4", "B4"}),
              "A2 s 'x' 'x'\nB2 s '' ''\nA3 s '' ''\nB3 s 'y' 'y'\nA4 s 'z' 'z'\nB4 s '' ''\n");
  }
}

// A carriage return, a line feed and a tab come back exactly in openpyxl, from a new workbook's inline
// texts and from the shared strings an append writes back; a literal "_x000D_" stays those seven
// characters; a character XML cannot hold keeps its escape (which openpyxl shows as it is). Our reader
// takes both a reference and another writer's escape of a CR.
TEST(TDirectExcelWriter, LineEndsTabsAndEscapesReadBackExactly) {
  const std::string folder = testing::NewTempFolder("line-ends");
  const std::string ours = folder + "/ours.xlsx";
  TWriterRun(ours, {"a"}).Run({{"tab\r"}, {"a\r\nb\tc"}, {"lit_x000D_"}, {"ctl\x01"}});
  EXPECT_EQ(ExcelJudge({"texts", ours, "Data", "A2", "A3", "A4", "A5"}),
            "A2 inlineStr 'tab\\r' 'tab\\r'\nA3 inlineStr 'a\\r\\nb\\tc' 'a\\r\\nb\\tc'\n"
            "A4 s 'lit_x005F_x000D_' 'lit_x000D_'\nA5 s 'ctl_x0001_' 'ctl_x0001_'\n");
  TWriterRun(ours, {"a"}, {}, "Data", 65536, "Append").Run({{"\rz"}});
  EXPECT_EQ(ExcelJudge({"texts", ours, "Data", "A2", "A3", "A4", "A5", "A6"}),
            "A2 s 'tab\\r' 'tab\\r'\nA3 s 'a\\r\\nb\\tc' 'a\\r\\nb\\tc'\nA4 s 'lit_x005F_x000D_' 'lit_x000D_'\n"
            "A5 s 'ctl_x0001_' 'ctl_x0001_'\nA6 s '\\rz' '\\rz'\n");
  // Another writer's "_x000D_" is a CR to our reader, and is written back as one.
  const std::string theirs = folder + "/theirs.xlsx";
  std::string out;
  ASSERT_EQ(test::RunPython({"-c",
                             "import sys, xlsxwriter\n"
                             "b = xlsxwriter.Workbook(sys.argv[1]); s = b.add_worksheet('Data')\n"
                             "for r, v in enumerate(['a', 'x\\ry']): s.write_string(r, 0, v)\n"
                             "b.close()",
                             theirs},
                            out),
            0)
      << out;
  EXPECT_EQ(ExcelJudge({"texts", theirs, "Data", "A2"}), "A2 s 'x_x000D_y' 'x_x000D_y'\n");
  TWriterRun(theirs, {"a"}, {}, "Data", 65536, "Append").Run({{"z"}});
  EXPECT_EQ(ExcelJudge({"texts", theirs, "Data", "A2", "A3"}), "A2 s 'x\\ry' 'x\\ry'\nA3 s 'z' 'z'\n");
}

TEST(TDirectExcelWriter, SheetNamesFollowTheNameRuleAndFit) {
  struct TCase {
    const char* name;
    const char* base;
  };
  const TCase cases[] = {
      {"orders", "orders"},
      {"a:b/c?d*e[f]g\\h", "a_b_c_d_e_f_g_h"},
      {"0123456789012345678901234567890123456789", "0123456789012345678901234567"},
      {"", "Data"},
      {"'quoted'", "quoted"},
  };
  for (const TCase& c : cases) {
    TDirectExcelWriter w;
    w.SetSheetName(c.name);
    EXPECT_EQ(w.BaseSheetName, c.base) << c.name;
    EXPECT_EQ(w.CurrentSheetName, c.base) << c.name;
  }
  const std::string base28(28, 'x');
  EXPECT_EQ(TExcelWriter::SplitSheetName("Data", 2), "Data_2");
  EXPECT_EQ(TExcelWriter::SplitSheetName(base28, 99), base28 + "_99");
  EXPECT_EQ(TExcelWriter::SplitSheetName(base28, 100), std::string(27, 'x') + "_100");
  EXPECT_EQ(TExcelWriter::SplitSheetName(base28, 123456), std::string(24, 'x') + "_123456");
  // Parts of a long name in a real workbook.
  std::string book = testing::NewTempFolder("names") + "/out.xlsx";
  TWriterRun(book, {"n"}, {}, std::string(40, 'y'), 2).Run(Numbered(1, 2));
  EXPECT_EQ(SheetNamesOf(book), (Names{std::string(28, 'y'), std::string(28, 'y') + "_2"}));
}

TEST(TDirectExcelWriter, XlsColumnLimitFollowsTheFormatNotTheLetterCase) {
  std::string folder = testing::NewTempFolder("columns");
  std::vector<std::string> fields;
  for (int i = 0; i < 256; ++i) fields.push_back("f" + std::to_string(i));
  for (const char* name : {"OUT.XLS", "out.Xls", "no-extension"}) {
    TWriterRun run(folder + "/" + name, fields);
    EXPECT_EQ(test::ErrorText([&] { run.Writer.BeforeWork(); }),
              "Field count is more than Xls file max column count 255, please try Xlsx (Excel 2007) format.")
        << name;
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + name)) << name;
  }
  // An existing XLS workbook is refused the same way and stays as it was, in every byte.
  TWriterRun(folder + "/kept.xls", {"a"}).Run({{"1"}});
  const std::string kept = test::ReadFileBytes(folder + "/kept.xls");
  TWriterRun wide(folder + "/kept.xls", fields);
  EXPECT_EQ(test::ErrorText([&] { wide.Writer.BeforeWork(); }),
            "Field count is more than Xls file max column count 255, please try Xlsx (Excel 2007) format.");
  wide.Writer.EndFailedWork();
  EXPECT_EQ(test::ReadFileBytes(folder + "/kept.xls"), kept);
  // XLSX in any letter case, and a file without extension that holds a package, take them all.
  TWriterRun(folder + "/first.XLSX", fields).Run({{"v"}});
  std::filesystem::copy_file(folder + "/first.XLSX", folder + "/package");
  TWriterRun(folder + "/package", fields, {}, "More", 65536, "").Run({{"w"}});
  EXPECT_EQ(SheetNamesOf(folder + "/first.XLSX"), (Names{"Data"}));
  EXPECT_EQ(SheetNamesOf(folder + "/package"), (Names{"More", "Data"}));
}

// An XLSX sheet ends at column XFD: a wider export is refused naming the limit before anything is written, and a
// workbook that exists stays as it was, in every byte.
TEST(TDirectExcelWriter, XlsxColumnLimitIsTheLastColumn) {
  const std::string folder = testing::NewTempFolder("xlsx-columns");
  TWriterRun(folder + "/kept.xlsx", {"a"}).Run({{"1"}});
  const std::string kept = test::ReadFileBytes(folder + "/kept.xlsx");
  struct TCase {
    const char* file;
    int fields;
    bool written;
  };
  const TCase cases[] = {
      {"widest.xlsx", 16384, true},
      {"one-more.xlsx", 16385, false},
      {"wider.xlsx", 16390, false},
      {"kept.xlsx", 16390, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ", " + std::to_string(c.fields) + " fields");
    const std::string book = folder + "/" + c.file;
    std::vector<std::string> fields, values;
    for (int i = 0; i < c.fields; ++i) {
      fields.push_back("f" + std::to_string(i));
      values.push_back(std::to_string(i));
    }
    TWriterRun run(book, fields);
    if (c.written) {
      run.Run({values});
      EXPECT_EQ(ExcelJudge({"texts", book, "Data", "XFD1", "XFD2"}),
                "XFD1 inlineStr 'f16383' 'f16383'\nXFD2 inlineStr '16383' '16383'\n");
      continue;
    }
    EXPECT_EQ(test::ErrorText([&] { run.Writer.BeforeWork(); }),
              "Field count (" + std::to_string(c.fields) + ") is more than Xlsx file max column count 16384.");
    run.Writer.EndFailedWork();
    if (std::string(c.file) == "kept.xlsx")
      EXPECT_EQ(test::ReadFileBytes(book), kept);
    else
      EXPECT_FALSE(std::filesystem::exists(book));
  }
}

TEST(TDirectExcelWriter, MacroEnabledNameGetsItsContentTypeAndBinaryIsRefused) {
  std::string folder = testing::NewTempFolder("types");
  TWriterRun(folder + "/book.xlsm", {"n"}).Run({{"1"}});
  std::string types;
  ASSERT_EQ(test::RunCommand("unzip -p '" + folder + "/book.xlsm' '\\[Content_Types\\].xml'", &types), 0);
  EXPECT_NE(types.find("application/vnd.ms-excel.sheet.macroEnabled.main+xml"), std::string::npos) << types;
  EXPECT_EQ(SheetNamesOf(folder + "/book.xlsm"), (Names{"Data"}));
  TWriterRun run(folder + "/book.xlsb", {"n"});
  EXPECT_EQ(test::ErrorText([&] { run.Writer.BeforeWork(); }),
            "Can not write \"" + folder +
                "/book.xlsb\": binary workbooks (.xlsb) are not supported, please use "
                ".xlsx or .xls");
}

TValue Typed(TValueKind kind, const std::string& text, double number = 0, int64_t integer = 0, bool b = false) {
  TValue v;
  v.Kind = kind;
  v.Text = &text;
  v.Number = number;
  v.Integer = integer;
  v.Boolean = b;
  return v;
}

// A new workbook's rows are written as they come, not held as cells; each kind of value makes the cell it
// makes in an existing workbook (whose cells the model holds), and the sheets are cut alike.
TEST(TDirectExcelWriter, WrittenRowsHoldWhatTheModelHolds) {
  const std::string folder = testing::NewTempFolder("streamed");
  const std::string text = "a", big = std::string(40000, 'x') + "\xc3\xa9", blank = " both ends\t",
                    control = "bell\x07 _x0041_ <&>\"'", empty, date = "2023-01-02 10:00:00",
                    beyond = "9007199254740993";
  using K = TValueKind;
  const TValue null = Typed(K::Null, empty);
  const std::vector<std::vector<TValue>> records = {
      {Typed(K::Integer, text, 0, 42), Typed(K::Double, text, 0.1), Typed(K::Date, date, 44928.41666666666),
       Typed(K::Boolean, text, 0, 0, true), Typed(K::String, blank)},
      {Typed(K::Integer, beyond, 0, (int64_t(1) << 53) + 1), Typed(K::Double, text, -1e300),
       Typed(K::Date, date, 44928.5 + 0.123 / 86400), Typed(K::Boolean, text, 0, 0, false), Typed(K::String, control)},
      {null, null, Typed(K::Date, date, 12.0), null, Typed(K::String, empty)},  // before 1900-03-01: text
      {null, null, null, null, Typed(K::String, big)},
      {null, null, null, null, null},
      {Typed(K::Integer, text, 0, -7), Typed(K::Double, text, 2.5), Typed(K::Date, date, 45000.0),
       Typed(K::Boolean, text, 0, 0, true), Typed(K::String, text)},
  };
  const Names fields = {"i", "d", "when", "b", "s"};
  const std::map<std::string, TFieldType> types = {
      {"i", ftLargeint}, {"d", ftFloat}, {"when", ftDateTime}, {"b", ftBoolean}, {"s", ftString}};
  auto run = [&](const std::string& book) {
    TWriterRun r(book, fields, types, "Data", 4);
    r.Writer.BeforeWork();
    for (const auto& record : records) {
      r.Writer.BeginRecord();
      for (size_t i = 0; i < record.size(); ++i) r.Writer.SetTypedValue(int(i), record[i]);
      r.Writer.Write();
    }
    r.Writer.AfterWork();
    return r.Writer.TakeWarnings();
  };
  const std::string streamed = folder + "/new.xlsx", kept = folder + "/kept.xlsx";
  const std::vector<std::string> warnings = run(streamed);
  // The same export into a workbook that exists goes through the workbook model.
  TWriterRun(kept, {"n"}, {}, "Other").Run({{"1"}});
  std::vector<std::string> keptWarnings = run(kept);
  // The cut text, then the sheet the split added.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("Data_2'!E2"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find("the sheet \"Data_2\" added after it"), std::string::npos) << warnings[1];
  EXPECT_EQ(keptWarnings.size(), 2u);
  EXPECT_EQ(SheetNamesOf(streamed), (Names{"Data", "Data_2"}));
  for (const char* sheet : {"Data", "Data_2"}) {
    SCOPED_TRACE(sheet);
    const std::string cells = ExcelJudge({"dump", streamed, sheet});
    EXPECT_EQ(cells, ExcelJudge({"dump", kept, sheet}));
    EXPECT_EQ(ExcelJudge({"formats", streamed, sheet}), ExcelJudge({"formats", kept, sheet}));
    if (std::string(sheet) == "Data") {
      EXPECT_EQ(cells,
                "A1 'i'\nB1 'd'\nC1 'when'\nD1 'b'\nE1 's'\nA2 42\nB2 0.1\nC2 datetime.datetime(2023, 1, 2, 10, 0)\n"
                "D2 True\nE2 ' both ends\\t'\nA3 '9007199254740993'\nB3 -1e+300\n"
                "C3 datetime.datetime(2023, 1, 2, 12, 0, 0, 123000)\nD3 False\n"
                "E3 'bell_x0007_ _x0041_ <&>\"\\''\nC4 '2023-01-02 10:00:00'\nE4 ''\n");
    }
  }
  for (const auto& e : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(e.path().extension().string(), ".xlsx") << e.path();
}

// The user's workbook is never lost: a damaged one is not read, a read-only one not written.
TEST(TDirectExcelWriter, UnreadableOrReadOnlyTargetStaysAsItWas) {
  std::string folder = testing::NewTempFolder("untouched");
  const std::string damaged = folder + "/damaged.xlsx";
  test::WriteFile(damaged, std::string("PK\3\4not really a zip", 21));
  TWriterRun bad(damaged, {"n"}, {}, "Data", 65536, "");
  EXPECT_EQ(
      test::ErrorText([&] { bad.Writer.BeforeWork(); }).rfind("Can not read the workbook \"" + damaged + "\": ", 0),
      0u);
  bad.Writer.AfterWork();  // the engine's end of a shared writer: nothing is written
  EXPECT_EQ(test::ReadFile(damaged), std::string("PK\3\4not really a zip", 21));

  const std::string locked = folder + "/locked.xlsx";
  TWriterRun(locked, {"n"}).Run({{"1"}});
  const std::string before = test::ReadFile(locked);
  ::chmod(locked.c_str(), 0444);
  TWriterRun run(locked, {"n"}, {}, "Data", 65536, "");
  run.Writer.BeforeWork();
  run.Record({"2"});
  EXPECT_EQ(test::ErrorText([&] { run.Writer.AfterWork(); }),
            "Can not write file \"" + locked + "\": the file is read-only");
  EXPECT_EQ(test::ReadFile(locked), before);
  for (const auto& e : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace lds

namespace lds {
namespace {

// A new workbook's rows go to a file of no name: a link planted where a row spool could be named, at the
// name of an earlier version's spool of this process, names a file that stays byte for byte; a run killed
// while it writes rows leaves nothing beside the workbook.
TEST(TDirectExcelWriter, TheRowSpoolHasNoNameALinkCouldBePlantedAt) {
  const std::string folder = testing::NewTempFolder("spool");
  const std::string precious = folder + "/precious.txt", book = folder + "/out.xlsx";
  test::WriteFile(precious, std::string(3893, 'p'));
  std::filesystem::create_symlink(precious, folder + "/.out.xlsx." + std::to_string(::getpid()) + ".rows");
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 20000; ++i) rows.push_back({std::to_string(i), std::string(50, 'r')});
  TWriterRun(book, {"n", "text"}, {}, "Data").Run(rows);
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(precious, bytes));
  EXPECT_TRUE(bytes == std::string(3893, 'p')) << "the linked file was written";
  EXPECT_EQ(ExcelJudge({"dump", book, "Data"}).substr(0, 16), "A1 'n'\nB1 'text'");

  std::filesystem::remove(folder + "/.out.xlsx." + std::to_string(::getpid()) + ".rows");
  const std::string killed = folder + "/killed.xlsx";
  pid_t pid = ::fork();
  if (pid == 0) {
    TWriterRun r(killed, {"n"}, {}, "Data");
    r.Writer.BeforeWork();
    for (int i = 0; i < 5000; ++i) {
      r.Writer.BeginRecord();
      r.Writer.SetValue(0, std::to_string(i));
      r.Writer.Write();
    }
    ::kill(::getpid(), SIGKILL);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  Names left;
  for (const auto& e : std::filesystem::directory_iterator(folder)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  // The killed run's lock stays until the next run in the folder; no rows, no workbook.
  EXPECT_EQ(left, (Names{".killed.xlsx.lock", "out.xlsx", "precious.txt"}));
}

// Another user of a shared folder watches it (inotify) and puts a link to a file of theirs at every
// other name made beside the workbook, as soon as it appears. Over many runs of each format and road
// (a new workbook, one replaced with a backup, rows appended to one) the linked file never changes,
// the workbook's name never becomes a link, and each run either writes its workbook whole or fails
// saying so, the previous workbook and its backup as they were.
TEST(TDirectExcelWriter, ALinkPutAtANameBesideTheWorkbookWhileItIsWrittenIsNeverWrittenThrough) {
  const std::string folder = testing::NewTempFolder("racer");
  const std::string victim = folder + "/victim.txt";
  test::WriteFile(victim, std::string(3893, 'v'));
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0) << std::strerror(errno);
  ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0) << std::strerror(errno);
  std::atomic<bool> stop{false};
  std::atomic<int> planted{0};
  struct TJoined {
    std::atomic<bool>& Stop;
    std::thread Thread;
    ~TJoined() {
      Stop = true;
      if (Thread.joinable()) Thread.join();
    }
  } racer{stop, std::thread([&] {
            int seen = 0;
            alignas(struct inotify_event) char buf[8192];
            while (!stop) {
              const ssize_t n = ::read(watch, buf, sizeof buf);
              if (n <= 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
              }
              for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buf + at);
                at += ssize_t(sizeof(struct inotify_event) + event->len);
                const std::string name = event->len ? event->name : "";
                if (name.find(".tmp") == std::string::npos || name.starts_with(".racer") || ++seen % 2 == 0) continue;
                const std::string link = folder + "/.racer";
                ::unlink(link.c_str());
                if (::symlink(victim.c_str(), link.c_str()) == 0 &&
                    ::rename(link.c_str(), (folder + "/" + name).c_str()) == 0)
                  ++planted;
              }
            }
          })};
  struct TCase {
    const char* name;
    const char* saveType;
    bool existing;
  } cases[] = {{"out.xlsx", "Replace", false}, {"out.xls", "Replace", false}, {"old.xlsx", "Replace", true},
               {"old.xls", "Replace", true},   {"add.xlsx", "Append", true},  {"add.xls", "Append", true}};
  int written = 0, refused = 0;
  for (const TCase& c : cases) {
    const std::string book = folder + "/" + c.name;
    const bool append = std::string(c.saveType) == "Append";
    int rows = 4;  // the previous workbook's header and 3 records, in the appending road
    for (int run = 0; run < 8; ++run) {
      SCOPED_TRACE(std::string(c.name) + " " + c.saveType + ", run " + std::to_string(run));
      // The previous workbook, made again where the racer took its name.
      for (int tries = 0; c.existing && run == 0 && tries < 10 && !std::filesystem::exists(book); ++tries)
        (void)test::ErrorText([&] { TWriterRun(book, {"n"}, {{"n", ftInteger}}).Run(Numbered(1, 3)); });
      ASSERT_TRUE(!c.existing || std::filesystem::exists(book));
      const bool had = std::filesystem::exists(book);
      std::string before, backupBefore;
      if (had) {
        ASSERT_TRUE(ReadFileBytes(book, before));
      }
      const bool hadBackup = ReadFileBytes(book + ".bak", backupBefore);
      TWriterRun r(book, {"n"}, {{"n", ftInteger}}, "Data", 65536, c.saveType);
      if (had) r.Writer.BackupFile(false);
      const std::string error = test::ErrorText([&] { r.Run(Numbered(1, 200)); });
      EXPECT_EQ(std::filesystem::symlink_status(book).type(), had || error == "(no exception)"
                                                                  ? std::filesystem::file_type::regular
                                                                  : std::filesystem::file_type::not_found);
      EXPECT_NE(std::filesystem::symlink_status(book + ".bak").type(), std::filesystem::file_type::symlink);
      std::string after;
      if (error == "(no exception)") {
        ++written;
        const std::string sheet = ExcelJudge({"dump", book, "Data"});
        rows = append ? rows + 200 : 201;
        EXPECT_NE(sheet.find("A" + std::to_string(rows) + " " + Shown(200, book) + "\n"), std::string::npos)
            << sheet.substr(0, 200);
        if (had) {
          std::string backup;
          EXPECT_TRUE(ReadFileBytes(book + ".bak", backup));
          EXPECT_TRUE(backup == before) << "the backup is not the previous workbook";
        }
      } else {
        ++refused;
        EXPECT_NE(error.find("\"" + book + "\""), std::string::npos) << error;
        EXPECT_NE(error.find("replaced by another program"), std::string::npos) << error;
        if (had) {
          EXPECT_TRUE(ReadFileBytes(book, after) && after == before) << "the previous workbook changed";
        }
        std::string backup;
        EXPECT_EQ(ReadFileBytes(book + ".bak", backup), hadBackup);
        if (hadBackup) {
          EXPECT_TRUE(backup == backupBefore) << "the backup changed";
        }
      }
      std::string bytes;
      ASSERT_TRUE(ReadFileBytes(victim, bytes));
      ASSERT_TRUE(bytes == std::string(3893, 'v')) << "the linked file was written";
    }
  }
  stop = true;
  racer.Thread.join();
  ::close(watch);
  EXPECT_GT(planted.load(), 0);
  EXPECT_GT(written, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace lds
