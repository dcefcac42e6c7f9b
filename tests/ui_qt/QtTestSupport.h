// Test equipment of the window tests: one offscreen application and the recording dialog service.
#pragma once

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
  static QApplication app(argc, argv);
  return app;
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
