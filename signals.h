#pragma once

// The process's signals: one signal task receives hang-up, interrupt, terminate and quit from a
// queue of five that the signal handlers feed without waiting (a signal that finds the queue
// full is lost), and acts on them one after the other.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/error/error.h"
#include "platform/sync/channel.h"

namespace vorund {

using SignalQueue = platform::Channel<int>;
inline constexpr size_t kSignalQueueCapacity = 5;
// The most bytes of thread stacks a quit prints.
inline constexpr size_t kStackDumpLimit = 81920;

// What the signal task does for each signal. Empty members are steps whose component does not
// exist (yet).
struct SignalActions {
  // Hang-up: re-read the configuration at once.
  std::function<Error()> poll;
  // Interrupt or terminate: the closing steps, in order (front ends, debug server, reporting).
  // Each logs its own failures; none stops the shutdown.
  std::vector<std::function<void()>> shutdown;
  // Ends the process after the shutdown; dieWithSignal unless a test replaces it.
  std::function<void(int signal)> die;
  // Where the quit's stack dump goes; standard output unless a test replaces it.
  std::function<void(std::string_view)> write_dump;
};

// Makes the listed signals arrive on the queue from now on, in place of their default handling.
// A signal that finds the queue full is dropped.
void NotifySignals(std::shared_ptr<SignalQueue> queue, std::initializer_list<int> signals);
// Gives the listed signals back their default handling and stops delivering them.
void ResetSignals(std::initializer_list<int> signals);
// Ignores SIGPIPE for the whole process: a write to a closed pipe or socket fails with EPIPE.
void IgnoreSIGPIPE();

// The signal task: serves signals in arrival order until an interrupt or terminate, which it
// answers with the shutdown (and, through actions.die, the end of the process). Returns when the
// queue is closed or after the shutdown when die returns.
void RunSignalTask(SignalQueue& queue, SignalActions actions);
// Starts RunSignalTask on a thread of its own.
std::thread StartSignalTask(std::shared_ptr<SignalQueue> queue, SignalActions actions);

// The conventional name of a signal ("hangup", "interrupt", "terminated", "quit").
std::string SignalName(int signal);

// The stacks of every thread of the process, at most `limit` bytes (the rest cut off). Each
// thread is asked through a signal to record its own stack; one that does not answer within a
// moment is listed without frames.
std::string DumpThreadStacks(size_t limit);

}  // namespace vorund
