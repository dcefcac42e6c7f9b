// The offscreen application of the window benchmarks and the process's memory.
#pragma once

#include <QApplication>
#include <fstream>
#include <string>

namespace lds::bench {

inline QApplication& BenchApp() {
  static int argc = 1;
  static char name[] = "ui_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

/// A "Vm..." line of /proc/self/status in MiB ("VmRSS", "VmHWM").
inline double StatusMiB(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  return 0;
}

}  // namespace lds::bench
