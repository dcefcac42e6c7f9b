// The batch-file dialog bases: derived names, the file kind, and a failed check that keeps the dialog
// and its entries.
#include "scheduler/ui/UBatchFileCreateDlg.h"

#include <gtest/gtest.h>

#include "QtTestSupport.h"
#include "TestBatchDlg.h"
#include "core/SysUtils.h"

namespace lds {
namespace {

using test::TTestBatchCreator;
using test::TTestBatchDlg;

// Exercises the dialog bases through the recording dialog. The first two tests set a session file
// or a file kind directly and read the controls back; the last two go through the creator, with a
// modal script pressing OK and the recorded messages showing what was refused.
TEST(TBatchFileCreateDlg, DerivedNamesReplaceOnlyTheLastExtension) {
  struct TCase {
    // A dot in a folder name is no extension: "/s.uld/a" gains ".log" at its end, while
    // "/s/my.export.ulq" loses just ".ulq".
    std::string Session, Log, Batch;
  } cases[] = {
      {"/s/a.uld", "/s/a.log", "/s/a.sh"},
      {"/s/a", "/s/a.log", "/s/a.sh"},
      {"/s.uld/a", "/s.uld/a.log", "/s.uld/a.sh"},
      {"/s.uld/a.uld", "/s.uld/a.log", "/s.uld/a.sh"},
      {"/s/my.export.ulq", "/s/my.export.log", "/s/my.export.sh"},
      {"a.uld", "a.log", "a.sh"},
  };
  test::TestApp();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Session);
    // A new dialog for each case keeps names derived from one session file out of the next.
    TTestBatchDlg dialog;
    dialog.SetSessionFile(c.Session);
    EXPECT_EQ(dialog.SessionFileEdit->FileName(), c.Session);
    EXPECT_EQ(dialog.LogFileEdit->FileName(), c.Log);
    EXPECT_EQ(dialog.BatchFileEdit->FileName(), c.Batch);
  }
}

TEST(TBatchFileCreateDlg, FileKindTaskChangesLabelAndKind) {
  test::TestApp();
  for (const char* kind : {"task", "TASK", "", "session", "other"}) {
    SCOPED_TRACE(kind);
    TTestBatchDlg dialog;
    dialog.SetFileKind(kind);
    // The kind matches in any case but is stored in lower case, so "TASK" gives "task"; the empty
    // and unknown kinds fall back to "session".
    bool task = LowerCase(kind) == "task";
    EXPECT_EQ(dialog.SessionFileLabel->text().toStdString(), task ? "Task File" : "Session File");
    EXPECT_EQ(dialog.Batch.FileKind, task ? "task" : "session");
  }
}

TEST(TBatchFileCreateDlg, FailedCheckKeepsTheDialogAndTheEntries) {
  test::TestApp();
  test::TRecordingDialogs dialogs;
  test::TModalScript modals;
  TTestBatchCreator creator;
  std::vector<std::string> written;
  // The script is queued before ShowDialogFor, because it has to act while the dialog is open.
  modals.Then([&](QDialog& d) {
    // Casting to a reference throws if some other dialog was opened, so the script cannot go on
    // with the wrong one.
    auto& dialog = dynamic_cast<TTestBatchDlg&>(d);
    dialog.LogFileEdit->SetFileName("");
    test::Child<QPushButton>(&dialog, "btnOK")->click();
    // Refused: still open, nothing written, the other entries untouched.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.SessionFileEdit->FileName(), "/s/a.uld");
    EXPECT_EQ(dialog.BatchFileEdit->FileName(), "/s/a.sh");
    EXPECT_TRUE(dialog.Batch.Written.empty());
    dialog.LogFileEdit->SetFileName("/s/other.log");
    test::Child<QPushButton>(&dialog, "btnOK")->click();
    // Copied out here because the record belongs to the dialog, while the comparison comes after
    // the creator has finished.
    written = dialog.Batch.Written;
  });
  creator.ShowDialogFor("/s/a.uld");
  // Two clicks but one message: the first was refused, the second went through.
  ASSERT_EQ(dialogs->Records.size(), 1u);
  EXPECT_EQ(dialogs->Records[0].Text, "Please enter log file name.");
  EXPECT_EQ(written, std::vector<std::string>{"/s/a.uld|/s/other.log|/s/a.sh|session"});
}

TEST(TBatchFileCreateDlg, EmptyNamesReportTheSessionFileOnly) {
  test::TestApp();
  test::TRecordingDialogs dialogs;
  test::TModalScript modals;
  modals.Then([](QDialog& d) { test::Child<QPushButton>(&d, "btnOK")->click(); });
  TTestBatchCreator creator;
  creator.ShowDialog();
  // All the names are empty here, yet one message is expected, so the check has to stop at the
  // first missing name.
  ASSERT_EQ(dialogs->Records.size(), 1u);
  EXPECT_EQ(dialogs->Records[0].Text, "Please enter session file name.");
}

}  // namespace
}  // namespace lds
