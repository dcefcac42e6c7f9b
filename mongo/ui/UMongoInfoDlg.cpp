// The server information dialog.
#include "mongo/ui/UMongoInfoDlg.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/UApp.h"
#include "core/ui/UFormBuilder.h"
#include "core/ui/USlotGuard.h"
#include "core/ui/UWindowWait.h"
#include "mongo/UMongoObjectFactory.h"
#include "mongo/ui/UMongoShellFetch.h"

namespace lds {

TMongoInfoDlg::TMongoInfoDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("TMongoInfoDlg");
  setWindowTitle("Database Information");
  auto* pages = new QTabWidget(this);
  auto* info = new QWidget(pages);
  memInfo = Named("memInfo", new QPlainTextEdit(info));
  memInfo->setReadOnly(true);
  memInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* infoLayout = new QVBoxLayout(info);
  infoLayout->addWidget(memInfo);
  pages->addTab(info, " Info");

  auto* close = NewButton(this, "btnClose", "Close");
  auto* copy = NewButton(this, "btnCopy", "Copy");
  connect(close, &QPushButton::clicked, this, [this] { GuardSlot([this] { btnCloseClick(); }); });
  connect(copy, &QPushButton::clicked, this, [this] { GuardSlot([this] { btnCopyClick(); }); });
  // Shown only while the server's answer is awaited.
  btnStop = NewButton(this, "btnStop", "Stop");
  btnStop->setVisible(false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnStop);
  buttons->addStretch();
  buttons->addWidget(close);
  buttons->addWidget(copy);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages);
  layout->addLayout(buttons);
  resize(520, 380);
}

void TMongoInfoDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The system lines at once; the server is asked once the dialog is on the screen, so its wait is
  // seen there with its Stop.
  Reading = true;
  GuardSlot([this] { FormShow(false); });
  QTimer::singleShot(0, this, [this] { GuardSlot([this] { FormShow(true); }); });
}

void TMongoInfoDlg::FormShow(bool askServer) {
  struct TDone {
    TMongoInfoDlg* Dialog;
    bool Last;
    ~TDone() {
      if (Last) Dialog->Reading = false;
    }
  } done{this, askServer};
  memInfo->clear();
  memInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto show = [this](const std::string& text) {
    memInfo->setPlainText(QString::fromStdString(text).replace("\r\n", "\n") + "\n");
  };
  std::string text = AppInstance ? AppInstance->TApp::GetSystemInfo() : std::string();
  if (!askServer) {
    if (!text.empty()) show(text);
    return;
  }
  // The server's lines when logged on: read as every read of the windows is, logging on again to a
  // server that was restarted, and said when it cannot be reached.
  TMongoConnection* connection = SourceMongoObjectFactory ? SourceMongoObjectFactory->GetConnection() : nullptr;
  if (connection && connection->Wire()) {
    if (!text.empty()) text += "\r\n";
    std::string server;
    try {
      static const std::string reading = "reading the server's build information";  // kept, not copied
      TWaitActivity activity(reading);
      TWindowWait wait(this, btnStop, [&](const std::string& waiting) { show(text + waiting); });
      ReadFromSource(*connection, "choose MongoDB Information again",
                     [&](TMongoLink&) { server = BuildInfoLines("Source", connection->GetBuildInfo()); });
    } catch (const EWaitStopped& e) {
      server = "Source DB: " + TWindowWait::StoppedText(e.what());
    } catch (const std::exception& e) {
      server = "Source DB: " + ReadFailureText(connection, e);
      // A message is read whole, in the box's width; the build information keeps its lines.
      memInfo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    }
    text += server;
  }
  // The system lines, then the server's, then an empty line.
  if (!text.empty()) show(text);
}

void TMongoInfoDlg::btnCloseClick() { close(); }

void TMongoInfoDlg::btnCopyClick() { QGuiApplication::clipboard()->setText(memInfo->toPlainText()); }

}  // namespace lds
