/*
 * Checks the real-time clock against the system's own clocks, so the bounds on elapsed time are
 * mostly lower ones that a slow machine cannot break. The select tests tell a received value from
 * a time-out by index: the time-out's index is the number of channels passed in. Ready channels
 * get an hour's time-out, so a pass cannot come from the time-out firing.
 */
#include "clocktools/clock.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace vorund::clocktools {
namespace {

using namespace std::chrono_literals;
using platform::Channel;

TEST(NormalClockTest, EmptyCasesTimeOutWithIndexZero) {
  std::shared_ptr<Clock> clock = NewNormal();
  const auto start = std::chrono::steady_clock::now();
  SelectResult<int> r = clock->SelectWithTimeout<int>(20ms, {});
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  EXPECT_EQ(r.index, 0u);
  EXPECT_FALSE(r.received);
  EXPECT_FALSE(r.value);
}

TEST(NormalClockTest, SelectReceivesReadyValueAndSeesClose) {
  Normal clock;
  Channel<std::string> a(1), b(1);
  ASSERT_TRUE(b.Send("hello"));
  SelectResult<std::string> r = clock.SelectWithTimeout<std::string>(1h, {&a, &b});
  EXPECT_EQ(r.index, 1u);
  EXPECT_TRUE(r.received);
  EXPECT_EQ(r.value, "hello");

  a.Close();
  // The first select took "hello" out of b, so the closed a is the only ready case.
  r = clock.SelectWithTimeout<std::string>(1h, {&a, &b});
  EXPECT_EQ(r.index, 0u);
  EXPECT_FALSE(r.received) << "a closed queue gives no value";

  Channel<int> empty(1);
  SelectResult<int> t = clock.SelectWithTimeout<int>(5ms, {&empty});
  EXPECT_EQ(t.index, 1u) << "the time-out comes after the given cases";
  EXPECT_FALSE(t.received);
}

TEST(NormalClockTest, ValueAndTimeoutReadyTogetherEitherMayWin) {
  Normal clock;
  Channel<int> a(1);
  ASSERT_TRUE(a.Send(1));
  // The deadline has passed when Select starts while a value is waiting, so the test pins only
  // that index and received agree.
  SelectResult<int> r = clock.SelectWithTimeout<int>(0ns, {&a});
  EXPECT_LE(r.index, 1u);
  EXPECT_EQ(r.received, r.index == 0);
}

TEST(NormalClockTest, SpawnNowAndSleep) {
  Normal clock;
  Channel<int> done(1);
  clock.Spawn([&] { done.Send(42); });
  EXPECT_EQ(done.Receive(), 42);

  const auto before = std::chrono::system_clock::now();
  const Time now = clock.Now();
  EXPECT_GE(now, before);
  EXPECT_LE(now - before, 1s);

  const auto start = std::chrono::steady_clock::now();
  clock.Sleep(10ms);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 10ms);
  clock.Sleep(-1s);  // returns at once
}

TEST(NormalClockTest, HugeTimeoutDoesNotOverflow) {
  Normal clock;
  Channel<int> a(1);
  ASSERT_TRUE(a.Send(3));
  // This duration exceeds what is left on the steady clock, so Select runs with no deadline and
  // only the value can end it.
  SelectResult<int> r = clock.SelectWithTimeout<int>(Duration::max(), {&a});
  EXPECT_EQ(r.index, 0u);
  EXPECT_EQ(r.value, 3);
}

}  // namespace
}  // namespace vorund::clocktools
