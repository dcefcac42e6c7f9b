// The batch-file dialog with the MongoDB logon: the script and the logon sections it writes (read back
// by python's configparser), the masked summary, and a refused entry that keeps the dialog open.
#include "scheduler/ui/ULogonBatchFileCreateDlg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLabel>
#include <QPushButton>
#include <filesystem>

#include "QtTestSupport.h"
#include "TempHome.h"
#include "TestSupport.h"
#include "core/ui/UFileNameEdit.h"
#include "mongo/UMongoLogonOption.h"
#include "scheduler/ui/ULogonBatchFileCreator.h"

namespace lds {
namespace {

// Each test queues a script with Modals.Then and only then calls ShowDialogFor; the script works
// the open dialog and copies what it sees into locals, which the test checks once the call has
// returned. Creator holds a pointer to Logon, so a test changes the logon simply by editing that
// member before the dialog opens. Logon is declared before Creator and therefore outlives it.
class TLogonBatchFileCreateDlg_test : public ::testing::Test {
protected:
  TLogonBatchFileCreateDlg_test() : Folder(lds::testing::NewTestFolder()) {
    test::TestApp();
    Logon.Host = "db.example";
    Logon.Port = 27017;
    Logon.Database = "shop";
    Logon.Username = "ana";
    Logon.Password = "s3cret";
    Creator.SourceLogonOption = &Logon;
    Session = Folder + "/export.uld";
    // Starts without any logon section, so a [SourceDB] section read back later must have been
    // written through the dialog.
    test::WriteLines(Session, {"[Export]", "ConvertType=MongoCollectionToFile"});
  }
  std::string Folder, Session;
  TMongoLogonOption Logon;
  TLogonBatchFileCreator Creator;
  test::TRecordingDialogs Dialogs;
  test::TModalScript Modals;
};

TEST_F(TLogonBatchFileCreateDlg_test, OkWritesTheScriptAndTheLogonSection) {
  std::vector<std::string> opened, summary;
  Modals.Then([&](QDialog& d) {
    auto& dialog = dynamic_cast<TLogonBatchFileCreateDlg&>(d);
    summary = {dialog.lblSourceDBType->text().toStdString(), dialog.lblSourceDBOptionString->text().toStdString()};
    // Set before OK is pressed, so that the script's path is recorded here when the dialog opens
    // the finished file.
    dialog.OpenBatchFile = [&](const std::string& file) { opened.push_back(file); };
    test::Child<QPushButton>(&dialog, "btnOK")->click();
  });
  Creator.ShowDialogFor(Session);
  EXPECT_EQ(summary[0], "Mongo (Source DB)");
  EXPECT_EQ(summary[1].find("s3cret"), std::string::npos) << summary[1];
  EXPECT_NE(summary[1].find("******"), std::string::npos) << summary[1];
  ASSERT_FALSE(Dialogs->Records.empty());
  EXPECT_EQ(Dialogs->Records.back().Text, "File " + Folder + "/export.sh Created.");
  EXPECT_EQ(opened, std::vector<std::string>{Folder + "/export.sh"});
  std::string script = test::ReadFileBytes(Folder + "/export.sh");
  EXPECT_NE(script.find("session="), std::string::npos) << script;
  EXPECT_NE(script.find(Folder + "/export.log"), std::string::npos) << script;
  std::string out;
  // With optionxform=str the key names keep their case, so "Host" must be written exactly so, and
  // interpolation=None leaves any percent sign in a value alone. The path sits in single quotes to
  // reach python as one argument.
  ASSERT_EQ(test::RunCommand(test::Python() +
                                 " -c \"import configparser,sys; c=configparser.ConfigParser(interpolation=None); "
                                 "c.optionxform=str; c.read(sys.argv[1]); s=c['SourceDB']; "
                                 "print(s['Host'], s['Port'], s['Database'])\" '" +
                                 Session + "'",
                             &out),
            0);
  EXPECT_EQ(out, "db.example 27017 shop\n");
}

// The session file of the batch run keeps the password, although the logon may not have saved it:
// the dialog says so before anything is written, and the file is then readable by its owner only.
TEST_F(TLogonBatchFileCreateDlg_test, TheDialogSaysTheSessionKeepsThePassword) {
  struct TCase {
    const char* Password;
    bool Said;
    unsigned Mode;  ///< of the session file after OK
  };
  // Both rounds begin at mode 0644 on the same file. With a password, 0600 proves that OK narrowed
  // the mode; without one, 0644 proves that it was left as it was. The reset matters in the second
  // round, because the first leaves the file at 0600.
  const TCase cases[] = {{"s3cret", true, 0600}, {"", false, 0644}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Password);
    Logon.Password = c.Password;
    Logon.SavePassword = false;
    ::chmod(Session.c_str(), 0644);
    // Begins as the opposite of the expected answer, so the check fails if the script never runs.
    bool said = !c.Said;
    std::string words;
    Modals.Then([&](QDialog& d) {
      auto* note = test::Child<QLabel>(&d, "lblPasswordNote");
      said = note->isVisibleTo(&d);
      words = note->text().toStdString();
      dynamic_cast<TLogonBatchFileCreateDlg&>(d).OpenBatchFile = [](const std::string&) {};
      test::Child<QPushButton>(&d, "btnOK")->click();
    });
    Creator.ShowDialogFor(Session);
    EXPECT_EQ(said, c.Said);
    // Holds in both rounds, since the label has its text even when it is hidden; only its
    // visibility depends on the password.
    EXPECT_NE(words.find("The session file will keep the password"), std::string::npos) << words;
    struct stat st {};
    ASSERT_EQ(::stat(Session.c_str(), &st), 0);
    // The mask drops the file type bits that stat returns along with the permissions.
    EXPECT_EQ(st.st_mode & 07777, c.Mode);
  }
}

TEST_F(TLogonBatchFileCreateDlg_test, RefusedLogonKeepsTheDialogAndTheEntries) {
  Logon.Host.clear();
  bool stillOpen = false;
  std::string log;
  Modals.Then([&](QDialog& d) {
    auto& dialog = dynamic_cast<TLogonBatchFileCreateDlg&>(d);
    // Differs from the export.log name seen in the written script, so finding it afterwards shows
    // that the typed entry survived the refusal.
    dialog.LogFileEdit->SetFileName(Folder + "/mine.log");
    test::Child<QPushButton>(&dialog, "btnOK")->click();
    // Has to be read inside the script, straight after the click, while the dialog is still up.
    // The flag starts as false, so a script that never ran also fails the test.
    stillOpen = dialog.result() != QDialog::Accepted && !dialog.Accepted;
    log = dialog.LogFileEdit->FileName();
  });
  Creator.ShowDialogFor(Session);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(log, Folder + "/mine.log");
  // Exactly one message means that the refusal was reported and no "Created" message followed it.
  ASSERT_EQ(Dialogs->Records.size(), 1u);
  EXPECT_EQ(Dialogs->Records[0].Text, "Please enter Host (hostname or ip).");
  EXPECT_FALSE(std::filesystem::exists(Folder + "/export.sh"));
}

}  // namespace
}  // namespace lds
