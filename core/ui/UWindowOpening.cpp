// The event filter behind InstallWindowOpening.
#include "core/ui/UWindowOpening.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialog>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <algorithm>

namespace lds {
namespace {

constexpr const char* kFirstControl = "ldsFirstControl";
constexpr const char* kFramed = "ldsFramed";
constexpr const char* kOpenedOver = "ldsOpenedOver";
constexpr const char* kShowing = "ldsShowing";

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

// The windows placed on the screen: ours, and the plain dialogs and windows our code builds; Qt's own
// dialogs (message boxes, file dialogs) place themselves, popups and tool tips follow what opened them.
bool IsPlacedWindow(QWidget* w) {
  if (!w->isWindow()) return false;
  Qt::WindowType type = w->windowType();
  if (type != Qt::Window && type != Qt::Dialog) return false;
  const QMetaObject* meta = w->metaObject();
  if (meta->className()[0] != 'Q') return true;
  // A box over a window not shown yet (a page that reads before it opens) would open at the screen's
  // corner: it opens over the window the user is in.
  if (qobject_cast<QMessageBox*>(w) && w->parentWidget() && !w->parentWidget()->window()->isVisible()) return true;
  return meta == &QDialog::staticMetaObject || meta == &QWidget::staticMetaObject ||
         meta == &QMainWindow::staticMetaObject;
}

// What a window opens over: its parent, or the nearest shown window its parent opens over (a parent
// not shown yet, such as the task list that starts the task wizard before it shows itself); for a window
// of its own (a wizard page, the task list, a file viewer) or of no shown parent, the window the user was in,
// else the main window.
QWidget* Anchor(QWidget* window) {
  for (QWidget* parent = window->parentWidget(); parent; parent = parent->window()->parentWidget())
    if (parent->window()->isVisible()) return parent->window();
  if (qobject_cast<QMainWindow*>(window)) return nullptr;
  auto mainWindow = [window]() -> QWidget* {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != window && w->isVisible() && qobject_cast<QMainWindow*>(w)) return w;
    return nullptr;
  };
  // A box for a window not shown yet opens where that window will: over the main window, not over a
  // dialog that is about to close (the one that opened the window).
  if (qobject_cast<QMessageBox*>(window))
    if (QWidget* main = mainWindow()) return main;
  QWidget* active = QApplication::activeWindow();
  if (active && active != window && active->isVisible()) return active;
  return mainWindow();
}

// The part of the anchor the window is centred on: a main window's work area below its bars.
QRect AnchorArea(QWidget* anchor) {
  if (auto* main = qobject_cast<QMainWindow*>(anchor); main && main->centralWidget()) {
    QWidget* central = main->centralWidget();
    return QRect(central->mapToGlobal(QPoint(0, 0)), central->size());
  }
  return anchor->frameGeometry();
}

// The frame a window manager puts round the window: its own once it has one, else the anchor's (the
// same manager frames every window alike), so a window opens with its title bar on the screen too.
QMargins FrameMargins(QWidget* window, QWidget* anchor) {
  auto margins = [](QWidget* w) {
    QRect frame = w->frameGeometry(), inner = w->geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                    frame.bottom() - inner.bottom());
  };
  QMargins own = margins(window);
  if (!own.isNull() || !anchor || !anchor->isVisible()) return own;
  return margins(anchor);
}

// Moves (and if need be shrinks) the window so that it lies wholly in the screen's available area.
void KeepInside(QWidget* window, QScreen* screen, QWidget* anchor) {
  if (!screen || window->isMaximized() || window->isFullScreen()) return;
  QRect room = screen->availableGeometry();
  QMargins frame = FrameMargins(window, anchor);
  QSize outer = window->size().grownBy(frame);
  if (outer.width() > room.width() || outer.height() > room.height()) {
    QSize fits = window->size().boundedTo(room.size().shrunkBy(frame)).expandedTo(window->minimumSize());
    if (fits != window->size()) window->resize(fits);
    outer = window->size().grownBy(frame);
  }
  QPoint topLeft = window->frameGeometry().topLeft();
  QPoint inside(std::clamp(topLeft.x(), room.left(), std::max(room.left(), room.right() + 1 - outer.width())),
                std::clamp(topLeft.y(), room.top(), std::max(room.top(), room.bottom() + 1 - outer.height())));
  if (inside != topLeft) window->move(inside);
}

// Opening: centred on what it opens over, never above a main window's work area while the window fits
// below its top, then wholly on that screen. A window placed by the program (a wizard page taking the
// place of the last) keeps its place as far as the screen allows.
void CentreOver(QWidget* window, QWidget* anchor) {
  QRect area = AnchorArea(anchor);
  QSize size = window->size().grownBy(FrameMargins(window, anchor));
  QPoint topLeft(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2);
  topLeft.setY(std::max(topLeft.y(), area.top()));
  window->move(topLeft);
}

void PlaceOnScreen(QWidget* window) {
  QWidget* anchor = Anchor(window);
  window->setProperty(kOpenedOver, QVariant::fromValue(QPointer<QWidget>(anchor)));
  bool visibleAnchor = anchor && anchor->isVisible();
  QScreen* screen = visibleAnchor ? anchor->screen() : window->screen();
  bool placed = window->testAttribute(Qt::WA_Moved) && !window->parentWidget();
  if (visibleAnchor && !placed) CentreOver(window, anchor);
  KeepInside(window, screen, anchor);
}

// A window manager places the main window a moment after it shows: a dialog opened over it before
// then (the logon dialog at start) was centred on where it was, and is centred again on where it is.
void PlaceAgainOver(QWidget* anchor) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == anchor || !w->isVisible() || !IsPlacedWindow(w)) continue;
    if (w->property(kOpenedOver).value<QPointer<QWidget>>() != anchor) continue;
    CentreOver(w, anchor);
    KeepInside(w, anchor->screen(), anchor);
  }
}

// A window closed over another gives it back the keys. A window manager does so itself; without one
// nothing would, and keys such as Escape or Alt would reach no window.
void GiveKeysBack(QWidget* parent) {
  QTimer::singleShot(0, parent, [parent = QPointer<QWidget>(parent)] {
    if (!parent || !parent->isVisible()) return;
    QWidget* active = QApplication::activeWindow();
    QWidget* modal = QApplication::activeModalWidget();
    if (active && active->isVisible()) return;
    if (modal && modal != parent && modal->isVisible()) return;
    parent->activateWindow();
  });
}

// A window manager frames a window a moment after it shows, and says the frame's size (its frame
// extents) a moment later still, with no move of the window to tell of it: until the frame is known the
// window is looked at again, and once it is, held inside the screen, frame and all. Without a window
// manager no frame comes, and the looks end.
void PlaceWhenFramed(QWidget* window, int looksLeft) {
  constexpr int kLookMs = 20;
  QTimer::singleShot(kLookMs, window, [window = QPointer<QWidget>(window), looksLeft] {
    if (!window || !window->isVisible() || window->property(kFramed).toBool()) return;
    if (FrameMargins(window, nullptr).isNull()) {
      if (looksLeft > 0) PlaceWhenFramed(window, looksLeft - 1);
      return;
    }
    window->setProperty(kFramed, true);
    KeepInside(window, window->screen(), Anchor(window));
    if (qobject_cast<QMainWindow*>(window)) PlaceAgainOver(window);
  });
}

class TWindowOpening : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::ShowToParent && type != QEvent::Resize && type != QEvent::Move &&
        type != QEvent::Hide)
      return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !w->isWindow() || !IsPlacedWindow(w)) return false;
    if (type == QEvent::Hide) {
      if (event->spontaneous()) return false;
      // Shown again, it is framed again.
      w->setProperty(kFramed, false);
      if (w->parentWidget()) {
        GiveKeysBack(w->parentWidget()->window());
      } else if (w->isModal()) {
        // A modal window of its own (the logon dialog) gives the keys back to the window it opened over.
        if (QWidget* over = w->property(kOpenedOver).value<QPointer<QWidget>>()) GiveKeysBack(over);
      }
      return false;
    }
    if (type == QEvent::Move) {
      // A window manager frames a window after it was placed: a window shown without a parent to take
      // the frame from (the main window) is held inside the screen once more, frame and all, the first
      // time it moves with its frame known. Later moves are the user's.
      if (!event->spontaneous() || !w->isVisible() || w->property(kFramed).toBool()) return false;
      if (FrameMargins(w, nullptr).isNull()) return false;
      w->setProperty(kFramed, true);
      KeepInside(w, w->screen(), Anchor(w));
      if (qobject_cast<QMainWindow*>(w)) PlaceAgainOver(w);
      return false;
    }
    if (type == QEvent::Resize) {
      // A box takes its size in its own show handling, after it was placed: it is centred again.
      if (qobject_cast<QMessageBox*>(w)) {
        if (QWidget* anchor = Anchor(w); anchor && anchor->isVisible()) CentreOver(w, anchor);
        KeepInside(w, w->screen(), Anchor(w));
        return false;
      }
      // A dialog that fits its height to a wrapped caption in its own show handling is placed again.
      if (w->property(kShowing).toBool()) {
        PlaceOnScreen(w);
        return false;
      }
      // A page that makes its window grow never pushes it over the screen's edge.
      auto* resize = static_cast<QResizeEvent*>(event);
      bool grew = resize->oldSize().isValid() && (resize->size().width() > resize->oldSize().width() ||
                                                  resize->size().height() > resize->oldSize().height());
      if (grew && w->isVisible()) KeepInside(w, w->screen(), Anchor(w));
      return false;
    }
    if (event->spontaneous()) return false;
    // Show comes before the window reaches the screen (and before a dialog centres itself);
    // ShowToParent after the window's own show handling has set its tab order.
    if (type == QEvent::Show) {
      w->setProperty(kShowing, true);
      PlaceOnScreen(w);
      if (FrameMargins(w, nullptr).isNull()) PlaceWhenFramed(w, 100);
    } else {
      w->setProperty(kShowing, false);
      if (IsOurWindow(w)) FocusFirstControl(w);
    }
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
