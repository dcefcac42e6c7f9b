// Hyperlink label.
#include "core/ui/UHyperLink.h"

#include <QMouseEvent>

#include "core/UFileUtils.h"
#include "core/ui/UDialogService.h"
#include "core/ui/USlotGuard.h"

namespace lds {

// Looks like a web link and opens its target on a left click; SetLink also shows the target as the
// tooltip. Releasing the mouse leads to OpenLink, which hands the link to the desktop and shows an
// error over the window if that fails.
THyperLink::THyperLink(QWidget* owner) : QLabel(owner) {
  setCursor(Qt::PointingHandCursor);
  QFont f = font();
  f.setUnderline(true);
  f.setPointSize(8);
  setFont(f);
  setStyleSheet("color: blue;");
}

void THyperLink::SetLink(const std::string& text, const std::string& link) {
  setText(QString::fromStdString(text));
  Link_ = link;
  setToolTip(QString::fromStdString(link));
}

bool THyperLink::OpenLink(const std::string& link) {
  if (OpenWithDesktop(link)) return true;
  DialogService().ShowError(window(), "There is no application associated with the given filename extension.");
  return false;
}

void THyperLink::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // With an empty target a click opens nothing.
  if (event->button() != Qt::LeftButton || Link_.empty()) return;
  GuardSlot([&] {
    OpenLink(Link_);
    setStyleSheet("color: purple;");  // a visited link
  });
}

}  // namespace lds
