// Opening with the desktop's programs, and the help page.
#include "core/ui/UDesktopOpen.h"

#include <QPushButton>
#include <QUrl>

#include "core/UFileUtils.h"
#include "core/ui/UDialogService.h"
#include "core/ui/USlotGuard.h"

namespace lds {
namespace {

// Tells a URL from a file name, so that ExpandFileName is not run on an address. "mailto:" counts
// only as a prefix because rfind from position 0 can match nowhere else.
bool IsAddress(const std::string& target) {
  return target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0;
}

// `target` is what the desktop receives and `shown` is what the user reads on failure. They differ
// for the help page, where the target is a URL with a section and the text shown is the plain file
// path.
bool OpenOrTell(QWidget* parent, const std::string& target, const std::string& shown) {
  std::string reason;
  if (OpenWithDesktop(target, &reason)) return true;
  DialogService().ShowError(parent, CannotOpenText(shown, reason));
  return false;
}

}  // namespace

std::string CannotOpenText(const std::string& shown, const std::string& reason) {
  return "Could not open this with the desktop's program: " + reason + ".\nOpen it by hand:\n\n" + shown;
}

bool OpenWithDesktopOrTell(QWidget* parent, const std::string& target) {
  // A relative name means nothing to a user who opens it elsewhere: show where it really is.
  std::string full = IsAddress(target) ? target : ExpandFileName(target);
  return OpenOrTell(parent, full, full);
}

// Resolved from the folder of the executable, not the working directory, so the result does not
// depend on where the program was started.
std::string HelpFileName() {
  return ExpandFileName(ExtractFilePath(GetExeName()) + "../share/lodestrand/help/lodestrand.html");
}

const std::vector<std::string>& HelpTopics() {
  static const std::vector<std::string> topics = {
      "start",        "logon",        "main-window",   "start-window", "export-wizard", "source-page",     "dest-page",
      "summary-page", "convert-page", "session-files", "command-line", "batch-files",   "scheduled-tasks", "logs"};
  return topics;
}

bool OpenHelp(QWidget* parent, const std::string& topic) {
  std::string file = HelpFileName();
  if (!FileExists(file)) {
    // Nothing to open by hand: the installation lacks the page.
    DialogService().ShowError(parent, "The help is not installed with the program: " + file + " is missing.");
    return false;
  }
  // The section has to travel as a URL fragment. FullyEncoded keeps blanks and special characters
  // of the path escaped in the string handed on.
  QUrl url = QUrl::fromLocalFile(QString::fromStdString(file));
  if (!topic.empty()) url.setFragment(QString::fromStdString(topic));
  return OpenOrTell(parent, url.toString(QUrl::FullyEncoded).toStdString(), file);
}

QPushButton* NewHelpButton(QWidget* parent, const std::string& topic) {
  auto* button = new QPushButton(QStringLiteral("Help"), parent);
  button->setObjectName(QStringLiteral("btnHelp"));
  button->setProperty("helpTopic", QString::fromStdString(topic));
  // The button is also the context object, so the connection ends with it and the captured pointer
  // cannot outlive it. The topic is captured by copy.
  QObject::connect(button, &QPushButton::clicked, button,
                   [button, topic] { GuardSlot([&] { OpenHelp(button->window(), topic); }); });
  return button;
}

}  // namespace lds
