// File-name edit: a line edit and a browse button in one control.
#include "core/ui/UFileNameEdit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include "core/ui/UDialogService.h"
#include "core/ui/USlotGuard.h"

namespace lds {

// Puts a line edit and a browse button side by side and keeps the file name in the edit alone.
// Typing, SetFileName and a pick from the dialog all change that text, so each reaches the owner
// through fileNameChanged. The button runs Browse inside GuardSlot.
TFileNameEdit::TFileNameEdit(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  Edit_ = new QLineEdit(this);
  Button_ = new QToolButton(this);
  Button_->setText("...");
  Button_->setToolTip("Browse");
  row->addWidget(Edit_, 1);
  row->addWidget(Button_);
  setFocusProxy(Edit_);  // the edit, then the browse button, in the tab order
  connect(Edit_, &QLineEdit::textChanged, this, &TFileNameEdit::fileNameChanged);
  connect(Button_, &QToolButton::clicked, this, [this] { GuardSlot([this] { Browse(); }); });
}

std::string TFileNameEdit::FileName() const { return Edit_->text().toStdString(); }

void TFileNameEdit::SetFileName(const std::string& fileName) { Edit_->setText(QString::fromStdString(fileName)); }

void TFileNameEdit::SetTypingAllowed(bool allowed) { Edit_->setReadOnly(!allowed); }

void TFileNameEdit::Browse() {
  // The current name goes in as the preset; an empty answer leaves the edit as it was.
  std::string chosen = SaveDialog ? DialogService().SaveFileName(this, Filter, FileName())
                                  : DialogService().OpenFileName(this, Filter, FileName());
  if (!chosen.empty()) SetFileName(chosen);
}

}  // namespace lds
