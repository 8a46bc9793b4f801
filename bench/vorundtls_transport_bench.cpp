// Round trips through the outbound transport to a local HTTP peer: pooled keep-alive
// connections against a new connection per request, side by side. Requests run in batches from
// a task on a worker, as a proxy's connection tasks send them; the RunSync variant sends each
// from a thread that is not a worker and waits for it, as callers that are not on a worker yet
// do. Besides the time per request: cpu_us, the CPU time of the whole process per request (the
// peer's threads too), and client_cpu_us, the CPU time of the threads that made the request
// (the calling thread and the worker's, measured from inside the task on it).
#include <benchmark/benchmark.h>
#include <time.h>

#include "platform/io/io.h"
#include "vorundtls/test_peer.h"
#include "vorundtls/transport.h"

namespace {

using vorund::platform::io::RunSync;
using vorund::platform::io::Task;
using vorund::platform::io::Workers;
using vorund::vorundtls::Request;
using vorund::vorundtls::Transport;
using vorund::vorundtls::testing::PeerRequest;
using vorund::vorundtls::testing::TestPeer;

// Built on first use and shared by all the benchmarks and their threads; initialisation of a local
// static is thread-safe, so the eight-thread runs still start one peer. It is never deleted, so
// nothing is torn down at exit.
TestPeer& Peer() {
  static TestPeer* peer = new TestPeer([](const PeerRequest&) -> std::optional<std::string> {
    return TestPeer::Answer(200, "OK", {{"Content-Type", "application/json"}},
                            "{\"data\":{\"hello\":\"world\"}}");
  });
  return *peer;
}

Request GraphQLRequest() {
  Request req;
  req.method = "POST";
  req.url = "http://127.0.0.1:" + std::to_string(Peer().port()) + "/graphql";
  req.header.Set("Content-Type", "application/json");
  req.body = "{\"query\":\"{hello}\"}";
  return req;
}

double ProcessCPUSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double ThreadCPUSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Per request, over the benchmark's threads: the process's CPU (each thread sees all of it)
// and the requesting threads' own.
void ReportCPU(benchmark::State& state, double process_seconds, double client_seconds,
               int64_t requests) {
  state.SetItemsProcessed(requests);
  if (requests == 0) return;
  const double n = static_cast<double>(requests);
  state.counters["cpu_us"] = benchmark::Counter(process_seconds * 1e6 / n / state.threads(),
                                                benchmark::Counter::kAvgThreads);
  state.counters["client_cpu_us"] =
      benchmark::Counter(client_seconds * 1e6 / n, benchmark::Counter::kAvgThreads);
}

constexpr int kBatch = 100;

void OnWorker(benchmark::State& state, int max_idle) {
  Transport transport;
  transport.SetMaxIdleConnsPerHost(max_idle);
  const Request req = GraphQLRequest();
  auto worker = Workers::Get().At(static_cast<size_t>(state.thread_index()) %
                                  Workers::Get().Count());
  double worker_cpu = 0;
  auto batch = [&]() -> Task<std::string> {
    const double start = ThreadCPUSeconds();
    for (int i = 0; i < kBatch; ++i) {
      auto resp = co_await transport.RoundTrip(req);
      if (!resp.ok()) co_return resp.error().Message();
      benchmark::DoNotOptimize(resp);
    }
    worker_cpu += ThreadCPUSeconds() - start;
    co_return std::string();
  };
  int64_t requests = 0;
  const double cpu = ProcessCPUSeconds();
  const double own = ThreadCPUSeconds();
  for (auto _ : state) {
    std::string err = RunSync(worker, batch());
    if (!err.empty()) state.SkipWithError(err.c_str());
    requests += kBatch;
  }
  ReportCPU(state, ProcessCPUSeconds() - cpu, ThreadCPUSeconds() - own + worker_cpu, requests);
}

void BM_KeepAliveOnWorker(benchmark::State& state) { OnWorker(state, 100); }
void BM_NewConnectionOnWorker(benchmark::State& state) { OnWorker(state, -1); }

void BM_KeepAliveRunSync(benchmark::State& state) {
  Transport transport;
  const Request req = GraphQLRequest();
  auto worker = Workers::Get().At(static_cast<size_t>(state.thread_index()) %
                                  Workers::Get().Count());
  double worker_cpu = 0;
  auto one = [&]() -> Task<vorund::Result<vorund::vorundtls::Response>> {
    const double start = ThreadCPUSeconds();
    auto resp = co_await transport.RoundTrip(req);
    worker_cpu += ThreadCPUSeconds() - start;
    co_return resp;
  };
  int64_t requests = 0;
  const double cpu = ProcessCPUSeconds();
  const double own = ThreadCPUSeconds();
  for (auto _ : state) {
    auto resp = RunSync(worker, one());
    if (!resp.ok()) state.SkipWithError(resp.error().Message().c_str());
    benchmark::DoNotOptimize(resp);
    ++requests;
  }
  ReportCPU(state, ProcessCPUSeconds() - cpu, ThreadCPUSeconds() - own + worker_cpu, requests);
}

BENCHMARK(BM_KeepAliveOnWorker)->UseRealTime();
BENCHMARK(BM_KeepAliveOnWorker)->UseRealTime()->Threads(8);
BENCHMARK(BM_NewConnectionOnWorker)->UseRealTime();
BENCHMARK(BM_NewConnectionOnWorker)->UseRealTime()->Threads(8);
BENCHMARK(BM_KeepAliveRunSync)->UseRealTime();
BENCHMARK(BM_KeepAliveRunSync)->UseRealTime()->Threads(8);

}  // namespace

BENCHMARK_MAIN();
