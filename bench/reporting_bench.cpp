// What the request path pays to hand an answered batch to reporting (Reports::Process: the
// queries' statistics facts, the trace sampling, and a non-blocking enqueue; a second one for
// the rare batch chosen for a trace), with 1 and 64 request threads at once, side by side with
// the part of it that is a plain allocation of the shared record. The reporting tasks
// run as in the program; a thread that finds the queues filling up waits, untimed, until they
// drain, so that every timed call takes the enqueue path rather than the cheaper drop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "graphql/query.h"
#include "graphql/response.h"
#include "logging/logger.h"
#include "platform/io/io.h"
#include "tracing/reports.h"

namespace {

using namespace vorund;

struct Fixture {
  Fixture() {
    logging::ProcessLogger().SetLevel(logging::Level::kError);
    reports = std::make_shared<tracing::Reports>(std::chrono::hours(1),
                                                 std::make_shared<tracing::ReportClient>("bench"));
    zuv::vorund::config::proto::Config config;
    config.set_apikey("bench");
    config.mutable_reporting()->set_endpointurl("http://127.0.0.1:9");
    reports->SetConfig(config);

    graphql::SerializedQuery s;
    s.Query = "query HeroQuery { hero { id name friends { name } appearsIn } }";
    auto q = graphql::QueryFromSerializedQuery(std::move(s)).query;
    q->StartTime = std::chrono::system_clock::now();
    auto r = graphql::ResponseFromBytes(R"({"data": {"hero": {"id": "1", "name": "Luke"}}})",
                                        "application/json");
    // Every request has a query, an answer and their batches of its own, as in the server: one
    // shared object would make all threads and the reporting tasks fight over its reference
    // counts. The parsed texts are shared by the requests of one thread (256 in a row), as its
    // parse cache shares them.
    std::shared_ptr<const graphql::ParsedQuery> parsed;
    for (int i = 0; i < kPairs; ++i) {
      if (i % 256 == 0) parsed = std::make_shared<const graphql::ParsedQuery>(*q->Parsed);
      auto own = std::make_shared<graphql::Query>(*q);
      own->Parsed = parsed;
      auto b = std::make_shared<graphql::QueryBatch>();
      b->Queries = {own};
      auto a = std::make_shared<graphql::ResponseBatch>();
      a->Responses = {std::make_shared<graphql::Response>(*r)};
      a->Code = 200;
      batches.push_back(b);
      answers.push_back(a);
    }
    request.method = "POST";
    request.host = "127.0.0.1:8080";
    request.url.path = "/graphql";
    request.proto = "HTTP/1.1";
  }
  std::shared_ptr<tracing::Reports> reports;
  static constexpr int kPairs = 64 * 256;
  std::vector<std::shared_ptr<const graphql::QueryBatch>> batches;
  std::vector<std::shared_ptr<const graphql::ResponseBatch>> answers;
  vorundhttp::Request request;
};

Fixture& F() {
  static Fixture* f = new Fixture();
  return *f;
}

void drainIfFilling(benchmark::State& state, Fixture& f) {
  tracing::StateQueue& s = f.reports->stats().queue();
  tracing::StateQueue& t = f.reports->traces().queue();
  if (s.Queued() < 400 && t.Queued() < 400) return;
  state.PauseTiming();
  while (s.Queued() > 50 || t.Queued() > 50)
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  state.ResumeTiming();
}

void BM_Process(benchmark::State& state) {
  Fixture& f = F();
  const int base = (state.thread_index() % 64) * 256;
  int n = 0;
  for (auto _ : state) {
    const int i = base + (n & 255);
    f.reports->Process(f.batches[i], f.answers[i], f.request);
    if (++n % 16 == 0) drainIfFilling(state, f);
  }
}
BENCHMARK(BM_Process)->Threads(1)->Threads(64);

// As the server runs it: every worker (one per CPU the bench may use) hands off 64 answers in
// a row, all workers at once, and the records go back to their workers to be freed there. The
// time is that of a worker's run of 64 hand-offs, from its start to its end, divided by 64 and
// averaged over the workers: what one hand-off costs a worker while the others hand off too
// (without the wake-ups of idle workers that a round of the bench adds).
void BM_ProcessOnWorkers(benchmark::State& state) {
  Fixture& f = F();
  platform::io::Workers& workers = platform::io::Workers::Get();
  const size_t n = std::min<size_t>(workers.Count(), 64);
  constexpr int kRound = 64;
  int round = 0;
  for (auto _ : state) {
    std::atomic<size_t> left{n};
    std::atomic<int64_t> ns{0};
    std::promise<void> done;
    for (size_t w = 0; w < n; ++w) {
      boost::asio::post(workers.At(w), [&, w] {
        const int base = static_cast<int>(w) * 256 + (round * kRound) % 256;
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < kRound; ++k) {
          f.reports->Process(f.batches[base + k], f.answers[base + k], f.request);
        }
        ns.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count());
        if (left.fetch_sub(1) == 1) done.set_value();
      });
    }
    done.get_future().wait();
    state.SetIterationTime(static_cast<double>(ns.load()) * 1e-9 / static_cast<double>(n) / kRound);
    ++round;
    drainIfFilling(state, f);
  }
  state.counters["workers"] = static_cast<double>(n);
}
// The manual time counts one hand-off of 64 per round: a short minimum is many rounds.
BENCHMARK(BM_ProcessOnWorkers)->UseManualTime()->MinTime(0.05);

// The allocation of the shared record alone, for scale.
void BM_AllocateRecord(benchmark::State& state) {
  Fixture& f = F();
  const int base = (state.thread_index() % 64) * 256;
  int n = 0;
  for (auto _ : state) {
    const int i = base + (n++ & 255);
    auto m = std::make_shared<tracing::Mutation>();
    m->batch = f.batches[i];
    m->answer = f.answers[i];
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_AllocateRecord)->Threads(1)->Threads(64);

}  // namespace

BENCHMARK_MAIN();
