/*
 * Runs the retry loop against scripted attempts and checks the result, the number of attempts, the
 * waits asked for and the lines logged. RunScript feeds a list of statuses to Do, one per attempt,
 * and collects what happened in an Outcome that the tests then compare. The back-off arithmetic
 * and the real timer are tested directly, without a script.
 */
#include "platform/retryhttp/retryhttp.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace vorund::platform::retryhttp {
namespace {

using namespace std::chrono_literals;

// The smallest type Do accepts as an answer: it reads nothing but `status`.
struct Answer {
  int status = 0;
};

// One scripted attempt: an answer with this status, or (status -1) a transport error.
constexpr int kTransportError = -1;

struct Outcome {
  // Begins as an error because RunScript assigns the real result only once Do has finished.
  Result<Answer> result = Error::New("not run");
  int attempts = 0;
  std::vector<Duration> waits;
  std::vector<std::string> lines;
};

// Runs the facility against the script with a fake clock: the waits are recorded, not slept.
Outcome RunScript(std::deque<int> script, Policy policy, io::Clock::duration limit = {}) {
  Outcome run;
  Call call;
  call.method = "POST";
  call.url = "http://127.0.0.1:9/check";
  call.policy = policy;
  // The lambdas here hold references to `run` and `script`, which is sound because RunSync
  // delivers the result before this function returns.
  call.log = [&](std::string_view line) { run.lines.emplace_back(line); };
  call.sleep = [&](Duration d) -> Task<void> {
    run.waits.push_back(d);
    co_return;
  };
  // A zero limit leaves the deadline at its default, which Do takes as none. The deadline is
  // compared with the real clock although the sleeps are faked, so recorded waits do not use up
  // the limit.
  if (limit != io::Clock::duration{}) call.deadline = io::Clock::now() + limit;
  std::function<Task<Result<Answer>>()> attempt = [&]() -> Task<Result<Answer>> {
    ++run.attempts;
    // Each attempt consumes one entry, so a script needs at least as many entries as Do makes
    // attempts; front() on an empty deque is undefined.
    const int next = script.front();
    script.pop_front();
    if (next == kTransportError) co_return Error::New("connection refused");
    co_return Answer{next};
  };
  run.result = io::RunSync(Do<Answer>(call, attempt));
  return run;
}

// Two retries give at most three attempts, with waits of 10 ms and 20 ms; the 2 s cap would first
// matter at n = 8 (10 ms × 256 = 2.56 s).
const Policy kAuthPolicy{2, 10ms, 2s};

TEST(Retry, ScheduleAndOutcome) {
  struct Case {
    const char* name;
    std::deque<int> script;
    int want_status;  // 0: an error is expected
    std::string want_error;
    int want_attempts;
    // One entry fewer than the attempts, since no wait follows the last one.
    std::vector<Duration> want_waits;
  };
  const Case cases[] = {
      {"first answer kept", {200}, 200, "", 1, {}},
      {"4xx not retried", {404}, 404, "", 1, {}},
      {"500 twice then 200", {500, 503, 200}, 200, "", 3, {10ms, 20ms}},
      {"status 0 retried", {0, 201}, 201, "", 2, {10ms}},
      {"transport error retried", {kTransportError, 200}, 200, "", 2, {10ms}},
      {"always 500",
       {500, 500, 500},
       0,
       "POST http://127.0.0.1:9/check giving up after 3 attempts",
       3,
       {10ms, 20ms}},
      {"always refused",
       {kTransportError, kTransportError, kTransportError},
       0,
       "POST http://127.0.0.1:9/check giving up after 3 attempts",
       3,
       {10ms, 20ms}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome run = RunScript(c.script, kAuthPolicy);
    EXPECT_EQ(run.attempts, c.want_attempts);
    EXPECT_EQ(run.waits, c.want_waits);
    // 0 can serve as the error mark because Do retries a status of 0 and so does not return it as
    // an answer.
    if (c.want_status != 0) {
      ASSERT_TRUE(run.result.ok()) << run.result.error().Message();
      EXPECT_EQ(run.result->status, c.want_status);
    } else {
      ASSERT_FALSE(run.result.ok());
      EXPECT_EQ(run.result.error().Message(), c.want_error);
    }
  }
}

// A 500 produces no "[ERR]" line, as that is kept for transport errors, and the final 200 adds no
// line at all.
TEST(Retry, LogLines) {
  Outcome run = RunScript({kTransportError, 500, 200}, kAuthPolicy);
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           "[DEBUG] POST http://127.0.0.1:9/check",
                           "[ERR] POST http://127.0.0.1:9/check request failed: connection refused",
                           "[DEBUG] POST http://127.0.0.1:9/check: retrying in 10ms (2 left)",
                           "[DEBUG] POST http://127.0.0.1:9/check: retrying in 20ms (1 left)",
                       }));
}

TEST(Retry, OverallLimitEndsWithTheLastTransportError) {
  // The first wait would pass the limit: no second attempt.
  Outcome run = RunScript({kTransportError, 200}, kAuthPolicy, 5ms);
  // The 10 ms back-off ends past the 5 ms limit, so Do returns before it sleeps and the scripted
  // 200 stays unused.
  EXPECT_EQ(run.attempts, 1);
  EXPECT_TRUE(run.waits.empty());
  ASSERT_FALSE(run.result.ok());
  EXPECT_EQ(run.result.error().Message(), "connection refused");
  // After an answer it is the give-up error, naming the attempts made.
  run = RunScript({500, 200}, kAuthPolicy, 5ms);
  ASSERT_FALSE(run.result.ok());
  EXPECT_EQ(run.result.error().Message(),
            "POST http://127.0.0.1:9/check giving up after 1 attempts");
}

// Covers plain doubling, the cap (100 ms × 4 = 400 ms becomes 300 ms) and the overflow exit.
TEST(Retry, Backoff) {
  struct Case {
    Policy policy;
    int n;
    Duration want;
  };
  const Case cases[] = {
      {{5, 100ms, 300ms}, 0, 100ms},
      {{5, 100ms, 300ms}, 1, 200ms},
      {{5, 100ms, 300ms}, 2, 300ms},
      {{5, 100ms, 300ms}, 4, 300ms},
      {{2, 10ms, 2s}, 0, 10ms},
      {{2, 10ms, 2s}, 1, 20ms},
      {{2, 10ms, 2s}, 8, 2s},
      // 1 s × 2^40 does not fit in 64-bit nanoseconds.
      {{50, 1s, 5s}, 40, 5s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Backoff(c.policy, c.n), c.want) << c.n;
  }
}

TEST(Retry, SleepOnWorkerWaits) {
  const auto start = io::Clock::now();
  io::RunSync(SleepOnWorker(20ms));
  // Only a lower bound is checked, since a timer may fire late on a busy machine.
  EXPECT_GE(io::Clock::now() - start, 20ms);
}

}  // namespace
}  // namespace vorund::platform::retryhttp
