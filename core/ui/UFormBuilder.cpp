// Makes the named controls of code-built forms.
#include "core/ui/UFormBuilder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "core/ui/USlotGuard.h"

namespace lds {

// Creates controls with their object name, text and starting state set in one call, and lays out
// button rows and label-control pairs. The makers name their controls through Named, while
// NewLabel skips a null name. The combo box subclass wraps Qt's handlers to report the drop-down
// and stepping.
QLabel* NewLabel(QWidget* parent, const char* name, const char* caption, QWidget* buddy) {
  auto* label = new QLabel(QString::fromUtf8(caption), parent);
  if (name) label->setObjectName(QString::fromUtf8(name));
  if (buddy) label->setBuddy(buddy);
  return label;
}

QLineEdit* NewEdit(QWidget* parent, const char* name, const char* text) {
  return Named(name, new QLineEdit(QString::fromUtf8(text), parent));
}

QCheckBox* NewCheck(QWidget* parent, const char* name, const char* caption, bool checked) {
  auto* box = Named(name, new QCheckBox(QString::fromUtf8(caption), parent));
  box->setChecked(checked);
  return box;
}

QPushButton* NewButton(QWidget* parent, const char* name, const char* caption) {
  return Named(name, new QPushButton(QString::fromUtf8(caption), parent));
}

void TDropDownComboBox::showPopup() {
  // Runs before the base class opens the list, so the callback can still change the items.
  if (OnDropDown) GuardSlot(OnDropDown);
  QComboBox::showPopup();
}

void TDropDownComboBox::keyPressEvent(QKeyEvent* event) {
  // Qt emits its change signals inside the base call, so a directly connected slot sees Stepping()
  // true; it is false again once the call returns.
  Stepping_ = true;
  QComboBox::keyPressEvent(event);
  Stepping_ = false;
}

void TDropDownComboBox::wheelEvent(QWheelEvent* event) {
  Stepping_ = true;
  QComboBox::wheelEvent(event);
  Stepping_ = false;
}

QComboBox* NewCombo(QWidget* parent, const char* name, const std::vector<const char*>& items, bool editable) {
  auto* box = Named(name, new QComboBox(parent));
  if (editable) {
    // Must come before setCompleter, because only an editable combo has the line edit that holds a
    // completer.
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    // What is typed stays as typed: the items are a list to pick from, not completions that Tab takes.
    box->setCompleter(nullptr);
  }
  for (const char* item : items) box->addItem(QString::fromUtf8(item));
  return box;
}

QSpinBox* NewSpin(QWidget* parent, const char* name, int low, int high) {
  auto* spin = Named(name, new QSpinBox(parent));
  spin->setRange(low, high);
  return spin;
}

QHBoxLayout* NewButtonRow(std::initializer_list<QWidget*> buttons) {
  auto* row = new QHBoxLayout;
  // The stretch ahead of the buttons takes the spare width and pushes them right.
  row->addStretch(1);
  for (QWidget* button : buttons) row->addWidget(button);
  return row;
}

QLabel* AddLabelledRow(QGridLayout* grid, int row, const char* caption, QWidget* control, const char* labelName,
                       Qt::Alignment labelAlignment) {
  // The label is created in the control's parent, so the control needs its parent before this
  // call.
  auto* label = NewLabel(control->parentWidget(), labelName, caption, control);
  grid->addWidget(label, row, 0, labelAlignment);
  grid->addWidget(control, row, 1);
  return label;
}

}  // namespace lds
