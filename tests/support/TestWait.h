// Waiting in tests for work that ends on its own (a child process, a thread, a reply): a wait ends as
// soon as its condition holds and gives up only after a bound that no loaded machine reaches.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace lds::test {

/// The bound of every such wait: minutes, so only work that never ends reaches it.
constexpr std::chrono::seconds kWaitBound{300};
constexpr int kWaitBoundMs = static_cast<int>(std::chrono::milliseconds(kWaitBound).count());

/// Polls `done` until it holds or kWaitBound has passed; its final value.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
  const auto end = std::chrono::steady_clock::now() + kWaitBound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace lds::test
