#include "tracing/stats.h"

#include <gtest/gtest.h>

#include <vector>

#include "logging/log_capture_for_test.h"
#include "tracing/test_fixtures.h"

namespace vorund::tracing {
namespace {

using namespace testing;
namespace proto = zuv::vorund::proto;

std::vector<int64_t> V(const google::protobuf::RepeatedField<int64_t>& h) {
  return {h.begin(), h.end()};
}

const proto::ClientNameStats& Client(const proto::StatsReport& r, const std::string& sig) {
  static const proto::ClientNameStats none;
  auto q = r.legacy_per_query_implicit_operation_name().find(sig);
  if (q == r.legacy_per_query_implicit_operation_name().end()) {
    ADD_FAILURE() << "no statistics for " << sig;
    return none;
  }
  auto c = q->second.per_client_name().find("");
  if (c == q->second.per_client_name().end()) return none;
  return c->second;
}

// The signature that the parser gives a query text.
std::string Sig(const std::string& text) { return NewQuery(text)->Signature(); }

const char kUserQuery[] = "{ user { name } }";
// Errors at user.0.name and without a path; resolver timings for both fields.
const char kUserAnswer[] = R"({"data": {"user": [{"name": null}]},
  "errors": [{"message": "boom", "path": ["user", 0, "name"]}, {"message": "plain"}],
  "extensions": {"tracing": {"version": 1, "startTime": "2023-11-14T22:13:20Z",
    "endTime": "2023-11-14T22:13:20.001Z", "duration": 1000000, "execution": {"resolvers": [
      {"path": ["user"], "parentType": "Query", "fieldName": "user", "returnType": "[User]",
       "startOffset": 100, "duration": 5000},
      {"path": ["user", 0, "name"], "parentType": "User", "fieldName": "name",
       "returnType": "String", "startOffset": 200, "duration": 1500}]}}}})";

TEST(StatsAggregator, ErrorsCountByPathAtTheRootAndOnTheirFields) {
  StatsAggregator agg;
  agg.Mutate(*One(kUserQuery, T0(), kUserAnswer, T0() + 1ms));
  proto::StatsReport r = agg.Finish();
  const proto::ClientNameStats& c = Client(r, Sig(kUserQuery));

  EXPECT_EQ(c.requests_count_per_version().at(""), 1u);
  EXPECT_EQ(c.requests_with_errors_count(), 1u);
  EXPECT_EQ(V(c.latency_count()), (std::vector<int64_t>{-73, 1}));  // 1 ms
  EXPECT_TRUE(c.cache_latency_count().empty());
  ASSERT_TRUE(c.has_root_error_stats());
  const proto::PathErrorStats& root = c.root_error_stats();
  EXPECT_EQ(root.errors_count(), 1u);  // the error without a path
  EXPECT_EQ(root.requests_with_errors_count(), 1u);
  const proto::PathErrorStats& name = root.children().at("user").children().at("name");
  EXPECT_EQ(name.errors_count(), 1u);
  EXPECT_EQ(name.requests_with_errors_count(), 1u);
  EXPECT_EQ(root.children().at("user").errors_count(), 0u);

  // Field statistics per parent type, with the errors at the field's path.
  const proto::QueryStats& qs = r.legacy_per_query_implicit_operation_name().at(Sig(kUserQuery));
  ASSERT_EQ(qs.per_type_size(), 2);
  for (const proto::TypeStat& ts : qs.per_type()) {
    ASSERT_EQ(ts.field_size(), 1) << ts.name();
    const proto::FieldStat& f = ts.field(0);
    EXPECT_EQ(f.count(), 1u);
    if (ts.name() == "User") {
      EXPECT_EQ(f.name(), "name");
      EXPECT_EQ(f.return_type(), "String");
      EXPECT_EQ(f.errors_count(), 1u);
      EXPECT_EQ(f.requests_with_errors_count(), 1u);
      EXPECT_EQ(V(f.latency_count()), (std::vector<int64_t>{-5, 1}));  // 1.5 µs
    } else {
      EXPECT_EQ(ts.name(), "Query");
      EXPECT_EQ(f.errors_count(), 0u);
    }
  }
  ASSERT_EQ(r.type_size(), 2);
}

TEST(StatsAggregator, StatusErrorsPersistedQueriesCacheHitsAndLifetimes) {
  StatsAggregator agg;
  const std::string q = "{ a }";
  // 500 without errors in the body: counted at the root only.
  agg.Mutate(*One(q, T0(), R"({"data": {"a": 1}})", T0() + 2us, {.status = 500}));
  // A pathless error, then PersistedQueryNotFound: the walk stops, the pathless error still
  // counts at the root, the request is not one "with errors", and it is a miss.
  agg.Mutate(*One(q, T0(),
                  R"({"errors": [{"message": "x"}, {"message": "PersistedQueryNotFound"},
                      {"message": "after", "path": ["a"]}]})",
                  T0() + 2us));
  // From the persisted-query store: a hit, never a miss.
  {
    MutationPtr m =
        One(q, T0(), R"({"errors": [{"message": "PersistedQueryNotFound"}]})", T0() + 2us);
    const_cast<graphql::Query&>(*m->batch->Queries[0]).FromPersisted = true;
    agg.Mutate(*Retaken(m));
  }
  // A cache hit counts apart and has no lifetime.
  {
    MutationPtr m = One(q, T0(), R"({"data": {"a": 1}})", T0() + 1ms);
    auto& r = const_cast<graphql::Response&>(*m->answer->Responses[0]);
    r.IsCacheHit = true;
    r.CachePolicy = graphql::kScopePublic;
    r.CacheMaxAge = 60s;
    agg.Mutate(*Retaken(m));
  }
  // A private answer of 60 s and a public one of 1 s from the origin.
  for (auto [scope, age] : {std::pair{graphql::kScopePrivate, 60s}, {graphql::kScopePublic, 1s}}) {
    MutationPtr m = One(q, T0(), R"({"data": {"a": 1}})", T0() + 2us);
    auto& r = const_cast<graphql::Response&>(*m->answer->Responses[0]);
    r.CachePolicy = scope;
    r.CacheMaxAge = age;
    agg.Mutate(*Retaken(m));
  }

  proto::StatsReport r = agg.Finish();
  const proto::ClientNameStats& c = Client(r, Sig(q));
  EXPECT_EQ(c.requests_count_per_version().at(""), 6u);
  EXPECT_EQ(c.requests_with_errors_count(), 0u);
  EXPECT_EQ(c.root_error_stats().errors_count(), 2u);
  EXPECT_EQ(c.root_error_stats().requests_with_errors_count(), 2u);
  EXPECT_TRUE(c.root_error_stats().children().empty());
  EXPECT_EQ(c.persisted_query_misses_per_version().at(""), 1u);
  EXPECT_EQ(c.persisted_query_hits_per_version().at(""), 1u);
  EXPECT_EQ(c.cache_hits_per_version().at(""), 1u);
  EXPECT_EQ(V(c.cache_latency_count()), (std::vector<int64_t>{-73, 1}));
  EXPECT_EQ(V(c.latency_count()), (std::vector<int64_t>{-8, 5}));  // 2 µs
  EXPECT_EQ(V(c.private_cache_ttl_count()), (std::vector<int64_t>{-188, 1}));
  EXPECT_EQ(V(c.public_cache_ttl_count()), (std::vector<int64_t>{-145, 1}));
}

TEST(StatsAggregator, SignaturesCountByTextAndAreMadeValidUTF8) {
  StatsAggregator agg;
  const char answer[] = R"({"data": {"a": 1}})";
  // Two texts with one signature, each parsed apart: one entry.
  agg.Mutate(*One("{ a }", T0(), answer, T0() + 2us));
  agg.Mutate(*One("{a}", T0(), answer, T0() + 2us));
  // A signature from a stored record that is not valid UTF-8, in two queries that share the
  // record: repaired both times, one entry.
  auto stored = std::make_shared<graphql::ParsedQuery>(*NewQuery("{ b }")->Parsed);
  stored->Signature = "{b\xFF}";
  for (int i = 0; i < 2; ++i) {
    MutationPtr m = One("{ b }", T0(), answer, T0() + 2us);
    const_cast<graphql::Query&>(*m->batch->Queries[0]).Parsed = stored;
    agg.Mutate(*Retaken(m));
  }
  // A query without a parse has the empty signature.
  {
    MutationPtr m = One("{ c }", T0(), answer, T0() + 2us);
    const_cast<graphql::Query&>(*m->batch->Queries[0]).Parsed = nullptr;
    agg.Mutate(*Retaken(m));
  }

  proto::StatsReport r = agg.Finish();
  EXPECT_EQ(r.legacy_per_query_implicit_operation_name_size(), 3);
  EXPECT_EQ(Sig("{a}"), Sig("{ a }"));
  EXPECT_EQ(Client(r, Sig("{ a }")).requests_count_per_version().at(""), 2u);
  EXPECT_EQ(Client(r, "{b\xEF\xBF\xBD}").requests_count_per_version().at(""), 2u);
  EXPECT_EQ(Client(r, "").requests_count_per_version().at(""), 1u);
}

TEST(StatsAggregator, TypesAreListedOnceOverSignaturesAndPeriodsStartAfresh) {
  LogCapture logs;
  StatsAggregator agg;
  const char body[] =
      R"({"data": {"a": 1}, "extensions": {"tracing": {"version": 1, "execution": {"resolvers": [
      {"path": ["a"], "parentType": "Query", "fieldName": "a", "returnType": "Int",
       "startOffset": 1, "duration": 1}]}}}})";
  agg.Mutate(*One("{ a }", T0(), body, T0() + 2us));
  agg.Mutate(*One("query Q { a }", T0(), body, T0() + 2us));
  // No end time: counted in bucket 0 with a warning; no tracing: no field statistics.
  agg.Mutate(*One("{ b }", T0(), R"({"data": {"b": 1}})", graphql::Time{}));

  proto::StatsReport r = agg.Finish();
  EXPECT_EQ(r.legacy_per_query_implicit_operation_name_size(), 3);
  EXPECT_EQ(r.legacy_per_query_implicit_operation_name().at(Sig("{ a }")).per_type_size(), 1);
  EXPECT_EQ(r.legacy_per_query_implicit_operation_name().at(Sig("query Q { a }")).per_type_size(),
            1);
  EXPECT_EQ(r.legacy_per_query_implicit_operation_name().at(Sig("{ b }")).per_type_size(), 0);
  ASSERT_EQ(r.type_size(), 1);
  EXPECT_EQ(r.type(0).name(), "Query");
  ASSERT_EQ(r.type(0).field_size(), 1);
  EXPECT_EQ(r.type(0).field(0).name(), "a");
  EXPECT_EQ(r.type(0).field(0).return_type(), "Int");
  EXPECT_EQ(V(Client(r, Sig("{ b }")).latency_count()), (std::vector<int64_t>{1}));
  std::vector<std::string> lines = logs.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "warning Encountered trace without end time. This is a bug in Vorund proxy."),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "debug No telemetry information in GraphQL responseBatch, not reporting "
                      "per-type data."),
            lines.end());

  // The next period, without traffic, still has its times and figures and nothing else.
  proto::StatsReport empty = agg.Finish();
  EXPECT_EQ(empty.legacy_per_query_implicit_operation_name_size(), 0);
  EXPECT_EQ(empty.type_size(), 0);
  EXPECT_TRUE(empty.has_start_time());
  EXPECT_TRUE(empty.has_end_time());
  EXPECT_GT(empty.time_stats().uptime_ns(), 0u);
  EXPECT_TRUE(empty.has_mem_stats());
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The figures come from the C library's allocator (a sanitizer's own one reports none).
  EXPECT_GT(empty.mem_stats().heap_bytes(), 0u);
#endif
  EXPECT_GE(empty.start_time().seconds(), r.end_time().seconds());
}

}  // namespace
}  // namespace vorund::tracing
