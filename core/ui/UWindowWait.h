// A window that waits for a server while a read of its own runs: it paints, says what it waits for,
// and its Stop ends the wait.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "core/UApp.h"

namespace lds {

/// Keys, clicks, wheel and touch: what a window that waits takes from no control but its Stop.
bool IsInputEvent(QEvent::Type type);
/// The top-level window an event's target belongs to (a widget's, or the one a window-system window shows).
QWidget* TopWindowOf(QObject* target);

/// While it lives, a read of this thread that waits for its server (core's wait hook) lets the windows
/// paint and says in `say` what it waits for ("" once the wait is over). Meanwhile the window takes no
/// input but its `stop` control's (shown and enabled for the wait) and Escape, both of which end the
/// wait (EWaitStopped); the other windows take none, so nothing else asks the server in the middle of
/// the request, and the window cannot be closed under the read. Keys and clicks that came while the
/// server was awaited are dropped when the wait ends: none of them acts on what the reply brought.
/// Every exchange a window has with its server runs under one.
class TWindowWait : public QObject {
public:
  TWindowWait(QWidget* window, QWidget* stop, std::function<void(const std::string&)> say);
  ~TWindowWait() override;
  TWindowWait(const TWindowWait&) = delete;
  TWindowWait& operator=(const TWindowWait&) = delete;

  /// Asks the wait under way to end (the Stop control's handler).
  void Stop() { StopAsked = true; }
  /// A stop of the window's own that ends the wait too (a run's Stop, reached by other roads).
  void AlsoStoppedBy(std::function<bool()> stopped) { StoppedElsewhere = std::move(stopped); }
  /// Escape and closing reach the window, which guards its own closing (asks whether to stop),
  /// instead of Escape ending the wait at once.
  void WindowGuardsItsClose() { EscapeThrough = true; }
  /// What the last wait awaited ("a reply from host:port").
  const std::string& Awaited() const { return LastAwaited; }
  /// The wait this thread's window is in, or none.
  static TWindowWait* Current();
  /// "Running the query: waiting for a reply from host:port ...", from this thread's activity.
  static std::string WaitText(const std::string& awaited);
  /// "Stopped while waiting for a reply from host:port.", from the stopped wait's message.
  static std::string StoppedText(const std::string& stoppedMessage);

  bool eventFilter(QObject* target, QEvent* event) override;

private:
  bool Hook(const std::string& awaited);
  bool Stopping() const { return StopAsked || (StoppedElsewhere && StoppedElsewhere()); }
  /// Lets the windows live with this filter on (`drop`: every key and click is dropped).
  void LetWindowsLive(bool drop);
  QPointer<QWidget> Window, StopControl;
  std::function<void(const std::string&)> Say;
  std::function<bool()> StoppedElsewhere;
  TWaitHook Previous;
  TWindowWait* Outer;
  std::string LastAwaited;
  bool StopAsked = false, Waiting = false, StopWasEnabled = false, StopWasHidden = false;
  bool EscapeThrough = false, Dropping = false;
};

}  // namespace lds
