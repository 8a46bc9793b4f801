#pragma once

// For tests: a task that waits for a condition another thread makes true.

#include <chrono>
#include <functional>

#include "platform/io/io.h"

namespace vorund::platform::io {

// Polls `ready` in the calling task every millisecond, never blocking its worker, until it
// holds or the time is up; gives whether it held.
inline Task<bool> WaitUntil(std::function<bool()> ready,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = Clock::now() + timeout;
  Timer timer(co_await asio::this_coro::executor);
  while (!ready()) {
    if (Clock::now() >= deadline) co_return false;
    timer.expires_after(std::chrono::milliseconds(1));
    co_await timer.async_wait(use_task);
  }
  co_return true;
}

}  // namespace vorund::platform::io
