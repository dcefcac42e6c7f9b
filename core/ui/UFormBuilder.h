// Makes the controls of code-built forms: each named for the tests and the page parts that find it,
// parented, and, where asked, placed on a grid row beside its label.
#pragma once

#include <climits>
#include <functional>
#include <initializer_list>
#include <vector>

#include <QComboBox>
#include <QString>
#include <Qt>

class QCheckBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace lds {

/// Sets the object's name and hands it back: for the kinds that have no maker below.
template <class T>
T* Named(const QString& name, T* object) {
  object->setObjectName(name);
  return object;
}

/// A label; `name` may be null for one nothing looks up, `buddy` is what its mnemonic focuses.
QLabel* NewLabel(QWidget* parent, const char* name, const char* caption = "", QWidget* buddy = nullptr);
QLineEdit* NewEdit(QWidget* parent, const char* name, const char* text = "");
QCheckBox* NewCheck(QWidget* parent, const char* name, const char* caption, bool checked = false);
QPushButton* NewButton(QWidget* parent, const char* name, const char* caption);
/// A combo box that says when its list is about to drop down, and whether the entry it shows is being
/// stepped through by keys or the wheel (typed letters, arrows) rather than chosen from the list (Qt tells
/// neither).
class TDropDownComboBox : public QComboBox {
public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;
  /// True while a key or the wheel changes the entry shown.
  bool Stepping() const { return Stepping_; }
  void showPopup() override;

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

private:
  bool Stepping_ = false;
};

/// A drop-down list of `items`; an editable one takes typed text without adding it to the list.
QComboBox* NewCombo(QWidget* parent, const char* name, const std::vector<const char*>& items = {},
                    bool editable = false);
/// The one range rule: a spin takes every value from `low` to `high`, by default all that are not
/// negative, since Qt's own 0..99 would cut larger values silently.
QSpinBox* NewSpin(QWidget* parent, const char* name, int low = 0, int high = INT_MAX);

/// The dialog's buttons on one row, kept to the right.
QHBoxLayout* NewButtonRow(std::initializer_list<QWidget*> buttons);

/// Puts a label for `control` (in the control's parent, with it as buddy) in column 0 of the grid's
/// row and the control in column 1; returns the label.
QLabel* AddLabelledRow(QGridLayout* grid, int row, const char* caption, QWidget* control,
                       const char* labelName = nullptr, Qt::Alignment labelAlignment = {});

}  // namespace lds
