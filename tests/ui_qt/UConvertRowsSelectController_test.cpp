// The summary page's rows-select and misc parts as a user sees them.
#include "ui/windows/UConvertRowsSelectController.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <climits>
#include <filesystem>

#include "TempHome.h"
#include "WizardFixture.h"
#include "core/DateTime.h"
#include "core/UFileUtils.h"

namespace lds {
namespace {

// Runs the summary page inside a real wizard, moving values between its controls and the session
// options. Each test starts with a new wizard from SetUp; tests change controls or options, then
// call SaveAll or LoadSessionOptions to carry the values across and check the other side. The log
// file tests use the recorded dialogs to see whether a name was refused.
class TConvertRowsSelectController_test : public test::TWizardFixture {
protected:
  void SetUp() override {
    Wizard = NewWizard("MongoCollectionToFile");
    Page = Wizard->SummaryPage;
    Mode = test::Child<QComboBox>(Page, "cbbConvertRows");
  }
  bool PartControlsShown() {
    bool shown = true;
    // Visibility is asked relative to the page, so the page itself need not be on screen. False
    // means at least one control is hidden, not that all are.
    for (const char* name : {"edtConvertRows", "edtSkipRows", "lblSkipRows"})
      shown = shown && test::Child<QWidget>(Page, name)->isVisibleTo(Page);
    return shown;
  }
  void Choose(int index) {
    Mode->setCurrentIndex(index);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the signal is sent
    // by hand.
    emit Mode->activated(index);
  }
  std::unique_ptr<TConvertWizard> Wizard;
  // Page and Mode point into Wizard and are usable only while it lives.
  TWizardDlg* Page = nullptr;
  QComboBox* Mode = nullptr;
};

TEST_F(TConvertRowsSelectController_test, NewWizardShowsAllAndTodaysLogFile) {
  EXPECT_EQ(Mode->currentText().toStdString(), "All");
  for (const char* name : {"edtConvertRows", "edtSkipRows", "lblSkipRows"})
    EXPECT_FALSE(test::Child<QWidget>(Page, name)->isVisibleTo(Page)) << name;
  EXPECT_EQ(test::Child<TFileNameEdit>(Page, "edtLogFile")->FileName(),
            GetAppDataSubFolder("Lodestrand") + FormatDateTime("yyyymmdd", Now()) + ".log");
  EXPECT_TRUE(test::Child<TFileNameEdit>(Page, "edtLogFile")->Edit()->isReadOnly());
  EXPECT_EQ(test::Child<QSpinBox>(Page, "edtConvertRows")->maximum(), INT_MAX);
}

TEST_F(TConvertRowsSelectController_test, PartShowsRowCountAndAllStoresNoRows) {
  // Index 1 is "Part" and index 0 is "All".
  Choose(1);
  EXPECT_TRUE(PartControlsShown());
  test::Child<QSpinBox>(Page, "edtConvertRows")->setValue(1000);
  test::Child<QSpinBox>(Page, "edtSkipRows")->setValue(5);
  Wizard->ViewConfiguration->SaveAll();
  // Held by reference, so the checks after the second SaveAll see the newly stored values.
  auto& options = *Wizard->Session->RowsSelectOptions;
  EXPECT_EQ(options.LoadRowsType, "Part");
  EXPECT_EQ(options.LoadRows, 1000);
  Choose(0);
  EXPECT_FALSE(test::Child<QWidget>(Page, "edtConvertRows")->isVisibleTo(Page));
  Wizard->ViewConfiguration->SaveAll();
  EXPECT_EQ(options.LoadRowsType, "All");
  // The row count goes from 1000 to 0 under "All", but the skip count keeps its 5.
  EXPECT_EQ(options.LoadRows, 0);
  EXPECT_EQ(options.SkipRows, 5);
}

TEST_F(TConvertRowsSelectController_test, ModelPartInAnyCaseOpensWithTheRowControlsQuietly) {
  auto& controller = *Wizard->ViewConfiguration->RowsSelectController;
  int changes = 0;
  // The counter is attached before loading, so a change event raised by filling the controls would
  // be counted.
  controller.OnChange = [&](QObject*) { ++changes; };
  auto& options = *Wizard->Session->RowsSelectOptions;
  options.LoadRowsType = "part";
  options.LoadRows = 12;
  controller.LoadSessionOptions();
  EXPECT_EQ(Mode->currentText().toStdString(), "Part");
  EXPECT_TRUE(PartControlsShown());
  EXPECT_EQ(test::Child<QSpinBox>(Page, "edtConvertRows")->value(), 12);
  EXPECT_EQ(changes, 0);  // the registered events are off while the page is filled
}

TEST_F(TConvertRowsSelectController_test, UnwritableLogFileIsRefusedAndEmptied) {
  auto* log = test::Child<TFileNameEdit>(Page, "edtLogFile");
  // The folder "missing" is not created, so a log file cannot be made in it.
  std::string bad = lds::testing::NewTestFolder() + "/missing/run.log";
  // The answer is queued before Browse, which takes it in place of a person's choice.
  Dialogs->FileNames.push_back(bad);
  log->Browse();
  ASSERT_EQ(Dialogs->Records.size(), 2u);  // the file dialog, then the refusal
  // rfind with position 0 tests for a prefix; the reason that follows it is left unchecked, as its
  // wording may vary.
  EXPECT_EQ(Dialogs->Records[1].Text.rfind("Can not create log file \"" + bad + "\": ", 0), 0u);
  EXPECT_NE(Dialogs->Records[1].Text.find(", please select another file."), std::string::npos);
  EXPECT_EQ(log->FileName(), "");
  // Saving after the refusal shows that the rejected name does not reach the session either.
  Wizard->ViewConfiguration->SaveAll();
  EXPECT_EQ(Wizard->Session->MiscOptions->LogFile, "");
}

TEST_F(TConvertRowsSelectController_test, LogFileCheckKeepsAnExistingLog) {
  std::string existing = lds::testing::NewTestFolder() + "/old.log";
  test::WriteFile(existing, "earlier run\n");
  // Setting the name triggers no message and must leave the file's content as it was, neither
  // emptied nor added to.
  test::Child<TFileNameEdit>(Page, "edtLogFile")->SetFileName(existing);
  EXPECT_EQ(test::ReadFileBytes(existing), "earlier run\n");
  EXPECT_TRUE(Dialogs->Records.empty());
}

}  // namespace
}  // namespace lds
