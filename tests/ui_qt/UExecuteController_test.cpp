/*
 * Checks the progress displays of a run and the buttons of the convert page without converting
 * anything. The monitor and the two outputers get plain Qt widgets through Setup, are then fed
 * totals, counts and statuses, and the tests read back the texts and the bar. Where exact times
 * matter, a Clock function replaces the real time. The page tests press the buttons after
 * BeginConvert and count the calls of OnStop and OnClose.
 */
#include "ui/windows/UExecuteController.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "QtTestSupport.h"
#include "engine/ui/UWizardDlg.h"

namespace lds {
namespace {

class TGUIProgressMonitor_test : public ::testing::Test {
protected:
  void SetUp() override {
    Monitor.Setup(&Bar, &MessageLabel, &Percent, &Notice);
    // The lambda reads Now at each call, so a test moves the time on by assigning it, in
    // milliseconds.
    Monitor.Clock = [this] { return Now; };
  }
  QApplication& App = test::TestApp();  // before the widgets below
  QProgressBar Bar;
  QLabel MessageLabel, Percent, Notice;
  TGUIProgressMonitor Monitor;
  double Now = 0;
};

TEST_F(TGUIProgressMonitor_test, KnownTotalShowsCountsTimesAndPercent) {
  Monitor.StartTime = 0;
  Monitor.SetMax(10000);
  // For 10000 records the step is 100, so 1200 is shown and 1250 is not.
  Monitor.SetStep(StepFor(10000));
  Now = 6000;
  // 1200 records in 6000 ms make 5 ms each; the 8800 still to come need 44000 ms, shown as
  // 00:00:44.
  Monitor.Progress(1200);
  EXPECT_EQ(MessageLabel.text().toStdString(),
            "1200 records / 10000 records    Elapsed: 00:00:06    Remaining: 00:00:44");
  EXPECT_EQ(Percent.text().toStdString(), "12 %");
  EXPECT_EQ(Bar.value(), 1200);
  Monitor.Progress(1250);  // not a multiple of the step: nothing changes
  EXPECT_EQ(Bar.value(), 1200);
}

TEST_F(TGUIProgressMonitor_test, UnknownTotalShowsNoRemainingTime) {
  Monitor.SetMax(-1);
  Monitor.SetStep(StepFor(-1));
  Now = 3000;
  Monitor.Progress(7);
  EXPECT_EQ(MessageLabel.text().toStdString(), "7 records / > 7 records    Elapsed: 00:00:03    Remaining: --:--:--");
  EXPECT_EQ(Percent.text().toStdString(), "");
  // With the total unknown, the maximum stays one above the count, so the bar does not look full
  // until Done sets both to the final 9.
  EXPECT_EQ(Bar.maximum(), 8);
  Monitor.Done(9);
  EXPECT_EQ(Bar.maximum(), 9);
  EXPECT_EQ(Bar.value(), 9);
}

TEST_F(TGUIProgressMonitor_test, EmptySourceNamesTheTotalAsMoreThanZero) {
  Monitor.SetMax(0);
  Monitor.Progress(0);
  // The first 22 characters end before the times. A total of 0 is shown like an unknown one, with
  // no percentage.
  EXPECT_EQ(MessageLabel.text().toStdString().substr(0, 22), "0 records / > 0 record");
  EXPECT_EQ(Percent.text().toStdString(), "");
}

TEST(StepFor, ThinsUpdatesByTotal) {
  // The cases fit a hundredth of the total, rounded up and kept between 1 and 100: 150 gives 2,
  // 5001 gives 51, and 10001 stays at 100 instead of 101.
  const std::pair<int, int> cases[] = {{-1, 1},  {0, 1},       {99, 1},      {100, 1},
                                       {150, 2}, {10000, 100}, {10001, 100}, {5001, 51}};
  for (auto [total, step] : cases) EXPECT_EQ(StepFor(total), step) << total;
}

TEST(TProgressConvertOutputer, EndLineAndNoticeOfAnItemWithRejectedRows) {
  test::TestApp();
  QProgressBar bar;
  QLabel message, percent, notice;
  QPlainTextEdit memo;
  TProgressConvertOutputer outputer;
  outputer.Setup(&bar, &message, &memo, &percent, &notice);
  TConvertStatus status;
  // A fixed clock keeps the elapsed time in the end line at 00:00:00.
  status.Clock = [] { return 0.0; };
  status.TotalRows = 10;
  // 8 of 10 rows give the 80 %; the 2 rejected rows appear in the memo's line and turn the notice
  // into an error, with the status message after it.
  status.RowsConverted = 8;
  status.ErrorCount = 2;
  status.ErrorText = "bad value";
  status.Message = "done";
  outputer.OnEnd(status);
  EXPECT_EQ(memo.toPlainText().toStdString(), "8 records,    Elapsed: 00:00:00.    2 rows can not convert.");
  EXPECT_EQ(notice.text().toStdString(), "Error, please see log.    done");
  EXPECT_EQ(percent.text().toStdString(), "80 %");
}

// A failed item is not counted as done while the run goes on; at the end every item has been gone
// through, so the bar is full, and the failures are counted.
TEST(TProgressBatchOutputer, FailedItemIsNotCountedAndTheEndSaysTheFailures) {
  test::TestApp();
  QProgressBar bar;
  QLabel message, percent, notice;
  TProgressBatchOutputer batch;
  batch.Setup(&bar, &message, "collections", &percent, &notice);
  batch.Clear();
  batch.SetTotal(3);
  for (auto [name, word] : {std::pair{"a", "Success"}, {"b", "Failed"}, {"c", "Partly"}}) {
    batch.BeginItem(name);
    batch.SetStatus(word);
    batch.SetExtra(std::string(name) + ".csv");
  }
  // "a" and "c" count and "b" does not: a partly converted item is taken as done, a failed one is
  // not.
  EXPECT_EQ(bar.value(), 2);
  EXPECT_EQ(message.text().toStdString().substr(0, 30), "2 collections / 3 collections ");
  batch.Finish(42);
  EXPECT_EQ(bar.value(), bar.maximum());
  EXPECT_EQ(bar.maximum(), 3);
  EXPECT_EQ(percent.text().toStdString(), "100 %");
  std::string said = message.text().toStdString();
  EXPECT_EQ(said.substr(0, 30), "3 collections / 3 collections ") << said;
  EXPECT_NE(said.find("    Total Records: 42    1 of 3 collections failed."), std::string::npos) << said;

  // Without failures the end says none.
  batch.Clear();
  // The same object is used again after Clear, so the failure of the first run must not reach the
  // second run's end text.
  batch.SetTotal(1);
  batch.BeginItem("a");
  batch.SetStatus("Success");
  batch.SetExtra("a.csv");
  batch.Finish(7);
  EXPECT_EQ(message.text().toStdString().find("failed"), std::string::npos) << message.text().toStdString();
}

TEST(TConvertDlg, StopLeavesStoppedAndEnablesClose) {
  test::TestApp();
  TOutputDlg page;
  int stops = 0;
  page.OnStop = [&] { ++stops; };
  page.BeginConvert();
  auto* close = test::Child<QPushButton>(&page, "btnClose");
  // While the run goes on, Close and Back are disabled; pressing Stop is what enables Close.
  EXPECT_FALSE(close->isEnabled());
  EXPECT_FALSE(test::Child<QPushButton>(&page, "btnBack")->isEnabled());
  test::Child<QPushButton>(&page, "btnStop")->click();
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(test::Child<QPlainTextEdit>(&page, "memOutput")->toPlainText().toStdString(), "Stopped");
  EXPECT_TRUE(close->isEnabled());
}

TEST(TConvertDlg, CloseDuringRunStopsAndClosesAfterTheRun) {
  test::TestApp();
  TOutputDlg page;
  int stops = 0, closes = 0;
  page.OnStop = [&] { ++stops; };
  page.OnClose = [&](TWizardDlg*) { ++closes; };
  // The page must be shown, or the check below that it is still visible would fail for the wrong
  // reason.
  page.show();
  page.BeginConvert();
  // Stop comes first because Close is disabled until then. The click on Close is only remembered,
  // and EndConvert carries it out, calling OnClose once.
  test::Child<QPushButton>(&page, "btnStop")->click();
  test::Child<QPushButton>(&page, "btnClose")->click();
  EXPECT_EQ(closes, 0);  // the run is still on the stack
  EXPECT_TRUE(page.isVisible());
  page.EndConvert();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(page.isVisible());
}

}  // namespace
}  // namespace lds
