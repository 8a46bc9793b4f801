// Round trips through the outbound transport to a local HTTP peer: pooled
// keep-alive connections against a new connection per request, side by side.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "vorundtls/test_peer.h"
#include "vorundtls/transport.h"

namespace {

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

// Each benchmark thread calls this, so each has a Transport and a Request of its own. Both are set
// up before the loop and stay out of the timing.
void RoundTrip(benchmark::State& state, int max_idle) {
  Transport transport;
  transport.SetMaxIdleConnsPerHost(max_idle);
  Request req;
  req.method = "POST";
  req.url = "http://127.0.0.1:" + std::to_string(Peer().port()) + "/graphql";
  req.header.Set("Content-Type", "application/json");
  req.body = "{\"query\":\"{hello}\"}";
  for (auto _ : state) {
    auto resp = transport.RoundTrip(req);
    if (!resp.ok()) state.SkipWithError(resp.error().Message().c_str());
    benchmark::DoNotOptimize(resp);
  }
}

// The reference: one bare libcurl handle reused with the fewest options.
size_t Sink(char*, size_t size, size_t n, void*) { return size * n; }
void BM_BareCurlKeepAlive(benchmark::State& state) {
  Transport warm;  // global libcurl set-up
  CURL* c = curl_easy_init();
  std::string url = "http://127.0.0.1:" + std::to_string(Peer().port()) + "/graphql";
  std::string body = "{\"query\":\"{hello}\"}";
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  for (auto _ : state) {
    // The options are set again on every pass, so their cost counts in the measured time, while
    // the handle keeps its connection open between transfers.
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    // libcurl does not copy these bytes, so body has to outlive the transfers.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Sink);
    if (curl_easy_perform(c) != CURLE_OK) state.SkipWithError("curl failed");
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
}

void BM_RoundTripKeepAlive(benchmark::State& state) { RoundTrip(state, 100); }
// Differs from the keep-alive run only in the idle limit, -1 against 100.
void BM_RoundTripNewConnection(benchmark::State& state) { RoundTrip(state, -1); }

// Wall-clock time counts the waits on the socket, which CPU time would leave out.
BENCHMARK(BM_BareCurlKeepAlive)->UseRealTime();
BENCHMARK(BM_RoundTripKeepAlive)->UseRealTime();
BENCHMARK(BM_RoundTripKeepAlive)->UseRealTime()->Threads(8);
BENCHMARK(BM_RoundTripNewConnection)->UseRealTime();
BENCHMARK(BM_RoundTripNewConnection)->UseRealTime()->Threads(8);

}  // namespace

BENCHMARK_MAIN();
