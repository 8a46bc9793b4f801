/*
 * Serves the profiling pages below one path prefix: process and thread facts, stack dumps, symbol
 * names, timed traces and CPU profiles. ServeHTTP picks the page by the rest of the path, and work
 * that may block runs on the blocking pool so that the coroutine's thread stays free. Profiles and
 * traces wait on a Watch, which ends early when the client leaves or the handler is cancelled. A
 * process-wide flag admits one CPU profile at a time; ProfileRun holds that right from then on and
 * gives it back after stopping the profiler and removing its files.
 */
#include "debugserver/pprof.h"

#include <dirent.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <boost/asio/post.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "debugserver/cpu_profiler.h"
#include "debugserver/symbols.h"
#include "platform/io/io.h"

namespace vorund::debugserver {
namespace {

namespace io = platform::io;
using vorundhttp::Request;
using vorundhttp::ResponseWriter;

constexpr std::string_view kPrefix = "/debug/pprof/";
constexpr int kMaxSeconds = 300;
// How often a trace samples the threads' stacks.
constexpr int kTracePeriodMs = 100;
// The largest stack dump an endpoint serves, and the largest symbol request it reads.
constexpr size_t kStackTextLimit = 4 << 20;
constexpr size_t kSymbolRequestLimit = 16 << 20;

// The CPU profiler samples the whole process: one profile at a time, whatever server asks.
std::atomic<bool> g_profiling{false};

// Guards the slot alone, not the use of the profiler in it.
std::mutex g_profiler_mu;
std::unique_ptr<CPUProfiler>& InstalledProfilerSlot() {
  static std::unique_ptr<CPUProfiler> profiler;
  return profiler;
}

// Reads until the end of the stream because files under /proc report no useful size. A file that
// cannot be opened gives an empty string.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The body is a view, so the caller must keep its text alive until this task has finished.
Task<void> WriteText(ResponseWriter& w, std::string_view content_type, std::string_view body) {
  w.Header().Set("Content-Type", std::string(content_type));
  w.Header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(200);
  (void)co_await w.Write(body);
}

// The links are relative, so they resolve correctly only from the path with its final slash, the
// one this page is served at.
const char* const kIndex =
    "<html>\n<head>\n<title>/debug/pprof/</title>\n</head>\n<body>\n"
    "/debug/pprof/<br>\n<br>\nTypes of profiles available:\n<ul>\n"
    "<li><a href=\"goroutine?debug=1\">goroutine</a>: the stacks of every thread of the "
    "process, identical stacks together (<a href=\"goroutine?debug=2\">one per thread</a>)</li>\n"
    "<li><a href=\"heap\">heap</a>: the memory allocator's state (glibc malloc_info) and the "
    "process's memory figures</li>\n"
    "<li><a href=\"threadcreate\">threadcreate</a>: the number of threads</li>\n"
    "<li><a href=\"profile\">profile</a>: a CPU profile of the whole process; ?seconds=N "
    "(default 30, at most 300); read it with google-pprof</li>\n"
    "<li><a href=\"trace\">trace</a>: every thread's stack sampled ten times a second "
    "for ?seconds=N (default 1, at most 300), counted per thread and stack</li>\n"
    "<li><a href=\"cmdline\">cmdline</a>: the command line, arguments separated by NUL</li>\n"
    "<li><a href=\"symbol\">symbol</a>: names of code addresses, for google-pprof</li>\n"
    "</ul>\n</body>\n</html>\n";

std::string CommandLineText() {
  std::string text = ReadWholeFile("/proc/self/cmdline");
  // The kernel ends each argument with a NUL; dropping the last one leaves NULs only as
  // separators.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// Pairs of thread id and name, read from the kernel's one directory per thread. If that directory
// cannot be opened, the list is empty.
std::vector<std::pair<std::string, std::string>> Threads() {
  std::vector<std::pair<std::string, std::string>> out;
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) return out;
  while (dirent* entry = ::readdir(dir)) {
    // Skips "." and "..", which readdir also returns.
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    // A thread may end between the listing and this read; it is then still counted, with an empty
    // name.
    std::string name = ReadWholeFile(std::string("/proc/self/task/") + entry->d_name + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    out.emplace_back(entry->d_name, name);
  }
  ::closedir(dir);
  // Ids are compared as numbers, since as text "1000" would sort before "999".
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return std::stoll(a.first) < std::stoll(b.first);
  });
  return out;
}

std::string ThreadCreateText() {
  std::vector<std::pair<std::string, std::string>> threads = Threads();
  std::string out = "threadcreate profile: total " + std::to_string(threads.size()) + "\n";
  for (const auto& [id, name] : threads) out += id + " " + name + "\n";
  return out;
}

// Goes character by character over the input, so the "&" of an inserted entity is not escaped
// again.
std::string XMLEscaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Builds one XML document from the kernel's memory figures followed by the allocator's own XML
// element.
std::string HeapText() {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<heap>\n";
  // Memory figures of /proc/self/status ("VmRSS:   12345 kB").
  std::istringstream status(ReadWholeFile("/proc/self/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Vm", 0) != 0 && line.rfind("Rss", 0) != 0) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // The stream skips the padding: "VmRSS:   12345 kB" yields the name VmRSS and an attribute kB
    // with the value 12345. A line without a unit uses the attribute "value".
    std::istringstream value(line.substr(colon + 1));
    std::string number, unit;
    value >> number >> unit;
    out += "<memory name=\"" + XMLEscaped(line.substr(0, colon)) + "\" " +
           (unit.empty() ? "value" : XMLEscaped(unit)) + "=\"" + XMLEscaped(number) + "\"/>\n";
  }
  char* buf = nullptr;
  size_t len = 0;
  // The buffer and its length are final only after fclose, and the buffer must then be freed here.
  // If the stream cannot be opened, the answer simply lacks the allocator part.
  if (FILE* f = ::open_memstream(&buf, &len)) {
    ::malloc_info(0, f);
    ::fclose(f);
    out.append(buf, len);
    ::free(buf);
  }
  out += "</heap>\n";
  return out;
}

// A running CPU profile: its private directory and file. A finished profile is released
// before its answer goes out; otherwise, when the last reference goes (the client left, the
// server closed), the profiler is stopped and the files removed on the blocking pool. Only then
// may the next profile start.
class ProfileRun {
 public:
  // Must be created only by the request that has just set g_profiling, because releasing the run
  // clears that flag.
  explicit ProfileRun(CPUProfiler* profiler) : profiler_(profiler) {}
  ~ProfileRun() {
    if (released_) return;
    // The last reference may go on a thread that must not block, so the cleanup is posted. It
    // captures copies because this object is gone by the time it runs.
    boost::asio::post(io::BlockingPool(),
                      [profiler = profiler_, running = running_.load(), dir = dir_] {
                        release(profiler, running, dir);
                      });
  }
  ProfileRun(const ProfileRun&) = delete;
  ProfileRun& operator=(const ProfileRun&) = delete;

  // Blocking.
  Error Start() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "vorund-profile-XXXXXX");
    if (ec) pattern = "/tmp/vorund-profile-XXXXXX";
    // mkdtemp replaces the X's in place, hence the mutable buffer, and creates the directory for
    // the owner alone.
    if (::mkdtemp(pattern.data()) == nullptr) {
      return Error::New("cannot make a directory for the profile: " +
                        std::string(platform::ErrnoText(errno)));
    }
    // Recorded before the profiler starts, so the directory is removed even when the start fails.
    dir_ = pattern;
    path_ = dir_ + "/cpu.prof";
    if (Error e = profiler_->Start(path_)) return e;
    // Set only after a successful start: when Start is refused because another profile is running,
    // the cleanup must not stop that one.
    running_.store(true);
    return Error();
  }
  // Blocking: stops the profile, reads it and releases it, so that a client that has its
  // answer may start the next one at once.
  std::string Finish() {
    // Stop comes before the read because it is what completes the file.
    profiler_->Stop();
    running_.store(false);
    std::string data = ReadWholeFile(path_);
    // Keeps the destructor from releasing a second time, which could clear the flag while the next
    // profile holds it.
    released_ = true;
    release(profiler_, false, dir_);
    return data;
  }

 private:
  static void release(CPUProfiler* profiler, bool running, const std::string& dir) {
    if (running) profiler->Stop();
    if (!dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
    // Comes last: once the flag is clear another request may start the profiler, and a later Stop
    // here would end that new profile.
    g_profiling.store(false);
  }

  bool released_ = false;
  CPUProfiler* profiler_;
  std::atomic<bool> running_{false};
  std::string dir_, path_;
};

}  // namespace

// Installing again destroys the previous profiler, so it must not happen while a request still
// uses the pointer from InstalledCPUProfiler.
void InstallCPUProfiler(std::unique_ptr<CPUProfiler> profiler) {
  std::lock_guard<std::mutex> lock(g_profiler_mu);
  InstalledProfilerSlot() = std::move(profiler);
}

CPUProfiler* InstalledCPUProfiler() {
  std::lock_guard<std::mutex> lock(g_profiler_mu);
  return InstalledProfilerSlot().get();
}

Result<int> ParseSeconds(const vorundhttp::QueryValues& query, int fallback) {
  auto it = query.find("seconds");
  // A missing or empty parameter means the fallback, not an error.
  if (it == query.end() || it->second.empty() || it->second.front().empty()) return fallback;
  const std::string& text = it->second.front();
  const Error bad = Error::New("invalid seconds \"" + text +
                               "\": must be a whole number of seconds from 1 to " +
                               std::to_string(kMaxSeconds));
  // At most three digits get through, so stoi can neither throw nor overflow: "301" passes here
  // and fails the range check, while "0300" is refused for its length.
  if (text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return bad;
  const int n = std::stoi(text);
  if (n < 1 || n > kMaxSeconds) return bad;
  return n;
}

// Reads a dump in which a line such as 'thread 1 "main":' opens a thread and lines indented by
// four spaces are its frames. Other lines, such as the blank ones between threads, and frames
// before the first header are dropped.
std::vector<ThreadStack> ParseThreadStacks(std::string_view dump) {
  std::vector<ThreadStack> out;
  std::istringstream in{std::string(dump)};
  ThreadStack* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("thread ", 0) == 0) {
      // Searched from the end because a thread's name may itself contain a colon.
      const size_t colon = line.rfind(':');
      ThreadStack t;
      t.thread = line.substr(0, colon);
      // Text after the last colon means that the thread gave no stack.
      t.answered = colon == line.size() - 1;
      out.push_back(std::move(t));
      // Taken anew after each push_back, which may move the elements.
      current = &out.back();
    } else if (current != nullptr && line.rfind("    ", 0) == 0) {
      current->frames += line + "\n";
    }
  }
  return out;
}

// Merges threads whose frames are identical as text. Threads 1 "main" and 2 "w" with equal frames
// give one entry, '2 threads: 1 "main", 2 "w"', followed by the frames once.
std::string GroupedThreadStacks(const std::vector<ThreadStack>& threads) {
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;  // frames, threads
  for (const ThreadStack& t : threads) {
    // The placeholder puts all threads without an answer into one group.
    const std::string frames = t.answered ? t.frames : "    (no answer)\n";
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const auto& g) { return g.first == frames; });
    if (it == groups.end()) {
      groups.push_back({frames, {t.thread}});
    } else {
      it->second.push_back(t.thread);
    }
  }
  // Largest groups come first; the stable sort keeps groups of equal size in the order of the
  // dump.
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
    return a.second.size() > b.second.size();
  });
  std::string out = "thread profile: total " + std::to_string(threads.size()) + "\n";
  for (const auto& [frames, names] : groups) {
    out += "\n" + std::to_string(names.size()) + (names.size() == 1 ? " thread: " : " threads: ");
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0) out += ", ";
      // Relies on ParseThreadStacks, which accepts only headers beginning with these seven
      // characters.
      out += names[i].substr(7);  // without "thread "
    }
    out += "\n" + frames;
  }
  return out;
}

// Adds one dump to the running counts. Threads are matched by their whole header, id and name, so
// a thread that changes its name is counted as a new one from then on.
void StackSamples::Add(const std::vector<ThreadStack>& sample) {
  ++samples_;
  for (const ThreadStack& t : sample) {
    auto thread = std::find_if(threads_.begin(), threads_.end(),
                               [&](const Thread& th) { return th.thread == t.thread; });
    if (thread == threads_.end()) {
      threads_.push_back({t.thread, 0, {}});
      // The push_back may have invalidated the iterator, so it is set again to the new last
      // element.
      thread = threads_.end() - 1;
    }
    ++thread->samples;
    const std::string frames = t.answered ? t.frames : "    (no answer)\n";
    auto stack = std::find_if(thread->stacks.begin(), thread->stacks.end(),
                              [&](const auto& s) { return s.first == frames; });
    if (stack == thread->stacks.end()) {
      thread->stacks.push_back({frames, 1});
    } else {
      ++stack->second;
    }
  }
}

// Shares are relative to the samples in which the thread appeared, not to all samples taken. A
// stack seen once in a thread's 3 samples shows 33%, as the division drops the remainder. The
// divisor is at least 1 because Add counts a sample for each thread it creates.
std::string StackSamples::Text(int seconds, int period_ms) const {
  std::string out = "thread stack samples: " + std::to_string(samples_) + " over " +
                    std::to_string(seconds) + "s, one every " + std::to_string(period_ms) +
                    "ms\n";
  for (const Thread& t : threads_) {
    out += "\n" + t.thread + ": " + std::to_string(t.samples) +
           (t.samples == 1 ? " sample\n" : " samples\n");
    // Sorts a copy, since this method leaves the collected counts unchanged.
    std::vector<std::pair<std::string, size_t>> stacks = t.stacks;
    std::stable_sort(stacks.begin(), stacks.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [frames, count] : stacks) {
      out += "  " + std::to_string(count) + " (" + std::to_string(count * 100 / t.samples) +
             "%):\n" + frames;
    }
  }
  return out;
}

ProfilingHandler::ProfilingHandler(ProfilingSources sources) : sources_(std::move(sources)) {}

void ProfilingHandler::Cancel() {
  std::set<std::shared_ptr<vorundhttp::CloseNotifier>> running;
  {
    std::lock_guard<std::mutex> lock(mu_);
    cancelled_ = true;
    // Taking the set out under the lock lets the notifiers fire without it, so whatever they wake
    // can take mu_, as the destructor of Watch does.
    running.swap(running_);
  }
  for (const auto& n : running) n->Fire();
}

// Joins two reasons to stop, the client leaving and the handler's Cancel, into the one notifier a
// request waits on.
ProfilingHandler::Watch::Watch(ProfilingHandler& h, ResponseWriter& w)
    : handler(h), ended(std::make_shared<vorundhttp::CloseNotifier>()) {
  // The callback holds its own reference to the notifier, so it stays valid if it fires after this
  // Watch is gone.
  w.CloseNotify()->OnFire([ended = ended] { ended->Fire(); });
  bool cancelled;
  {
    std::lock_guard<std::mutex> lock(handler.mu_);
    // Reading the flag and joining the set under one lock leaves no gap: either Cancel finds this
    // notifier in the set, or the flag is already seen here.
    cancelled = handler.cancelled_;
    if (!cancelled) handler.running_.insert(ended);
  }
  if (cancelled) ended->Fire();
}

ProfilingHandler::Watch::~Watch() {
  std::lock_guard<std::mutex> lock(handler.mu_);
  // Does nothing if Cancel has already taken the notifier out.
  handler.running_.erase(ended);
}

Task<void> ProfilingHandler::ServeHTTP(ResponseWriter& w, Request& r) {
  const std::string& path = r.url.path;
  if (path.rfind(kPrefix, 0) != 0) {
    co_await vorundhttp::WriteError(w, "404 page not found", 404);
    co_return;
  }
  // A view into the request's path, which must stay unchanged while the handlers below run.
  const std::string_view name = std::string_view(path).substr(kPrefix.size());
  if (name.empty()) {
    co_await WriteText(w, "text/html; charset=utf-8", kIndex);
  } else if (name == "cmdline") {
    std::string text = co_await io::RunBlocking(CommandLineText);
    co_await WriteText(w, "text/plain; charset=utf-8", text);
  } else if (name == "profile") {
    co_await serveProfile(w, r);
  } else if (name == "symbol") {
    co_await serveSymbol(w, r);
  } else if (name == "trace") {
    co_await serveTrace(w, r);
  } else {
    co_await serveNamed(w, r, name);
  }
}

Task<void> ProfilingHandler::serveNamed(ResponseWriter& w, Request& r, std::string_view name) {
  if (name == "heap") {
    std::string text = co_await io::RunBlocking(HeapText);
    co_await WriteText(w, "text/xml; charset=utf-8", text);
    co_return;
  }
  if (name == "threadcreate") {
    std::string text = co_await io::RunBlocking(ThreadCreateText);
    co_await WriteText(w, "text/plain; charset=utf-8", text);
    co_return;
  }
  if (name != "goroutine") {
    co_await vorundhttp::WriteError(w, "Unknown profile", 404);
    co_return;
  }
  const vorundhttp::QueryValues query = r.url.Query();
  int debug = 0;
  if (auto it = query.find("debug"); it != query.end() && !it->second.front().empty()) {
    const std::string& text = it->second.front();
    // Nine digits at most, so the largest value, 999999999, still fits an int.
    if (text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
      co_await vorundhttp::WriteError(
          w, "invalid debug \"" + text + "\": must be a whole number (2: one stack per thread)",
          400);
      co_return;
    }
    debug = std::stoi(text);
  }
  // Checked after the parameter, so a malformed debug value gets 400 even where stacks are
  // unavailable.
  if (!sources_.threadStacks) {
    co_await vorundhttp::WriteError(w, "thread stacks are not available in this program", 501);
    co_return;
  }
  auto dumpStacks = [stacks = sources_.threadStacks] { return stacks(kStackTextLimit); };
  std::string dump = co_await io::RunBlocking(std::move(dumpStacks));
  // Values 0 and 1 give the grouped form; 2 and above give the dump as it came.
  if (debug < 2) dump = GroupedThreadStacks(ParseThreadStacks(dump));
  co_await WriteText(w, "text/plain; charset=utf-8", dump);
}

Task<void> ProfilingHandler::serveSymbol(ResponseWriter& w, Request& r) {
  std::string request;
  if (r.method == "POST") {
    Result<std::string> body = co_await r.body().ReadAll(kSymbolRequestLimit);
    if (!body.ok()) {
      co_await vorundhttp::WriteError(
          w, "cannot read the symbol request: " + body.error().Message(), 400);
      co_return;
    }
    request = std::move(*body);
  } else {
    // The query is taken undecoded, because decoding would turn the "+" between addresses into a
    // blank.
    request = r.url.raw_query;
  }
  auto lookup = [request = std::move(request)] {
    std::shared_ptr<const Symbolizer> symbols = Symbolizer::ForThisProcess();
    // Without addresses: whether names are available at all.
    if (request.empty()) {
      // The count is reported as at least 1, so 0 known symbols also reads "num_symbols: 1".
      return "num_symbols: " + std::to_string(std::max<size_t>(symbols->Count(), 1)) + "\n";
    }
    return LookupSymbols(*symbols, request);
  };
  std::string text = co_await io::RunBlocking(std::move(lookup));
  co_await WriteText(w, "text/plain; charset=utf-8", text);
}

// The parameter and the installed profiler are checked before the process-wide flag is taken, so
// those refusals have nothing to give back. After that, the run's release is what clears the flag,
// on success, failure and early end alike.
Task<void> ProfilingHandler::serveProfile(ResponseWriter& w, Request& r) {
  Result<int> seconds = ParseSeconds(r.url.Query(), 30);
  if (!seconds.ok()) {
    co_await vorundhttp::WriteError(w, seconds.error().Message(), 400);
    co_return;
  }
  CPUProfiler* profiler = InstalledCPUProfiler();
  if (profiler == nullptr) {
    co_await vorundhttp::WriteError(w, "CPU profiling is not available in this program", 501);
    co_return;
  }
  // Tests and sets in one step: of two requests arriving together, just one sees false and goes
  // on.
  if (g_profiling.exchange(true)) {
    co_await vorundhttp::WriteError(
        w, "a CPU profile is already being taken; try again when it has ended", 409);
    co_return;
  }
  // Shared because the jobs on the blocking pool hold the run as well; the cleanup waits for the
  // last holder.
  auto run = std::make_shared<ProfileRun>(profiler);
  auto start = [run] { return run->Start(); };
  Error started = co_await io::RunBlocking(std::move(start));
  // Returning here drops the run, whose destructor removes the directory and clears the flag.
  if (started) {
    co_await vorundhttp::WriteError(w, "could not start the CPU profile: " + started.Message(),
                                    500);
    co_return;
  }
  Watch watching(*this, w);
  const std::shared_ptr<vorundhttp::CloseNotifier>& ended = watching.ended;
  // True when the notifier fired first, false when the full time has passed.
  const bool gone = co_await ended->WaitFor(std::chrono::seconds(*seconds));
  // A client that left gets nothing; dropping `run` stops the profile.
  if (gone) co_return;
  auto finish = [run] { return run->Finish(); };
  std::string data = co_await io::RunBlocking(std::move(finish));
  run.reset();
  w.Header().Set("Content-Type", "application/octet-stream");
  // Makes a browser save the binary data as a file instead of showing it.
  w.Header().Set("Content-Disposition", "attachment; filename=\"profile\"");
  w.Header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(200);
  (void)co_await w.Write(data);
}

// Samples until the deadline and answers once, at the end. The pause follows each dump, so the
// dump's own time adds to the interval: dumps of 25 ms give about eight samples a second, not ten.
Task<void> ProfilingHandler::serveTrace(ResponseWriter& w, Request& r) {
  Result<int> seconds = ParseSeconds(r.url.Query(), 1);
  if (!seconds.ok()) {
    co_await vorundhttp::WriteError(w, seconds.error().Message(), 400);
    co_return;
  }
  if (!sources_.threadStacks) {
    co_await vorundhttp::WriteError(w, "thread stacks are not available in this program", 501);
    co_return;
  }
  Watch watching(*this, w);
  const std::shared_ptr<vorundhttp::CloseNotifier>& ended = watching.ended;
  StackSamples samples;
  const auto end = io::Clock::now() + std::chrono::seconds(*seconds);
  for (;;) {
    auto sample = [stacks = sources_.threadStacks] { return stacks(kStackTextLimit); };
    std::string dump = co_await io::RunBlocking(std::move(sample));
    // The first sample is counted before any look at the clock, so the answer has at least one.
    samples.Add(ParseThreadStacks(dump));
    const auto left = end - io::Clock::now();
    if (left <= io::Clock::duration::zero()) break;
    // Shortened near the end so that the last wait does not run past the deadline.
    const auto pause = std::min<io::Clock::duration>(left, std::chrono::milliseconds(kTracePeriodMs));
    const bool gone = co_await ended->WaitFor(pause);
    if (gone) break;
    if (io::Clock::now() >= end) break;
  }
  // Also catches an end that came during the last dump, when the loop stopped on the clock without
  // waiting again.
  if (ended->Fired()) co_return;
  co_await WriteText(w, "text/plain; charset=utf-8", samples.Text(*seconds, kTracePeriodMs));
}

}  // namespace vorund::debugserver
