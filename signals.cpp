#include "signals.h"

#include <cxxabi.h>
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <utility>

#include "logging/logger.h"
#include "platform/fdio/fdio.h"
#include "process_exit.h"

namespace vorund {
namespace {

// ---- Delivery of subscribed signals -------------------------------------------------------
//
// The handler only writes the signal's number to a pipe (write is async-signal-safe); a
// forwarding thread reads the pipe and puts each signal on the subscribed queues without
// waiting, so a full queue drops the signal as the queue's contract says.

int g_signal_pipe[2] = {-1, -1};
std::once_flag g_delivery_once;

std::mutex& SubscriptionsMutex() {
  static std::mutex mu;
  return mu;
}
std::map<int, std::vector<std::shared_ptr<SignalQueue>>>& Subscriptions() {
  static std::map<int, std::vector<std::shared_ptr<SignalQueue>>> subs;
  return subs;
}

void DeliveryHandler(int signal) {
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(signal);
  // Non-blocking: when the pipe is full the signal is lost rather than the handler stuck.
  [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &b, 1);
  errno = saved;
}

void ForwardSignals() {
  pthread_setname_np(pthread_self(), "vorund-sigfwd");
  unsigned char buf[64];
  for (;;) {
    const ssize_t n = ::read(g_signal_pipe[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    std::lock_guard<std::mutex> lock(SubscriptionsMutex());
    for (ssize_t i = 0; i < n; ++i) {
      auto it = Subscriptions().find(buf[i]);
      if (it == Subscriptions().end()) continue;
      for (const auto& queue : it->second) queue->TrySend(buf[i]);
    }
  }
}

void StartDelivery() {
  std::call_once(g_delivery_once, [] {
    if (::pipe2(g_signal_pipe, O_CLOEXEC) != 0) {
      logging::ProcessLogger().Log(logging::Level::kError, "Cannot create the signal pipe.",
                                   {{"error", platform::ErrnoText(errno)}});
      return;
    }
    ::fcntl(g_signal_pipe[1], F_SETFL, ::fcntl(g_signal_pipe[1], F_GETFL) | O_NONBLOCK);
    std::thread(ForwardSignals).detach();
  });
}

// ---- Stack dumps ----------------------------------------------------------------------------
//
// The dumping thread asks one thread at a time for its stack with a real-time signal sent by
// tgkill. The handler, on the asked thread, records the return addresses with backtrace() into
// one shared slot and posts a semaphore; the dumping thread turns the addresses into text.
// The slot's state word carries a round number, so a thread that answers too late (after the
// dumper gave up on it) cannot write into a later round.

constexpr int kMaxFrames = 64;
constexpr uint64_t kWaiting = 1, kWriting = 2, kDone = 3, kAbandoned = 4;
constexpr auto kAnswerTimeout = std::chrono::milliseconds(500);

std::atomic<uint64_t> g_dump_state{0};  // round << 3 | phase
std::atomic<pid_t> g_dump_tid{0};
void* g_dump_frames[kMaxFrames];
std::atomic<int> g_dump_count{0};
sem_t g_dump_sem;
std::once_flag g_dump_once;
std::mutex g_dump_mutex;  // one dump at a time

int DumpSignal() { return SIGRTMIN + 7; }

pid_t CurrentTid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

void DumpHandler(int, siginfo_t*, void*) {
  const int saved = errno;
  const uint64_t state = g_dump_state.load(std::memory_order_acquire);
  if ((state & 7) == kWaiting && g_dump_tid.load(std::memory_order_acquire) == CurrentTid()) {
    void* frames[kMaxFrames];
    const int n = ::backtrace(frames, kMaxFrames);
    uint64_t expected = state;
    if (g_dump_state.compare_exchange_strong(expected, (state & ~uint64_t{7}) | kWriting)) {
      std::memcpy(g_dump_frames, frames, sizeof(void*) * static_cast<size_t>(n));
      g_dump_count.store(n, std::memory_order_relaxed);
      g_dump_state.store((state & ~uint64_t{7}) | kDone, std::memory_order_release);
      ::sem_post(&g_dump_sem);
    }
  }
  errno = saved;
}

void InstallDumpHandler() {
  std::call_once(g_dump_once, [] {
    ::sem_init(&g_dump_sem, 0, 0);
    // The first backtrace() loads the unwinder, which allocates: do it here, outside any
    // signal handler.
    void* frames[4];
    ::backtrace(frames, 4);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = DumpHandler;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    ::sigaction(DumpSignal(), &sa, nullptr);
  });
}

std::string Demangled(const char* symbol) {
  std::string line = symbol;
  const size_t open = line.find('(');
  const size_t plus = line.find('+', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return line;
  const std::string mangled = line.substr(open + 1, plus - open - 1);
  int status = 0;
  char* name = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
  if (status == 0 && name != nullptr) line.replace(open + 1, plus - open - 1, name);
  std::free(name);
  return line;
}

std::string FormatFrames(void* const* frames, int n) {
  std::string out;
  if (n <= 0) return out;
  char** symbols = ::backtrace_symbols(frames, n);
  for (int i = 0; i < n; ++i) {
    out += "    ";
    if (symbols != nullptr) {
      out += Demangled(symbols[i]);
    } else {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%p", frames[i]);
      out += buf;
    }
    out += "\n";
  }
  std::free(symbols);
  return out;
}

std::string ThreadName(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

std::vector<pid_t> ThreadIds() {
  std::vector<pid_t> tids;
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) return tids;
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long tid = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0' && tid > 0) tids.push_back(static_cast<pid_t>(tid));
  }
  ::closedir(dir);
  return tids;
}

// Asks thread tid for its stack; false when it did not answer in time.
bool AskForStack(pid_t tid, uint64_t round, std::string* frames) {
  while (::sem_trywait(&g_dump_sem) == 0) {
  }
  g_dump_count.store(0, std::memory_order_relaxed);
  g_dump_tid.store(tid, std::memory_order_release);
  g_dump_state.store(round << 3 | kWaiting, std::memory_order_release);
  if (::syscall(SYS_tgkill, ::getpid(), tid, DumpSignal()) != 0) {
    g_dump_state.store(round << 3 | kAbandoned, std::memory_order_release);
    return false;  // the thread has ended meanwhile
  }
  timespec deadline;
  ::clock_gettime(CLOCK_REALTIME, &deadline);
  const auto ns = std::chrono::nanoseconds(kAnswerTimeout).count();
  deadline.tv_nsec += ns % 1000000000;
  deadline.tv_sec += ns / 1000000000 + deadline.tv_nsec / 1000000000;
  deadline.tv_nsec %= 1000000000;
  while (::sem_timedwait(&g_dump_sem, &deadline) != 0 && errno == EINTR) {
  }
  uint64_t expected = round << 3 | kWaiting;
  if (g_dump_state.compare_exchange_strong(expected, round << 3 | kAbandoned)) return false;
  // The handler has claimed the slot; it finishes in a moment.
  while ((g_dump_state.load(std::memory_order_acquire) & 7) != kDone) std::this_thread::yield();
  const int n = g_dump_count.load(std::memory_order_relaxed);
  // Leave out the first frame: the handler itself.
  *frames = FormatFrames(g_dump_frames + 1, n - 1);
  return true;
}

}  // namespace

void IgnoreSIGPIPE() { ::signal(SIGPIPE, SIG_IGN); }

void NotifySignals(std::shared_ptr<SignalQueue> queue, std::initializer_list<int> signals) {
  StartDelivery();
  for (const int signal : signals) {
    {
      std::lock_guard<std::mutex> lock(SubscriptionsMutex());
      Subscriptions()[signal].push_back(queue);
    }
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = DeliveryHandler;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    ::sigaction(signal, &sa, nullptr);
  }
}

void ResetSignals(std::initializer_list<int> signals) {
  for (const int signal : signals) {
    ::signal(signal, SIG_DFL);
    std::lock_guard<std::mutex> lock(SubscriptionsMutex());
    Subscriptions().erase(signal);
  }
}

std::string SignalName(int signal) {
  switch (signal) {
    case SIGHUP:
      return "hangup";
    case SIGINT:
      return "interrupt";
    case SIGQUIT:
      return "quit";
    case SIGTERM:
      return "terminated";
    default:
      break;
  }
  const char* text = ::strsignal(signal);
  std::string name = text != nullptr ? text : "signal " + std::to_string(signal);
  if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] + 32);
  return name;
}

std::string DumpThreadStacks(size_t limit) {
  std::lock_guard<std::mutex> lock(g_dump_mutex);
  InstallDumpHandler();
  static uint64_t round = 0;
  const pid_t self = CurrentTid();
  std::string out;
  for (const pid_t tid : ThreadIds()) {
    if (out.size() >= limit) break;
    std::string frames;
    bool answered;
    if (tid == self) {
      void* addrs[kMaxFrames];
      frames = FormatFrames(addrs, ::backtrace(addrs, kMaxFrames));
      answered = true;
    } else {
      answered = AskForStack(tid, ++round, &frames);
    }
    out += "thread " + std::to_string(tid) + " \"" + ThreadName(tid) + "\"";
    out += answered ? ":\n" + frames : ": (no answer)\n";
    out += "\n";
  }
  if (out.size() > limit) out.resize(limit);
  return out;
}

void RunSignalTask(SignalQueue& queue, SignalActions actions) {
  if (!actions.die) actions.die = [](int signal) { dieWithSignal(signal); };
  if (!actions.write_dump) {
    actions.write_dump = [](std::string_view text) { platform::WriteFully(STDOUT_FILENO, text); };
  }
  while (std::optional<int> signal = queue.Receive()) {
    switch (*signal) {
      case SIGHUP:
        if (actions.poll) {
          if (Error err = actions.poll()) {
            logging::ProcessLogger().Log(logging::Level::kWarning,
                                         "Error polling configuration after SIGHUP.",
                                         {{"error", err}});
          }
        }
        break;
      case SIGQUIT:
        actions.write_dump(DumpThreadStacks(kStackDumpLimit) + "\n");
        break;
      case SIGINT:
      case SIGTERM:
        logging::ProcessLogger().Log(logging::Level::kDebug, "Shutting down...",
                                     {{"signal", SignalName(*signal)}});
        for (const auto& step : actions.shutdown) {
          if (step) step();
        }
        logging::ProcessLogger().Log(logging::Level::kDebug, "Shutdown complete.");
        // A further interrupt or terminate now ends the process at once.
        ResetSignals({SIGINT, SIGTERM});
        actions.die(*signal);
        return;
      default:
        break;
    }
  }
}

std::thread StartSignalTask(std::shared_ptr<SignalQueue> queue, SignalActions actions) {
  return std::thread([queue = std::move(queue), actions = std::move(actions)]() mutable {
    pthread_setname_np(pthread_self(), "vorund-signals");
    RunSignalTask(*queue, std::move(actions));
  });
}

}  // namespace vorund
