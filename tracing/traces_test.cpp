/*
 * Checks which handled answers get a trace and what that trace then holds, down to the text of
 * variables, the kept headers and the tree of nodes along response paths. The usual route is that
 * a fixture builds a mutation from a query, a body and two times, an aggregator takes it through
 * Mutate, and the assertions read the report from current(). Sampling depends on the end times
 * given to the fixtures and not on the clock, so windows of 30 seconds are tested without waiting.
 * An aggregator remembers what it has traced, so cases that must not influence each other need one
 * of their own. A log capture has to exist before the call whose lines it should hold.
 */
#include "tracing/traces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "logging/log_capture_for_test.h"
#include "tracing/stats.h"
#include "tracing/test_fixtures.h"

namespace vorund::tracing {
namespace {

using namespace testing;
namespace proto = zuv::vorund::proto;

// Settings for an absent section and no session header. The copy is made before the temporary
// shared pointer goes away.
TraceSettings Defaults() { return *CompileTraceSettings(nullptr, ""); }

// Free of errors, so the sampling window applies to it; kError below is traced whatever was
// recorded before.
const char kData[] = R"({"data": {"a": 1}})";
const char kError[] = R"({"errors": [{"message": "bad"}]})";

// The end times of the traces captured from a run of answers (start, end relative to T0).
struct Answered {
  std::string query;
  // Offsets from T0. Their difference is the duration that picks the bucket, while the end alone
  // is compared with the window.
  std::chrono::microseconds start, end;
  std::string body;
  bool cacheHit = false;
};

// Feeds all runs in order to one aggregator, so that each answer meets the records left by those
// before it. Returns the ends of the traces in microseconds after T0, in report order.
std::vector<int64_t> CapturedEnds(const std::vector<Answered>& runs) {
  TracesAggregator agg;
  TraceSettings s = Defaults();
  for (const Answered& r : runs) {
    MutationPtr m = One(r.query, T0() + r.start, r.body, T0() + r.end);
    // The body cannot express a cache hit, so the flag is set on the response after the mutation
    // is built; the aggregator then gets the result of Retaken and not the mutation as first
    // built.
    const_cast<graphql::Response&>(*m->answer->Responses[0]).IsCacheHit = r.cacheHit;
    agg.Mutate(*Retaken(m), s);
  }
  std::vector<int64_t> ends;
  for (const proto::Trace& t : agg.current().trace()) {
    // T0 is 1700000000 s. An end at 31 s + 2 ms gives 31 * 1000000 + 2000000 / 1000 = 31002000.
    ends.push_back((t.end_time().seconds() - 1700000000) * 1000000 + t.end_time().nanos() / 1000);
  }
  return ends;
}

// Workers share one sampler: a duplicate on one thread of a trace taken on another is skipped,
// and a trace taken back with Undo is taken again by the thread that had chosen it.
TEST(TraceSampling, ThreadsShareTheRecordedTracesAndUndoReachesEveryThread) {
  TraceSampler sampler;
  // Every batch has the same query and lasts 2 ms, so signature and bucket stay equal and only the
  // end time decides. The facts are returned by value because the mutation is a temporary.
  auto facts = [](graphql::Time end) { return One("{ a }", end - 2ms, kData, end)->queries; };
  // Each call runs on a new thread, which has no copies of recorded times and must find them in
  // the shared sampler. The join before the return keeps the steps in order and makes reading the
  // choice free of a race.
  auto onOtherThread = [&](graphql::Time end) {
    TraceSampler::Choice c;
    std::thread([&] { c = sampler.Sample(facts(end), 1); }).join();
    return c;
  };
  const TraceSampler::Choice first = sampler.Sample(facts(T0() + 2ms), 1);
  EXPECT_EQ(first.traced, std::vector<bool>{true});
  EXPECT_TRUE(sampler.Sample(facts(T0() + 3ms), 1).traced.empty());
  EXPECT_TRUE(onOtherThread(T0() + 1s + 2ms).traced.empty());
  // Undo runs on a thread other than the one that sampled, so that thread's own copy of the end
  // time must lose its validity too, or the next Sample there would still skip.
  std::thread([&] { sampler.Undo(first); }).join();
  // This thread's copy of the taken-back trace is not used any more.
  TraceSampler::Choice again = sampler.Sample(facts(T0() + 1s + 2ms), 1);
  // One second after the first end this would be a duplicate; it is chosen only because the record
  // was taken back. The record now holds T0 + 1 s + 2 ms.
  EXPECT_EQ(again.traced, std::vector<bool>{true});
  // Taking back the older choice now leaves the newer record alone.
  sampler.Undo(first);
  // The first choice holds the end T0 + 2 ms, which no longer matches the record. Had the second
  // Undo erased the newer record, this answer, one second after it, would be traced.
  EXPECT_TRUE(onOtherThread(T0() + 2s + 2ms).traced.empty());
}

TEST(TraceSampling, OnePerSignatureAndBucketEveryThirtySecondsUnlessErrors) {
  using std::chrono::microseconds;
  // A multiplier in microseconds, so that sums such as 10 * s + 2ms have the type that Answered
  // stores.
  const microseconds s = std::chrono::seconds(1);
  struct Case {
    const char* name;
    std::vector<Answered> runs;
    std::vector<int64_t> traced;  // end times in µs
  };
  // In the first case the skipped answer at 10 s must leave no record: the one at 31 s is 31 s
  // after the first trace but only 21 s after the skipped one. In the fourth, the error at 20 s
  // becomes the new start, so 40 s is too early and 51 s is late enough. In the fifth, the
  // late-arriving error ending at 5.002 s leaves the record at 10.002 s: 36.002 s is 26 s after
  // that and skipped, 41.003 s is traced. In the last, a second, ordinary error beside the
  // persisted-query one earns a trace.
  const Case cases[] = {
      {"same bucket at 0 s, 10 s and 31 s",
       {{"{ a }", 0 * s, 0 * s + 2ms, kData},
        {"{ a }", 10 * s, 10 * s + 2ms, kData},
        {"{ a }", 31 * s, 31 * s + 2ms, kData}},
       {2000, 31002000}},
      {"different buckets",
       {{"{ a }", 0 * s, 2ms, kData}, {"{ a }", 0 * s, 20ms, kData}},
       {2000, 20000}},
      {"different signatures",
       {{"{ a }", 0 * s, 2ms, kData}, {"{ b }", 0 * s, 2ms, kData}},
       {2000, 2000}},
      {"an error is always traced and restarts the window",
       {{"{ a }", 0 * s, 2ms, kData},
        {"{ a }", 20 * s, 20 * s + 2ms, kError},
        {"{ a }", 40 * s, 40 * s + 2ms, kData},
        {"{ a }", 51 * s, 51 * s + 2ms, kData}},
       {2000, 20002000, 51002000}},
      {"an error that ended before the last trace does not move its window back",
       {{"{ a }", 10 * s, 10 * s + 2ms, kData},
        {"{ a }", 5 * s, 5 * s + 2ms, kError},
        {"{ a }", 36 * s, 36 * s + 2ms, kData},
        {"{ a }", 41 * s, 41 * s + 3ms, kData}},
       {10002000, 5002000, 41003000}},
      {"cache hits and lone persisted-query errors get none",
       {{"{ a }", 0 * s, 2ms, kData, true},
        {"{ a }", 0 * s, 3ms, R"({"errors": [{"message": "PersistedQueryNotSupported"}]})"},
        {"{ a }", 0 * s, 4ms, R"({"errors": [{"message": "PersistedQueryNotFound"}]})"},
        {"{ a }", 0 * s, 5ms,
         R"({"errors": [{"message": "PersistedQueryNotFound"}, {"message": "x"}]})"}},
       {5000}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CapturedEnds(c.runs), c.traced) << c.name;
  }
}

// The reference points into the aggregator's report, so the aggregator must outlive its use; a
// temporary one will not do. The count is checked with EXPECT because ASSERT cannot be used in a
// function that returns a value.
const proto::Trace& OnlyTrace(const TracesAggregator& agg) {
  EXPECT_EQ(agg.current().trace_size(), 1);
  return agg.current().trace(0);
}

TEST(TraceDetails, VariablesAreWrittenAsTextsAndPrivateOnesRedacted) {
  // Declared outside the block because the details are copied out of an aggregator that ends with
  // it.
  proto::Trace::Details d;
  {
    TracesAggregator agg;
    Config::Reporting section;
    section.add_privatevariables("secret");
    MutationPtr m =
        NewMutation({NewQuery("query Q($x: Int) { a }", T0(),
                              R"({"half": 0.5, "three": 3, "big": 1e21, "yes": true, "none": null,
                      "list": [1, "a"], "obj": {"z": "<&>", "a": 2}, "secret": "pw",
                      "text": "\u00e9t\u00e9"})")},
                    {NewAnswer(kData, T0() + 1ms)});
    agg.Mutate(*m, *CompileTraceSettings(&section, ""));
    d = OnlyTrace(agg).details();
  }
  EXPECT_EQ(d.raw_query(), "query Q($x: Int) { a }");
  const auto& v = d.variables();
  struct Case {
    const char* name;
    std::string text;
  };
  // Texts appear without quotes, while lists and objects become JSON with sorted keys and with <,
  // > and & escaped. A null stays in the map as an empty text, unlike a value of unknown type,
  // which is left out. 1e21 is written out in full, without an exponent.
  const Case cases[] = {
      {"half", "0.5"},
      {"three", "3"},
      {"big", "1000000000000000000000"},
      {"yes", "true"},
      {"none", ""},
      {"list", R"([1,"a"])"},
      {"obj", R"({"a":2,"z":"\u003c\u0026\u003e"})"},
      {"secret", "(redacted)"},
      {"text", "\xC3\xA9t\xC3\xA9"},
  };
  // Equal sizes together with the lookups below show that no further variable was written.
  EXPECT_EQ(v.size(), std::size(cases));
  for (const Case& c : cases) {
    auto it = v.find(c.name);
    // ASSERT, because the next line dereferences the iterator.
    ASSERT_NE(it, v.end()) << c.name;
    EXPECT_EQ(it->second, c.text) << c.name;
  }

  // Invalid UTF-8 in a text becomes U+FFFD; integers (as CBOR gives them) are skipped.
  EXPECT_EQ(TraceVariableValue("t", platform::json::Value(std::string("a\xFF"
                                                                      "b"))),
            "a\xEF\xBF\xBD"
            "b");
  LogCapture logs;
  EXPECT_EQ(TraceVariableValue("n", platform::json::Value::Int(7)), std::nullopt);
  EXPECT_EQ(logs.Lines(),
            std::vector<std::string>{"warning Unknown variable type, skipping. variable=n"});

  // noTraceVariables leaves them all out.
  TracesAggregator agg;
  Config::Reporting off;
  off.set_notracevariables(true);
  agg.Mutate(*NewMutation({NewQuery("query Q($x: Int) { a }", T0(), R"({"x": 1})")},
                          {NewAnswer(kData, T0() + 1ms)}),
             *CompileTraceSettings(&off, ""));
  EXPECT_TRUE(OnlyTrace(agg).details().variables().empty());
}

TEST(TraceHTTP, PrivateHeadersStayOutAndForwardedHTTPSIsSecure) {
  BatchOptions o;
  // Authorization and Cookie are dropped without being configured, X-Api-Key through the section's
  // lower-case entry and X-Session as the session header passed to CompileTraceSettings. Only
  // Accept may remain of these five.
  for (const char* name : {"Authorization", "Cookie", "X-Api-Key", "X-Session", "Accept"}) {
    o.request_header.Add(name, "v");
  }
  o.request_header.Add("X-Forwarded-Proto", "HTTPS");
  // The byte 0xC0 never occurs in valid UTF-8; the trace is expected to carry U+FFFD in its place.
  o.request_header.Add("X-Bytes", "a\xC0z");
  o.response_header.Add("Set-Cookie", "s=1");
  o.response_header.Add("Content-Length", "12");
  o.response_header.Add("Cache-Control", "max-age=5");
  o.request.method = "GET";
  TracesAggregator agg;
  Config::Reporting section;
  section.add_privateheaders("x-api-key");
  agg.Mutate(*One("{ a }", T0(), kData, T0() + 1ms, o),
             *CompileTraceSettings(&section, "x-session"));
  const proto::Trace::HTTP& http = OnlyTrace(agg).http();

  EXPECT_EQ(http.method(), proto::Trace::HTTP::GET);
  EXPECT_EQ(http.host(), "127.0.0.1:8080");
  EXPECT_EQ(http.path(), "/graphql");
  EXPECT_EQ(http.protocol(), "HTTP/1.1");
  EXPECT_TRUE(http.secure());
  EXPECT_EQ(http.status_code(), 200u);
  std::vector<std::string> req, resp;
  for (const auto& [k, v] : http.request_headers()) req.push_back(k);
  for (const auto& [k, v] : http.response_headers()) resp.push_back(k);
  // Protobuf maps iterate in no fixed order, so the names are sorted before comparing.
  std::sort(req.begin(), req.end());
  EXPECT_EQ(req, (std::vector<std::string>{"Accept", "X-Bytes", "X-Forwarded-Proto"}));
  EXPECT_EQ(resp, std::vector<std::string>{"Cache-Control"});
  EXPECT_EQ(http.request_headers().at("X-Bytes").value(0), "a\xEF\xBF\xBDz");

  // A method that is not an exact name is UNKNOWN.
  o.request.method = "get";
  // The first aggregator has already recorded this signature and duration and would skip the
  // answer as a duplicate, hence a new one.
  TracesAggregator lower;
  lower.Mutate(*One("{ a }", T0(), kData, T0() + 1ms, o), Defaults());
  EXPECT_EQ(OnlyTrace(lower).http().method(), proto::Trace::HTTP::UNKNOWN);
}

TEST(TraceTree, ResolverTimingsErrorsAndCacheHintsAlongPaths) {
  LogCapture logs;
  // No resolver names the path ["a", 0], so its node arises from the longer path and from a hint.
  // The unreadable endTime must cost only that one field.
  const char body[] = R"({"data": {"a": [{"b": 1}]},
    "errors": [{"message": "deep", "locations": [{"line": 1, "column": 7}], "path": ["a", 0, "b"]},
               {"message": "top"}],
    "extensions": {
      "tracing": {"version": 1, "startTime": "2023-11-14T22:13:20.5Z",
        "endTime": "not a time", "duration": 777,
        "execution": {"resolvers": [
          {"path": ["a"], "parentType": "Query", "fieldName": "a", "returnType": "[T]",
           "startOffset": 10, "duration": 90},
          {"path": ["a", 0, "b"], "parentType": "T", "fieldName": "b", "returnType": "Int",
           "startOffset": 20, "duration": 5}]}},
      "cacheControl": {"version": 1, "hints": [
        {"path": ["a"], "maxAge": 0, "scope": "PUBLIC"},
        {"path": ["a", 0, "b"], "scope": "private"},
        {"path": ["a", 0], "maxAge": 30, "scope": "odd"}]}}})";
  TracesAggregator agg;
  agg.Mutate(*One("{ a { b } }", T0(), body, T0() + 1ms), Defaults());
  const proto::Trace& t = OnlyTrace(agg);

  // The measured 1 ms and the 777 ns reported by the origin are kept in separate fields.
  EXPECT_EQ(t.duration_ns(), 1000000u);
  EXPECT_EQ(t.origin_reported_duration_ns(), 777u);
  EXPECT_EQ(t.origin_reported_start_time().seconds(), 1700000000);
  EXPECT_EQ(t.origin_reported_start_time().nanos(), 500000000);
  EXPECT_FALSE(t.has_origin_reported_end_time());
  EXPECT_FALSE(t.legacy_signature_needs_resigning().empty());

  const proto::Trace::Node& root = t.root();
  // The root stands for the empty path and so has neither a name nor an index; errors without a
  // path land on it.
  EXPECT_EQ(root.id_case(), proto::Trace::Node::ID_NOT_SET);
  ASSERT_EQ(root.error_size(), 1);
  EXPECT_EQ(root.error(0).message(), "top");
  EXPECT_EQ(root.error(0).json(), "{\"message\":\"top\"}\n");
  ASSERT_EQ(root.child_size(), 1);
  const proto::Trace::Node& a = root.child(0);
  EXPECT_EQ(a.field_name(), "a");
  EXPECT_EQ(a.type(), "[T]");
  EXPECT_EQ(a.start_time(), 10u);
  // End is start offset plus duration: 10 + 90 = 100 here, and 20 + 5 = 25 for b.
  EXPECT_EQ(a.end_time(), 100u);
  // A maxAge of 0 given by the origin is written as -1, which keeps it apart from a hint without
  // maxAge, written as 0 as on b below. Other ages turn from seconds into nanoseconds, 30 into
  // 30000000000.
  EXPECT_EQ(a.cache_policy().max_age_ns(), -1);
  EXPECT_EQ(a.cache_policy().scope(), proto::Trace::CachePolicy::PUBLIC);
  ASSERT_EQ(a.child_size(), 1);
  const proto::Trace::Node& item = a.child(0);
  // index() also returns 0 when no index is set, so the case of the oneof is checked as well.
  EXPECT_EQ(item.id_case(), proto::Trace::Node::kIndex);
  EXPECT_EQ(item.index(), 0u);
  EXPECT_EQ(item.cache_policy().max_age_ns(), 30000000000);
  EXPECT_EQ(item.cache_policy().scope(), proto::Trace::CachePolicy::UNKNOWN);
  ASSERT_EQ(item.child_size(), 1);
  const proto::Trace::Node& b = item.child(0);
  EXPECT_EQ(b.field_name(), "b");
  EXPECT_EQ(b.type(), "Int");
  EXPECT_EQ(b.start_time(), 20u);
  EXPECT_EQ(b.end_time(), 25u);
  EXPECT_EQ(b.cache_policy().max_age_ns(), 0);
  // The hint says "private" in lower case, so scopes are matched without regard to case; "odd"
  // above becomes UNKNOWN with a warning.
  EXPECT_EQ(b.cache_policy().scope(), proto::Trace::CachePolicy::PRIVATE);
  ASSERT_EQ(b.error_size(), 1);
  EXPECT_EQ(b.error(0).message(), "deep");
  ASSERT_EQ(b.error(0).location_size(), 1);
  EXPECT_EQ(b.error(0).location(0).line(), 1u);
  EXPECT_EQ(b.error(0).location(0).column(), 7u);
  EXPECT_EQ(b.error(0).json(),
            "{\"locations\":[{\"column\":7,\"line\":1}],\"message\":\"deep\",\"path\":[\"a\",0,"
            "\"b\"]}\n");

  std::vector<std::string> lines = logs.Lines();
  // Compares prefixes only, because the lines end in error or signature text that the test does
  // not pin down.
  auto has = [&](const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  EXPECT_TRUE(has("warning Invalid tracing.EndTime format, ignored error="));
  EXPECT_TRUE(has("warning Unknown cache hint scope. scope=odd"));
  EXPECT_TRUE(has("debug Capturing trace. bucket=73 isError=true signature="));

  // Without errors by configuration, and again with a configuration without the section.
  Config::Reporting noErrors;
  noErrors.set_notraceerrors(true);
  TracesAggregator quiet;
  quiet.Mutate(*One("{ a { b } }", T0(), body, T0() + 1ms), *CompileTraceSettings(&noErrors, ""));
  EXPECT_EQ(OnlyTrace(quiet).root().error_size(), 0);
  // The nodes still exist without errors, since resolver timings and hints build the same path.
  EXPECT_EQ(OnlyTrace(quiet).root().child(0).child(0).child(0).error_size(), 0);
  EXPECT_FALSE(CompileTraceSettings(nullptr, "")->noTraceErrors);
}

TEST(TraceTree, StatusErrorWithoutParsedErrorsCarriesTheStatusText) {
  MutationPtr m =
      One("{ a }", T0(), kData, T0() + 1ms, {.status = 502, .status_text = "502 Bad Gateway"});
  auto& r = const_cast<graphql::Response&>(*m->answer->Responses[0]);
  // One error that is present but not parsed: the answer counts as failed, yet there is no message
  // to place, so the root takes the status text.
  r.Errors = {platform::json::Map{}};
  r.ParsedErrors.clear();
  TracesAggregator agg;
  agg.Mutate(*Retaken(m), Defaults());
  const proto::Trace::Node& root = OnlyTrace(agg).root();
  ASSERT_EQ(root.error_size(), 1);
  EXPECT_EQ(root.error(0).message(), "502 Bad Gateway");
  EXPECT_EQ(root.child_size(), 0);
}

// An origin's tracing extension of the wrong shapes: the answer is still traced and counted,
// with whatever could be read.
TEST(TraceTree, MalformedTracingExtensionsAreReadAsFarAsTheyGo) {
  // Wrong types at each level, path elements that are neither names nor indexes, negative times, a
  // lone surrogate, and numbers too large for their fields: 1e18 seconds would be 1e27 ns, far
  // beyond 64 bits.
  const char* bodies[] = {
      R"({"data": {"a": 1}, "extensions": {"tracing": {"version": 1, "startTime": 5,
          "execution": {"resolvers": [{"path": "a", "duration": "long"}]}}}})",
      R"({"data": {"a": 1}, "extensions": {"tracing": {"version": 1,
          "execution": {"resolvers": [{"path": [{"x": 1}, null, true, "a"], "startOffset": -9,
                                       "duration": -1, "fieldName": "\ud800"}]}}}})",
      R"({"data": {"a": 1}, "extensions": {"tracing": {"version": 1, "execution": 7}}})",
      R"({"data": {"a": 1}, "extensions": {"tracing": "yes", "cacheControl": {"version": 1,
          "hints": [{"path": [1e300, -1, "a"], "maxAge": 1e18}]}}})",
  };
  for (const char* body : bodies) {
    // New aggregators for each body, because all bodies share query and duration and a shared one
    // would skip those after the first. Both read the same mutation.
    TracesAggregator traces;
    StatsAggregator stats;
    MutationPtr m = One("{ a }", T0(), body, T0() + 1ms);
    traces.Mutate(*m, Defaults());
    stats.Mutate(*m);
    ASSERT_EQ(traces.current().trace_size(), 1) << body;
    const proto::Trace& t = traces.current().trace(0);
    EXPECT_FALSE(t.has_origin_reported_start_time()) << body;
    std::string wire;
    EXPECT_TRUE(traces.current().SerializeToString(&wire)) << body;
    proto::StatsReport r = stats.Finish();
    EXPECT_EQ(r.legacy_per_query_implicit_operation_name_size(), 1) << body;
    EXPECT_TRUE(r.SerializeToString(&wire)) << body;
  }
}

TEST(ParseRFC3339, FractionsAndOffsets) {
  struct Case {
    const char* text;
    int64_t unix_ns;  // -1: refused
  };
  // With an offset, 23:13:20.5+01:00 is 22:13:20.5 in UTC, hence 1700000000.5 s. Refused are a
  // missing zone, month 13, a point without digits, empty text and anything after the zone.
  const Case cases[] = {
      {"2023-11-14T22:13:20Z", 1700000000000000000},
      {"2023-11-14T22:13:20.123456789Z", 1700000000123456789},
      {"2023-11-14T23:13:20.5+01:00", 1700000000500000000},
      {"2023-11-14T22:13:20", -1},
      {"2023-13-14T22:13:20Z", -1},
      {"2023-11-14T22:13:20.Z", -1},
      {"", -1},
      {"2023-11-14T22:13:20Zjunk", -1},
  };
  for (const Case& c : cases) {
    Result<graphql::Time> t = ParseRFC3339(c.text);
    // Since negative values mean refusal, the table cannot hold times before 1970. The continue
    // keeps a failed result from being dereferenced below.
    if (c.unix_ns < 0) {
      EXPECT_FALSE(t.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(t.ok()) << c.text;
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::nanoseconds>(t->time_since_epoch()).count(),
              c.unix_ns)
        << c.text;
  }
}

}  // namespace
}  // namespace vorund::tracing
