// The main window logged off and logged on to the test server with the sample data, its database
// tree and the server information dialog.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QProcess>
#include <QTreeWidget>
#include <cstdio>

#include "Shots.h"
#include "core/URttiUtil.h"
#include "mongo/UMongoLogon.h"
#include "mongo/UMongoObjectFactory.h"
#include "mongo/ui/UMongoLogonForm.h"
#include "ui/shell/ULodestrand.h"
#include "ui/windows/UDialogFactory.h"
#include "ui/windows/UMainForm.h"
#include "mongo/ui/UMongoInfoDlg.h"
#include "mongo/ui/UMongoObjectView.h"

namespace lds {
namespace {

// Logs on without a dialog to the server the shots run against (or stays logged off when Port is 0).
class TShotLogonForm : public IMongoLogonForm {
public:
  static inline int Port = 0;
  const char* ClassName() const override { return "TShotLogonForm"; }
  void SetOption(TMongoLogonOption*) override {}
  void SetConnection(TMongoConnection* connection) override { Connection = connection; }
  void SetMode() override {}
  void ShowModal() override {
    if (Port == 0) return;
    Connection->Host = "127.0.0.1";
    Connection->Port = Port;
    Connection->Database = "shop";
    Connection->Open();
  }
  TMongoConnection* Connection = nullptr;
};

bool SaveChildShot(QWidget* widget, const QString& folder, const QString& name) {
  QApplication::processEvents();
  if (widget->grab().save(folder + "/" + name + ".png")) return true;
  std::fprintf(stderr, "lds-screenshots: can not write %s\n", name.toLocal8Bit().constData());
  return false;
}

}  // namespace

bool StartSampleServer(QProcess& server, int& port) {
  const QString data = QDir::current().filePath("tools/sample-data");
  server.start(QCoreApplication::applicationDirPath() + "/lds-test-mongod", {"--port", "0", "--data", data});
  if (!server.waitForReadyRead(300000)) {  // minutes: a loaded machine never waits that long
    std::fprintf(stderr, "lds-screenshots: lds-test-mongod did not start on %s\n", data.toLocal8Bit().constData());
    return false;
  }
  port = server.readLine().trimmed().toInt();
  return port > 0;
}

bool ShootMainWindow(const QString& folder) {
  QProcess server;
  int port = 0;
  if (!StartSampleServer(server, port)) return false;
  // The application object of a window run, with its own factories; the caller's come back after.
  TSessionObjectFactory* callerFactory = GlobalSessionObjectFactory;
  TMongoConvertObjectFactory* callerReaders = SourceMongoConvertObjectFactory;
  GlobalSessionObjectFactory = nullptr;
  TRttiUtil::RegisterClassType<TShotLogonForm>(MongoLogonFormClassName);
  TConvertApp::Create(std::make_unique<TLodestrand>());
  bool ok = true;
  {
    TMainForm form;
    form.DialogFactory->StartTaskShown = true;  // the start window has its own shot
    TShotLogonForm::Port = 0;
    form.show();
    QApplication::processEvents();
    ok &= SaveShot(&form, folder, "MainWindow-1-LoggedOff", QSize(1000, 640));

    TShotLogonForm::Port = port;
    form.actLogon->trigger();
    if (QTreeWidgetItem* orders = form.tvDB->findItems("orders", Qt::MatchExactly | Qt::MatchRecursive).value(0)) {
      form.tvDB->setCurrentItem(orders);
      form.ObjectView->ViewItem->trigger();
    }
    form.actQuery->trigger();
    ok &= SaveShot(&form, folder, "MainWindow-2-LoggedOn", QSize(1000, 640));
    form.show();
    ok &= SaveChildShot(form.pnlBg, folder, "MainWindow-3-DatabaseTree");

    TMongoInfoDlg info(&form);
    // The server's lines come once the dialog is on the screen.
    info.resize(560, 400);
    info.show();
    QElapsedTimer waited;
    waited.start();
    while (info.Reading && waited.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    ok &= SaveShot(&info, folder, "MongoInfoDlg", QSize(560, 400));
    form.close();
  }
  TConvertApp::FreeInstance();
  TRttiUtil::RegisterClassType<TMongoLogonForm>(MongoLogonFormClassName);  // the real dialog for later shots
  GlobalSessionObjectFactory = callerFactory;
  SourceMongoConvertObjectFactory = callerReaders;
  server.terminate();
  server.waitForFinished(5000);
  return ok;
}

}  // namespace lds
