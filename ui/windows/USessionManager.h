// Asks whether a changed session should be saved, shows the save dialog, saves, and hands a saved
// session to the batch-file creator when the user asked for a batch file.
#pragma once

#include <string>

#include "engine/UTaskSession.h"

class QWidget;

namespace lds {

class TBatchFileCreator;

class TSessionSaver {
public:
  TSessionSaver(TTaskSession& session, QWidget* over = nullptr) : Session(session), Over(over) {}
  /// The session is not blank, is modified and the user answers Yes to AskSave.
  bool NeedSave();
  /// "Save changed session now?", a line break and the session's caption, over `Over`; true for Yes.
  bool AskSave();
  /// The save dialog preset from the session; an accepted name is saved to. A failed save raises.
  void ShowSaveDialog();

  TTaskSession& Session;
  QWidget* Over = nullptr;  ///< the window the question and the save dialog open over
  bool MakeBatch = false;
};

class TSessionManager {
public:
  /// TSessionSaver::NeedSave, the question asked over `over`.
  bool QuerySave(TTaskSession& session, QWidget* over = nullptr);
  /// The save dialog; true when the session file exists afterwards. Then, when the user chose
  /// "Save && Make Batch File", the batch-file dialog for it. The save dialog opens over `over`.
  bool SaveAs(TTaskSession& session, QWidget* over = nullptr);

  TBatchFileCreator* BatchFileCreator = nullptr;  ///< not owned; set by the application
};

/// The application's session manager.
TSessionManager& AppSessionManager();

/// The folder a session was last saved to or opened from; empty when none is known or it is gone.
std::string LastSessionFolder();
/// Remembers the session file's folder for the next Open Session.
void NoteSessionFolder(const std::string& fileName);

}  // namespace lds
