// Entry point of the error report, replaceable by the window layer.
#include "core/UExceptionReport.h"

#include <mutex>

namespace lds {

namespace {
std::mutex g_lock;
TExceptionReportHandler g_handler;
}  // namespace

void ShowExceptionReport(const std::string& message) {
  TExceptionReportHandler handler;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    handler = g_handler;
  }
  if (handler) handler(message);
}

void SetExceptionReportHandler(TExceptionReportHandler handler) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_handler = std::move(handler);
}

}  // namespace lds
