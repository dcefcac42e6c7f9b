// The logon dialog, the start window, the small dialogs, the about box, the update notice and the
// error report, filled with sample values; the registry is a scratch one so no user setting changes.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include "Shots.h"
#include "core/ULog.h"
#include "core/URegistry.h"
#include "core/ui/UExceptionReportDlg.h"
#include "core/ui/UNotifyUpdateDlg.h"
#include "mongo/UMongoConnection.h"
#include "mongo/UMongoLogonOption.h"
#include "mongo/ui/UMongoLogonForm.h"
#include "ui/windows/UAboutBoxDialog.h"
#include "ui/windows/ULogViewerForm.h"
#include "ui/windows/UStartTaskDlg.h"
#include "ui/windows/USelectDestFileTypeDlg.h"

namespace lds {

namespace {

bool ShootLogon(const QString& folder) {
  TMongoLogonOption saved;
  saved.Host = "127.0.0.1";
  saved.Port = 27017;
  saved.Database = "sales";
  saved.Username = "analyst";
  saved.SaveToRegistry("analyst@127.0.0.1:27017:sales");
  TMongoLogonOption option;
  TMongoConnection connection;
  TMongoLogonForm form;
  form.SetOption(&option);
  form.SetConnection(&connection);
  form.SetMode();
  bool ok = SaveShot(&form, folder, "LogonDialog", form.sizeHint());
  // Refused: the reason stands in the dialog. Nothing listens on port 1; without a user name the dialog
  // asks no password first (its message box would wait for a click).
  form.edServer->setText("127.0.0.1");
  form.edUsername->clear();
  form.edtPort->setValue(1);
  form.btnConnect->click();
  ok &= SaveShot(&form, folder, "LogonRefused", form.sizeHint());
  return ok;
}

bool ShootStartTask(const QString& folder) {
  WriteRegString("Software\\Korvell\\Lodestrand\\CollectionSessions", "File0", "/home/analyst/sales.uld");
  TStartTaskDlg dlg(TStartTaskCommands{});
  return SaveShot(&dlg, folder, "StartTask", QSize(420, 430));
}

bool ShootNotice(const QString& folder) {
  WriteRegString("Software\\Korvell\\Lodestrand", "UpdateURL", "https://updates.example.org");
  auto* notice = new TNotifyUpdateDlg;
  notice->CurrentVersion = "1.0";
  notice->LatestVersion = "1.1";
  notice->ShowUpdateAvailable();
  bool ok = SaveShot(notice, folder, "UpdateNotice", QSize(460, 140));
  delete notice;
  return ok;
}

bool ShootErrorReport(const QString& folder, const QString& scratch, QWidget* shown) {
  // The report's picture is the start window, written and read back as the JPEG the report sends.
  std::string picture = (scratch + "/screenshot.jpg").toStdString();
  shown->resize(420, 430);
  shown->show();
  QApplication::processEvents();
  SaveJpeg(shown->grab().toImage(), picture, 70);
  shown->hide();
  TLog::GetGlobalLogger()->Debug("Open session /home/analyst/sales.uld");
  TExceptionReportDlg dlg;
  dlg.SetMessage("Can not open /home/analyst/orders.accdb");
  dlg.SetScreenshot(picture);
  dlg.PrepareReport();
  return SaveShot(&dlg, folder, "ErrorReport", QSize(520, 560));
}

}  // namespace

bool ShootDialogs(const QString& folder) {
  QTemporaryDir scratch;
  std::string previous = TRegistryStore::Default().FileName();
  TRegistryStore::SetDefaultFile((scratch.path() + "/registry").toStdString());
  bool ok = ShootLogon(folder);
  ok &= ShootStartTask(folder);
  TSelectDestFileTypeDlg fileType;
  ok &= SaveShot(&fileType, folder, "SelectDestFileType", QSize(520, 130));
  TAboutBoxDialog about;
  about.ProductName = "Lodestrand";
  about.Copyright = ProductCopyright();
  TAboutBox box;
  about.Prepare(box);
  ok &= SaveShot(&box, folder, "AboutBox", QSize(360, 180));
  TLogViewerForm log;
  log.memLog->setPlainText(
      "2026-12-13 18:00:01 Debug NewWizard, ConvertTypeOptions, MongoCollectionToFile\n"
      "2026-12-13 18:00:09 Debug Load session file: /home/user/Documents/Lodestrand/customers.uld");
  ok &= SaveShot(&log, folder, "TLogViewerForm");
  ok &= ShootNotice(folder);
  TStartTaskDlg start(TStartTaskCommands{});
  ok &= ShootErrorReport(folder, scratch.path(), &start);
  TRegistryStore::SetDefaultFile(previous);
  return ok;
}

}  // namespace lds
