/*
 * Drives the reporting path from a finished request to the decoded report on the wire. A
 * configuration document sets up a coordinator pointed at a loopback service, batches are handed
 * over through Process, and the reports that arrive are compared with what was handed in. Pausing
 * a queue holds its task still, so fill levels can be read without racing it; a paused queue must
 * be released before Close, because its task does not see the close request until then. Most
 * coordinators tick once an hour, which leaves sending to Close or to an explicit Finalize. Two
 * tests go below the coordinator and check the queue's ordering and the reuse of spent mutations.
 */
#include "tracing/reports.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include "logging/log_capture_for_test.h"
#include "pb/config/reader.h"
#include "tracing/stand_in_service.h"
#include "tracing/test_fixtures.h"

namespace vorund::tracing {
namespace {

using namespace std::chrono_literals;
using testing::StandInService;

// A document that does not parse marks the test as failed but lets it go on with a default Config.
// The error text is only read on that failing path, since the streamed message is evaluated only
// when the expectation fails.
Config Doc(const std::string& json) {
  Result<Config> c = pb::config::ConfigFromJSON(json);
  EXPECT_TRUE(c.ok()) << json << ": " << c.error().Message();
  return c.ok() ? *c : Config();
}

TEST(CheckReportingConfig, GivesTheFirstProblemInOrder) {
  struct Case {
    const char* doc;
    // An empty string sets the variable to an empty value, which is a different case from unset;
    // both are expected to count as no key.
    const char* env_key;  // nullptr: unset
    const char* error;
  };
  // The row with both a negative maxAttempts and a negative retryMinimum pins the order: only the
  // maxAttempts message comes back. With retryMinimum left out, a retryMaximum of 50ms is refused
  // and 100ms accepted, so the comparison also applies to an omitted minimum. Disabled reporting
  // needs no key, the proxy scheme is matched without regard to case, and the password of a bad
  // proxy URL is masked in the message.
  const Case cases[] = {
      {"{}", nullptr, "missing: api key"},
      {R"({"reporting": {}})", "", "missing: api key"},
      {"{}", "k", ""},
      {R"({"reporting": {"disabled": true}})", nullptr, ""},
      {R"({"apiKey": "k", "reporting": {"maxAttempts": -1, "retryMinimum": "-1s"}})", nullptr,
       "reporting: maxAttempts must be at least 0"},
      {R"({"apiKey": "k", "reporting": {"retryMinimum": "-1s"}})", nullptr,
       "reporting: retryMinimum must be at least 0"},
      {R"({"apiKey": "k", "reporting": {"retryMaximum": "-1s"}})", nullptr,
       "reporting: retryMaximum must be at least 0"},
      {R"({"apiKey": "k", "reporting": {"retryMaximum": "50ms"}})", nullptr,
       "reporting: retryMaximum must be higher than retryMinimum"},
      {R"({"apiKey": "k", "reporting": {"retryMaximum": "100ms"}})", nullptr, ""},
      {R"({"apiKey": "k", "reporting": {"retryMinimum": "10s"}})", nullptr, ""},
      {R"({"apiKey": "k", "reporting": {"proxyUrl": "socks5://127.0.0.1:1080"}})", nullptr, ""},
      {R"({"apiKey": "k", "reporting": {"proxyUrl": "HTTP://127.0.0.1:3128"}})", nullptr, ""},
      {R"({"apiKey": "k", "reporting": {"proxyUrl": "https://127.0.0.1:3128"}})", nullptr,
       "reporting: proxyUrl must be `http://` or `socks5://`"},
      {R"({"apiKey": "k", "reporting": {"proxyUrl": "http://u:pw@h:x"}})", nullptr,
       "reporting: proxyUrl invalid: parse \"http://u:xxxxx@h:x\": invalid port \":x\" after host"},
  };
  for (const Case& c : cases) {
    // The environment belongs to the process and outlasts a row, so each row sets or clears the
    // variable itself.
    if (c.env_key) {
      setenv("VORUND_API_KEY", c.env_key, 1);
    } else {
      unsetenv("VORUND_API_KEY");
    }
    EXPECT_EQ(CheckReportingConfig(Doc(c.doc)).Message(), c.error) << c.doc;
  }
  // Keeps the last row's key from reaching tests that run later in the same process.
  unsetenv("VORUND_API_KEY");
}

TEST(StateQueue, PendingFinalizeAbsorbsFurtherOnesAndCloseComesAfterIt) {
  platform::io::Executor ex = platform::io::Workers::Get().Next();
  StateQueue q(ex, 3);
  StateQueue full(ex, 2);
  EXPECT_TRUE(full.TryPush(std::make_shared<Mutation>()));
  EXPECT_TRUE(full.TryPush(std::make_shared<Mutation>()));
  // The third push raises the count to 3, above the capacity of 2, so the count is taken back and
  // nothing is stored.
  EXPECT_FALSE(full.TryPush(std::make_shared<Mutation>()));
  EXPECT_TRUE(q.TryPush(std::make_shared<Mutation>()));
  EXPECT_TRUE(q.TryPush(std::make_shared<Mutation>()));
  q.Finalize();
  // Finds the first request still pending and adds nothing. The one after Close is ignored because
  // the queue is closed, while the pending one survives the close.
  q.Finalize();
  q.Close();
  q.Finalize();
  std::vector<StateQueue::Next> order;
  for (;;) {
    // A fresh run for each round, as Wait expects an empty one to move mutations into.
    MutationRun taken;
    // Wait has to run on the queue's own worker, where its timer lives; the test thread blocks
    // here until the coroutine returns.
    StateQueue::Next n = platform::io::RunSync(ex, q.Wait(&taken));
    order.push_back(n);
    if (n == StateQueue::Next::kMutation) {
      EXPECT_EQ(taken.size(), 2u);
    }
    if (n == StateQueue::Next::kClose) break;
  }
  using N = StateQueue::Next;
  // Both mutations at once and one finalize (in either order), and the close last.
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(std::count(order.begin(), order.end(), N::kFinalize), 1);
  EXPECT_EQ(std::count(order.begin(), order.end(), N::kMutation), 1);
  EXPECT_EQ(order.back(), N::kClose);
  // The queue is empty by now and has room for 3, so this refusal comes from the close alone.
  EXPECT_FALSE(q.TryPush(std::make_shared<Mutation>()));
}

TEST(Mutations, ASpentMutationIsReusedEmptyOnlyOnceNobodyElseHoldsIt) {
  platform::io::RunSyncOn(platform::io::Workers::Get().At(0), [] {
    const MutationPtr made =
        testing::One("{ a }", testing::T0(), R"({"data": {"a": 1}})", testing::T0() + 1ms);
    // A weak reference watches the batch without adding to the use count checked at the end.
    std::weak_ptr<const graphql::QueryBatch> batch = made->batch;
    std::shared_ptr<Mutation> m = NewMutation();
    const Mutation* address = m.get();
    // Gives the mutation contents in several fields, so that the emptiness checks below can tell a
    // reset from a field that was never set.
    FactsOf(*made->batch, *made->answer, &m->queries);
    m->batch = made->batch;
    m->answer = made->answer;
    m->traced = {true};
    m->request.method = "POST";
    m->worker = platform::io::Workers::CurrentIndex();
    ASSERT_EQ(m->queries.size(), 1u);

    // Still held by the request: released, but neither emptied nor reused.
    MutationPtr held = m;
    MutationRun run{std::move(m)};
    ReleaseOnWorkers(&run);
    EXPECT_TRUE(run.empty());
    ASSERT_EQ(held->queries.size(), 1u);
    EXPECT_EQ(*held->queries[0].signature, "{a}");
    std::shared_ptr<Mutation> other = NewMutation();
    // The held mutation still occupies this address, so a match could only mean that it was handed
    // out a second time.
    EXPECT_NE(other.get(), address);

    // The last reference: the mutation lets go of the batch and comes back empty.
    run.push_back(std::move(held));
    ReleaseOnWorkers(&run);
    std::shared_ptr<Mutation> again = NewMutation();
    EXPECT_EQ(again.get(), address);
    EXPECT_TRUE(again->queries.empty());
    EXPECT_FALSE(again->batch);
    EXPECT_FALSE(again->answer);
    EXPECT_TRUE(again->traced.empty());
    EXPECT_TRUE(again->request.method.empty());
    EXPECT_EQ(again->worker, -1);
    EXPECT_FALSE(again->codeError);
    // While filled, the mutation shared the batch with `made`, a count of 2; letting go of it
    // brings the count down to 1.
    EXPECT_EQ(batch.use_count(), 1);  // only `made` holds it now
  });
}

// The path set here is the one a trace is later expected to carry.
std::unique_ptr<vorundhttp::Request> ClientRequest() {
  auto r = std::make_unique<vorundhttp::Request>();
  r->method = "POST";
  r->host = "127.0.0.1:1";
  r->url.path = "/graphql";
  r->proto = "HTTP/1.1";
  return r;
}

// Uses the same query and times on each call, so repeated calls share one signature and add to one
// statistics entry. The local mutation ends on return, leaving the batch alive only if the
// coordinator kept it.
void ProcessOne(Reports& reports, const vorundhttp::Request& request) {
  testing::BatchOptions o;
  MutationPtr m =
      testing::One("{ a }", testing::T0(), R"({"data": {"a": 1}})", testing::T0() + 1ms, o);
  reports.Process(m->batch, m->answer, request);
}

std::shared_ptr<Reports> NewTestReports(std::chrono::nanoseconds interval) {
  return std::make_shared<Reports>(interval, std::make_shared<ReportClient>("b"));
}

// A coordinator sending to the stand-in, finalizing only when closed.
std::shared_ptr<Reports> ReportingTo(StandInService& service) {
  auto reports = NewTestReports(1h);
  // The raw literal ends inside the JSON string, right after its opening quote; the ordinary
  // literal after the URL supplies the closing quote and both braces.
  reports->SetConfig(
      Doc(R"({"apiKey": "k", "reporting": {"endpointUrl": ")" + service.URL() + "\"}}"));
  return reports;
}

// The "buffer is full" lines among the captured ones.
std::vector<std::string> BufferFullLines(LogCapture& logs) {
  std::vector<std::string> full;
  for (const std::string& l : logs.Lines()) {
    if (l.find("buffer is full") != std::string::npos) full.push_back(l);
  }
  return full;
}

// The final reports of a run of one signature: its request count and the traces report.
struct FinalReports {
  uint64_t requests = 0;
  zuv::vorund::proto::TracesReport traces;
};

FinalReports CloseAndReceive(Reports& reports, StandInService& service) {
  reports.Close();
  FinalReports out;
  // The two final reports are sent in parallel and may arrive in either order, so they are told
  // apart by which message was decoded. If one never comes, the wait ends after its default 10 s
  // and that part of the result keeps its initial value.
  for (const auto& r : service.WaitFor(2)) {
    if (r.stats) {
      const auto& q = r.stats->legacy_per_query_implicit_operation_name();
      EXPECT_EQ(q.size(), 1u);
      // The expectation above does not stop the function, so this guards the access to the first
      // entry of an empty map.
      if (q.size() == 1) {
        out.requests =
            q.begin()->second.per_client_name().at("").requests_count_per_version().at("");
      }
    } else if (r.traces) {
      out.traces = *r.traces;
    }
  }
  return out;
}

TEST(Reports, AFullStatsQueueDropsWithItsWarningWhileTracesStillTakeTheBatch) {
  StandInService service;
  auto reports = ReportingTo(service);
  const std::unique_ptr<vorundhttp::Request> request = ClientRequest();
  // With its task taking nothing, the stats queue fills to exactly its capacity of 1000.
  reports->stats().queue().Pause(true);
  for (size_t i = 0; i < kMutationQueueCapacity; ++i) ProcessOne(*reports, *request);
  // Waits up to 5 s (500 rounds of 10 ms) for the traces task to empty its queue, so only the
  // stats queue is full for the next batch.
  for (int i = 0; i < 500 && reports->traces().queue().Queued() > 0; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(reports->traces().queue().Queued(), 0u);
  // Capturing starts after the filling, so the expected line belongs to the one extra batch.
  LogCapture logs;
  ProcessOne(*reports, *request);
  EXPECT_EQ(
      BufferFullLines(logs),
      std::vector<std::string>{"warning Not aggregating request in stats, buffer is full..."});
  EXPECT_EQ(reports->stats().queue().Queued(), kMutationQueueCapacity);
  reports->stats().queue().Pause(false);

  // The final reports: statistics of every batch taken, one trace (the rest were duplicates).
  FinalReports got = CloseAndReceive(*reports, service);
  // 1001 batches were handed over and the last was refused, so 1000 are counted.
  EXPECT_EQ(got.requests, kMutationQueueCapacity);
  EXPECT_EQ(got.traces.trace_size(), 1);
}

// Only a batch with a query chosen for a trace is kept past the hand-off; every other one is
// freed by the request itself, with its statistics already taken.
TEST(Reports, OnlyBatchesChosenForATraceAreKeptPastTheHandOff) {
  StandInService service;
  auto reports = ReportingTo(service);
  const std::unique_ptr<vorundhttp::Request> request = ClientRequest();
  reports->stats().queue().Pause(true);
  reports->traces().queue().Pause(true);
  std::vector<std::weak_ptr<const graphql::QueryBatch>> batches;
  for (int i = 0; i < 3; ++i) {
    // The mutation goes at the end of each round, after which a batch lives on only through a
    // queue that holds it.
    MutationPtr m = testing::One("{ a }", testing::T0() + i * 1s, R"({"data": {"a": 1}})",
                                 testing::T0() + i * 1s + 1ms);
    batches.push_back(m->batch);
    reports->Process(m->batch, m->answer, *request);
  }
  EXPECT_FALSE(batches[0].expired());  // the first of its signature: traced
  EXPECT_TRUE(batches[1].expired());
  EXPECT_TRUE(batches[2].expired());
  EXPECT_EQ(reports->stats().queue().Queued(), 3u);
  EXPECT_EQ(reports->traces().queue().Queued(), 1u);
  reports->stats().queue().Pause(false);
  reports->traces().queue().Pause(false);

  FinalReports got = CloseAndReceive(*reports, service);
  EXPECT_EQ(got.requests, 3u);
  ASSERT_EQ(got.traces.trace_size(), 1);
  EXPECT_EQ(got.traces.trace(0).http().path(), "/graphql");
}

// A trace chosen at hand-off that the full traces queue cannot take does not count as sent:
// the next answer of its signature is traced.
TEST(Reports, ATraceDroppedByAFullQueueIsTakenFromTheNextAnswer) {
  StandInService service;
  auto reports = ReportingTo(service);
  const std::unique_ptr<vorundhttp::Request> request = ClientRequest();
  reports->traces().queue().Pause(true);
  auto process = [&](const std::string& query, graphql::Time start) {
    MutationPtr m = testing::One(query, start, R"({"data": {"a": 1}})", start + 1ms);
    reports->Process(m->batch, m->answer, *request);
  };
  // Distinct field names, a0 to a999, give distinct signatures, so each answer is chosen for a
  // trace and takes one place in the queue.
  for (size_t i = 0; i < kMutationQueueCapacity; ++i) {
    process("{ a" + std::to_string(i) + " }", testing::T0());
  }
  ASSERT_EQ(reports->traces().queue().Queued(), kMutationQueueCapacity);
  {
    LogCapture logs;
    process("{ b }", testing::T0());
    EXPECT_EQ(
        BufferFullLines(logs),
        std::vector<std::string>{"warning Not aggregating request in traces, buffer is full..."});
  }
  reports->traces().queue().Pause(false);
  for (int i = 0; i < 500 && reports->traces().queue().Queued() > 0; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(reports->traces().queue().Queued(), 0u);
  // Paused again so that the count below shows what was chosen rather than what the task has not
  // yet taken.
  reports->traces().queue().Pause(true);
  process("{ b }", testing::T0() + 1s);
  process("{ b }", testing::T0() + 2s);  // within the window of the one before: not traced
  // Had the dropped trace counted as sent, the answer at 1 s would have fallen within its window
  // and the queue would hold 0.
  EXPECT_EQ(reports->traces().queue().Queued(), 1u);
  reports->traces().queue().Pause(false);
  reports->Close();
}

TEST(Reports, TicksSendReportsAndDisabledReportingQueuesAndSendsNothing) {
  StandInService service;
  auto reports = NewTestReports(100ms);
  const std::string on =
      R"({"apiKey": "k", "reporting": {"endpointUrl": ")" + service.URL() + "\"}}";
  reports->SetConfig(Doc(on));
  // A stats report at every tick, also without traffic; no traces report without traces.
  std::vector<StandInService::Received> got = service.WaitFor(2, 3s);
  ASSERT_GE(got.size(), 2u);
  for (const auto& r : got) EXPECT_EQ(r.path, "/api/ss/stats");

  reports->SetConfig(
      Doc(R"({"reporting": {"disabled": true, "endpointUrl": ")" + service.URL() + "\"}}"));
  EXPECT_TRUE(reports->Disabled());
  std::this_thread::sleep_for(150ms);  // a send that was under way lands
  const size_t before = service.received().size();
  ProcessOne(*reports, *ClientRequest());
  EXPECT_EQ(reports->stats().queue().Queued() + reports->traces().queue().Queued(), 0u);
  // Three intervals of 100 ms: a ticker still running would have sent a report by now, and Close
  // after it must add none either.
  std::this_thread::sleep_for(300ms);
  reports->Close();
  EXPECT_EQ(service.received().size(), before);
}

TEST(Reports, ACoordinatorDestroyedWithoutCloseSendsNothing) {
  StandInService service;
  {
    auto reports = NewTestReports(1h);
    reports->SetConfig(
        Doc(R"({"apiKey": "k", "reporting": {"endpointUrl": ")" + service.URL() + "\"}}"));
    ProcessOne(*reports, *ClientRequest());
    // The ticker is an hour away, so both reports are asked for directly; waiting for the two to
    // arrive gives the later count a settled baseline.
    reports->stats().Finalize();
    reports->traces().Finalize();
    EXPECT_EQ(service.WaitFor(2).size(), 2u);
    // Leaves a batch not yet reported, so the destructor has something it could send.
    ProcessOne(*reports, *ClientRequest());
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(service.received().size(), 2u);
}

TEST(Reports, CloseWaitsTwoSecondsForAServiceThatNeverAnswers) {
  LogCapture logs;
  StandInService service;
  service.Always(StandInService::Hang());
  auto reports = NewTestReports(1h);
  // One attempt per report keeps retries from adding requests, which the exact count of 2 below
  // depends on.
  reports->SetConfig(Doc(R"({"apiKey": "k", "reporting": {"maxAttempts": 1, "endpointUrl": ")" +
                         service.URL() + "\"}}"));
  ProcessOne(*reports, *ClientRequest());
  for (int i = 0; i < 500 && reports->traces().queue().Queued() > 0; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  auto start = std::chrono::steady_clock::now();
  reports->Close();
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 1900ms);
  // Two waits of 2 s one after the other would take 4 s; staying under 3 s shows that they
  // overlap. The lower bound leaves 100 ms of slack for timing.
  EXPECT_LT(took, 3s);
  std::vector<std::string> lines = logs.Lines();
  for (const char* want :
       {"error Timeout sending final stats report.", "error Timeout sending final trace report."}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
  }
  EXPECT_EQ(service.WaitFor(2).size(), 2u);
  // The held sends fail once the service goes; their tasks end.
  service.Stop();
  // True only once the task has marked its end, so a task stuck on its send after Close gave up
  // would show here.
  EXPECT_TRUE(reports->stats().queue().WaitEndedFor(5s));
  EXPECT_TRUE(reports->traces().queue().WaitEndedFor(5s));
}

}  // namespace
}  // namespace vorund::tracing
