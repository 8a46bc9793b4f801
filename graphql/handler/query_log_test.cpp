// The query log's lines as the pipeline fills them in from a query batch and its answers.

#include "graphql/handler/query_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "graphql/query_batch.h"
#include "graphql/response_batch.h"
#include "graphql/test_log.h"
#include "logging/access_log.h"
#include "logging/access_log_test_util.h"
#include "logging/test_util.h"

namespace vorund::graphql::handler {
namespace {

using logging::AccessLogger;
using logging::AccessLoggingConfig;
using logging::Lines;

using namespace std::chrono_literals;

// An access logger writing to a file of its own.
using QueryLogTest = logging::AccessLogTest;

// With the default empty operation the expected lines have no "operation" key at all, whereas an
// empty query text is still logged as "query":"".
std::shared_ptr<graphql::Query> MakeQuery(std::string text, std::string operation = "") {
  auto q = std::make_shared<graphql::Query>();
  q->Serialized.Query = std::move(text);
  q->Serialized.OperationName = std::move(operation);
  return q;
}

// Builds an answer with the fields the log reads. Scope and age are set only along with
// CacheControl, because QueryLogRecords looks at them only when that is present; with nullopt for
// the hints, a max_age passed in is dropped.
std::shared_ptr<graphql::Response> Answer(bool tracing, std::optional<graphql::CacheScope> hints,
                                          std::chrono::seconds max_age = 0s, bool hit = false) {
  auto r = std::make_shared<graphql::Response>();
  r->Data = platform::json::Map{{"a", 1}};
  if (tracing) r->Tracing = graphql::SerializedTracing{};
  if (hints) {
    r->CacheControl = graphql::SerializedCacheControl{};
    r->CachePolicy = *hints;
    r->CacheMaxAge = max_age;
  }
  r->IsCacheHit = hit;
  return r;
}

// One batch with its answers and the exact lines it must log, in batch order. The lines carry "T"
// in place of the time, since the real one differs on each run; the real times are checked
// separately.
struct BatchCase {
  const char* name;
  std::vector<std::shared_ptr<graphql::Query>> queries;
  bool batched;
  std::vector<std::shared_ptr<graphql::Response>> responses;
  int code;
  std::vector<std::string> lines;
  bool mismatch_warning = false;
};

TEST_F(QueryLogTest, QueryLines) {
  // The last case gives this one answer to two queries and expects two lines and no mismatch
  // warning, so a single error answer does not count as a wrong size.
  auto errorAnswer = graphql::NewErrorResponse("boom");
  const std::vector<BatchCase> cases = {
      {"single query: no batchIndex; public hints of 60s in nanoseconds",
       {MakeQuery("query Q { a(x: \"<&>\") }", "Q")},
       false,
       {Answer(true, graphql::kScopePublic, 60s)},
       200,
       {R"({"query":{"headers":{"User-Agent":"ua"},"operation":"Q","query":"query Q { a(x: \"\u003c\u0026\u003e\") }"},)"
        R"("response":{"cacheHints":true,"cacheHit":false,"cacheMaxAge":60000000000,"cachePolicy":1,)"
        R"("headers":{"Content-Type":"application/json"},"status":200,"tracing":true},"time":"T"})"}},
      {"a list: batchIndex per position; no hints, no policy or max-age",
       {MakeQuery("{ a }"), MakeQuery("{ b }"), MakeQuery("{ c }")},
       true,
       {Answer(false, std::nullopt), Answer(false, graphql::kScopePrivate, 10s, true),
        Answer(true, std::nullopt)},
       200,
       {R"({"query":{"batchIndex":0,"headers":{"User-Agent":"ua"},"query":"{ a }"},)"
        R"("response":{"cacheHints":false,"cacheHit":false,"headers":{"Content-Type":"application/json"},)"
        R"("status":200,"tracing":false},"time":"T"})",
        R"({"query":{"batchIndex":1,"headers":{"User-Agent":"ua"},"query":"{ b }"},)"
        R"("response":{"cacheHints":true,"cacheHit":true,"cacheMaxAge":10000000000,"cachePolicy":2,)"
        R"("headers":{"Content-Type":"application/json"},"status":200,"tracing":false},"time":"T"})",
        R"({"query":{"batchIndex":2,"headers":{"User-Agent":"ua"},"query":"{ c }"},)"
        R"("response":{"cacheHints":false,"cacheHit":false,"headers":{"Content-Type":"application/json"},)"
        R"("status":200,"tracing":true},"time":"T"})"}},
      {"a list of three with two answers: no line for the third",
       {MakeQuery("{ a }"), MakeQuery("{ b }"), MakeQuery("{ c }")},
       true,
       {Answer(false, std::nullopt), Answer(false, std::nullopt)},
       200,
       {R"({"query":{"batchIndex":0,"headers":{"User-Agent":"ua"},"query":"{ a }"},)"
        R"("response":{"cacheHints":false,"cacheHit":false,"headers":{"Content-Type":"application/json"},)"
        R"("status":200,"tracing":false},"time":"T"})",
        R"({"query":{"batchIndex":1,"headers":{"User-Agent":"ua"},"query":"{ b }"},)"
        R"("response":{"cacheHints":false,"cacheHit":false,"headers":{"Content-Type":"application/json"},)"
        R"("status":200,"tracing":false},"time":"T"})"},
       true},
      {"one error answer answers every query; a query without text logs an empty one",
       {MakeQuery("{ a }"), nullptr},
       true,
       {errorAnswer},
       401,
       {R"({"query":{"batchIndex":0,"headers":{"User-Agent":"ua"},"query":"{ a }"},)"
        R"("response":{"cacheHints":false,"cacheHit":false,"headers":{"Content-Type":"application/json"},)"
        R"("status":401,"tracing":false},"time":"T"})",
        R"({"query":{"batchIndex":1,"headers":{"User-Agent":"ua"},"query":""},)"
        R"("response":{"cacheHints":false,"cacheHit":false,"headers":{"Content-Type":"application/json"},)"
        R"("status":401,"tracing":false},"time":"T"})"}},
  };
  // Iterates by reference because the file name below is computed from the address of c; a copy
  // would not lie inside the vector.
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    AccessLoggingConfig s;
    // The pointer difference is the case's index, so the first case writes to a path ending in
    // "-0" and the next to "-1". With a file for each case, Lines reads back that case's output
    // alone.
    s.set_destination(path_ + "-" + std::to_string(&c - cases.data()));
    s.add_requestheaders("User-Agent");
    s.add_responseheaders("Content-Type");
    AccessLogger log("query", diag_);
    // setConfig returns something that tests true on failure, so false here means the
    // configuration was taken.
    ASSERT_FALSE(log.setConfig(s));

    graphql::QueryBatch batch;
    batch.Queries = c.queries;
    batch.Batched = c.batched;
    auto req = std::make_shared<platform::Header>();
    req->Set("User-Agent", "ua");
    // The records hold plain pointers to the header maps, so batch and answer must stay alive
    // until QueryLog has returned.
    batch.Header = req;
    graphql::ResponseBatch answer;
    answer.Responses = c.responses;
    answer.Code = c.code;
    auto resp = std::make_shared<platform::Header>();
    resp->Set("Content-Type", "application/json");
    // Age is not among the configured response headers, and no expected line has it: this checks
    // that unlisted headers stay out of the log.
    resp->Set("Age", "3");
    answer.Header = resp;

    // Must be in place before QueryLogRecords runs, because the mismatch warning is given while
    // the records are built, not while they are written.
    graphql::testing::LogCapture capture;
    log.QueryLog(QueryLogRecords(batch, answer));
    std::vector<std::string> times;
    // Comparing whole vectors checks the number and order of lines too: three queries with two
    // answers must give exactly two.
    EXPECT_EQ(Lines(s.destination(), &times), c.lines);
    for (const std::string& t : times) EXPECT_EQ(t, times.front()) << "one time per batch";
    // In the mismatch case positions 0 and 1 have answers and only position 2 misses, hence
    // exactly one warning.
    EXPECT_EQ(capture.With("Response batch size mismatch.").size(), c.mismatch_warning ? 1u : 0u);
  }
}

// Covers the parts a line leaves out: with null header maps and no configured names neither object
// has a "headers" key, and a query outside a list has no batchIndex.
TEST_F(QueryLogTest, QueryLinesWithoutHeaderMapsOrConfiguredNames) {
  AccessLogger log("query", diag_);
  AccessLoggingConfig s;
  s.set_destination(path_);
  ASSERT_FALSE(log.setConfig(s));
  graphql::QueryBatch batch;
  batch.Queries = {MakeQuery("{ a }")};
  graphql::ResponseBatch answer;
  // An unknown scope and an age of zero still count as hints, so the line must show cachePolicy 0
  // and cacheMaxAge 0 instead of omitting them. Code is left alone, which gives status 0.
  answer.Responses = {Answer(false, graphql::kScopeUnknown, 0s)};
  log.QueryLog(QueryLogRecords(batch, answer));
  EXPECT_EQ(Lines(path_),
            std::vector<std::string>{
                R"({"query":{"query":"{ a }"},"response":{"cacheHints":true,"cacheHit":false,)"
                R"("cacheMaxAge":0,"cachePolicy":0,"status":0,"tracing":false},"time":"T"})"});
}

}  // namespace
}  // namespace vorund::graphql::handler
