// A window's own read waiting for its server.
#include "core/ui/UWindowWait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWindow>
#include <cctype>

namespace lds {
namespace {

// Keeps a window painting while its thread waits for a server. The constructor installs Hook as
// the wait hook; each call with an awaited text runs the pending events once, with eventFilter on
// the application holding back input, and returns true to end the wait. A call with an empty text
// closes the wait and restores the Stop control. Waits nest: each keeps the hook and the current
// wait it found and puts them back, so they must be destroyed in reverse order.
thread_local TWindowWait* t_current = nullptr;

bool Within(QObject* target, QWidget* control) {
  for (QObject* o = target; o; o = o->parent())
    if (o == control) return true;
  return false;
}

}  // namespace

QWidget* TopWindowOf(QObject* target) {
  if (target->isWidgetType()) return static_cast<QWidget*>(target)->window();
  // Input first arrives at the QWindow, which is no widget, so its widget is found by window
  // handle.
  if (auto* window = qobject_cast<QWindow*>(target))
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->windowHandle() == window) return w;
  return nullptr;
}

bool IsInputEvent(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: return true;
    default: return false;
  }
}

TWindowWait::TWindowWait(QWidget* window, QWidget* stop, std::function<void(const std::string&)> say)
    : Window(window), StopControl(stop), Say(std::move(say)), Outer(t_current) {
  t_current = this;
  Previous = SetWaitHook([this](const std::string& awaited) { return Hook(awaited); });
  if (auto* button = qobject_cast<QAbstractButton*>(stop))
    connect(button, &QAbstractButton::clicked, this, [this] { Stop(); });
}

TWindowWait::~TWindowWait() {
  // A wait still open is closed here, so the Stop control and the text do not stay as the wait set
  // them.
  if (Waiting) Hook("");
  SetWaitHook(std::move(Previous));
  t_current = Outer;
}

TWindowWait* TWindowWait::Current() { return t_current; }

std::string TWindowWait::StoppedText(const std::string& stoppedMessage) {
  // The lead must match the message word for word; any other message comes back unchanged.
  const std::string lead = "The run was stopped while it waited for ";
  if (!stoppedMessage.starts_with(lead)) return stoppedMessage;
  return "Stopped while waiting for " + stoppedMessage.substr(lead.size()) + ".";
}

std::string TWindowWait::WaitText(const std::string& awaited) {
  std::string activity = TWaitActivity::Current();
  if (activity.empty()) return "Waiting for " + awaited + " ...";
  // toupper is undefined for negative values, which a plain char of a UTF-8 text can have.
  activity[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(activity[0])));
  return activity + ": waiting for " + awaited + " ...";
}

void TWindowWait::LetWindowsLive(bool drop) {
  Dropping = drop;
  // The filter is on for this one pass only, so outside it input flows as usual.
  QCoreApplication::instance()->installEventFilter(this);
  QCoreApplication::processEvents();
  QCoreApplication::instance()->removeEventFilter(this);
  Dropping = false;
}

bool TWindowWait::Hook(const std::string& awaited) {
  if (awaited.empty()) {
    if (!Waiting) return false;
    Waiting = false;
    // What was pressed while the server was awaited and is still queued would act on what the reply
    // brought (a second Next, a closed window): it goes with the wait.
    if (QCoreApplication::instance()) LetWindowsLive(true);
    if (StopControl) {
      StopControl->setEnabled(StopWasEnabled);
      if (StopWasHidden) StopControl->hide();
    }
    if (Say) Say("");
    return false;
  }
  LastAwaited = awaited;
  // The Stop control's state is saved on the first call only; later calls would save the shown and
  // enabled state set here.
  if (!Waiting) {
    Waiting = true;
    if (StopControl) {
      StopWasEnabled = StopControl->isEnabled();
      StopWasHidden = StopControl->isHidden();
      StopControl->setEnabled(true);
      StopControl->show();
    }
    if (Say) Say(WaitText(awaited));
  }
  // StopAsked is not reset, so after a stop each later wait under this object ends at its first
  // call.
  if (Stopping() || !QCoreApplication::instance()) return Stopping();
  LetWindowsLive(false);
  return Stopping();
}

bool TWindowWait::eventFilter(QObject* target, QEvent* event) {
  QWidget* top = TopWindowOf(target);
  // Closing the window would take the read's page away under it.
  if (event->type() == QEvent::Close && top && top == Window && !EscapeThrough) {
    event->ignore();
    return true;
  }
  if (!IsInputEvent(event->type())) return false;
  if (Dropping) return true;
  // A dialog or popup open over the waiting window, such as a question whether to stop, still
  // takes its input.
  if (top && (top == QApplication::activeModalWidget() || top == QApplication::activePopupWidget()) && top != Window)
    return false;
  if (top != Window) return true;
  // The window system's events reach the window's widgets, where they are judged.
  if (!target->isWidgetType()) return false;
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    if (EscapeThrough) return false;
    StopAsked = true;
    return true;
  }
  // Accepting the override makes Qt deliver Escape as a key press, which the branch above turns
  // into a stop, instead of firing a shortcut.
  if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    if (EscapeThrough) return false;
    event->accept();
    return true;
  }
  // True swallows the event: only the Stop control and its children get input, and without one
  // nothing does.
  return !(StopControl && Within(target, StopControl));
}

}  // namespace lds
