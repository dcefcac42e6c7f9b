// Driving modal dialogs from tests: act on the next modal dialog once it shows, and wait for a state.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "TestWait.h"

namespace lds::test {

/// Runs `act` on the next modal dialog as soon as it is shown (the caller then opens it with exec()).
/// `act` must close the dialog, or the test waits. Deleting the returned timer cancels the wait.
inline QPointer<QTimer> OnNextModal(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog || !dialog->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act(dialog);
  });
  timer->start();
  return timer;
}

/// Presses the key on the next modal dialog as a person does: on the control that has the focus.
/// Gives the text of the button that was the dialog's default when it showed.
inline std::shared_ptr<QString> KeyOnNextModal(Qt::Key key) {
  auto defaultButton = std::make_shared<QString>();
  OnNextModal([key, defaultButton](QWidget* dialog) {
    for (auto* button : dialog->findChildren<QPushButton*>())
      if (button->isDefault()) *defaultButton = button->text();
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target && target->window() == dialog ? target : dialog, key);
  });
  return defaultButton;
}

/// Processes events until `done` holds or the time is up; the final value of `done`.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = kWaitBoundMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < timeoutMs) QApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

}  // namespace lds::test
