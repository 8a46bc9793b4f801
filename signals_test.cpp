#include "signals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logging/log_capture_for_test.h"

namespace vorund {
namespace {

using namespace std::chrono_literals;

TEST(SignalTask, ServesInOrderAndShutsDownOnTerminate) {
  LogCapture rec;
  SignalQueue queue(kSignalQueueCapacity);
  SignalActions actions;
  int polls = 0;
  actions.poll = [&]() -> Error {
    // Only the second poll fails, so two hang-ups give two poll lines but a single warning.
    ++polls;
    rec.Add("poll");
    return polls == 2 ? Error::New("reloading is not supported") : Error();
  };
  actions.shutdown = {[&] { rec.Add("close services"); }, [&] { rec.Add("close debug server"); },
                      [&] { rec.Add("close reports"); }};
  actions.die = [&](int signal) { rec.Add("die " + std::to_string(signal)); };
  std::string dump;
  actions.write_dump = [&](std::string_view text) { dump += text; };

  // Filling the queue before the task starts fixes the serving order and makes the sixth send fail
  // for certain. SIGUSR1 matches no case in RunSignalTask, so it must leave no trace in the
  // recorded lines.
  for (int s : {SIGHUP, SIGHUP, SIGUSR1, SIGQUIT, SIGTERM}) ASSERT_TRUE(queue.TrySend(s));
  ASSERT_FALSE(queue.TrySend(SIGINT));  // the queue holds five
  std::thread task([&] { RunSignalTask(queue, actions); });
  // The queue is still full until the task takes something off it, and the send below would fail
  // without a free place. The extra SIGHUP lies behind SIGTERM however far the task has come.
  std::this_thread::sleep_for(50ms);
  // Signals after the shutdown began are not served.
  ASSERT_TRUE(queue.TrySend(SIGHUP));
  // The join ends because the replaced die returns, which lets RunSignalTask return as well.
  task.join();

  EXPECT_EQ(rec.Lines(),
            (std::vector<std::string>{
                "poll",
                "poll",
                "warning Error polling configuration after SIGHUP. error=reloading is not "
                "supported",
                "debug Shutting down... signal=terminated",
                "close services",
                "close debug server",
                "close reports",
                "debug Shutdown complete.",
                "die 15",
            }));
  // What remains is the late SIGHUP.
  EXPECT_EQ(queue.Len(), 1u);
  ASSERT_FALSE(dump.empty());
  // rfind with start position 0 can match only at the beginning, so this tests for a prefix.
  EXPECT_EQ(dump.rfind("thread ", 0), 0u);
  EXPECT_EQ(dump.back(), '\n');
}

TEST(SignalTask, InterruptNamesItsSignal) {
  LogCapture rec;
  SignalQueue queue(kSignalQueueCapacity);
  SignalActions actions;
  actions.die = [&](int signal) { rec.Add("die " + std::to_string(signal)); };
  ASSERT_TRUE(queue.TrySend(SIGINT));
  // Runs on the test's own thread: the queue already holds the interrupt, and die returns. With no
  // shutdown steps the two log lines follow each other directly.
  RunSignalTask(queue, actions);
  EXPECT_EQ(rec.Lines(), (std::vector<std::string>{"debug Shutting down... signal=interrupt",
                                                   "debug Shutdown complete.", "die 2"}));
  EXPECT_EQ(SignalName(SIGHUP), "hangup");
  EXPECT_EQ(SignalName(SIGQUIT), "quit");
}

TEST(SignalDelivery, AFullQueueDropsSignals) {
  auto queue = std::make_shared<SignalQueue>(kSignalQueueCapacity);
  NotifySignals(queue, {SIGHUP, SIGUSR2});
  // raise returns after the handler has run on this thread, so the eight numbers enter the pipe in
  // exactly this order.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(raise(SIGHUP), 0);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(raise(SIGUSR2), 0);
  // Delivery runs on a thread of its own; give it a moment.
  for (int i = 0; i < 200 && queue->Len() < 5; ++i) std::this_thread::sleep_for(5ms);
  // Lets the forwarding thread also try the signals beyond the fifth. Draining too early would
  // free places for them, and they would show up in the result.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(queue->Len(), 5u);
  std::vector<int> got;
  while (auto r = queue->TryReceive().value) got.push_back(*r);
  // Of the eight raised, the four SIGHUP and the first SIGUSR2 fill the five places; the last
  // three SIGUSR2 are dropped.
  EXPECT_EQ(got, (std::vector<int>{SIGHUP, SIGHUP, SIGHUP, SIGHUP, SIGUSR2}));
  // Subscriptions are shared by the whole process, so they are removed here rather than left to
  // feed this queue in later tests.
  ResetSignals({SIGHUP, SIGUSR2});
}

// Threads parked on a condition variable, with names the dump must show.
class ParkedThreads {
 public:
  // Returns once all n threads are named and waiting. Each counts itself under mu_ and gives the
  // lock up only inside wait, so seeing ready_ == n under the same lock means that none is still
  // on its way.
  ParkedThreads(int n, bool block_signals) {
    for (int i = 0; i < n; ++i) {
      threads_.emplace_back([this, i, block_signals] {
        pthread_setname_np(pthread_self(), ("parked-" + std::to_string(i)).c_str());
        if (block_signals) {
          sigset_t all;
          // With everything blocked, tgkill still succeeds but the dump handler does not run, so
          // the dumper has to reach its timeout.
          sigfillset(&all);
          pthread_sigmask(SIG_BLOCK, &all, nullptr);
        }
        std::unique_lock<std::mutex> lock(mu_);
        ++ready_;
        // The constructor and the parked threads wait on the same condition variable. Waking just
        // one waiter could pick a parked thread and leave the constructor asleep.
        cv_.notify_all();
        cv_.wait(lock, [this] { return release_; });
      });
    }
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return ready_ == n; });
  }
  ~ParkedThreads() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      release_ = true;
    }
    cv_.notify_all();
    // Joining here is required: destroying a joinable std::thread ends the program.
    for (auto& t : threads_) t.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int ready_ = 0;
  bool release_ = false;
  std::vector<std::thread> threads_;
};

TEST(StackDump, ListsEveryThreadWithItsFrames) {
  ParkedThreads parked(3, false);
  const std::string dump = DumpThreadStacks(kStackDumpLimit);
  for (int i = 0; i < 3; ++i) {
    // The colon followed by a line break appears only for a thread that answered; otherwise " (no
    // answer)" would stand in between.
    const std::string name = "\"parked-" + std::to_string(i) + "\":\n";
    const size_t at = dump.find(name);
    ASSERT_NE(at, std::string::npos) << dump;
    // Frames follow the heading, indented; a parked thread waits in the C library.
    const size_t next = dump.find("\nthread ", at);
    // For the last thread listed, next is npos and the block simply runs to the end of the dump.
    const std::string block = dump.substr(at, next - at);
    EXPECT_NE(block.find("\n    "), std::string::npos) << block;
    EXPECT_NE(block.find("libc.so"), std::string::npos) << block;
  }
  // The dumping thread's own stack is there too, with demangled names.
  EXPECT_NE(dump.find("vorund::DumpThreadStacks"), std::string::npos) << dump;
}

TEST(StackDump, IsCutAtTheLimit) {
  ParkedThreads parked(2, false);
  // The uncut text is longer than 100 bytes, so the result has exactly that size, even if the cut
  // falls inside a line.
  EXPECT_EQ(DumpThreadStacks(100).size(), 100u);
}

TEST(StackDump, AThreadThatCannotAnswerIsListedWithoutFramesAndLateAnswersAreDropped) {
  {
    // The inner scope ends this thread before the second dump, whose own thread is again called
    // parked-0.
    ParkedThreads deaf(1, /*block_signals=*/true);
    const auto begin = std::chrono::steady_clock::now();
    const std::string dump = DumpThreadStacks(kStackDumpLimit);
    // One silent thread costs the 500 ms answer timeout; the wide bound leaves room for a slow
    // machine.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    EXPECT_NE(dump.find("\"parked-0\": (no answer)\n"), std::string::npos) << dump;
  }
  // The blocked signal was delivered late, when the thread ended; the next dump is whole.
  ParkedThreads parked(2, false);
  // This dump uses higher round numbers and drains the semaphore before each request, so an answer
  // to the earlier round cannot pass for a new one.
  const std::string dump = DumpThreadStacks(kStackDumpLimit);
  EXPECT_EQ(dump.find("\"parked-0\": (no answer)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"parked-1\":\n    "), std::string::npos) << dump;
}

}  // namespace
}  // namespace vorund
