// A titled group of radio buttons chosen by index, with its item texts.
#pragma once

#include <string>
#include <vector>

#include <QGroupBox>

class QButtonGroup;
class QGridLayout;

namespace lds {

class TRadioGroup : public QGroupBox {
  Q_OBJECT
public:
  explicit TRadioGroup(QWidget* parent = nullptr, int columns = 1);
  void SetItems(const std::vector<std::string>& items);
  int Count() const;
  std::string Item(int index) const;
  /// -1 when nothing is selected.
  int ItemIndex() const;
  void SetItemIndex(int index);
  /// The selected item's text; empty when nothing is selected.
  std::string SelectedText() const;
  /// Selects the item with that text; false when there is none.
  bool SelectText(const std::string& text);

signals:
  /// A button was clicked by the user.
  void itemClicked(int index);

private:
  QButtonGroup* Buttons;
  QGridLayout* Grid;
  int Columns;
};

}  // namespace lds
