// File-name and folder combo edits and their registry lists.
#include "core/ui/UComboEdit.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include "core/URegistry.h"
#include "core/ui/UDialogService.h"
#include "core/ui/USlotGuard.h"

namespace lds {

std::vector<std::string> TMruList::Items() const {
  std::vector<std::string> items;
  if (SubKey.empty()) return items;
  try {
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(SubKey)) return items;
    for (int i = 0; i < MaxItems; ++i) {
      std::string name = "Item" + std::to_string(i);
      if (reg.ValueExists(name) && reg.GetDataType(name) == TRegDataType::rdString) {
        std::string text = reg.ReadString(name);
        if (!text.empty()) items.push_back(text);
      }
    }
  } catch (const std::exception&) {
    // An unreadable store offers no recent entries; the page still works.
  }
  return items;
}

void TMruList::Add(const std::string& text) {
  if (SubKey.empty() || text.empty()) return;
  std::vector<std::string> items{text};
  QString key = QString::fromStdString(text);
  for (const std::string& old : Items())
    if (QString::fromStdString(old).compare(key, Qt::CaseInsensitive) != 0) items.push_back(old);
  try {
    TRegistry reg;
    if (!reg.OpenKey(SubKey, true)) return;
    for (int i = 0; i < MaxItems; ++i) {
      std::string name = "Item" + std::to_string(i);
      if (static_cast<size_t>(i) < items.size())
        reg.WriteString(name, items[static_cast<size_t>(i)]);
      else if (reg.ValueExists(name))
        reg.DeleteValue(name);
    }
  } catch (const std::exception&) {
    // Losing a recent entry is no reason to stop the page.
  }
}

TComboEdit::TComboEdit(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  Combo_ = new QComboBox(this);
  Combo_->setEditable(true);
  Combo_->setInsertPolicy(QComboBox::NoInsert);
  // The name is what the person types: the recent entries stay a list to pick from, never a completion
  // of a name being typed (".xls" would become the listed ".xlsx" at Tab or Return).
  Combo_->setCompleter(nullptr);
  Combo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // A long recent name never widens the page past the screen: the box takes the room the page gives it.
  Combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  Combo_->setMinimumContentsLength(24);
  Button_ = new QToolButton(this);
  Button_->setText("...");
  Button_->setToolTip("Browse");
  row->addWidget(Combo_, 1);
  row->addWidget(Button_);
  setFocusProxy(Combo_);
  connect(Combo_, &QComboBox::editTextChanged, this, [this] { GuardSlot([this] { emit editChanged(); }); });
  // Typing ends, or an entry is picked: the name is worth remembering (not every half-typed prefix).
  connect(Edit(), &QLineEdit::editingFinished, this, [this] {
    GuardSlot([this] {
      if (RememberWhenDone) Remember();
      emit editDone();
    });
  });
  connect(Combo_, &QComboBox::activated, this, [this] {
    GuardSlot([this] {
      if (RememberWhenDone) Remember();
      emit editDone();
    });
  });
  connect(Button_, &QToolButton::clicked, this, [this] { GuardSlot([this] { Browse(); }); });
}

QLineEdit* TComboEdit::Edit() const { return Combo_->lineEdit(); }

void TComboEdit::SetRegKey(const std::string& key) {
  Mru.SetSubKey(key);
  FillList();
}

void TComboEdit::FillList() {
  QString text = Combo_->currentText();
  const QSignalBlocker quiet(Combo_);
  Combo_->clear();
  for (const std::string& item : Mru.Items())
    if (Offers(item)) Combo_->addItem(QString::fromStdString(item));
  Combo_->setEditText(text);
}

std::string TComboEdit::Text() const { return Combo_->currentText().toStdString(); }

void TComboEdit::SetText(const std::string& text) {
  QString t = QString::fromStdString(text);
  if (Combo_->currentText() == t) return;
  Combo_->setEditText(t);
  if (RememberWhenDone) Remember();
}

void TComboEdit::Remember() {
  std::string text = Text();
  if (text.empty()) return;
  Mru.Add(text);
  QString t = QString::fromStdString(text);
  if (Offers(text) && Combo_->findText(t, Qt::MatchFixedString) < 0) {
    const QSignalBlocker quiet(Combo_);
    Combo_->addItem(t);
    Combo_->setEditText(t);
  }
}

TFilenameComboEdit::TFilenameComboEdit(QWidget* parent) : TComboEdit(parent) {}

void TFilenameComboEdit::SetDirectInput(bool allowed) { Edit()->setReadOnly(!allowed); }

bool TFilenameComboEdit::DirectInput() const { return !Edit()->isReadOnly(); }

bool TFilenameComboEdit::Offers(const std::string& item) const {
  // One list serves every format: a workbook's page offers no text file's name. The extensions are the
  // filter's patterns ("*.xls;*.xlsx"), else the default one.
  QStringList extensions;
  const QStringList parts = QString::fromStdString(Filter).split('|');
  for (qsizetype i = 1; i < parts.size(); i += 2)
    for (const QString& pattern : parts[i].split(';'))
      if (pattern.startsWith("*.") && pattern.size() > 2 && !pattern.mid(2).contains(QChar(0x2a)))
        extensions << pattern.mid(2);
  if (extensions.isEmpty() && !DefaultExt.empty()) extensions << QString::fromStdString(DefaultExt);
  if (extensions.isEmpty()) return true;
  const QString name = QString::fromStdString(item);
  const qsizetype slash = name.lastIndexOf('/');
  const qsizetype dot = name.lastIndexOf('.');
  return dot > slash && extensions.contains(name.mid(dot + 1), Qt::CaseInsensitive);
}

void TFilenameComboEdit::Browse() {
  std::string chosen = DialogService().SaveFileName(this, Filter, FileName());
  if (chosen.empty()) return;
  // The dialog's own default extension: a bare name gets it.
  if (!DefaultExt.empty()) {
    auto slash = chosen.rfind('/');
    std::string base = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
    if (base.find('.') == std::string::npos) chosen += "." + DefaultExt;
  }
  SetFileName(chosen);
  emit editDone();
}

TDirectoryComboEdit::TDirectoryComboEdit(QWidget* parent) : TComboEdit(parent) {}

void TDirectoryComboEdit::Browse() {
  std::string chosen = DialogService().SelectDirectory(this, Directory());
  if (chosen.empty()) return;
  SetDirectory(chosen);
  emit editDone();
}

}  // namespace lds
