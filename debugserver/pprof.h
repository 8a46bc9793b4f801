#pragma once

// The profiling endpoints of the debug server, all under "/debug/pprof/":
//   ""              index (HTML) of what is served
//   "profile"       a CPU profile of the whole process for ?seconds=N (default 30, 1 to 300),
//                   in the gperftools format that google-pprof reads; one at a time
//   "symbol"        the symbol lookup google-pprof uses for a remote profile
//   "cmdline"       the command line, arguments separated by NUL
//   "trace"         every thread's stack sampled ten times a second for ?seconds=N (default
//                   1), counted per thread and stack, as text
//   "goroutine"     every thread's stack now (?debug=2: one entry per thread; otherwise
//                   identical stacks together)
//   "heap"          glibc's malloc_info XML with the process's memory figures
//   "threadcreate"  the number of threads
// Every other path is answered 404.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"
#include "vorundhttp/http.h"

namespace vorund::debugserver {

using platform::io::Task;

struct ProfilingSources {
  // The stacks of every thread of the process as text, at most `limit` bytes: blocks of
  // 'thread <id> "<name>":' followed by one line per frame (four blanks in front), ended by
  // an empty line. Blocks its caller; run on the blocking pool. Without it the stack
  // endpoints answer 501.
  std::function<std::string(size_t limit)> threadStacks;
};

class ProfilingHandler : public vorundhttp::Handler {
 public:
  explicit ProfilingHandler(ProfilingSources sources);
  Task<void> ServeHTTP(vorundhttp::ResponseWriter& w, vorundhttp::Request& r) override;
  // Ends every running profile and trace without an answer: their server is closing.
  void Cancel();

 private:
  Task<void> serveProfile(vorundhttp::ResponseWriter& w, vorundhttp::Request& r);
  Task<void> serveTrace(vorundhttp::ResponseWriter& w, vorundhttp::Request& r);
  Task<void> serveSymbol(vorundhttp::ResponseWriter& w, vorundhttp::Request& r);
  Task<void> serveNamed(vorundhttp::ResponseWriter& w, vorundhttp::Request& r,
                        std::string_view name);
  // For a long request: `ended` fires when its client goes away or Cancel is called.
  struct Watch {
    Watch(ProfilingHandler& handler, vorundhttp::ResponseWriter& w);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ProfilingHandler& handler;
    std::shared_ptr<vorundhttp::CloseNotifier> ended;
  };

  ProfilingSources sources_;
  std::mutex mu_;
  bool cancelled_ = false;
  std::set<std::shared_ptr<vorundhttp::CloseNotifier>> running_;
};

// ---- Pieces with their own tests

// The value of a whole-seconds parameter: `fallback` when absent or empty, else a decimal
// number from 1 to 300; anything else fails with a text for a 400 answer.
Result<int> ParseSeconds(const vorundhttp::QueryValues& query, int fallback);

// One thread of a stack dump.
struct ThreadStack {
  std::string thread;  // 'thread <id> "<name>"'
  std::string frames;  // the frame lines, each ended by a line end; empty when it did not answer
  bool answered = true;
};
std::vector<ThreadStack> ParseThreadStacks(std::string_view dump);

// The threads grouped by identical stacks, most threads first.
std::string GroupedThreadStacks(const std::vector<ThreadStack>& threads);

// Counts of (thread, stack) over the samples of a trace.
class StackSamples {
 public:
  void Add(const std::vector<ThreadStack>& sample);
  // The counts per thread (in order of first appearance) and, under each, per stack (most
  // samples first), with a head line naming `samples`, `seconds` and the period.
  std::string Text(int seconds, int period_ms) const;
  size_t samples() const { return samples_; }

 private:
  struct Thread {
    std::string thread;
    size_t samples = 0;
    std::vector<std::pair<std::string, size_t>> stacks;  // frames, count
  };
  std::vector<Thread> threads_;
  size_t samples_ = 0;
};

}  // namespace vorund::debugserver
