// Radio group: buttons laid out in columns, one button group.
#include "core/ui/URadioGroup.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

namespace lds {

// Shows a list of texts as radio buttons whose id in the button group is their index in the list,
// so lookup, selection and the click signal all share that index. Only a click raises itemClicked;
// a selection set through SetItemIndex or SelectText does not.
TRadioGroup::TRadioGroup(QWidget* parent, int columns)
    : QGroupBox(parent), Buttons(new QButtonGroup(this)), Grid(new QGridLayout(this)), Columns(columns) {
  connect(Buttons, &QButtonGroup::idClicked, this, &TRadioGroup::itemClicked);
}

void TRadioGroup::SetItems(const std::vector<std::string>& items) {
  // buttons() returns a list of its own, so the group can shrink during the loop.
  for (QAbstractButton* b : Buttons->buttons()) {
    Buttons->removeButton(b);
    delete b;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(QString::fromStdString(items[i]), this);
    b->setObjectName(objectName() + "_" + QString::number(i));
    int index = static_cast<int>(i);
    Buttons->addButton(b, index);
    // Rows fill first: with 3 columns, index 4 goes to row 1, column 1.
    Grid->addWidget(b, index / Columns, index % Columns);
  }
}

int TRadioGroup::Count() const { return static_cast<int>(Buttons->buttons().size()); }

std::string TRadioGroup::Item(int index) const {
  QAbstractButton* b = Buttons->button(index);
  return b ? b->text().toStdString() : "";
}

int TRadioGroup::ItemIndex() const { return Buttons->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
  if (QAbstractButton* b = Buttons->button(index)) {
    b->setChecked(true);
  } else if (QAbstractButton* checked = Buttons->checkedButton()) {
    // An exclusive group refuses to uncheck its checked button, so an index without a button, such
    // as -1, clears the selection with exclusivity lifted.
    Buttons->setExclusive(false);
    checked->setChecked(false);
    Buttons->setExclusive(true);
  }
}

std::string TRadioGroup::SelectedText() const { return Item(ItemIndex()); }

bool TRadioGroup::SelectText(const std::string& text) {
  for (int i = 0; i < Count(); ++i)
    if (Item(i) == text) {
      SetItemIndex(i);
      return true;
    }
  return false;
}

}  // namespace lds
