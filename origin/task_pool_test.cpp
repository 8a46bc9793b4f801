/*
 * Checks how the pool starts, queues, reuses and ends its workers. Tasks block in a Gate, so a
 * test can fix how many run before it inspects the pool or lets them go on. Waits give up after 10
 * seconds, so a lost task fails the test and does not hang it.
 */
#include "origin/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace vorund::origin {
namespace {

using namespace std::chrono_literals;

// Holds tasks until opened; counts how many run at once.
struct Gate {
  // Guards all the fields below.
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int running = 0, peak = 0, done = 0;

  // Announces the arrival, then waits; the wait releases the mutex, so other tasks can enter and
  // be counted. Once open, the gate stays open and later tasks pass straight through.
  void Pass() {
    std::unique_lock lock(mu);
    peak = std::max(peak, ++running);
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
    --running;
    ++done;
    cv.notify_all();
  }
  void Open() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  // The predicate runs with the mutex held, so it may read the fields directly but must not lock.
  template <typename Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 10s, [&] { return pred(*this); });
  }
};

// Polls, because the pool offers no signal when its worker counts change.
template <typename Pred>
bool Eventually(Pred pred) {
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(1ms)) {
    if (pred()) return true;
  }
  return false;
}

TEST(TaskPoolTest, NeverMoreWorkersThanTheLimitAndQueuedTasksStartInOrder) {
  for (size_t limit : {1u, 3u}) {
    SCOPED_TRACE(limit);
    TaskPool pool(limit);
    Gate gate;
    std::mutex orderMu;
    std::vector<int> order;
    constexpr int kTasks = 40;
    for (int i = 0; i < kTasks; ++i) {
      ASSERT_FALSE(pool.Submit([&, i] {
        {
          std::lock_guard lock(orderMu);
          order.push_back(i);
        }
        gate.Pass();
      }));
    }
    // With a limit of 3, three tasks are now held in the gate and the other 37 are queued.
    ASSERT_TRUE(gate.WaitFor([&](Gate& g) { return g.running == static_cast<int>(limit); }));
    EXPECT_EQ(pool.Workers(), limit);
    gate.Open();
    ASSERT_TRUE(gate.WaitFor([](Gate& g) { return g.done == kTasks; }));
    EXPECT_EQ(gate.peak, static_cast<int>(limit));
    EXPECT_LE(pool.Workers(), limit);
    // With several workers, tasks are taken in order but may reach orderMu in another, so only a
    // single worker gives a fixed sequence.
    if (limit == 1) {
      std::lock_guard lock(orderMu);
      for (int i = 0; i < kTasks; ++i) ASSERT_EQ(order[i], i);
    }
  }
}

TEST(TaskPoolTest, UnboundedPoolRunsEveryTaskAtOnce) {
  // Tasks that wait for each other must all run: none may queue behind another.
  TaskPool pool(0);
  Gate gate;
  constexpr int kTasks = 50;
  for (int i = 0; i < kTasks; ++i) ASSERT_FALSE(pool.Submit([&] { gate.Pass(); }));
  ASSERT_TRUE(gate.WaitFor([](Gate& g) { return g.running == kTasks; }));
  gate.Open();
  ASSERT_TRUE(gate.WaitFor([](Gate& g) { return g.done == kTasks; }));
}

TEST(TaskPoolTest, FinishedWorkersAreReusedAndEndAfterTheIdleTimeOut) {
  TaskPool pool(0, 100ms);
  std::set<std::thread::id> threads;
  for (int i = 0; i < 20; ++i) {
    std::mutex mu;
    std::condition_variable cv;
    bool ran = false;
    ASSERT_FALSE(pool.Submit([&] {
      // Notifying under the lock keeps the waiting thread from moving on before the task is
      // through with cv.
      std::lock_guard lock(mu);
      threads.insert(std::this_thread::get_id());
      ran = true;
      cv.notify_all();
    }));
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return ran; }));
    lock.unlock();
    // The worker parks once its task is done; the next task must find it there.
    ASSERT_TRUE(Eventually([&] { return pool.IdleWorkers() == 1; }));
  }
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(pool.Workers(), 1u);
  EXPECT_TRUE(Eventually([&] { return pool.Workers() == 0; }));
}

TEST(TaskPoolTest, ALowerLimitEndsTheExcessAsItFinishes) {
  TaskPool pool(4);
  Gate gate;
  for (int i = 0; i < 4; ++i) ASSERT_FALSE(pool.Submit([&] { gate.Pass(); }));
  ASSERT_TRUE(gate.WaitFor([](Gate& g) { return g.running == 4; }));
  pool.SetMaxWorkers(1);
  gate.Open();
  // Each finishing worker ends while more than one remains, so the count goes 4, 3, 2, 1; the last
  // parks, and its 30-second idle time outlasts this wait.
  EXPECT_TRUE(Eventually([&] { return pool.Workers() == 1; }));
}

TEST(TaskPoolTest, APoolDroppedByItsOwnTaskFinishesWhatItWasGiven) {
  auto pool = std::make_shared<TaskPool>(2);
  std::atomic<int> ran{0};
  std::shared_ptr<TaskPool>* holder = new std::shared_ptr<TaskPool>(pool);
  Gate gate;
  ASSERT_FALSE(pool->Submit([&] {
    gate.Pass();
    ++ran;
  }));
  ASSERT_FALSE(pool->Submit([&, holder] {
    gate.Pass();
    delete holder;  // the last owner goes on a worker of the pool itself
    ++ran;
  }));
  ASSERT_FALSE(pool->Submit([&] { ++ran; }));  // queued behind the two
  // Leaves the holder as the only owner while the gate is still closed, so the pool is destroyed
  // inside the second task. The third still runs, because a worker looks for queued tasks before
  // it checks for closing.
  pool.reset();
  ASSERT_TRUE(gate.WaitFor([](Gate& g) { return g.running == 2; }));
  gate.Open();
  EXPECT_TRUE(Eventually([&] { return ran.load() == 3; }));
}

}  // namespace
}  // namespace vorund::origin
