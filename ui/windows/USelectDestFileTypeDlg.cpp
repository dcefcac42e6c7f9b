// Destination file type dialog.
#include "ui/windows/USelectDestFileTypeDlg.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/SysUtils.h"
#include "core/ui/UFormBuilder.h"

namespace lds {

namespace {
// The position here becomes the button id in the group and the order on screen, so the first entry
// is also the preselected one. Each caption needs an Item of the same spelling in kFileTypes, or
// GetFileType throws when it is selected.
const char* const kItems[] = {"SQL", "TXT", "CSV", "TSV", "Excel", "XML", "JSON", "Html"};

struct TFileTypeEntry {
  const char* Item;
  const char* FileType;
};
// Searched by caption, not by position, so its order need not follow kItems.
const TFileTypeEntry kFileTypes[] = {
    {"TXT", "Txt"}, {"CSV", "Csv"}, {"TSV", "Tsv"},   {"Excel", "Excel"},
    {"SQL", "Sql"}, {"XML", "Xml"}, {"JSON", "Json"}, {"Html", "Html"},
};
}  // namespace

TSelectDestFileTypeDlg::TSelectDestFileTypeDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("SelectDestFileTypeDlg");
  setWindowTitle("Select Convert Type");
  auto* layout = new QVBoxLayout(this);
  // One caption for the one choice.
  auto* box = Named("rgFormat", new QGroupBox("Format of the exported file", this));
  auto* row = new QHBoxLayout(box);
  rgFormat = new QButtonGroup(this);
  int id = 0;
  for (const char* item : kItems) {
    auto* radio = new QRadioButton(QString::fromUtf8(item), box);
    radio->setObjectName(QStringLiteral("rb") + item);
    rgFormat->addButton(radio, id++);
    row->addWidget(radio);
  }
  // Id 0 is "SQL". With one button checked from the start, SelectedItem has a caption to return.
  rgFormat->button(0)->setChecked(true);
  layout->addWidget(box);
  auto* ok = NewButton(this, "btnOK", "OK");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] {
    Confirmed = true;
    accept();
  });
  // Cancel, like closing the window, leaves Confirmed false: no export starts.
  auto* cancel = NewButton(this, "btnCancel", "Cancel");
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  layout->addLayout(NewButtonRow({ok, cancel}));
}

std::string TSelectDestFileTypeDlg::SelectedItem() const {
  QAbstractButton* checked = rgFormat->checkedButton();
  return checked ? checked->text().toStdString() : std::string();
}

// The comparison is exact and case-sensitive. A caption that matches no button leaves the current
// choice as it was; a match unchecks the previous button, because the group is exclusive.
void TSelectDestFileTypeDlg::SelectItem(const std::string& caption) {
  for (QAbstractButton* button : rgFormat->buttons())
    if (button->text().toStdString() == caption) button->setChecked(true);
}

// Maps the caption to the type name: "TSV" is found in the third entry and gives "Tsv". An empty
// or unlisted caption falls through the loop and raises.
std::string TSelectDestFileTypeDlg::GetFileType() const {
  std::string item = SelectedItem();
  for (const TFileTypeEntry& entry : kFileTypes)
    if (item == entry.Item) return entry.FileType;
  throw Exception("Wrong Export File Type: " + item);
}

}  // namespace lds
