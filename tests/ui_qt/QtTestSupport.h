// Test equipment of the window tests: one offscreen application and the recording dialog service.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <memory>
#include <string>

#include "core/ui/UDialogService.h"

namespace lds::test {

/// The process's application object, created offscreen on first use.
inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "ui_qt_tests";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Destroyed when the tests end, before the static objects: Qt's input-device list, made lazily once a
  // window shows, is a static that would die before an application object destroyed at exit.
  struct TAppEnd : ::testing::Environment {
    void TearDown() override { App.reset(); }
    std::unique_ptr<QApplication> App;
  };
  static TAppEnd* end = [] {
    auto* e = new TAppEnd;
    e->App = std::make_unique<QApplication>(argc, argv);
    ::testing::AddGlobalTestEnvironment(e);
    return e;
  }();
  return *end->App;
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

template <class T>
T* Child(QWidget* w, const char* name) {
  return w->findChild<T*>(QString::fromUtf8(name));
}

}  // namespace lds::test
