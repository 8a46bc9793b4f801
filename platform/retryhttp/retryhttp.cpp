/*
 * Computes the waits between attempts, provides the default timer sleep and builds the log and
 * error texts that the retry loop Do uses; nothing here keeps state between calls.
 */
#include "platform/retryhttp/retryhttp.h"

#include <limits>

namespace vorund::platform::retryhttp {

Duration Backoff(const Policy& policy, int n) {
  const int64_t min = policy.min_wait.count();
  const int64_t max = policy.max_wait.count();
  int64_t wait = min;
  for (int i = 0; i < n; ++i) {
    // Checked before doubling, since signed overflow would be undefined. From 1 s, 33 doublings
    // still fit (about 8.6e18 ns); a 34th returns max_wait here.
    if (wait > std::numeric_limits<int64_t>::max() / 2) return policy.max_wait;
    wait *= 2;
  }
  return Duration(wait < max ? wait : max);
}

Task<void> SleepOnWorker(Duration d) {
  io::Timer timer(co_await io::asio::this_coro::executor);
  timer.expires_after(std::chrono::duration_cast<io::Clock::duration>(d));
  io::error_code ec;
  co_await timer.async_wait(io::use_task_ec(ec));
}

namespace internal {

void Log(const Call& call, const std::string& line) {
  if (call.log) call.log(line);
}

Error GiveUp(const Call& call, int attempts) {
  return Error::New(call.method + " " + call.url + " giving up after " + std::to_string(attempts) +
                    " attempts");
}

std::string RetryLine(const Call& call, Duration wait, int left) {
  // `left` includes the retry about to start: with 2 retries, the first line says 2 left.
  return "[DEBUG] " + call.method + " " + call.url + ": retrying in " + FormatDuration(wait) +
         " (" + std::to_string(left) + " left)";
}

}  // namespace internal

}  // namespace vorund::platform::retryhttp
