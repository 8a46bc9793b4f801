// The pipeline's cost of a validated session: one query through Handler::Query against an
// origin that answers at once, without session settings, with the token taken as the session
// ID, and with a token service whose answer sits in the in-memory session store (the token
// service is asked once, before the measurement). The difference to "no session" is what a
// cached session adds per request. One worker runs the loop; the benchmark thread only waits,
// so the figures are wall-clock time of a busy worker.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "auth/token_service_for_test.h"
#include "graphql/handler/handler.h"
#include "pb/config/reader.h"

namespace {

using namespace vorund;
using graphql::QueryBatch;
using graphql::ResponseBatch;
using graphql::handler::Handler;

class InstantOrigin : public origin::Origin {
 public:
  vorundhttp::Task<void> ProxyHTTP(vorundhttp::ResponseWriter&, vorundhttp::Request&) override {
    co_return;
  }
  vorundhttp::Task<ResponseBatch> Query(std::shared_ptr<const QueryBatch> batch) override {
    ResponseBatch b;
    for (size_t i = 0; i < batch->Queries.size(); ++i) {
      auto r = std::make_shared<graphql::Response>();
      r->Data = platform::json::Map{{"hello", "world"}};
      b.Responses.push_back(std::move(r));
    }
    co_return b;
  }
  void SetConfig(const origin::OriginConfig&) override {}
  Origin* unwrap() override { return this; }
};

void Run(benchmark::State& state, const std::string& doc, const std::string& token) {
  auth::testing::TokenService service;
  service.Script({}, auth::testing::TokenService::Valid("session-1", 0));
  std::string text = doc;
  if (const size_t at = text.find("URL"); at != std::string::npos)
    text.replace(at, 3, service.url());
  Result<graphql::handler::Config> config = pb::config::ConfigFromJSON(text);
  if (!config.ok()) {
    state.SkipWithError(config.error().Message().c_str());
    return;
  }
  auto stores = std::make_shared<caching::Stores>();
  stores->SetConfig(config->stores(), graphql::handler::NeedsDefaultStore(*config));
  Handler handler(stores, nullptr, nullptr);
  handler.SetConfig(*config);
  InstantOrigin origin;
  vorundhttp::Request request;
  request.method = "POST";
  request.header.Set("Content-Type", "application/json");
  if (!token.empty()) request.header.Set("X-Session-Token", token);
  graphql::SerializedQuery s;
  s.Query = "query Hello { hello }";
  auto batch = std::make_shared<QueryBatch>();
  batch->Queries.push_back(graphql::QueryFromSerializedQuery(std::move(s)).query);

  // The first request validates the token and stores it; later ones find it.
  auto first = platform::io::RunSync(handler.Query(origin, request, batch));
  if (first->Code != 200) {
    state.SkipWithError("the first request failed");
    return;
  }
  handler.BackgroundTasks().WaitIdleFor(std::chrono::seconds(5));
  platform::io::RunSync([&]() -> platform::io::Task<void> {
    for (auto _ : state) {
      std::shared_ptr<ResponseBatch> answer = co_await handler.Query(origin, request, batch);
      benchmark::DoNotOptimize(answer);
    }
  }());
  if (service.calls() > 1) state.SkipWithError("the session was not cached");
  state.SetItemsProcessed(state.iterations());
}

void BM_NoSession(benchmark::State& state) { Run(state, "{}", ""); }
void BM_TokenIsTheSession(benchmark::State& state) {
  Run(state, R"({"sessionAuth": {"header": "X-Session-Token"}})", "0123456789abcdef0123456789");
}
void BM_CachedSession(benchmark::State& state) {
  Run(state, R"({"sessionAuth": {"header": "X-Session-Token", "tokenAuthUrl": "URL"}})",
      "0123456789abcdef0123456789");
}
BENCHMARK(BM_NoSession)->UseRealTime();
BENCHMARK(BM_TokenIsTheSession)->UseRealTime();
BENCHMARK(BM_CachedSession)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
