// Entry points of the update check, replaceable by the window layer.
#include "core/UNotifyUpdate.h"

#include <mutex>

namespace lds {

namespace {
std::mutex g_lock;
std::function<void()> g_notify;
std::function<void()> g_check;

void CallHandler(const std::function<void()>& slot) {
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    handler = slot;
  }
  if (handler) handler();
}
}  // namespace

void NotifyUpdate() { CallHandler(g_notify); }
void CheckUpdate() { CallHandler(g_check); }

void SetUpdateCheckHandlers(std::function<void()> notifyUpdate, std::function<void()> checkUpdate) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_notify = std::move(notifyUpdate);
  g_check = std::move(checkUpdate);
}

}  // namespace lds
