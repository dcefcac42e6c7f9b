// Asks for the destination file type before each export; made once, so it keeps the last choice.
#pragma once

#include <string>

#include <QDialog>

class QButtonGroup;

namespace lds {

class TSelectDestFileTypeDlg : public QDialog {
  Q_OBJECT
public:
  explicit TSelectDestFileTypeDlg(QWidget* parent = nullptr);
  virtual const char* ClassName() const { return "TSelectDestFileTypeDlg"; }

  /// Shows the dialog modally; Confirmed tells whether "OK" closed it.
  void ShowModal() { exec(); }
  /// "Txt", "Csv", "Tsv", "Excel", "Sql", "Xml", "Json" or "Html" for the selected item.
  std::string GetFileType() const;
  /// The selected item's caption ("SQL", "TXT", ...).
  std::string SelectedItem() const;
  void SelectItem(const std::string& caption);

  bool Confirmed = false;
  QButtonGroup* rgFormat = nullptr;
};

}  // namespace lds
