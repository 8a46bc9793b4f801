// The request log's lines as the front end fills them in, and the status-recording response
// writer.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "frontend/loggable_response_writer.h"
#include "logging/access_log.h"
#include "logging/access_log_test_util.h"
#include "logging/test_util.h"
#include "vorundhttp/http.h"

namespace vorund::frontend {
namespace {

using logging::AccessLogger;
using logging::AccessLoggingConfig;
using logging::Lines;
using logging::ReadFile;
using logging::ScopedTimeZone;

using namespace std::chrono_literals;

// A response writer that records what the handler did.
class RecordingWriter final : public vorundhttp::ResponseWriter {
 public:
  explicit RecordingWriter(bool can_hijack = true) : can_hijack_(can_hijack) {}
  platform::Header& Header() override { return header; }
  void WriteHeader(int status) override { statuses.push_back(status); }
  vorundhttp::Task<Result<size_t>> Write(std::string_view data) override {
    body.append(data);
    co_return data.size();
  }
  vorundhttp::Task<Error> Flush() override {
    ++flushes;
    co_return Error();
  }
  bool CanHijack() const override { return can_hijack_; }
  vorundhttp::Task<Result<vorundhttp::Hijacked>> Hijack() override {
    if (!can_hijack_) co_return vorundhttp::ErrNotHijackable;
    ++hijacks;
    co_return vorundhttp::Hijacked{};
  }
  std::shared_ptr<vorundhttp::CloseNotifier> CloseNotify() override { return notifier; }

  platform::Header header;
  std::vector<int> statuses;
  std::string body;
  int flushes = 0;
  int hijacks = 0;
  std::shared_ptr<vorundhttp::CloseNotifier> notifier =
      std::make_shared<vorundhttp::CloseNotifier>();

 private:
  bool can_hijack_;
};

// A writer's step run to its end (the recording writer never waits).
template <class T>
T Await(vorundhttp::Task<T> step) {
  return platform::io::RunSync(std::move(step));
}

// An access logger writing to a file of its own.
using RequestLogTest = logging::AccessLogTest;

void SetRequest(vorundhttp::Request& r, const std::string& method, const std::string& target) {
  r.method = method;
  auto url = vorundhttp::URL::ParseRequestURI(target);
  EXPECT_TRUE(url.ok()) << target;
  if (url.ok()) r.url = *url;
  r.host = "example.test:8080";
  r.remote_addr = "127.0.0.1:51234";
}

TEST_F(RequestLogTest, RequestLines) {
  struct Case {
    const char* name;
    const char* target;
    const char* user_agent;  // nullptr: no header
    // What the handler does with the wrapped writer.
    std::function<void(vorundhttp::ResponseWriter&)> handle;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"body without a status is 200; decoded path without query; headers as configured",
       "/a%20b/c?x=1&y=2", "curl/8 <&>",
       [](vorundhttp::ResponseWriter& w) {
         w.Header().Set("Content-Type", "application/json");
         w.Header().Set("Age", "");
         (void)Await(w.Write("{}"));
       },
       R"({"request":{"client":"127.0.0.1:51234","headers":{"user-agent":"curl/8 \u003c\u0026\u003e"},)"
       R"("host":"example.test:8080","method":"GET","path":"/a b/c"},)"
       R"("response":{"headers":{"Content-Type":"application/json"},"status":200},"time":"T"})"},
      {"nothing written (hijacked) is 0; no headers key without values", "/ws", nullptr,
       [](vorundhttp::ResponseWriter& w) { ASSERT_TRUE(Await(w.Hijack()).ok()); },
       R"({"request":{"client":"127.0.0.1:51234","host":"example.test:8080","method":"GET",)"
       R"("path":"/ws"},"response":{"status":0},"time":"T"})"},
      {"the first status counts, as the server sends it", "/", "",
       [](vorundhttp::ResponseWriter& w) {
         w.WriteHeader(404);
         w.WriteHeader(500);
         (void)Await(w.Write("x"));
       },
       R"({"request":{"client":"127.0.0.1:51234","host":"example.test:8080","method":"GET",)"
       R"("path":"/"},"response":{"status":404},"time":"T"})"},
  };
  std::vector<std::string> want;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vorundhttp::Request r;
    SetRequest(r, "GET", c.target);
    if (c.user_agent) r.header.Set("User-Agent", c.user_agent);
    RecordingWriter w;
    LoggableResponseWriter lw(w);
    c.handle(lw);
    log_.RequestLog(RequestRecordOf(r, lw));
    want.push_back(c.line);
  }
  EXPECT_EQ(Lines(path_), want);
  EXPECT_EQ(ReadFile(dir_.path() + "/diag"), "");
}

TEST_F(RequestLogTest, TimeIsLocalWithMillisecondsAtMost) {
  ScopedTimeZone zone("XYZ-05:30");
  vorundhttp::Request r;
  SetRequest(r, "POST", "/graphql");
  RecordingWriter w;
  LoggableResponseWriter lw(w);
  log_.RequestLog(RequestRecordOf(r, lw));
  std::vector<std::string> times;
  ASSERT_EQ(Lines(path_, &times).size(), 1u);
  EXPECT_TRUE(times[0].ends_with("+05:30\"")) << times[0];
}

TEST_F(RequestLogTest, ConcurrentLinesStayWholeWhileTheDestinationMoves) {
  constexpr int kThreads = 8, kLines = 200;
  const std::string other = dir_.path() + "/other";
  std::atomic<bool> done{false};
  std::thread mover([&] {
    for (int i = 0; !done; ++i) {
      AccessLoggingConfig s;
      s.set_destination(i % 2 ? path_ : other);
      s.add_requestheaders("user-agent");
      EXPECT_FALSE(log_.setConfig(s));
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        vorundhttp::Request r;
        SetRequest(r, "GET", "/t" + std::to_string(t));
        r.header.Set("User-Agent", std::string(100 + i, 'a'));
        RecordingWriter w;
        LoggableResponseWriter lw(w);
        (void)Await(lw.Write("x"));
        log_.RequestLog(RequestRecordOf(r, lw));
      }
    });
  }
  for (auto& t : threads) t.join();
  done = true;
  mover.join();
  size_t total = 0;
  for (const std::string& file : {path_, other}) {
    for (const std::string& line : Lines(file)) {
      EXPECT_TRUE(line.starts_with(R"({"request":{"client":)") && line.ends_with(R"("time":"T"})"))
          << line;
      ++total;
    }
  }
  EXPECT_EQ(total, static_cast<size_t>(kThreads * kLines));
  EXPECT_EQ(ReadFile(dir_.path() + "/diag"), "");
}

TEST_F(RequestLogTest, NoDestinationWritesNoLineAndAFailedWriteWarnsPerLine) {
  AccessLogger quiet("query", diag_);
  AccessLoggingConfig none;
  ASSERT_FALSE(quiet.setConfig(none));
  vorundhttp::Request r;
  SetRequest(r, "GET", "/");
  RecordingWriter w;
  LoggableResponseWriter lw(w);
  quiet.RequestLog(RequestRecordOf(r, lw));
  EXPECT_EQ(ReadFile(dir_.path() + "/diag"), "");

  // A closed file: each line fails and is reported on its own.
  ASSERT_FALSE(log_.Close());
  log_.RequestLog(RequestRecordOf(r, lw));
  log_.RequestLog(RequestRecordOf(r, lw));
  std::string diag = ReadFile(dir_.path() + "/diag");
  size_t n = 0;
  for (size_t at = 0; (at = diag.find("Error writing to access log.", at)) != std::string::npos;
       ++at) {
    ++n;
  }
  EXPECT_EQ(n, 2u) << diag;
  EXPECT_NE(diag.find("logger=request"), std::string::npos) << diag;
}

// ---- the status-recording writer ----

TEST(LoggableResponseWriter, RecordsTheStatusAndPassesEverythingOn) {
  RecordingWriter w;
  LoggableResponseWriter lw(w);
  EXPECT_EQ(lw.Status, 0);
  lw.Header().Set("X-A", "1");
  EXPECT_EQ(w.header.Get("X-A"), "1");
  lw.WriteHeader(201);
  EXPECT_EQ(lw.Status, 201);
  Result<size_t> n = Await(lw.Write("abc"));
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 3u);
  EXPECT_EQ(lw.Status, 201);
  EXPECT_FALSE(Await(lw.Flush()));
  EXPECT_EQ(w.statuses, std::vector<int>{201});
  EXPECT_EQ(w.body, "abc");
  EXPECT_EQ(w.flushes, 1);
  EXPECT_EQ(lw.CloseNotify(), w.notifier);
}

TEST(LoggableResponseWriter, HijackIsAvailableExactlyWhenTheWrappedWriterOffersIt) {
  RecordingWriter h1(true), h2(false);
  LoggableResponseWriter l1(h1), l2(h2);
  EXPECT_TRUE(l1.CanHijack());
  EXPECT_TRUE(Await(l1.Hijack()).ok());
  EXPECT_EQ(h1.hijacks, 1);
  EXPECT_EQ(l1.Status, 0);
  EXPECT_FALSE(l2.CanHijack());
  Result<vorundhttp::Hijacked> refused = Await(l2.Hijack());
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().Is(vorundhttp::ErrNotHijackable));
}

}  // namespace
}  // namespace vorund::frontend
