#pragma once

// Retrying HTTP requests: an attempt that ends in a transport error, in an answer without a
// status (0) or in a status of 500 or more is tried again after an exponential back-off, up to
// a number of retries; every attempt sends the request from the start. The facility writes its
// own lines ("[DEBUG] ...", "[ERR] ...") to a line logger that the caller points at its log.
//
// The request itself is the caller's: an attempt is a function that sends it once and gives
// the answer (any type with an `int status` member) or the transport's error. Whole-body
// answers have been read to their end by then, so nothing is left to drain before a retry.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error/error.h"
#include "platform/gotext/gotext.h"
#include "platform/io/io.h"

namespace vorund::platform::retryhttp {

using Duration = std::chrono::nanoseconds;
using io::Task;

struct Policy {
  int retries = 0;  // attempts in all: retries + 1
  Duration min_wait{0};
  Duration max_wait{0};
};

// The wait before retry n (counted from 0): min(min_wait × 2^n, max_wait); a product that does
// not fit a 64-bit nanosecond count also gives max_wait.
Duration Backoff(const Policy& policy, int n);

// Whether an answer with this status is tried again.
inline bool RetryableStatus(int status) { return status == 0 || status >= 500; }

// Receives the facility's lines.
using LineLogger = std::function<void(std::string_view line)>;
// Waits for the duration on the calling task.
using Sleeper = std::function<Task<void>(Duration)>;

// Sleeps on the calling task's worker (a timer; the worker runs on meanwhile).
Task<void> SleepOnWorker(Duration d);

struct Call {
  std::string method;
  std::string url;
  Policy policy;
  LineLogger log;  // empty: no lines
  Sleeper sleep;   // empty: SleepOnWorker
  // One limit for all attempts and waits together; the default time point means none. When
  // the next wait would end at or past it, the call ends with the last attempt's transport
  // error (or the give-up error when the last attempt had an answer). The attempts should
  // carry the same limit so that one that hangs ends there too.
  io::Clock::time_point deadline{};
};

namespace internal {
void Log(const Call& call, const std::string& line);
Error GiveUp(const Call& call, int attempts);
std::string RetryLine(const Call& call, Duration wait, int left);
}  // namespace internal

// Runs `attempt` until it gives an answer that is not retried, or the retries are used up
// ("%s %s giving up after %d attempts" with the method, the URL and the attempts made).
template <class Answer>
Task<Result<Answer>> Do(const Call& call, std::function<Task<Result<Answer>>()> attempt) {
  internal::Log(call, "[DEBUG] " + call.method + " " + call.url);
  for (int n = 0;; ++n) {
    Result<Answer> r = co_await attempt();
    Error transport;
    if (r.ok()) {
      if (!RetryableStatus(r->status)) co_return r;
    } else {
      transport = r.error();
      internal::Log(call, "[ERR] " + call.method + " " + call.url +
                              " request failed: " + transport.Message());
    }
    if (n >= call.policy.retries) co_return internal::GiveUp(call, n + 1);
    const Duration wait = Backoff(call.policy, n);
    if (call.deadline != io::Clock::time_point{} &&
        io::Clock::now() + std::chrono::duration_cast<io::Clock::duration>(wait) >= call.deadline) {
      if (transport) co_return transport;
      co_return internal::GiveUp(call, n + 1);
    }
    internal::Log(call, internal::RetryLine(call, wait, call.policy.retries - n));
    if (call.sleep) {
      co_await call.sleep(wait);
    } else {
      co_await SleepOnWorker(wait);
    }
  }
}

}  // namespace vorund::platform::retryhttp
