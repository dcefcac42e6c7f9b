// Every session kind loaded into its wizard and saved keeps its keys, saving the saved file again
// changes nothing, and a command-line run finds no key in it to warn about.
#include <gtest/gtest.h>

#include <filesystem>

#include "TempHome.h"
#include "WizardFixture.h"
#include "ui/shell/USessionFileKeys.h"

namespace lds {
namespace {

// Sends session files through load and save and checks that nothing is lost on the way. The helper
// opens a file in a new wizard, has the configuration view save its values, and then saves the
// session under a given name, with the save dialog's answer queued beforehand. For each kind the
// test writes a file by hand, saves it as a first copy, saves that copy as a second one, and
// finally saves the file over itself with a logon section added. The results are compared as bytes
// and also run through the key check.
class TSessionRoundTripTest : public test::TWizardFolderFixture {
protected:
  void LoadAndSave(const std::string& convertType, const std::string& from, const std::string& to) {
    auto w = NewWizard(convertType, false);
    w->StartLoadedSession(from);
    w->ViewConfiguration->SaveAll();
    SaveDialogAnswers(to);
    // A failing ASSERT leaves only this helper, not the test that called it, so the comparisons
    // after the call still run.
    ASSERT_TRUE(AppSessionManager().SaveAs(*w->Session));
  }
};

TEST_F(TSessionRoundTripTest, EveryKindKeepsItsKeys) {
  ConnectToSampleData("shop");
  struct TCase {
    std::string name, type;
    std::vector<std::string> lines;
  } cases[] = {
      {"q.ulq",
       "MongoQueryToFile",
       {"[Export]", "ConvertType=MongoQueryToFile", "SourceType=MongoQuery", "DestType=Tsv",
        "Query=db.orders.find({status: \"shipped\"}, {customer: 1, total: 1})", "DestFile=" + Path("q out.tsv"),
        "Encoding=UTF-8", "DestDelimiter=TAB", "DestQuotedBy=\"", "DestHeader=1"}},
      {"d.uld",
       "MongoCollectionToFile",
       {"[Export]", "ConvertType=MongoCollectionToFile", "SourceType=MongoCollection", "DestType=Csv",
        "SourceCollection=customers", "IncludeMongoID=1", "DestFile=" + Path("d ü=;.csv"), "Encoding=UTF-8",
        "DestDelimiter=;", "DestQuotedBy='", "DestHeader=1"}},
      {"s.uls",
       "MongoCollectionSetToFile",
       {"[Export]", "ConvertType=MongoCollectionSetToFile", "SourceType=MongoCollectionSet", "DestType=Csv",
        "SelectedItems=customers,orders", "DestFile=" + Path("s.csv"), "Encoding=UTF-8", "DestDelimiter=,",
        "DestQuotedBy=\"", "DestHeader=1"}},
      {"a.ula",
       "MongoCollectionSetToFileSet",
       {"[Export]", "ConvertType=MongoCollectionSetToFileSet", "SourceType=MongoCollectionSet", "DestType=CsvSet",
        "SelectedItems=customers,orders", "Collections=customers,orders", "DestFolder=" + Path("a out"),
        "Encoding=UTF-8", "DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteLines(Path(c.name), c.lines);
    LoadAndSave(c.type, Path(c.name), Path("1-" + c.name));
    // The first save may rewrite values in the window's own form, such as DestHeader=1 becoming
    // -1. The second starts from that form, so the two outputs must agree byte for byte.
    LoadAndSave(c.type, Path("1-" + c.name), Path("2-" + c.name));
    std::string first = test::ReadFileBytes(Path("1-" + c.name));
    EXPECT_EQ(first, test::ReadFileBytes(Path("2-" + c.name)));
    for (size_t i = 1; i < c.lines.size(); ++i) {
      // The key runs up to and including the first equals sign, so later ones in a value, as in
      // the file name of d.uld, do not matter.
      std::string key = c.lines[i].substr(0, c.lines[i].find('=') + 1);
      std::string line = key == "DestHeader=" ? "DestHeader=-1" : c.lines[i];  // the window's true
      // The line break before and the CR LF after make this a match of the whole line; without
      // them DestType=Csv would also be found in DestType=CsvSet.
      EXPECT_NE(first.find("\n" + line + "\r\n"), std::string::npos) << line << "\n" << first;
    }
    // Saved over itself, a session keeps the logon the batch file stored in it.
    std::vector<std::string> withLogon = c.lines;
    withLogon.insert(withLogon.end(), {"[SourceDB]", "Host=127.0.0.1", "Port=27017", "Database=shop"});
    test::WriteLines(Path(c.name), withLogon);
    // Source and target are the same path, which makes this an overwrite of a file that already
    // holds a [SourceDB] section.
    LoadAndSave(c.type, Path(c.name), Path(c.name));
    std::string over = test::ReadFileBytes(Path(c.name));
    // One search for the joined text checks the order of the four lines too, and that nothing
    // stands between them.
    EXPECT_NE(over.find("[SourceDB]\r\nHost=127.0.0.1\r\nPort=27017\r\nDatabase=shop\r\n"), std::string::npos) << over;
    for (const std::string& saved : {Path("1-" + c.name), Path(c.name)}) {
      TSessionFileKeys::TFindings found = TSessionFileKeys(Factory, saved).Check(saved, "Export");
      // The streamed part is evaluated only when the expectation fails, so front() is not called
      // on an empty list.
      EXPECT_TRUE(found.Warnings.empty()) << found.Warnings.front();
      EXPECT_EQ(found.Refusal, "");
    }
  }
}

}  // namespace
}  // namespace lds
