// Screenshot groups: each area of the windows saves its own PNGs into the folder.
#pragma once

#include <QSize>
#include <QString>

class QProcess;
class QWidget;

namespace lds {

class TConvertSessionObjectFactory;

/// Shows the widget at the size (without one, at the size it opens at), grabs it into
/// "<folder>/<name>.png" and hides it again.
bool SaveShot(QWidget* widget, const QString& folder, const QString& name, QSize size = QSize());

/// The main window (logged off and on), the database tree and the server information dialog.
bool ShootMainWindow(const QString& folder);
/// The logon dialog, the start window, the small dialogs and the error report.
bool ShootDialogs(const QString& folder);
/// The scheduled-task list, the new-task wizard's pages, the task properties and account dialogs.
bool ShootTaskWindows(const QString& folder);
/// Each destination form filled as a user fills it, and the Excel page listing a workbook's sheets.
bool ShootDestPages(TConvertSessionObjectFactory& factory, const QString& folder);
/// The source pages, the field map and the query window filled from the sample server.
bool ShootSourcePages(TConvertSessionObjectFactory& factory, const QString& folder);

/// The test server on tools/sample-data, from the folder of this program; stopped with the process object.
bool StartSampleServer(QProcess& server, int& port);

}  // namespace lds
