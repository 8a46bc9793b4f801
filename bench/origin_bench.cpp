// Query batches through the HTTP origin to a local peer, side by side: the bare transport round
// trip, the origin proper (encoding, headers, decoding), the whole registry chain (batching
// wrapper, concurrency limit with its forwarding task), and a list of three sent whole against
// split into three parallel single queries.
#include <benchmark/benchmark.h>

#include "origin/http_origin.h"
#include "pb/config/reader.h"
#include "platform/io/io.h"
#include "vorundtls/test_peer.h"

namespace {

using namespace vorund;
using vorundtls::testing::PeerRequest;
using vorundtls::testing::TestPeer;

// Times several layers of the client side against one local test peer that answers with small
// fixed JSON bodies. Config points an origin at the peer, Batch builds the input, and Run sends
// that same batch on each iteration and checks the status. BM_TransportRoundTrip skips all of this
// and sends a ready-made request, which gives the base cost the origin benchmarks are read
// against.
TestPeer& Peer() {
  // Allocated once and not deleted, so the peer outlives the benchmarks and no destructor runs at
  // exit.
  static TestPeer* peer = new TestPeer([](const PeerRequest& r) -> std::optional<std::string> {
    // A body that starts with a bracket is a list and gets three answers, the size the list
    // benchmarks use. When the list is split, each request gets the single object.
    const bool list = !r.body.empty() && r.body[0] == '[';
    return TestPeer::Answer(
        200, "OK", {{"Content-Type", "application/json"}},
        list ? R"([{"data":{"a":1}},{"data":{"a":1}},{"data":{"a":1}}])" : R"({"data":{"a":1}})");
  });
  return *peer;
}

std::string URL() { return "http://127.0.0.1:" + std::to_string(Peer().port()) + "/graphql"; }

origin::OriginConfig Config(bool supports_batch) {
  auto config = pb::config::ConfigFromJSON(std::string(R"({"origins": [{"supportsBatch": )") +
                                           (supports_batch ? "true" : "false") +
                                           R"(, "http": {"url": ")" + URL() + R"("}}]})");
  return config.ok() ? config->origins(0) : origin::OriginConfig();
}

std::shared_ptr<graphql::QueryBatch> Batch(int n) {
  auto batch = std::make_shared<graphql::QueryBatch>();
  for (int i = 0; i < n; ++i) {
    auto q = std::make_shared<graphql::Query>();
    q->Serialized.Query = "{ a }";
    batch->Queries.push_back(q);
  }
  // One query counts as a plain request, two or more as a list.
  batch->Batched = n > 1;
  auto header = std::make_shared<platform::Header>();
  header->Set("Host", "client.example");
  header->Set("Authorization", "Bearer token");
  batch->Header = header;
  return batch;
}

void Run(benchmark::State& state, origin::Origin& o, int n) {
  auto batch = Batch(n);
  // Through one worker, whose kept-alive connections the exchanges then find.
  const platform::io::Executor worker = platform::io::Workers::Get().Next();
  for (auto _ : state) {
    graphql::ResponseBatch answer = platform::io::RunSync(worker, o.Query(batch));
    if (answer.Code != 200) state.SkipWithError("not answered");
    benchmark::DoNotOptimize(answer);
  }
}

void BM_TransportRoundTrip(benchmark::State& state) {
  auto transport = vorundtls::NewHTTPTransport();
  vorundtls::Request req;
  req.method = "POST";
  req.url = URL();
  req.header.Set("Content-Type", "application/json");
  req.body = "{\"query\":\"{ a }\"}\n";
  // From this thread through one worker, as the HTTP origin sends its exchanges.
  const platform::io::Executor worker = platform::io::Workers::Get().Next();
  for (auto _ : state) {
    auto resp = platform::io::RunSync(worker, transport->RoundTrip(req));
    if (!resp.ok()) state.SkipWithError(resp.error().Message().c_str());
    benchmark::DoNotOptimize(resp);
  }
}

void BM_OriginProper(benchmark::State& state) {
  std::shared_ptr<origin::Origin> chain = origin::NewHTTPOrigin(Config(false), "1.0");
  // Goes to the inner origin, past the outer wrapping. The local chain keeps it alive during the
  // run.
  Run(state, *chain->unwrap(), 1);
}

void BM_OriginChain(benchmark::State& state) {
  std::shared_ptr<origin::Origin> chain = origin::NewHTTPOrigin(Config(false), "1.0");
  Run(state, *chain, 1);
}

void BM_ListOfThreeWhole(benchmark::State& state) {
  // With batch support on, the three queries travel in one request; BM_ListOfThreeSplit differs
  // only in this flag.
  std::shared_ptr<origin::Origin> chain = origin::NewHTTPOrigin(Config(true), "1.0");
  Run(state, *chain, 3);
}

void BM_ListOfThreeSplit(benchmark::State& state) {
  std::shared_ptr<origin::Origin> chain = origin::NewHTTPOrigin(Config(false), "1.0");
  Run(state, *chain, 3);
}

// Elapsed time is used because much of the work is waiting for the peer or runs on other threads,
// which this thread's CPU time would miss.
BENCHMARK(BM_TransportRoundTrip)->UseRealTime();
BENCHMARK(BM_OriginProper)->UseRealTime();
BENCHMARK(BM_OriginChain)->UseRealTime();
BENCHMARK(BM_ListOfThreeWhole)->UseRealTime();
BENCHMARK(BM_ListOfThreeSplit)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
