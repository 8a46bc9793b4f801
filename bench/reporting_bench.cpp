// What the request path pays to hand an answered batch to reporting (Reports::Process: the
// queries' statistics facts, the trace sampling, and a non-blocking enqueue; a second one for
// the rare batch chosen for a trace), with 1 and 64 request threads at once, side by side with
// the part of it that is a plain allocation of the shared record. The reporting tasks
// run as in the program; a thread that finds the queues filling up waits, untimed, until they
// drain, so that every timed call takes the enqueue path rather than the cheaper drop.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "graphql/query.h"
#include "graphql/response.h"
#include "logging/logger.h"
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
    auto r = graphql::ResponseFromBytes(
        R"({"data": {"hero": {"id": "1", "name": "Luke"}}})", "application/json");
    // Every request has a batch and an answer of its own: one shared pair would make all
    // threads and the reporting tasks fight over its reference counts.
    for (int i = 0; i < kPairs; ++i) {
      auto b = std::make_shared<graphql::QueryBatch>();
      b->Queries = {q};
      auto a = std::make_shared<graphql::ResponseBatch>();
      a->Responses = {r};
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
  while (s.Queued() > 50 || t.Queued() > 50) std::this_thread::sleep_for(std::chrono::microseconds(50));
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
