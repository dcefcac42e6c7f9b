// File-name and folder edits with a drop-down of recently used entries kept in the registry.
#pragma once

#include <string>
#include <vector>

#include <QWidget>

class QComboBox;
class QLineEdit;
class QToolButton;

namespace lds {

/// A recently-used list under HKEY_CURRENT_USER: values "Item0".."Item<n-1>", newest first.
class TMruList {
public:
  static constexpr int MaxItems = 10;
  void SetSubKey(const std::string& subKey) { SubKey = subKey; }
  const std::string& GetSubKey() const { return SubKey; }
  std::vector<std::string> Items() const;
  /// Puts the text first; an entry equal without regard to case moves up.
  void Add(const std::string& text);

private:
  std::string SubKey;
};

/// The common part of both combo edits: an editable drop-down of recent entries and a browse button.
class TComboEdit : public QWidget {
  Q_OBJECT
public:
  explicit TComboEdit(QWidget* parent = nullptr);
  /// Loads the drop-down from the recently-used list under that key.
  void SetRegKey(const std::string& key);
  const std::string& RegKey() const { return Mru.GetSubKey(); }
  /// Fills the drop-down again with the recent entries it offers, keeping the text.
  void FillList();
  std::string Text() const;
  void SetText(const std::string& text);
  /// Records the current text in the recently-used list and the drop-down.
  void Remember();
  virtual void Browse() = 0;
  /// Whether a recent entry is offered in the drop-down.
  virtual bool Offers(const std::string&) const { return true; }

  /// A text is remembered when it is complete (typed, picked or set); off, only Remember records it.
  bool RememberWhenDone = true;

  QComboBox* Combo() const { return Combo_; }
  QLineEdit* Edit() const;
  QToolButton* Button() const { return Button_; }

signals:
  /// Every change of the text, typed, picked or set by the program.
  void editChanged();
  /// The text is complete: typing ended (the focus left, or Return), an entry was picked or browsed to.
  void editDone();

private:
  QComboBox* Combo_;
  QToolButton* Button_;
  TMruList Mru;
};

class TFilenameComboEdit : public TComboEdit {
  Q_OBJECT
public:
  explicit TFilenameComboEdit(QWidget* parent = nullptr);
  std::string FileName() const { return Text(); }
  void SetFileName(const std::string& name) { SetText(name); }
  void SetDirectInput(bool allowed);
  bool DirectInput() const;
  /// The save dialog preset with the current name.
  void Browse() override;
  /// With a default extension, only the recent names that have it.
  bool Offers(const std::string& item) const override;

  std::string DefaultExt;  ///< without the dot
  std::string Filter;      ///< "Name (*.ext)|*.ext" pairs
};

class TDirectoryComboEdit : public TComboEdit {
  Q_OBJECT
public:
  explicit TDirectoryComboEdit(QWidget* parent = nullptr);
  std::string Directory() const { return Text(); }
  void SetDirectory(const std::string& folder) { SetText(folder); }
  /// The folder dialog preset with the current folder.
  void Browse() override;
};

}  // namespace lds
