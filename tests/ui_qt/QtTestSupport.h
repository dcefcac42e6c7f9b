// Test equipment of the window tests: one offscreen application and the recording dialog service.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTest>
#include <QWidget>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TestWait.h"
#include "core/ui/UDialogService.h"
#include "core/ui/UModalForm.h"
#include "core/ui/UWindowOpening.h"

namespace lds::test {

/// The process's application object, created offscreen on first use and destroyed when the tests
/// end (QtTestApp_env.cpp), before the exit handlers take Qt's own globals away.
inline QApplication*& TestAppInstance() {
  static QApplication* app = nullptr;
  return app;
}
inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "ui_qt_tests";
  static char* argv[] = {name, nullptr};
  if (!TestAppInstance()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestAppInstance() = new QApplication(argc, argv);
    InstallWindowOpening();
  }
  return *TestAppInstance();
}

/// Installs a recording dialog service for the lifetime of the object.
class TRecordingDialogs {
public:
  TRecordingDialogs() {
    auto service = std::make_unique<TRecordingDialogService>();
    Service = service.get();
    SetDialogService(std::move(service));
  }
  ~TRecordingDialogs() { SetDialogService(nullptr); }
  TRecordingDialogService* operator->() { return Service; }
  TRecordingDialogService* Service;
};

/// Answers modal dialogs from a queue of actions for the lifetime of the object: each dialog shown
/// runs the next action (which fills it and presses its buttons); with none left it is cancelled.
class TModalScript {
public:
  using TAction = std::function<void(QDialog&)>;
  TModalScript() {
    SetModalRunner([this](QDialog& dialog) {
      Shown.push_back(dialog.objectName().toStdString());
      if (Actions.empty()) {
        dialog.reject();
      } else {
        TAction action = std::move(Actions.front());
        Actions.pop_front();
        action(dialog);
      }
      return dialog.result();
    });
  }
  ~TModalScript() { SetModalRunner(nullptr); }
  void Then(TAction action) { Actions.push_back(std::move(action)); }

  std::deque<TAction> Actions;
  std::vector<std::string> Shown;  ///< object names of the dialogs shown, in order
};

/// The Alt letters the window shows, lower case, each with the captions that carry it: those of the
/// buttons and of the labels that lead to a control, as far as they are shown and enabled.
inline std::map<QChar, std::vector<std::string>> AltLetters(QWidget* window) {
  std::map<QChar, std::vector<std::string>> letters;
  for (auto* w : window->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(window) || !w->isEnabledTo(window)) continue;
    QString text;
    if (auto* button = qobject_cast<QAbstractButton*>(w))
      text = button->text();
    else if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy())
      text = label->text();
    for (qsizetype at = text.indexOf('&'); at >= 0 && at + 1 < text.size(); at = text.indexOf('&', at + 2)) {
      if (text[at + 1] == '&') continue;
      letters[text[at + 1].toLower()].push_back(text.toStdString());
      break;
    }
  }
  return letters;
}

/// Types the text as key presses; letters beyond ASCII go as key events carrying their text, which
/// QTest::keyClicks does not take.
inline void TypeText(QWidget* w, const QString& text) {
  for (QChar c : text) {
    if (c.unicode() < 128) {
      QTest::keyClick(w, c.toLatin1());
    } else {
      QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
      QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }
}

template <class T>
T* Child(QWidget* w, const char* name) {
  return w->findChild<T*>(QString::fromUtf8(name));
}

}  // namespace lds::test
