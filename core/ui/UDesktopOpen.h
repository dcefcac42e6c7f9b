// Opening files and addresses with the desktop's programs from a window, and the program's help.
#pragma once

#include <string>
#include <vector>

class QPushButton;
class QWidget;

namespace lds {

/// Hands the target to the desktop's program; when that fails the user is told why, with the full
/// path (or the address) as text to copy and open by hand. False then.
bool OpenWithDesktopOrTell(QWidget* parent, const std::string& target);
/// The message of a target that could not be opened: the reason, then the full path on its own line.
std::string CannotOpenText(const std::string& shown, const std::string& reason);

/// The program's help page: share/lodestrand/help/lodestrand.html beside the program's bin folder,
/// in the build tree as where it is installed.
std::string HelpFileName();
/// The sections a window's Help button may open; each is an id of the help page.
const std::vector<std::string>& HelpTopics();
/// Opens the help page at the section in the user's browser ("" the top); tells the user when it cannot.
bool OpenHelp(QWidget* parent, const std::string& topic);
/// A "Help" button (objectName "btnHelp") that opens the section; the section is kept in its
/// "helpTopic" property, so tests can check every button against the page.
QPushButton* NewHelpButton(QWidget* parent, const std::string& topic);

}  // namespace lds
