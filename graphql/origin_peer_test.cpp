// The response model against a real GraphQL origin: the Node origin of tests/node (built on the
// `graphql` package) answers with "tracing" and "cacheControl" extensions and the caching headers
// the test asks for; its answers are fetched through the outbound transport and fed to the
// decoder as the HTTP origin gets them.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "graphql/response_batch.h"
#include "graphql/test_log.h"
#include "platform/io/io.h"
#include "platform/json/reader.h"
#include "vorundtls/transport.h"

namespace vorund::graphql {
namespace {

using platform::Header;
using testing::LogCapture;

// The environment variable wins over the path compiled in. Only an unset variable falls back; one
// set to an empty string is used as it is.
std::string SourceDir() {
  const char* dir = std::getenv("VORUND_SOURCE_DIR");
  return dir != nullptr ? dir : VORUND_SOURCE_DIR;
}

// The Node origin, started on a free port of 127.0.0.1 and stopped at the end.
class NodeOrigin {
 public:
  // A constructor cannot use the ASSERT macros, so each failure is recorded with ADD_FAILURE and
  // followed by a return. That leaves port_ at 0, which the tests check first.
  NodeOrigin() {
    std::string node_dir = SourceDir() + "/tests/node";
    if (!std::filesystem::exists(node_dir + "/node_modules/graphql")) {
      ADD_FAILURE() << "tests/node/node_modules is missing: run scripts/setup (npm ci)";
      return;
    }
    // Index 0 is the read end and 1 the write end: `in` feeds the child's standard input, `out`
    // carries its standard output back.
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      // The child must not keep the write end of its own input, or it would never see end of file
      // when the parent closes its side.
      close(in[1]);
      close(out[0]);
      std::string script = node_dir + "/origin.js";
      execlp("node", "node", script.c_str(), static_cast<char*>(nullptr));
      // Reached only if node could not be started. _exit leaves without running the exit handlers
      // or flushing the stdio buffers copied from the test process; the parent then sees end of
      // file and reports the missing port.
      _exit(127);
    }
    // The parent drops the child's ends. If it kept out[1] open, read would not report end of file
    // after the child died, and the loop below would run to its deadline.
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    // The first line is {"port": N}.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{stdout_, POLLIN, 0};
      // Waits at most 200 ms at a time so that the deadline is looked at again; a timeout and an
      // interrupted call both just retry.
      if (poll(&p, 1, 200) <= 0) continue;
      char buf[256];
      ssize_t n = read(stdout_, buf, sizeof buf);
      // Zero is end of file, so the child has closed its output or exited and no port will come.
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    // The line may have arrived in several pieces, and more text may follow it, so only the part
    // before the newline is parsed. Without a newline find gives npos and substr takes everything
    // read.
    auto v = platform::json::Parse(line.substr(0, line.find('\n')));
    if (!v.ok() || !v->IsMap() || v->AsMap().Find("port") == nullptr) {
      ADD_FAILURE() << "the origin did not report its port: " << line;
      return;
    }
    port_ = static_cast<int>(v->AsMap().Find("port")->AsNumber());
  }
  // Also runs after a constructor that returned early, so each step checks that its resource was
  // obtained.
  ~NodeOrigin() {
    // Closing the input first gives the child end of file; the signal follows in any case.
    if (stdin_ >= 0) close(stdin_);
    // The guard matters: kill with a pid of -1 would signal every process the test may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      // Reaps the child so that no zombie remains. Its output pipe is closed only afterwards, so a
      // last write does not meet a closed pipe.
      waitpid(pid_, &status, 0);
    }
    if (stdout_ >= 0) close(stdout_);
  }

  int port() const { return port_; }
  // The path is appended unchanged and must begin with a slash.
  std::string URL(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  pid_t pid_ = -1;
  // -1 means not opened, since 0 is a valid descriptor.
  int stdin_ = -1;
  int stdout_ = -1;
  int port_ = 0;
};

// A status of 0 means that the request failed, as Send then returns the struct untouched.
struct Exchange {
  int status = 0;
  Header header;  // the origin answer's headers
  std::string body;
};

// Sends one request to the origin (POST with a JSON body, or GET without one) with the request
// headers given, through the proxy's own outbound transport, as the HTTP origin does.
Exchange Send(const std::string& url, const std::string* body, const Header& request) {
  // Created on the first call and shared by all later ones in the process, across tests.
  static const std::shared_ptr<vorundtls::Transport> transport = vorundtls::NewHTTPTransport();
  vorundtls::Request req;
  // The pointer decides the method, not the content: an empty but present body is still a POST.
  req.method = body != nullptr ? "POST" : "GET";
  req.url = url;
  req.header = request;
  if (body != nullptr) req.body = *body;
  req.timeout = std::chrono::seconds(20);
  Exchange ex;
  Result<vorundtls::Response> answer = platform::io::RunSync(transport->RoundTrip(req));
  // The message is evaluated only when the check fails, so error() is not called on a good result.
  // EXPECT does not leave the function, hence the separate return below.
  EXPECT_TRUE(answer.ok()) << answer.error().Message();
  if (!answer.ok()) return ex;
  ex.status = answer->status;
  ex.header = std::move(answer->header);
  ex.body = std::move(answer->body);
  return ex;
}

// What the origin client does with an answer: decode, take the status and headers, apply the
// origin's caching headers; then what the pipeline does: set the client's Cache-Control.
ResponseBatch Decode(const Exchange& ex, const Header& request, bool batched) {
  ResponseBatch b = ResponseBatchFromBytes(ex.body, ex.header.Get("Content-Type"), batched);
  // The decoder sees only the body and content type and leaves Code at 0, so status and headers
  // are filled in here.
  b.Code = ex.status;
  b.Header = std::make_shared<const Header>(ex.header);
  b.ApplyCacheHTTPHeaders("POST", request, ex.status, ex.header);
  // Has to come last, as it writes out what the previous step settled: a hint of 60 with an origin
  // max-age=20 becomes 20, and then "max-age=20, public".
  b.SetCacheHTTPHeaders();
  return b;
}

// GoogleTest builds a new fixture for each test, so each one starts and stops its own Node
// process.
class OriginPeer : public ::testing::Test {
 protected:
  NodeOrigin origin_;
};

TEST_F(OriginPeer, SingleAnswersWithHintsAndHeaders) {
  ASSERT_NE(origin_.port(), 0);
  struct Case {
    std::string name;
    std::string query;
    std::vector<std::pair<std::string, std::string>> origin_headers;  // sent back by the origin
    CacheScope scope;
    int64_t max_age;
    std::string cache_control;  // the client's Cache-Control afterwards
  };
  // Two patterns run through the expected Cache-Control. An age above zero gives "max-age=N" with
  // the scope, replacing the origin's value; an age of zero leaves the origin's header as it came,
  // or none if it sent none. So "uncovered root" keeps "max-age=20" although its own age is 0.
  std::vector<Case> cases = {
      {"public, lowered by max-age",
       "{ hello }",
       {{"Cache-Control", "max-age=20"}},
       kScopePublic,
       20,
       "max-age=20, public"},
      {"private with a deeper hint",
       "{ hello user(id: 7) { id name } }",
       {},
       kScopePrivate,
       10,
       "max-age=10, private"},
      {"uncovered root",
       "{ hello uncached }",
       {{"Cache-Control", "max-age=20"}},
       kScopeUnknown,
       0,
       "max-age=20"},
      {"fraction dropped", "{ fraction }", {}, kScopePublic, 12, "max-age=12, public"},
      {"s-maxage over max-age",
       "{ hello }",
       {{"Cache-Control", "max-age=50, s-maxage=15"}},
       kScopePublic,
       15,
       "max-age=15, public"},
      {"negative hint", "{ negative }", {}, kScopePublic, 0, ""},
      {"origin private",
       "{ hello }",
       {{"Cache-Control", "private, max-age=60"}},
       kScopePrivate,
       0,
       "private, max-age=60"},
      {"no-cache", "{ hello }", {{"Cache-Control", "no-cache"}}, kScopePublic, 0, "no-cache"},
      {"Expires in the past",
       "{ hello }",
       {{"Expires", "Sun, 06 Nov 1994 08:49:37 GMT"}},
       kScopePublic,
       0,
       ""},
      {"Expires in year 9999",
       "{ hello }",
       {{"Expires", "Fri, 31 Dec 9999 23:59:59 GMT"}},
       kScopePublic,
       60,
       "max-age=60, public"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Header request;
    request.Set("Content-Type", "application/json");
    // The origin turns these around: X-Origin-Cache-Control in the request comes back as
    // Cache-Control in the answer.
    for (auto& [k, v] : c.origin_headers) request.Add("X-Origin-" + k, v);
    // The query is pasted into the JSON unescaped, so the queries in the table must not contain
    // quotes or backslashes.
    std::string body = R"({"query":")" + c.query + R"("})";
    Exchange ex = Send(origin_.URL("/graphql"), &body, request);
    // A failed ASSERT ends the whole test, so the remaining cases do not run.
    ASSERT_EQ(ex.status, 200);
    ResponseBatch b = Decode(ex, request, false);
    ASSERT_EQ(b.Responses.size(), 1u);
    const Response& r = *b.Responses[0];
    EXPECT_FALSE(r.IsError()) << ex.body;
    EXPECT_EQ(r.CachePolicy, c.scope);
    EXPECT_EQ(r.CacheMaxAge, std::chrono::seconds(c.max_age));
    EXPECT_EQ(b.Header->Get("Cache-Control"), c.cache_control);
    ASSERT_TRUE(r.Tracing.has_value());
    EXPECT_EQ(r.Tracing->Version, 1);
    EXPECT_GT(r.Tracing->Duration, 0);
    EXPECT_FALSE(r.Tracing->Execution.Resolvers.empty());
    // Holds for "uncovered root" too: the extension is present even where the scope comes out
    // unknown.
    ASSERT_TRUE(r.CacheControl.has_value());
    EXPECT_EQ(r.CacheControl->Version, 1);
  }
}

TEST_F(OriginPeer, TracingOfTheResolvers) {
  ASSERT_NE(origin_.port(), 0);
  Header request;
  request.Set("Content-Type", "application/json");
  std::string body = R"({"query":"{ user(id: 3) { id name } fails }"})";
  Exchange ex = Send(origin_.URL("/graphql"), &body, request);
  ResponseBatch b = Decode(ex, request, false);
  const Response& r = *b.Responses[0];
  // A resolver error is an error of the answer with its location and path.
  ASSERT_EQ(r.ParsedErrors.size(), 1u);
  EXPECT_EQ(r.ParsedErrors[0].Message, "resolver failed");
  EXPECT_EQ(r.ParsedErrors[0].Path, (List{Value("fails")}));
  ASSERT_EQ(r.ParsedErrors[0].Location.size(), 1u);
  EXPECT_EQ(r.ParsedErrors[0].Location[0].Line, 1u);
  // The root "fails" has no hint.
  EXPECT_EQ(r.CachePolicy, kScopeUnknown);
  ASSERT_TRUE(r.Tracing.has_value());
  std::vector<std::string> fields;
  for (const auto& res : r.Tracing->Execution.Resolvers) {
    // Gives strings such as "Query.user:User", one for each resolver that ran.
    fields.push_back(res.ParentType + "." + res.FieldName + ":" + res.ReturnType);
    EXPECT_GE(res.StartOffset, 0);
    EXPECT_GE(res.Duration, 0);
    EXPECT_FALSE(res.Path.empty());
  }
  // Sorted so that the comparison does not depend on the order in which the resolvers were traced.
  std::sort(fields.begin(), fields.end());
  EXPECT_EQ(fields, (std::vector<std::string>{"Query.fails:String", "Query.user:User",
                                              "User.id:ID!", "User.name:String"}));
  EXPECT_FALSE(r.Tracing->StartTime.empty());
  EXPECT_FALSE(r.Tracing->EndTime.empty());
}

TEST_F(OriginPeer, BatchedAnswersAndMerging) {
  ASSERT_NE(origin_.port(), 0);
  Header request;
  request.Set("Content-Type", "application/json");
  request.Set("X-Origin-Age", "12");
  // The third query asks for a field the schema lacks, so one list holds two good answers and one
  // failed one.
  std::string body = R"([{"query":"{ hello }"},{"query":"{ fraction }"},{"query":"{ nope }"}])";
  Exchange ex = Send(origin_.URL("/graphql"), &body, request);
  // Done by hand instead of through Decode, so that Code can be seen at 0 before the status is
  // filled in.
  ResponseBatch b = ResponseBatchFromBytes(ex.body, ex.header.Get("Content-Type"), true);
  EXPECT_EQ(b.Code, 0);
  ASSERT_EQ(b.Responses.size(), 3u);
  b.Code = ex.status;
  b.Header = std::make_shared<const Header>(ex.header);
  b.ApplyCacheHTTPHeaders("POST", request, ex.status, ex.header);
  // Each answer keeps its own age, 60 and 12, and the Age of 12 sent by the origin is not
  // subtracted.
  EXPECT_EQ(b.Responses[0]->CacheMaxAge, std::chrono::seconds(60));
  EXPECT_EQ(b.Responses[1]->CacheMaxAge, std::chrono::seconds(12));
  // A validation error: no data, no hints.
  EXPECT_TRUE(b.Responses[2]->IsError());
  EXPECT_TRUE(b.Responses[2]->Data.empty());
  EXPECT_EQ(b.Responses[2]->CachePolicy, kScopeUnknown);

  // An answer from the cache (200, Age 30) merged with the origin's keeps the larger Age.
  ResponseBatch cached;
  cached.Code = 200;
  cached.Header = std::make_shared<const Header>(Header());
  // There is no Age on this side, so the origin's 12 is taken over.
  cached.MergeHTTPMetadata(b);
  EXPECT_EQ(cached.Header->Get("Age"), "12");
  ResponseBatch older;
  older.Code = 200;
  auto h = std::make_shared<Header>();
  h->Set("Age", "30");
  older.Header = h;
  older.MergeHTTPMetadata(b);
  EXPECT_EQ(older.Header->Get("Age"), "30");
  // Merging must leave its argument alone.
  EXPECT_EQ(b.Header->Get("Age"), "12");

  // The client answer written back holds what the origin sent, filtered.
  class Recorder {
   public:
    // The adapter is a template and finds these methods by name. Inside the class the method hides
    // the type of the same name, hence the qualified platform::Header.
    platform::Header& Header() { return h_; }
    void WriteHeader(int s) { status = s; }
    // Appends, so an answer written in several pieces is still collected whole.
    Result<size_t> Write(std::string_view d) {
      body += d;
      return d.size();
    }
    platform::Header h_;
    int status = 0;
    std::string body;
  } rec;
  ExtensionSet strip{"tracing"};
  // One filter for each of the three answers. They hold only a pointer to strip, which must
  // outlive the write.
  std::vector<ExtensionFilter> filters(3, ExtensionFilter{nullptr, &strip});
  HTTPResponseWriterAdapter<Recorder> w(rec);
  ASSERT_FALSE(b.WriteHTTPTo(transport::kJSON, filters, true, w));
  EXPECT_EQ(rec.status, 200);
  EXPECT_EQ(rec.h_.Get("Content-Type"), "application/json");
  // The quotes are part of the search, so it is the key that must be gone, not merely the word.
  EXPECT_EQ(rec.body.find("\"tracing\""), std::string::npos);
  EXPECT_NE(rec.body.find("\"cacheControl\""), std::string::npos);
  // Reading the output back shows that dropping an extension left the data and the errors intact.
  auto back = ResponseBatchFromBytes(rec.body, "application/json", true);
  ASSERT_EQ(back.Responses.size(), 3u);
  EXPECT_EQ(back.Responses[0]->Data, b.Responses[0]->Data);
  EXPECT_EQ(back.Responses[2]->Errors, b.Responses[2]->Errors);
}

TEST_F(OriginPeer, ErrorStatusAndPlainText) {
  ASSERT_NE(origin_.port(), 0);
  {
    Header request;
    request.Set("Content-Type", "application/json");
    // The query itself is valid; only the status is forced, so the zero age below comes from the
    // 500 and not from a missing hint.
    request.Set("X-Origin-Status", "500");
    std::string body = R"({"query":"{ hello }"})";
    Exchange ex = Send(origin_.URL("/graphql"), &body, request);
    ASSERT_EQ(ex.status, 500);
    // Must exist before Decode, which logs while it applies the caching headers.
    LogCapture log;
    ResponseBatch b = Decode(ex, request, false);
    EXPECT_TRUE(b.IsCodeError());
    EXPECT_EQ(b.Responses[0]->CacheMaxAge, Duration(0));
    auto entries = log.With("Setting cache maxAge to 0");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(LogCapture::Text(entries[0], "reason"), "ReasonResponseUncachableByDefault");
  }
  {
    LogCapture log;
    Exchange ex = Send(origin_.URL("/text?n=2000"), nullptr, Header());
    ResponseBatch b = Decode(ex, Header(), false);
    ASSERT_EQ(b.Responses.size(), 1u);
    ASSERT_EQ(b.Responses[0]->ParsedErrors.size(), 1u);
    EXPECT_EQ(b.Responses[0]->ParsedErrors[0].Message,
              "Unsupported Content-Type from origin: text/plain");
    auto entries = log.Entries();
    bool found = false;
    for (const auto& e : entries) {
      // Other entries may be captured as well, so only those that name this content type are
      // compared.
      if (LogCapture::Text(e, "content-type") != "text/plain") continue;
      found = true;
      // The logged body is cut to 1000 characters: 997 of the text and three dots.
      EXPECT_EQ(LogCapture::Text(e, "response-body"), std::string(997, 'e') + "...");
    }
    // Without this the loop would pass even if no entry had matched.
    EXPECT_TRUE(found);
  }
}

}  // namespace
}  // namespace vorund::graphql
