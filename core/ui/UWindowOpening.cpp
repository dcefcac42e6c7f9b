// The event filter behind InstallWindowOpening.
#include "core/ui/UWindowOpening.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <algorithm>

namespace lds {
namespace {

constexpr const char* kFirstControl = "ldsFirstControl";

// Qt's own dialogs (message boxes, file dialogs) and popups place and focus themselves.
bool IsOurWindow(QWidget* w) {
  if (!w->isWindow() || qobject_cast<QMainWindow*>(w)) return false;
  Qt::WindowType type = w->windowType();
  if (type != Qt::Window && type != Qt::Dialog) return false;
  const char* name = w->metaObject()->className();
  return name[0] != 'Q';
}

void FocusFirstControl(QWidget* window) {
  QWidget* first = FirstInTabOrder(window);
  if (!first) return;
  first->setFocus(Qt::TabFocusReason);
  // Without a window manager nothing else makes the window active, and Tab would start from nowhere.
  window->activateWindow();
  // As a Tab into it would: what the user types replaces the preset text.
  if (auto* edit = qobject_cast<QLineEdit*>(first)) edit->selectAll();
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(first)) spin->selectAll();
  if (auto* combo = qobject_cast<QComboBox*>(first); combo && combo->lineEdit()) combo->lineEdit()->selectAll();
}

// The part of the parent the dialog is centred on: a main window's work area below its bars.
QRect ParentArea(QWidget* parent) {
  if (auto* main = qobject_cast<QMainWindow*>(parent); main && main->centralWidget()) {
    QWidget* central = main->centralWidget();
    return QRect(central->mapToGlobal(QPoint(0, 0)), central->size());
  }
  return parent->frameGeometry();
}

void PlaceOverParent(QWidget* dialog) {
  QWidget* parent = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
  if (!parent || !parent->isVisible()) return;
  QRect area = ParentArea(parent);
  QSize size = dialog->frameGeometry().size();
  QPoint topLeft(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2);
  // Never above the work area while the dialog fits below its top, never off the screen.
  topLeft.setY(std::max(topLeft.y(), area.top()));
  if (QScreen* screen = parent->screen()) {
    QRect room = screen->availableGeometry();
    topLeft.setX(std::clamp(topLeft.x(), room.left(), std::max(room.left(), room.right() + 1 - size.width())));
    topLeft.setY(std::clamp(topLeft.y(), room.top(), std::max(room.top(), room.bottom() + 1 - size.height())));
  }
  dialog->move(topLeft);
}

class TWindowOpening : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Show comes before the window reaches the screen (and before a dialog centres itself);
    // ShowToParent after the window's own show handling has set its tab order.
    if (event->type() != QEvent::Show && event->type() != QEvent::ShowToParent) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !IsOurWindow(w) || event->spontaneous()) return false;
    if (event->type() == QEvent::Show)
      PlaceOverParent(w);
    else
      FocusFirstControl(w);
    return false;
  }
};

}  // namespace

void SetFirstControl(QWidget* window, QWidget* first) {
  window->setProperty(kFirstControl, QVariant::fromValue(QPointer<QWidget>(first)));
}

QWidget* FirstInTabOrder(QWidget* window) {
  auto usable = [window](QWidget* w) {
    return w && window->isAncestorOf(w) && w->isVisibleTo(window) && w->isEnabled() &&
           (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
  };
  QPointer<QWidget> named = window->property(kFirstControl).value<QPointer<QWidget>>();
  if (usable(named)) return named;
  // A hidden or disabled first control hands on to the next one in the ring, not to the ring's start
  // (the frame's buttons, made before the page's own controls).
  QWidget* start = named && window->isAncestorOf(named) ? named.data() : window;
  for (QWidget* w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain()) {
    if (usable(w)) return w;
  }
  return nullptr;
}

void InstallWindowOpening() {
  static QPointer<QCoreApplication> installedOn;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || installedOn == app) return;
  installedOn = app;
  app->installEventFilter(new TWindowOpening(app));
}

}  // namespace lds
