// A CSV session saved on disk, loaded into its wizard and run from the convert page against the test
// server, writes the bytes the command line writes for the same session; Stop ends a run early.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "DestPageTestSupport.h"
#include "TempHome.h"
#include "WizardFixture.h"
#include "core/UExceptionReport.h"
#include "core/ULog.h"
#include "core/ui/UExceptionReportDlg.h"
#include "core/ui/UFileNameEdit.h"

namespace lds {
namespace {

class TConvertWizardRunTest : public test::TWizardFolderFixture {
protected:
  // A CSV session of one collection into one file.
  void WriteSession(const std::string& name, const std::string& collection, const std::string& destFile,
                    const std::vector<std::string>& more = {}) {
    std::vector<std::string> lines = {"[Export]",
                                      "ConvertType=MongoCollectionToFile",
                                      "SourceType=MongoCollection",
                                      "DestType=Csv",
                                      "SourceCollection=" + collection,
                                      "IncludeMongoID=1",
                                      "DestFile=" + destFile,
                                      "Encoding=UTF-8",
                                      "DestDelimiter=,",
                                      "DestQuotedBy=\"",
                                      "DestHeader=1"};
    lines.insert(lines.end(), more.begin(), more.end());
    test::WriteLines(Path(name), lines);
  }
  // The command-line run of the session, without a display.
  int RunCommandLine(const std::string& session, const std::string& database) {
    return test::RunCommand("cd '" + Folder + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" + test::BinDir() +
                            "/lodestrand' 'session=" + Path(session) + "' 'logfile=" + Path(session + ".log") +
                            "' Host=127.0.0.1 Port=" + std::to_string(Server->Port()) + " Database=" + database +
                            " >/dev/null 2>&1");
  }
  // A wizard that loaded a session of 3000 records into many.csv: a run long enough to act during it.
  std::unique_ptr<TConvertWizard> ManyRecordsLoaded() {
    std::string json;
    for (int i = 1; i <= 3000; ++i) json += "{\"_id\": " + std::to_string(i) + ", \"n\": " + std::to_string(i) + "}\n";
    Connect(test::MakeDataDir({{"test/many", json}}), "test");
    WriteSession("many.uld", "many", Path("many.csv"));
    auto w = NewWizard("MongoCollectionToFile", false);
    w->StartLoadedSession(Path("many.uld"));
    return w;
  }
  std::string Memo(TConvertWizard& w) {
    return test::Child<QPlainTextEdit>(w.ConvertPage, "memOutput")->toPlainText().toStdString();
  }
};

TEST_F(TConvertWizardRunTest, LoadedSessionRunsLikeTheCommandLine) {
  ConnectToSampleData("shop");
  WriteSession("customers.uld", "customers", Path("customers.csv"));
  ASSERT_EQ(RunCommandLine("customers.uld", "shop"), 0);
  std::filesystem::rename(Path("customers.csv"), Path("command-line.csv"));

  auto w = NewWizard("MongoCollectionToFile", false);
  w->StartLoadedSession(Path("customers.uld"));
  ASSERT_EQ(w->CurrentPage(), w->SummaryPage);
  EXPECT_FALSE(test::Child<QPlainTextEdit>(w->SummaryPage, "memSummary")->toPlainText().isEmpty());
  Click(w->SummaryPage, "btnNext");
  ASSERT_EQ(w->CurrentPage(), w->ConvertPage);

  std::string wizard = test::ReadFileBytes(Path("customers.csv"));
  EXPECT_FALSE(wizard.empty());
  EXPECT_EQ(wizard, test::ReadFileBytes(Path("command-line.csv")));
  std::string memo = Memo(*w);
  EXPECT_EQ(memo.rfind("Converting...\n", 0), 0u) << memo;
  EXPECT_NE(memo.find(" records,    Elapsed: "), std::string::npos) << memo;
  EXPECT_EQ(test::Child<QLabel>(w->ConvertPage, "lblPercent")->text().toStdString(), "100 %");
  auto* bar = test::Child<QProgressBar>(w->ConvertPage, "pbConvert");
  EXPECT_EQ(bar->value(), bar->maximum());
  // After the run the page is usable again: Back leads to the summary page.
  EXPECT_TRUE(test::Child<QPushButton>(w->ConvertPage, "btnClose")->isEnabled());
  EXPECT_FALSE(test::Child<QPushButton>(w->ConvertPage, "btnStop")->isEnabled());
  Click(w->ConvertPage, "btnBack");
  EXPECT_EQ(w->CurrentPage(), w->SummaryPage);
}

TEST_F(TConvertWizardRunTest, StopEndsTheRunBetweenRecords) {
  auto w = ManyRecordsLoaded();
  // Pressed once records are being written: a stop while the run still waits for the server writes no file.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, w->ConvertPage, [&] {
    for (auto* bar : w->ConvertPage->findChildren<QProgressBar*>())
      if (bar->value() > 0 && w->ConvertPage->Running) {
        poll.stop();
        Click(w->ConvertPage, "btnStop");
        return;
      }
  });
  poll.start(5);
  Click(w->SummaryPage, "btnNext");
  poll.stop();
  std::string memo = Memo(*w);
  EXPECT_NE(memo.find("\nStopped"), std::string::npos) << memo;
  EXPECT_EQ(memo.find("Stopped", memo.find("Stopped") + 1), std::string::npos) << "said more than once: " << memo;
  EXPECT_TRUE(test::Child<QPushButton>(w->ConvertPage, "btnClose")->isEnabled());
  EXPECT_FALSE(test::Child<QPushButton>(w->ConvertPage, "btnStop")->isEnabled());
  int lines = 0;
  for (char c : test::ReadFileBytes(Path("many.csv"))) lines += c == '\n';
  EXPECT_GT(lines, 0);
  EXPECT_LT(lines, 3001);  // header and 3000 records when nothing stopped it
}

// The window's Stop over a file the person has: the item was not read whole, so the previous file and
// its backup stay byte for byte, and the page says so.
TEST_F(TConvertWizardRunTest, StopOverAPreviousFileLeavesItAndItsBackupAsTheyWere) {
  const std::string previous = "the previous file\n", backup = "the last good backup\n";
  test::WriteFile(Path("many.csv"), previous);
  test::WriteFile(Path("many.csv.bak"), backup);
  auto w = ManyRecordsLoaded();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, w->ConvertPage, [&] {
    for (auto* bar : w->ConvertPage->findChildren<QProgressBar*>())
      if (bar->value() > 0 && w->ConvertPage->Running) {
        poll.stop();
        Click(w->ConvertPage, "btnStop");
        return;
      }
  });
  poll.start(5);
  Click(w->SummaryPage, "btnNext");
  poll.stop();
  const std::string memo = Memo(*w);
  EXPECT_NE(memo.find("\nStopped"), std::string::npos) << memo;
  EXPECT_EQ(test::ReadFileBytes(Path("many.csv")), previous);
  EXPECT_EQ(test::ReadFileBytes(Path("many.csv.bak")), backup);
  EXPECT_NE(memo.find("The item was stopped; the previous file \"" + Path("many.csv") +
                      "\" was left as it was, and its \".bak\" too"),
            std::string::npos)
      << memo;
  EXPECT_NE(memo.find("Total Convert Records: 0"), std::string::npos) << memo;
  // Nothing of the run is left beside them.
  for (const auto& entry : std::filesystem::directory_iterator(Folder))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".many.csv")) << entry.path();
}

// Escape on the convert page: during a run it asks whether to stop, and No (the question's default)
// lets the run end whole; after the run it closes the wizard, as Close does.
TEST_F(TConvertWizardRunTest, EscapeAsksDuringARunAndClosesAfterIt) {
  auto w = ManyRecordsLoaded();
  bool running = false;
  // Pressed as soon as the run lets the first window events through.
  QTimer::singleShot(0, w->ConvertPage, [&] {
    running = w->ConvertPage->Running;
    QTest::keyClick(w->ConvertPage, Qt::Key_Escape);
  });
  Click(w->SummaryPage, "btnNext");
  ASSERT_TRUE(running);
  ASSERT_FALSE(Dialogs->Records.empty()) << "Escape during the run asked nothing";
  EXPECT_EQ(Dialogs->Records[0].Kind, "Confirm");
  EXPECT_EQ(Dialogs->Records[0].Text, "A conversion is running. Stop it and close?");
  EXPECT_EQ(Memo(*w).find("Stopped"), std::string::npos) << Memo(*w);
  int lines = 0;
  for (char c : test::ReadFileBytes(Path("many.csv"))) lines += c == '\n';
  EXPECT_EQ(lines, 3001) << "No lets the run end whole";
  ASSERT_EQ(w->CurrentPage(), w->ConvertPage);

  QTest::keyClick(w->ConvertPage, Qt::Key_Escape);
  EXPECT_EQ(w->CurrentPage(), nullptr) << "Escape after the run closes the wizard";
  EXPECT_TRUE(w->IsClosed());
}

TEST_F(TConvertWizardRunTest, SavedSessionHoldsThePagesKeysAndLoadsBack) {
  ConnectToSampleData("shop");  // loading a collection source reads its sample
  WriteSession("in.uld", "customers", Path("customers.csv"));
  std::string saved = Path("saved.uld");
  {
    auto w = NewWizard("MongoCollectionToFile", false);
    w->StartLoadedSession(Path("in.uld"));
    auto* page = w->SummaryPage;
    auto* mode = test::Child<QComboBox>(page, "cbbConvertRows");
    mode->setCurrentIndex(1);
    emit mode->activated(1);
    test::Child<QSpinBox>(page, "edtConvertRows")->setValue(25);
    test::Child<QSpinBox>(page, "edtSkipRows")->setValue(3);
    test::Child<QSpinBox>(page, "edtErrorsToAllow")->setValue(7);
    test::Child<TFileNameEdit>(page, "edtLogFile")->SetFileName(Path("run.log"));
    w->ViewConfiguration->SaveAll();
    SaveDialogAnswers(saved);
    ASSERT_TRUE(AppSessionManager().SaveAs(*w->Session));
  }
  std::string out;
  ASSERT_EQ(test::RunCommand(test::Python() +
                                 " -c \"import configparser,sys; c=configparser.ConfigParser(interpolation=None); "
                                 "c.optionxform=str; c.read(sys.argv[1], encoding='utf-8-sig'); s=c['Export']; "
                                 "print('|'.join(s.get(k, '<none>') for k in sys.argv[2:]))\" '" +
                                 saved +
                                 "' ConvertType SourceType DestType SourceCollection DestFile LoadRowsType LoadRows "
                                 "SkipRows ErrorsToAllow LogFile",
                             &out),
            0);
  EXPECT_EQ(out, "MongoCollectionToFile|MongoCollection|Csv|customers|" + Path("customers.csv") + "|Part|25|3|7|" +
                     Path("run.log") + "\n");

  auto w = NewWizard("MongoCollectionToFile", false);
  w->StartLoadedSession(saved);
  auto* page = w->SummaryPage;
  EXPECT_EQ(test::Child<QComboBox>(page, "cbbConvertRows")->currentText().toStdString(), "Part");
  for (const char* name : {"edtConvertRows", "edtSkipRows", "lblSkipRows"})
    EXPECT_TRUE(test::Child<QWidget>(page, name)->isVisibleTo(page)) << name;
  EXPECT_EQ(test::Child<QSpinBox>(page, "edtConvertRows")->value(), 25);
  EXPECT_EQ(test::Child<QSpinBox>(page, "edtSkipRows")->value(), 3);
  EXPECT_EQ(test::Child<QSpinBox>(page, "edtErrorsToAllow")->value(), 7);
  EXPECT_EQ(test::Child<TFileNameEdit>(page, "edtLogFile")->FileName(), Path("run.log"));
}

// What a run could not do (a failed item, a value the encoding cannot hold, fields left out) is said
// on the convert page and in the session's log file, with the same lines as the command line's log; the
// error report opens only for faults of the program itself.
class TConvertRunReports_test : public test::TDestPageFixture {
protected:
  TConvertRunReports_test() {
    Database = "test";
    // As the window run: an error memory log, and the error report window that the modal script sees.
    TExceptionStat::StartErrorLog();
    TExceptionStat::Clear();
    InstallExceptionReport();
  }
  ~TConvertRunReports_test() override {
    SetExceptionReportHandler(nullptr);
    TExceptionStat::StopErrorLog();
  }
  // Names in Windows-1252 and beyond it.
  void ConnectToNames(std::vector<std::string> serverArgs = {}) {
    std::string more;
    for (int i = 1; i <= 400; ++i)
      more += "{\"_id\": " + std::to_string(i) + ", \"name\": \"\u0141\u00f3d\u017a " + std::to_string(i) + "\"}\n";
    Connect(test::MakeDataDir({{"test/names",
                                "{\"_id\": 1, \"name\": \"Z\u00fcrich\"}\n"
                                "{\"_id\": 2, \"name\": \"\u6771\u4eac\"}\n"
                                "{\"_id\": 3, \"name\": \"\u0141\u00f3d\u017a\"}\n"},
                               {"test/more", more},
                               {"test/last", "{\"_id\": 1, \"name\": \"Oslo\"}\n"}}),
            "test", std::move(serverArgs));
  }
  // The texts of a log file's lines, without their time stamps.
  static std::vector<std::string> LogLines(const std::string& path) {
    std::vector<std::string> lines;
    std::string text = test::ReadFileBytes(path);
    for (size_t pos = 0; pos < text.size();) {
      size_t end = text.find("\r\n", pos);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(pos, end - pos);
      pos = end + 2;
      lines.push_back(line.size() > 26 && line[0] == '[' && line[24] == ']' ? line.substr(26) : line);
    }
    return lines;
  }
  // The lines that report on the run, without those each kind of run words its own way: the command
  // line's own log lines ("[info]"...), the convert page's first line and the end of each item (the
  // command line writes it as three lines, the source and destination first).
  static std::vector<std::string> ReportLines(std::vector<std::string> lines) {
    std::vector<std::string> report;
    for (const std::string& line : lines) {
      if (line.rfind("[", 0) == 0 || line == "Converting...") continue;
      if (line.find(" records    Elapsed: ") != std::string::npos) {
        report.resize(report.size() >= 2 ? report.size() - 2 : 0);
        continue;
      }
      if (line.find(" records,    Elapsed: ") != std::string::npos) continue;
      report.push_back(line);
    }
    return report;
  }
  std::string Memo(TConvertWizard& w) {
    return test::Child<QPlainTextEdit>(w.ConvertPage, "memOutput")->toPlainText().toStdString();
  }
  bool ReportOpened() const {
    return std::find(Modals.Shown.begin(), Modals.Shown.end(), "ExceptionReportDlg") != Modals.Shown.end();
  }
};

TEST_F(TConvertRunReports_test, TheWizardsLogHoldsTheCommandLinesReportLines) {
  ConnectToNames();
  struct TCase {
    const char* session;
    const char* convertType;
    std::vector<std::string> lines;
    std::vector<std::string> warnings;  ///< the start of each warning the run gives
  };
  const std::vector<TCase> cases = {
      {"names.uld",
       "MongoCollectionToFile",
       {"SourceType=MongoCollection", "SourceCollection=names"},
       {"The encoding \"ANSI\" cannot hold every character of 2 values"}},
      {"both.uls",
       "MongoCollectionSetToFile",
       {"SourceType=MongoCollectionSet", "SelectedItems=more,names"},
       {"The encoding \"ANSI\" cannot hold every character of 400 values",
        "The encoding \"ANSI\" cannot hold every character of 2 values"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.session);
    std::vector<std::string> lines = {"[Export]",      std::string("ConvertType=") + c.convertType,
                                      "DestType=Csv",  "DestFile=" + Path("out.csv"),
                                      "Encoding=ANSI", "DestDelimiter=,",
                                      "DestHeader=1",  "LogFile=" + Path("wizard.log")};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    test::WriteLines(Path(c.session), lines);
    std::filesystem::remove(Path("wizard.log"));
    RunCommandLine(Path(c.session));
    std::vector<std::string> command = ReportLines(LogLines(Path(c.session) + ".log"));
    for (const std::string& warning : c.warnings)
      ASSERT_TRUE(std::any_of(command.begin(), command.end(), [&](auto& l) { return l.rfind(warning, 0) == 0; }))
          << warning << " not in " << ::testing::PrintToString(command);
    std::filesystem::remove(Path("wizard.log"));

    auto w = NewDestWizard(c.convertType, "Csv", false);
    w->StartLoadedSession(Path(c.session));
    ASSERT_EQ(w->CurrentPage(), w->SummaryPage);
    Click(w->SummaryPage, "btnNext");
    ASSERT_EQ(w->CurrentPage(), w->ConvertPage);
    EXPECT_EQ(ReportLines(LogLines(Path("wizard.log"))), command);
    // The page's output holds every warning, not only the last.
    std::string memo = Memo(*w);
    for (const std::string& line : command) EXPECT_NE(memo.find(line), std::string::npos) << line << "\n" << memo;
  }
  EXPECT_FALSE(ReportOpened());
}

TEST_F(TConvertRunReports_test, FailedItemsAndWarningsOpenNoErrorReport) {
  // Small batches, and the server cuts the reply to the third get-more of the connection: the second
  // collection fails half-way, after 333 of its 400 documents.
  ConnectToNames({"--batch-bytes", "4000", "--close-in-get-more", "3"});
  {
    SCOPED_TRACE("the first export from the pages, with the encoding's warning");
    auto w = NewDestWizard("MongoCollectionToFile", "Csv");
    ChooseSource(*w, {"names"});
    Choose(w->DestPage, "cbbEncoding", "ANSI");
    TypeInto(w->DestPage, "edtDataFile", Path("names.csv"));
    // An error line logged before the run (while logging on, say) is no fault of the run.
    TLog::GetGlobalLogger()->Error("logged before the run");
    RunFromPages(*w);
    EXPECT_NE(Memo(*w).find("\nThe encoding \"ANSI\" cannot hold every character of 2 values"), std::string::npos)
        << Memo(*w);
    EXPECT_FALSE(ReportOpened()) << Memo(*w);
  }
  {
    SCOPED_TRACE("three collections into one file, the second failing half-way");
    test::WriteLines(Path("three.uls"),
                     {"[Export]", "ConvertType=MongoCollectionSetToFile", "SourceType=MongoCollectionSet",
                      "DestType=Csv", "SelectedItems=names,more,last", "DestFile=" + Path("three.csv"),
                      "Encoding=UTF-8", "DestDelimiter=,", "DestHeader=1"});
    auto w = NewDestWizard("MongoCollectionSetToFile", "Csv", false);
    w->StartLoadedSession(Path("three.uls"));
    Click(w->SummaryPage, "btnNext");
    ASSERT_EQ(w->CurrentPage(), w->ConvertPage);
    std::string memo = Memo(*w);
    EXPECT_NE(memo.find("\nConvert Failed\n"), std::string::npos) << memo;
    EXPECT_NE(memo.find("the server closed the connection in the middle of a reply"), std::string::npos) << memo;
    EXPECT_NE(memo.find("\nFailed (partly) collections:\nmore"), std::string::npos) << memo;
    EXPECT_FALSE(ReportOpened()) << memo;
  }
}

// A collection that cannot be read stops only its own item: Next on the source page goes on with the
// map of the first collection that can be read, and the run writes the others and names it as failed.
TEST_F(TConvertRunReports_test, AnUnreadableCollectionFailsAloneAndBlocksNoStep) {
  Database = "trio";
  Connect(test::MakeDataDir({{"trio/knot", "{\"_id\": 1, \"a\": {\"$minKey\": 1}}\n{\"_id\": 2, \"a\": 2}\n"},
                             {"trio/north", "{\"_id\": 1, \"a\": \"n1\", \"b\": 10}\n{\"_id\": 2, \"a\": \"n2\"}\n"},
                             {"trio/south", "{\"_id\": 1, \"a\": \"s1\", \"b\": 20}\n"}}),
          "trio");
  auto w = NewDestWizard("MongoCollectionSetToFileSet", "CsvSet");
  ChooseSource(*w, {"knot", "north", "south"});
  EXPECT_EQ(Messages(), "");
  TypeInto(w->DestPage, "edtDataFolder", Path("out"));
  RunFromPages(*w);
  const std::string memo = Memo(*w);
  EXPECT_NE(memo.find("Collection \"knot\", document 1 (_id 1): field \"a\" holds a MinKey value (BSON type 255), "
                      "which cannot be read"),
            std::string::npos)
      << memo;
  EXPECT_NE(memo.find("\nknot"), std::string::npos) << memo;
  EXPECT_FALSE(std::filesystem::exists(Path("out/knot.csv"))) << memo;
  // Each file as python's csv reads it: its records, with the values of their documents.
  struct TFile {
    const char* name;
    int records;
    std::vector<std::string> values;
  };
  for (const TFile& f : {TFile{"north.csv", 2, {"\"a\"", "\"b\"", "\"n1\"", "\"n2\"", "\"10\""}},
                         TFile{"south.csv", 1, {"\"a\"", "\"b\"", "\"s1\"", "\"20\""}}}) {
    SCOPED_TRACE(f.name);
    const std::string rows = Judge({"csv", Path(std::string("out/") + f.name), "utf-8", ",", "\""});
    int lists = 0;  // the file's, the header's and one a record
    for (size_t at = rows.find('['); at != std::string::npos; at = rows.find('[', at + 1)) ++lists;
    EXPECT_EQ(lists - 2, f.records) << rows;
    for (const std::string& value : f.values) EXPECT_NE(rows.find(value), std::string::npos) << value << " in " << rows;
  }
  EXPECT_FALSE(ReportOpened()) << memo;
}

}  // namespace
}  // namespace lds
