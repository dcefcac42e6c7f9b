// About box.
#include "ui/windows/UAboutBoxDialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/DateTime.h"
#include "core/UFileUtils.h"
#include "core/UVersionInfo.h"
#include "core/ui/UFormBuilder.h"
#include "core/ui/UHyperLink.h"
#include "ui/windows/UVersionLabel.h"

namespace lds {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutBox");
  setWindowTitle("About");
  auto* outer = new QHBoxLayout(this);
  auto* icon = NewLabel(this, "ProgramIcon");
  QIcon appIcon = QApplication::windowIcon();
  // Without an icon set for the application the style's computer icon stands in, so the label does
  // not stay blank.
  if (appIcon.isNull()) appIcon = style()->standardIcon(QStyle::SP_ComputerIcon);
  icon->setPixmap(appIcon.pixmap(48, 48));
  icon->setAlignment(Qt::AlignTop);
  outer->addWidget(icon);
  auto* text = new QVBoxLayout;
  outer->addLayout(text, 1);
  ProductName = NewLabel(this, "ProductName");
  text->addWidget(ProductName);
  QFont bold = ProductName->font();
  bold.setBold(true);
  ProductName->setFont(bold);
  VersionLabel1 = new TVersionLabel(this);
  text->addWidget(VersionLabel1);
  Copyright = NewLabel(this, "Copyright");
  text->addWidget(Copyright);
  auto* linkRow = new QHBoxLayout;
  HyperType = NewLabel(this, "HyperType");
  HyperLink1 = Named("HyperLink1", new THyperLink(this));
  linkRow->addWidget(HyperType);
  linkRow->addWidget(HyperLink1, 1);
  text->addLayout(linkRow);
  Comments = NewLabel(this, "Comments");
  text->addWidget(Comments);
  Comments->setWordWrap(true);
  text->addStretch(1);
  auto* ok = NewButton(this, "btnOK", "OK");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  text->addLayout(NewButtonRow({ok}));
}

// The texts are copied once, so changing the component's fields afterwards does not alter a box
// already filled. HyperType does double duty: it is the caption before the link and also selects
// the link's target, by exact, case-sensitive comparison.
void TAboutBoxDialog::Prepare(TAboutBox& box) const {
  // The bitness of this build, where a 32-bit-only program always said "x86".
  box.ProductName->setText(QString::fromStdString(ProductName + " (" + GetAppArch() + ")"));
  box.Copyright->setText(QString::fromStdString(Copyright));
  box.Comments->setText(QString::fromStdString(Comments));
  box.HyperType->setText(QString::fromStdString(HyperType));
  box.HyperLink1->setText(QString::fromStdString(URL));
  // The link's target depends on its kind: a web page, a mail address, or nothing.
  if (HyperType == "Homepage:")
    box.HyperLink1->SetLinkOnly(URL);
  else if (HyperType == "Support:")
    box.HyperLink1->SetLinkOnly("mailto:" + URL);
  else
    box.HyperLink1->SetLinkOnly(std::string());
  box.VersionLabel1->SetFileName(GetExeName());
}

// The result of exec is dropped, so the return value does not tell OK from closing the window.
bool TAboutBoxDialog::Execute(QWidget* parent) {
  TAboutBox box(parent);
  Prepare(box);
  box.exec();
  return true;
}

std::string ProductCopyright() {
  return "Copyright (C) 2010-" + FormatDateTime("yyyy", Now()) + " Korvell. All rights reserved.";
}

// Comments, HyperType and URL stay empty here, so Prepare takes its last branch and gives the link
// an empty target.
void ShowProductAbout(QWidget* parent) {
  TAboutBoxDialog dialog;
  dialog.ProductName = "Lodestrand";
  dialog.Copyright = ProductCopyright();
  dialog.Execute(parent);
}

}  // namespace lds
