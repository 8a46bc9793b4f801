/*
 * Runs the worker pool and its coroutine helpers on real threads and a real clock. The test thread
 * is no worker, so it hands work over with RunSync or RunSyncOn and blocks until that work has
 * ended; watchdogs are bound, stamped and stopped inside such calls because they belong to one
 * worker. The process's workers start once and are shared by the tests. Time checks allow a few
 * milliseconds below the expected moment and far more above it, so a busy machine does not fail
 * them.
 */
#include "platform/io/io.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

namespace vorund::platform::io {
namespace {

using namespace std::chrono_literals;

TEST(Workers, CountComesFromTheEnvironmentOrTheAffinityMask) {
  const char* saved = std::getenv("VORUND_THREADS");
  // Copied because setenv may invalidate the text getenv pointed to. From here on `saved` only
  // tells whether the variable was set at all, which decides between restoring and unsetting it.
  std::string keep = saved ? saved : "";
  setenv("VORUND_THREADS", "3", 1);
  EXPECT_EQ(DefaultWorkerCount(), 3u);
  // None of these is a positive integer as a whole, so each must fall back to the affinity mask.
  // "3x" shows that a valid start is not enough: it must not be read as 3.
  for (const char* bad : {"0", "-2", "x", "3x", ""}) {
    setenv("VORUND_THREADS", bad, 1);
    size_t n = DefaultWorkerCount();
    EXPECT_GE(n, 1u) << bad;
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    EXPECT_EQ(n, static_cast<size_t>(CPU_COUNT(&set))) << bad;
  }
  if (saved) setenv("VORUND_THREADS", keep.c_str(), 1); else unsetenv("VORUND_THREADS");
}

TEST(Workers, TasksRunOnTheWorkerTheyWereGiven) {
  Workers& w = Workers::Get();
  ASSERT_GE(w.Count(), 1u);
  EXPECT_FALSE(Workers::OnWorker());
  for (size_t i = 0; i < w.Count(); ++i) {
    int on = RunSync(w.At(i), []() -> Task<int> { co_return Workers::CurrentIndex(); }());
    EXPECT_EQ(on, static_cast<int>(i));
  }
}

TEST(RunBlocking, RunsOffTheWorkerAndResumesOnIt) {
  Workers& w = Workers::Get();
  auto [during, after] = RunSync(w.At(0), []() -> Task<std::pair<int, int>> {
    // The pool's thread is no worker, so the index there is -1; the index read after the co_await
    // shows that the task came back to worker 0.
    int during = co_await RunBlocking([] { return Workers::CurrentIndex(); });
    co_return std::pair<int, int>{during, Workers::CurrentIndex()};
  }());
  EXPECT_EQ(during, -1);
  EXPECT_EQ(after, 0);
}

// What the function holds is destroyed once, after it ran.
Task<size_t> LengthOnThePool(std::shared_ptr<std::string> held) {
  // Two owning captures, a shared pointer and a string with its own heap block, so releasing the
  // closure twice would upset the use count or free the block twice. The result is 100 + 100 =
  // 200.
  auto fn = [held, copy = *held] { return held->size() + copy.size(); };
  co_return co_await RunBlocking(std::move(fn));
}

TEST(RunBlocking, AFunctionWithCapturesRunsAndIsReleasedOnce) {
  auto held = std::make_shared<std::string>(100, 'x');
  EXPECT_EQ(RunSync(Workers::Get().At(0), LengthOnThePool(held)), 200u);
  // The pool's thread lets go of its copy just after it handed the result over.
  for (int i = 0; i < 1000 && held.use_count() != 1; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(*held, std::string(100, 'x'));
}

TEST(RunBlocking, JobsThatCaptureOwningValues) {
  Workers& w = Workers::Get();
  std::string text = RunSync(w.At(0), []() -> Task<std::string> {
    std::string name(100, 'x');  // beyond the short-string buffer: a heap block to free once
    auto shared = std::make_shared<int>(7);
    // Named: a capturing lambda made inside the co_await statement would be a temporary of it.
    auto make = [name, shared] { return name + std::to_string(*shared); };
    std::string got = co_await RunBlocking(std::move(make));
    // Returns nothing, so this call takes the void branch of RunBlocking, which has a job of its
    // own.
    auto touch = [name, shared] { (void)name; };
    co_await RunBlocking(std::move(touch));
    co_return got;
  }());
  EXPECT_EQ(text, std::string(100, 'x') + "7");
}

TEST(Event, ASetBeforeTheWaitIsKeptAndAWaitIsWokenBySet) {
  Workers& w = Workers::Get();
  bool ok = RunSync(w.At(0), []() -> Task<bool> {
    Event e(co_await asio::this_coro::executor);
    e.Set();
    co_await e.Wait();  // returns at once
    // Wait must have consumed the signal; were it still set, the second Wait below would return at
    // once and measure nothing.
    if (e.IsSet()) co_return false;
    Timer t(co_await asio::this_coro::executor, 20ms);
    // The timer uses the task's own executor, so Set runs on the same worker while the task is
    // suspended, as Event requires.
    t.async_wait([&](error_code) { e.Set(); });
    auto start = Clock::now();
    co_await e.Wait();
    // The 20 ms began before `start` was read, so the measured wait may be a little shorter; 15 ms
    // still rules out an immediate return.
    co_return Clock::now() - start >= 15ms;
  }());
  EXPECT_TRUE(ok);
}

// The counters are atomic because Fire writes them on the worker while the test thread polls them.
// The watchdog is a member of the object it watches and holds it weakly, so the two form no cycle.
struct Owner : std::enable_shared_from_this<Owner> {
  explicit Owner(Executor ex, Clock::duration tick) : dog(ex, tick) {}
  Watchdog dog;
  std::atomic<int> fired{0};
  std::atomic<int64_t> fired_after_ms{-1};
  Clock::time_point start = Clock::now();
  static void Fire(void* p) {
    auto* o = static_cast<Owner*>(p);
    o->fired++;
    o->fired_after_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - o->start).count();
  }
};

TEST(Watchdog, FiresOncePerStampAfterItsDeadline) {
  Executor ex = Workers::Get().At(0);
  struct Case {
    const char* name;
    Clock::duration tick;
    std::vector<std::pair<Clock::duration, Clock::duration>> stamps;  // (after, deadline in)
    // The lower bound is 5 ms under the newest deadline, after + in: 20 + 100 = 120 gives 115, 10
    // + 50 = 60 gives 55, 5 + 90 = 95 gives 90.
    int64_t min_ms, max_ms;
  };
  const Case cases[] = {
      // A later stamp moves the deadline out without the timer firing early.
      {"later", 1h, {{0ms, 40ms}, {20ms, 100ms}}, 115, 400},
      // An earlier stamp than the pending wake-up re-arms the timer.
      {"earlier", 1h, {{0ms, 2s}, {10ms, 50ms}}, 55, 400},
      // A short tick re-arms to the newest stamp at each wake-up.
      {"tick", 10ms, {{0ms, 40ms}, {5ms, 90ms}}, 90, 400},
  };
  for (const Case& c : cases) {
    auto o = std::make_shared<Owner>(ex, c.tick);
    RunSyncOn(ex, [&] {
      o->start = Clock::now();
      o->dog.Bind(o, &Owner::Fire);
    });
    auto begin = Clock::now();
    for (auto [after, in] : c.stamps) {
      std::this_thread::sleep_until(begin + after);
      // Counted from the recorded start, not from now, so a late wake-up of the test thread does
      // not move the expected deadline.
      RunSyncOn(ex, [&] { o->dog.Stamp(o->start + after + in); });
    }
    for (int i = 0; i < 100 && o->fired == 0; ++i) std::this_thread::sleep_for(10ms);
    // Leaves time for a wrong second firing to show, and for Fire to store the elapsed time, which
    // it does after raising `fired`.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(o->fired.load(), 1) << c.name;
    EXPECT_GE(o->fired_after_ms.load(), c.min_ms) << c.name;
    EXPECT_LE(o->fired_after_ms.load(), c.max_ms) << c.name;
    RunSyncOn(ex, [&] { o->dog.Stop(); });
  }
}

TEST(Watchdog, ClearedStoppedOrOrphanedNeverFires) {
  Executor ex = Workers::Get().At(0);
  auto cleared = std::make_shared<Owner>(ex, 5ms);
  auto stopped = std::make_shared<Owner>(ex, 5ms);
  auto orphan = std::make_shared<Owner>(ex, 1h);
  std::weak_ptr<Owner> orphan_weak = orphan;
  RunSyncOn(ex, [&] {
    // Raw pointers, so the loop adds no reference that would keep `orphan` alive past its reset.
    for (Owner* o : {cleared.get(), stopped.get(), orphan.get()}) {
      o->dog.Bind(o->weak_from_this(), &Owner::Fire);
      o->dog.StampIn(20ms);
    }
    cleared->dog.Clear();
    stopped->dog.Stop();
    stopped->dog.StampIn(1ms);  // a stopped watchdog stays stopped
    orphan.reset();              // the owner is gone: the pending wake-up must not touch it
  });
  std::this_thread::sleep_for(80ms);
  EXPECT_EQ(cleared->fired.load(), 0);
  EXPECT_EQ(stopped->fired.load(), 0);
  EXPECT_TRUE(orphan_weak.expired());
}

TEST(TaskGroup, CapsRunningTasksAndWaitsForThem) {
  TaskGroup group(2);
  std::atomic<int> done{0};
  // The captured reference lives in the closure, not in the coroutine's frame, so `sleeper` must
  // outlive the tasks made from it.
  auto sleeper = [&done]() -> Task<void> {
    Timer t(co_await asio::this_coro::executor, 50ms);
    co_await t.async_wait(use_task);
    done++;
  };
  Executor ex = Workers::Get().At(0);
  EXPECT_TRUE(group.Spawn(ex, sleeper()));
  EXPECT_TRUE(group.Spawn(ex, sleeper()));
  EXPECT_FALSE(group.Spawn(ex, sleeper()));  // over the cap: dropped unstarted
  EXPECT_EQ(group.Running(), 2u);
  EXPECT_FALSE(group.WaitIdleFor(1ms));
  EXPECT_TRUE(group.WaitIdleFor(2s));
  EXPECT_EQ(done.load(), 2);
  EXPECT_TRUE(group.Spawn(ex, sleeper()));  // room again

  std::string reported;
  std::mutex mu;
  group.SetErrorHandler([&](std::string_view what) {
    std::lock_guard lock(mu);
    reported = std::string(what);
  });
  EXPECT_TRUE(group.Spawn(ex, []() -> Task<void> {
    throw std::runtime_error("boom");
    // Never reached, but it makes the lambda a coroutine; without it the exception would leave the
    // call itself, on the test thread, before Spawn ran.
    co_return;
  }()));
  // Also waits for the sleeper started above. The check of `reported` relies on the handler having
  // run before the group counts as idle.
  EXPECT_TRUE(group.WaitIdleFor(2s));
  std::lock_guard lock(mu);
  EXPECT_EQ(reported, "boom");
}

TEST(WithTimeout, GivesTheValueOrCancelsTheTask) {
  Executor ex = Workers::Get().At(0);
  auto slow = [](Clock::duration d) -> Task<int> {
    Timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(use_task);
    co_return 7;
  };
  EXPECT_EQ(RunSync(ex, WithTimeout(slow(1ms), 1s)), std::optional<int>(7));
  auto start = Clock::now();
  EXPECT_EQ(RunSync(ex, WithTimeout(slow(10s), 20ms)), std::nullopt);
  // WithTimeout returns only once the task has ended, so finishing far below 10 s shows that the
  // inner timer was cancelled, not waited out.
  EXPECT_LT(Clock::now() - start, 2s);
}

}  // namespace
}  // namespace vorund::platform::io
