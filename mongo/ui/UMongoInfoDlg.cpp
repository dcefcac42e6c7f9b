// The server information dialog.
#include "mongo/ui/UMongoInfoDlg.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/UApp.h"
#include "core/ui/UFormBuilder.h"
#include "core/ui/USlotGuard.h"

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
  auto* buttons = new QHBoxLayout;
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
  GuardSlot([this] { FormShow(); });
}

void TMongoInfoDlg::FormShow() {
  memInfo->clear();
  std::string text = AppInstance ? AppInstance->GetSystemInfo() : std::string();
  // The system lines, then an empty line.
  if (!text.empty()) memInfo->setPlainText(QString::fromStdString(text).replace("\r\n", "\n") + "\n");
}

void TMongoInfoDlg::btnCloseClick() { close(); }

void TMongoInfoDlg::btnCopyClick() { QGuiApplication::clipboard()->setText(memInfo->toPlainText()); }

}  // namespace lds
