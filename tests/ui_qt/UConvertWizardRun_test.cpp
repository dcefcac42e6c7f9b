// A CSV session saved on disk, loaded into its wizard and run from the convert page against the test
// server, writes the bytes the command line writes for the same session; Stop ends a run early.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>

#include "TempHome.h"
#include "WizardFixture.h"
#include "core/ui/UFileNameEdit.h"

namespace lds {
namespace {

class TConvertWizardRun_test : public test::TWizardFixture {
protected:
  TConvertWizardRun_test() : Folder(lds::testing::NewTestFolder()) {}

  std::string Path(const std::string& name) const { return Folder + "/" + name; }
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
  std::string Memo(TConvertWizard& w) {
    return test::Child<QPlainTextEdit>(w.ConvertPage, "memOutput")->toPlainText().toStdString();
  }

  std::string Folder;
};

TEST_F(TConvertWizardRun_test, LoadedSessionRunsLikeTheCommandLine) {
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

TEST_F(TConvertWizardRun_test, StopEndsTheRunBetweenRecords) {
  std::string json;
  for (int i = 1; i <= 3000; ++i) json += "{\"_id\": " + std::to_string(i) + ", \"n\": " + std::to_string(i) + "}\n";
  Connect(test::MakeDataDir({{"test/many", json}}), "test");
  WriteSession("many.uld", "many", Path("many.csv"));
  auto w = NewWizard("MongoCollectionToFile", false);
  w->StartLoadedSession(Path("many.uld"));
  // Pressed as soon as the run lets the first window events through.
  QTimer::singleShot(0, w->ConvertPage, [&] { Click(w->ConvertPage, "btnStop"); });
  Click(w->SummaryPage, "btnNext");
  std::string memo = Memo(*w);
  EXPECT_NE(memo.find("\nStopped"), std::string::npos) << memo;
  EXPECT_TRUE(test::Child<QPushButton>(w->ConvertPage, "btnClose")->isEnabled());
  EXPECT_FALSE(test::Child<QPushButton>(w->ConvertPage, "btnStop")->isEnabled());
  int lines = 0;
  for (char c : test::ReadFileBytes(Path("many.csv"))) lines += c == '\n';
  EXPECT_GT(lines, 0);
  EXPECT_LT(lines, 3001);  // header and 3000 records when nothing stopped it
}

TEST_F(TConvertWizardRun_test, SavedSessionHoldsThePagesKeysAndLoadsBack) {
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

}  // namespace
}  // namespace lds
