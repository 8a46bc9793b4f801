// Decoding a GraphQL request through DecodeQueryBatch against its floor: a bare JSON (or
// CBOR) read of the same body plus the parse and the two printers of its query text.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "cbor/cbor.h"
#include "graphql/query_batch.h"
#include "logging/logger.h"
#include "platform/json/reader.h"

namespace {

using vorund::Error;
using vorund::Result;
using vorund::graphql::ParseQueryText;

// A query of `n` fields with arguments, a fragment and variables, as a client sends it.
std::string QueryText(int n) {
  std::string fields;
  for (int i = 0; i < n; ++i) {
    // For i = 1 this adds field1(first: $first, after: "c1") { id name ...Parts }, so no two
    // fields share a name or an argument list.
    fields += " field" + std::to_string(i) + "(first: $first, after: \"c" + std::to_string(i) +
              "\") { id name ...Parts }";
  }
  return "query Items($first: Int = 10) {" + fields +
         " } fragment Parts on Item { price tags { name } }";
}

// The operation name has to match the one in QueryText and the one the floors pass to
// NewParsedQuery; change all three together.
vorund::platform::json::Value Body(int n) {
  using vorund::platform::json::Map;
  using vorund::platform::json::Value;
  return Value(Map{
      {"query", Value(QueryText(n))},
      {"operationName", Value("Items")},
      {"variables", Value(Map{{"first", Value(20)}, {"filter", Value(Map{{"q", Value("x")}})}})},
      {"extensions",
       Value(Map{{"cacheControl", Value(Map{{"version", Value(1)}, {"noCache", Value(false)}})},
                 {"includeInResponse", Value(vorund::platform::json::List{Value("tracing")})}})}});
}

std::string JSONBody(int n) {
  std::string out;
  vorund::platform::json::Writer w(&out, 64);
  w.WriteValue(Body(n));
  return out;
}

std::string CBORBody(int n) { return *vorund::cbor::ToCBOR(Body(n)); }

void Decode(benchmark::State& state, const std::string& body, const char* type) {
  vorund::logging::ProcessLogger().SetLevel(vorund::logging::Level::kError);
  for (auto _ : state) {
    vorund::vorundhttp::Request request;
    request.method = "POST";
    request.url.path = "/graphql";
    request.url.raw_query = "debug=1";
    request.host = "gateway.test";
    request.header.Set("Content-Type", type);
    request.header.Set("Cache-Control", "max-age=0");
    // The body as the server hands it over, read whole.
    auto r = vorund::graphql::DecodeQueryBatch(request, vorund::graphql::BodyKindOf(request), body,
                                               Error(), std::chrono::system_clock::now());
    if (r.error || !r.batch) state.SkipWithError(r.error.Message().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

void BM_QueryBatchFromRequest_JSON(benchmark::State& state) {
  Decode(state, JSONBody(static_cast<int>(state.range(0))), "application/json");
}

void BM_QueryBatchFromRequest_CBOR(benchmark::State& state) {
  Decode(state, CBORBody(static_cast<int>(state.range(0))), "application/cbor");
}

// The floor: the body read as a value and its text parsed and printed.
void BM_Floor_JSONReadAndParse(benchmark::State& state) {
  const std::string body = JSONBody(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto v = vorund::platform::json::Read(body);
    const std::string& text = v->value.Get("query")->AsString();
    auto p = ParseQueryText(text, "Items");
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

void BM_Floor_CBORReadAndParse(benchmark::State& state) {
  const std::string body = CBORBody(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto v = vorund::cbor::Decode(body);
    const std::string& text = v->value.Get("query")->AsString();
    auto p = ParseQueryText(text, "Items");
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

// The argument is the number of fields in the query. Compare each decode with the floor of the
// same format and argument.
BENCHMARK(BM_QueryBatchFromRequest_JSON)->Arg(2)->Arg(40);
BENCHMARK(BM_Floor_JSONReadAndParse)->Arg(2)->Arg(40);
BENCHMARK(BM_QueryBatchFromRequest_CBOR)->Arg(2)->Arg(40);
BENCHMARK(BM_Floor_CBORReadAndParse)->Arg(2)->Arg(40);

}  // namespace

BENCHMARK_MAIN();
