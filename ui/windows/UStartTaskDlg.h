// The start window: the four kinds of export, the saved sessions of each kind and their recent files.
#pragma once

#include <functional>
#include <string>

#include <QDialog>

class QCheckBox;
class QKeyEvent;
class QMenu;
class QToolButton;

namespace lds {

/// What the start window runs in the main window; the start window closes before each command runs.
struct TStartTaskCommands {
  std::function<void()> ExportCollection, ExportQuery, ExportAllCollections, ExportSimilarCollections;
  std::function<void()> OpenCollectionSession, OpenQuerySession, OpenAllCollectionsSession,
      OpenSimilarCollectionsSession;
  /// Opens a recent session file (its path).
  std::function<void(const std::string&)> OpenSessionFile;
};

class TStartTaskDlg : public QDialog {
  Q_OBJECT
public:
  explicit TStartTaskDlg(TStartTaskCommands commands, QWidget* parent = nullptr);
  virtual const char* ClassName() const { return "TStartTaskDlg"; }

  /// Shows the window modally; returns after it closed.
  void ShowModal() { exec(); }

  QMenu* pmTableSessions = nullptr;
  QMenu* pmQuerySessions = nullptr;
  QMenu* pmAllSessions = nullptr;
  QMenu* pmSimilarSessions = nullptr;
  QCheckBox* chkNotShow = nullptr;

protected:
  /// Return on a focused entry (a picture, a link, a "..." button) opens it; elsewhere it is a dialog's.
  void keyPressEvent(QKeyEvent* event) override;

private:
  void Run(const std::function<void()>& command);
  void AddSessionList(QMenu* menu, const char* subKey);
  TStartTaskCommands Commands;
};

}  // namespace lds
