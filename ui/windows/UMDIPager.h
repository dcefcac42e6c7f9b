// The tab strip of the main window: one tab per child window, with "Close" and "Rename" on its
// context menu. A child window and its tab share one tag.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QMdiSubWindow>

class QAction;
class QDialog;
class QMdiArea;
class QMenu;
class QPoint;
class QTabBar;

namespace lds {

class TTabRenameDlg;

/// A child window of the frame; tells the pager when it has closed.
class TChildWindow : public QMdiSubWindow {
  Q_OBJECT
public:
  using QMdiSubWindow::QMdiSubWindow;
  int Tag = 0;
  std::function<void(TChildWindow*)> OnClosed;

protected:
  void closeEvent(QCloseEvent* event) override;
};

class TMDIPager {
public:
  TMDIPager(QMdiArea* form, QTabBar* pageControl);
  ~TMDIPager();
  TMDIPager(const TMDIPager&) = delete;
  TMDIPager& operator=(const TMDIPager&) = delete;

  /// Shows the made form as a maximized child window with a tab of the caption. A form that cannot
  /// be made is reported in the "System Error" box and gets no tab; null then.
  QWidget* AddForm(const std::function<QWidget*()>& makeForm, const std::string& caption);
  void ActivateForm(int index);
  int GetTabCount() const;
  /// Closes every child window, from the last to the first.
  void CloseAll();
  /// The child window of a tab, or null.
  TChildWindow* ChildOfTab(int index) const;

  /// Takes the tab under the mouse as the one the context menu acts on, and selects it.
  void TabContextPopup(const QPoint& position);
  void RenameTab();
  void CloseTabForm();
  void ActivatePageForm();

  QMdiArea* Form;        ///< not owned
  QTabBar* PageControl;  ///< not owned
  QMenu* PopupMenu;      ///< owned by the strip
  QAction* RenameItem = nullptr;
  QAction* CloseItem = nullptr;
  std::unique_ptr<TTabRenameDlg> RenameDlg;
  int PopupTabIndex = -1;

private:
  void FormClosed(TChildWindow* child);
  int TabOfTag(int tag) const;
  int NextTag = 1;
};

/// Shows the dialog modally and returns when it has closed.
void ShowModal(QDialog& dialog);
/// The text of the "System Error" box when a child window cannot be made.
std::string ChildWindowErrorText(const std::string& reason);

}  // namespace lds
