// Each format part's choices reach the written file, judged by the format's own reader; and the
// behaviour of the format parts on the page (presets, custom entries, modes, layouts).
#include "engine/ui/UTextExportPages.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "DestPageTestSupport.h"

namespace lds {
namespace {

using TFill = std::function<void(QWidget* page)>;
using F = test::TDestPageFixture;

// Exports two small records through the wizard's real pages and judges the files with independent
// readers instead of the exporter's own code. Export opens a page, picks the source, types the
// file name, lets the caller's function set the remaining controls and runs; the path it returns
// goes to Judge or is read as raw bytes. The first test covers the choices of the single-file
// formats. The other two are about memory between pages: they make choices in one wizard and read
// them from a new one.
class TTextExportPages_test : public test::TDestPageFixture {
protected:
  void ConnectPeople() {
    Database = "test";
    // The first record is built to trouble each format: its name holds a comma, double quotes,
    // angle brackets and an ampersand, its note a CR LF, and its city a letter outside ASCII. The
    // second is plain except for its city and a fractional number, so it shows what an ordinary
    // row looks like.
    Connect(test::MakeDataDir({{"test/people",
                                "{\"_id\": 1, \"name\": \"Ann, \\\"A\\\" <b>&\", \"note\": \"one\\r\\ntwo\", \"n\": 5, "
                                "\"city\": \"Z\\u00fcrich\"}\n"
                                "{\"_id\": 2, \"name\": \"Bob\", \"note\": \"plain\", \"n\": 12.5, \"city\": "
                                "\"K\\u00f6ln\"}\n"}}),
            "test");
  }
  /// One export of the people through the page of the type, filled by `fill` after the file name.
  std::string Export(const std::string& destType, const std::string& file, const TFill& fill) {
    auto w = NewDestWizard("MongoCollectionToFile", destType);
    ChooseSource(*w, {"people"});
    TypeInto(w->DestPage, "edtDataFile", Path(file));
    // Runs after the source and the file name are set and right before the export, so nothing in
    // this helper overrides a choice it made.
    fill(w->DestPage);
    RunFromPages(*w);
    return Path(file);
  }
};

TEST_F(TTextExportPages_test, EachFormatsChoicesReachTheFileAsItsReaderSeesThem) {
  ConnectPeople();
  struct TCase {
    const char* Name;
    const char* DestType;
    const char* File;
    TFill Fill;
    std::vector<std::string> JudgeArgs;         ///< after the command; "@" stands for the file
    std::vector<std::string> Expected;          ///< texts the judge's output holds
    std::vector<std::string> RawExpected = {};  ///< texts the file's bytes hold
  };
  const TCase cases[] = {
      // New pages write files their readers read as they are: UTF-8, and TSV quoted as CSV is.
      {"tsv defaults",
       "Tsv",
       "tsv-defaults.tsv",
       [](QWidget*) {},
       {"csv", "@", "utf-8", "TAB", "\""},
       {"[\"n\", \"note\", \"name\", \"city\"], [\"5\", \"one two\", \"Ann, \\\"A\\\" <b>&\", \"Zürich\"]"}},
      {"json defaults",
       "Json",
       "json-defaults.json",
       [](QWidget*) {},
       {"json", "@", "utf-8", "named"},
       {"{\"people\": [{\"city\": \"Zürich\", \"n\": 5, \"name\": \"Ann, \\\"A\\\" <b>&\", \"note\": "
        "\"one\\r\\ntwo\"}"}},
      // A new CSV page quotes as every CSV reader expects.
      {"csv defaults",
       "Csv",
       "a.csv",
       [](QWidget* p) { F::Choose(p, "cbbEncoding", "UTF-8"); },
       {"csv", "@", "utf-8", ",", "\""},
       {"\"Ann, \\\"A\\\" <b>&\"", "\"one two\"", "[\"n\", \"note\", \"name\", \"city\"]", "\"Zürich\""},
       {"\"5\""}},
      {"txt hash, no quote, no header, trailing, CR LF kept, BOM",
       "Txt",
       "b.txt",
       [](QWidget* p) {
         // Typed and not picked from the list, so the delimiter box must accept free text. The
         // helpers are static and called through F, which lets these functions do without a
         // capture.
         F::TypeInto(p, "cbbDelimiter", "#");
         F::Choose(p, "cbbQuote", "None");
         // Without a header the column names are not in the file, so this case expects only
         // values.
         F::SetChecked(p, "chkHeader", false);
         // The note then keeps its CR LF, which the raw check looks for; with the default setting
         // the same note reads "one two".
         F::SetChecked(p, "chkReplaceCRLF", false);
         // Adds a delimiter after the last field as well, so Bob's line ends in "#" before its CR
         // LF.
         F::SetChecked(p, "chkAppendTrailing", true);
         F::SetChecked(p, "chkQuotedNumber", false);
         // The file starts with the three bytes EF BB BF. The judge gets utf-8-sig, which drops
         // them; plain utf-8 would leave the mark in the first field.
         F::Choose(p, "cbbEncoding", "UTF-8 + BOM");
       },
       {"csv", "@", "utf-8-sig", "#", ""},
       {"\"Bob\"", "\"12.5\""},
       {"\xEF\xBB\xBF", "12.5#plain#Bob#K\xC3\xB6ln#\r\n", "one\r\ntwo"}},
      {"tsv single quote in UTF-16",
       "Tsv",
       "c.tsv",
       [](QWidget* p) {
         F::Choose(p, "cbbQuote", "'");
         // This choice writes UTF-16 with the byte order mark FF FE in front, from which the
         // utf-16 codec takes the byte order.
         F::Choose(p, "cbbEncoding", "Unicode");
       },
       {"csv", "@", "utf-16", "TAB", "'"},
       {"\"Köln\"", "\"name\""},
       {"\xFF\xFE"}},
      {"csv in ANSI with a custom delimiter",
       "Csv",
       "d.csv",
       [this](QWidget* p) {
         // In code page 1252 the letter ü is the single byte FC, where UTF-8 has two, so the raw
         // check for it proves the encoding.
         F::Choose(p, "cbbEncoding", "ANSI");
         // The answer is queued before the click, because the click opens the input box and waits
         // for it. This is the one message expected at the end of the test.
         Dialogs->Inputs.push_back(";");
         F::Click(p, "btnDelimiterCustom");
       },
       {"csv", "@", "cp1252", ";", "\""},
       {"\"Zürich\"", "\"Ann, \\\"A\\\" <b>&\""},
       {"Z\xFCrich"}},
      {"xml child elements",
       "Xml",
       "e.xml",
       [](QWidget* p) {
         // The two names typed here are the path the judge follows, /People/Person, so a name that
         // did not reach the file would give a count of 0.
         F::TypeInto(p, "edtRootName", "People");
         F::TypeInto(p, "edtRecordName", "Person");
         F::Choose(p, "cbbEncoding", "UTF-8");
       },
       {"xpath", "@", "concat(count(/People/Person), '|', /People/Person[1]/name, '|', /People/Person[2]/city)"},
       {"2|Ann, \"A\" <b>&|Köln"}},
      {"xml attributes",
       "Xml",
       "f.xml",
       [](QWidget* p) {
         // The fields are now attributes, hence @name and @n in the query. The root and record
         // names are left at their defaults, so the query matches any element with an asterisk.
         F::Choose(p, "cbbFieldNodeType", "Attribute");
         F::Choose(p, "cbbEncoding", "Unicode");
       },
       {"xpath", "@", "concat(count(/*/*), '|', /*/*[1]/@name, '|', /*/*[2]/@n)"},
       {"2|Ann, \"A\" <b>&|12.5"}},
      {"json array with name",
       "Json",
       "g.json",
       [](QWidget* p) {
         // The typed name becomes the key around the list: {"folks": [...]}, where the untouched
         // page above gave "people".
         F::Choose(p, "cbbJsonFormat", "Array With Name");
         F::TypeInto(p, "edtArrayName", "folks");
         F::Choose(p, "cbbEncoding", "UTF-8");
       },
       {"json", "@", "utf-8", "named"},
       {"{\"folks\": [{\"city\": \"Zürich\", \"n\": 5, \"name\": \"Ann, \\\"A\\\" <b>&\", \"note\": "
        "\"one\\r\\ntwo\"}"}},
      {"json array without name",
       "Json",
       "h.json",
       [](QWidget* p) {
         // The file is then a bare list, so the judge's output must open with "[{" and not with a
         // key.
         F::Choose(p, "cbbJsonFormat", "Array Without Name");
         F::Choose(p, "cbbEncoding", "UTF-8 + BOM");
       },
       {"json", "@", "utf-8-sig", "array"},
       {"[{\"city\": \"Zürich\"", "\"n\": 12.5"}},
      {"json lines",
       "Json",
       "i.json",
       [](QWidget* p) {
         // Here each record is a JSON document of its own, and the file as a whole is not one. The
         // judge collects the records into a list, which is why the expected text ends in "}]".
         F::Choose(p, "cbbJsonFormat", "MongoDB Export Format");
         F::Choose(p, "cbbEncoding", "UTF-8");
       },
       {"json", "@", "utf-8", "lines"},
       {"[{\"city\": \"Zürich\"", "{\"city\": \"Köln\", \"n\": 12.5, \"name\": \"Bob\", \"note\": \"plain\"}]"}},
      {"json one by one",
       "Json",
       "j.json",
       [](QWidget* p) {
         F::Choose(p, "cbbJsonFormat", "One By One");
         F::Choose(p, "cbbEncoding", "Unicode");
       },
       {"json", "@", "utf-16", "onebyone"},
       {"{\"city\": \"Köln\", \"n\": 12.5, \"name\": \"Bob\", \"note\": \"plain\"}]"}},
      {"html",
       "Html",
       "k.html",
       [](QWidget* p) { F::Choose(p, "cbbEncoding", "UTF-8"); },
       {"html", "@", "utf-8"},
       {"\"Ann, \\\"A\\\" <b>&\"", "\"Köln\""},
       {"&lt;b&gt;&amp;"}},
      {"sqlite insert",
       "Sql",
       "l.sql",
       [](QWidget* p) {
         // The script is run in SQLite and the table is read back, so the dialect must match the
         // judge. The two empty arguments are the key column and key value, which an insert does
         // not need.
         F::Choose(p, "cbbDBType", "SQLite");
         F::TypeInto(p, "edtTable", "folks");
         F::Choose(p, "cbbEncoding", "UTF-8");
       },
       {"sqlite", "@", "folks", "name,note,n,city", "", ""},
       {"[[\"Ann, \\\"A\\\" <b>&\", \"one\\r\\ntwo\", 5, \"Zürich\"], [\"Bob\", \"plain\", 12.5, \"Köln\"]]"}},
      {"sqlite update by key",
       "Sql",
       "m.sql",
       [](QWidget* p) {
         F::Choose(p, "cbbDBType", "SQLite");
         F::TypeInto(p, "edtTable", "folks");
         // The last two judge arguments give a row that is already there, named Bob. An update
         // fills in that row and adds none, so Ann is absent from the expected result.
         F::Choose(p, "cbbMode", "Update");
         F::TypeInto(p, "edtUpdateKey", "name");
         F::Choose(p, "cbbEncoding", "UTF-8");
       },
       {"sqlite", "@", "folks", "name,note,n,city", "name", "Bob"},
       {"[[\"Bob\", \"plain\", 12.5, \"Köln\"]]"}},
      {"sqlite upsert by key",
       "Sql",
       "n.sql",
       [](QWidget* p) {
         F::Choose(p, "cbbDBType", "SQLite");
         F::TypeInto(p, "edtTable", "folks");
         // Starts from the same existing Bob row as the update case, but here Ann's missing row
         // must be added too, so both are expected.
         F::Choose(p, "cbbMode", "Upsert");
         F::TypeInto(p, "edtUpdateKey", "name");
         F::Choose(p, "cbbEncoding", "UTF-8");
       },
       {"sqlite", "@", "folks", "name,note,n,city", "name", "Bob"},
       {"[[\"Ann, \\\"A\\\" <b>&\", \"one\\r\\ntwo\", 5, \"Zürich\"], [\"Bob\", \"plain\", 12.5, \"Köln\"]]"}},
      {"mysql insert with schema",
       "Sql",
       "o.sql",
       [](QWidget* p) {
         F::Choose(p, "cbbDBType", "MySQL");
         F::TypeInto(p, "edtTable", "folks");
         // The schema goes in front of the table, each in its own backquotes: `crm`.`folks`.
         F::TypeInto(p, "edtSchema", "crm");
       },
       {"text", "@"},
       {"insert into `crm`.`folks` ("}},
      {"postgresql update",
       "Sql",
       "p.sql",
       [](QWidget* p) {
         F::Choose(p, "cbbDBType", "PostgreSQL");
         F::TypeInto(p, "edtTable", "folks");
         F::Choose(p, "cbbMode", "Update");
         // The key column moves into the where clause, so the statement for the second record ends
         // with "name"='Bob'.
         F::TypeInto(p, "edtUpdateKey", "name");
       },
       {"text", "@"},
       {"update \"folks\" set ", "where \"name\"='Bob' ;\r\n"}},
      {"sql server upsert",
       "Sql",
       "q.sql",
       [](QWidget* p) {
         // This dialect puts names in square brackets. Only the bracketed table and key are looked
         // for, so the rest of the statement may change without failing this case.
         F::Choose(p, "cbbDBType", "SQL Server");
         F::TypeInto(p, "edtTable", "folks");
         F::Choose(p, "cbbMode", "Upsert");
         F::TypeInto(p, "edtUpdateKey", "name");
       },
       {"text", "@"},
       {"[folks]", "[name]"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string file = Export(c.DestType, c.File, c.Fill);
    std::vector<std::string> args;
    // The placeholder is replaced here because the path is known only after the export.
    for (const auto& a : c.JudgeArgs) args.push_back(a == "@" ? file : a);
    // The judge named "text" is no reader at all: the bytes of the file are searched as they are,
    // so those cases check wording and not whether a server would run it.
    std::string seen = args.front() == "text" ? test::ReadFileBytes(file) : Judge(args);
    // Each text is searched for on its own, so neither its place nor anything around it matters.
    for (const auto& e : c.Expected) EXPECT_NE(seen.find(e), std::string::npos) << e << "\n" << seen;
    std::string raw = test::ReadFileBytes(file);
    // The raw bytes show what a reader hides, such as &lt;b&gt;&amp; in the HTML file, which the
    // judge gives back as <b>&.
    for (const auto& e : c.RawExpected) EXPECT_NE(raw.find(e), std::string::npos) << e;
  }
  // Checked once for all cases: the custom delimiter prompt is the sole message, so a warning or
  // error from any other export would show up here.
  EXPECT_EQ(Messages(), "Input: Delimiter\n");
}

// Every CSV and TSV page starts with the double quote, so a value holding the delimiter (a
// subdocument's JSON, a name with a comma) stays one field for python's csv; each kind of page
// remembers its own.
TEST_F(TTextExportPages_test, CsvPagesQuoteAsCsvReadersExpectAndRememberTheirOwnChoice) {
  ConnectPeople();
  struct TCase {
    const char* ConvertType;
    const char* DestType;
    const char* Quote;       ///< what a new page of the kind shows
    const char* QuoteLater;  ///< what it shows once a TXT page chose None and a CSV page '
  };
  const TCase pages[] = {
      {"MongoCollectionToFile", "Csv", "\"", "'"},          {"MongoCollectionSetToFile", "Csv", "\"", "'"},
      {"MongoCollectionSetToFileSet", "CsvSet", "\"", "'"}, {"MongoCollectionToFile", "Tsv", "\"", "\""},
      {"MongoCollectionSetToFile", "Tsv", "\"", "\""},      {"MongoCollectionSetToFileSet", "TsvSet", "\"", "\""},
      {"MongoCollectionToFile", "Txt", "'", "None"},        {"MongoCollectionSetToFileSet", "TxtSet", "'", "None"},
  };
  // Opens a fresh page each time and drops its wizard on return, so the answer comes from what was
  // remembered and not from a page still open.
  auto quoteOf = [this](const TCase& c) {
    auto w = NewDestWizard(c.ConvertType, c.DestType);
    return test::Child<QComboBox>(w->DestPage, "cbbQuote")->currentText().toStdString();
  };
  // Runs before any quote has been chosen, so these are the starting values; TXT pages begin with
  // the single quote, unlike the others.
  for (const TCase& c : pages) EXPECT_EQ(quoteOf(c), c.Quote) << c.ConvertType << " " << c.DestType;
  // The defaults, read back by python's csv as it reads any CSV file: every record keeps its fields.
  std::string file = Export("Csv", "people.csv", [](QWidget* p) { F::Choose(p, "cbbEncoding", "UTF-8"); });
  // The whole output is compared this time. It shows that _id is left out by default, that the CR
  // LF in the note became one space, and that the name with a comma and quotes is still one field
  // out of four.
  EXPECT_EQ(Judge({"csv", file, "utf-8", ",", "\""}),
            "[[\"n\", \"note\", \"name\", \"city\"], [\"5\", \"one two\", \"Ann, \\\"A\\\" <b>&\", \"Zürich\"], "
            "[\"12.5\", \"plain\", \"Bob\", \"Köln\"]]\n");
  // A choice made on a TXT page stays on TXT pages; one made on a CSV page on CSV pages.
  {
    // The wizard lives only inside these braces and runs no export, so making the choice is enough
    // for it to be remembered.
    auto w = NewDestWizard("MongoCollectionToFile", "Txt");
    Choose(w->DestPage, "cbbQuote", "None");
  }
  // Checked between the two choices: after the CSV choice below, a value leaking from the TXT page
  // could no longer be seen here.
  EXPECT_EQ(quoteOf(pages[0]), "\"");
  {
    auto w = NewDestWizard("MongoCollectionToFile", "Csv");
    Choose(w->DestPage, "cbbQuote", "'");
  }
  // Both choices were made on single-collection pages, yet CsvSet now shows ' and TxtSet shows
  // None, so the memory belongs to the format and not to the page's scope. TSV, where nothing was
  // chosen, keeps the double quote.
  for (const TCase& c : pages) EXPECT_EQ(quoteOf(c), c.QuoteLater) << c.ConvertType << " " << c.DestType;
}

// The delimiter is kept as the quote is: each kind of page shows the one last chosen on that kind,
// whatever the other kinds chose since.
TEST_F(TTextExportPages_test, EachKindOfPageShowsItsLastDelimiterAndQuote) {
  ConnectPeople();
  struct TCase {
    const char* destType;
    const char* delimiter;  ///< chosen on the page
    const char* quote;
  };
  const TCase cases[] = {{"Txt", "#", "None"}, {"Csv", "|", "'"}, {"Tsv", "WHITESPACE", "None"}};
  auto shown = [this](const char* destType) {
    auto w = NewDestWizard("MongoCollectionToFile", destType);
    return std::make_pair(test::Child<QComboBox>(w->DestPage, "cbbDelimiter")->currentText().toStdString(),
                          test::Child<QComboBox>(w->DestPage, "cbbQuote")->currentText().toStdString());
  };
  // All three choices are made before any is read back. With one memory for all kinds, the last
  // would win and the TXT page would show WHITESPACE instead of "#".
  for (const TCase& c : cases) {
    auto w = NewDestWizard("MongoCollectionToFile", c.destType);
    Choose(w->DestPage, "cbbDelimiter", c.delimiter);
    Choose(w->DestPage, "cbbQuote", c.quote);
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.destType);
    // Compares delimiter and quote as a pair. TXT and TSV share the quote None, so it is the
    // delimiter that tells these two apart.
    EXPECT_EQ(shown(c.destType), std::make_pair(std::string(c.delimiter), std::string(c.quote)));
  }
}

}  // namespace
}  // namespace lds
