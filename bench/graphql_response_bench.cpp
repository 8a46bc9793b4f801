// Decoding an origin answer (record decoding, tracing, cache hints) against a bare JSON parse of
// the same body, and writing the client answer against a bare JSON write of the same value.

#include <benchmark/benchmark.h>

#include <string>

#include "graphql/response_batch.h"
#include "logging/logger.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace {

using vorund::graphql::ResponseFromBytes;

// An answer of `n` list items with a tracing resolver and a cache hint per field.
std::string Answer(int n) {
  // Grown in step: item i gets one resolver and one hint whose paths carry the same index.
  std::string items, resolvers, hints;
  for (int i = 0; i < n; ++i) {
    if (i) {
      items += ",";
      resolvers += ",";
      hints += ",";
    }
    std::string idx = std::to_string(i);
    // For i = 3 this gives {"id":"3","name":"item 3","price":3.5}, so the index appears as a
    // string, inside a string and as a fraction.
    items += R"({"id":")" + idx + R"(","name":"item )" + idx + R"(","price":)" + idx + ".5}";
    resolvers += R"({"path":["items",)" + idx +
                 R"(,"name"],"parentType":"Item","fieldName":"name","returnType":"String","startOffset":)" +
                 std::to_string(1000 + i) + R"(,"duration":250})";
    // Maximum ages start at 30 and rise by one per item, beside the fixed 60 for the whole list.
    hints += R"({"path":["items",)" + idx + R"(,"name"],"maxAge":)" + std::to_string(30 + i) + "}";
  }
  // The hints array opens with the entry for the whole list and a comma, so at least one generated
  // hint must follow: n has to be 1 or more.
  return R"({"data":{"items":[)" + items +
         R"(]},"extensions":{"tracing":{"version":1,"startTime":"2026-01-01T00:00:00.000Z","endTime":"2026-01-01T00:00:00.010Z","duration":10000000,"execution":{"resolvers":[)" +
         resolvers + R"(]}},"cacheControl":{"version":1,"hints":[{"path":["items"],"maxAge":60},)" +
         hints + "]}}}";
}

// The level belongs to the process, so it also holds for benchmarks that run later.
void Quiet() { vorund::logging::ProcessLogger().SetLevel(vorund::logging::Level::kError); }

void BM_DecodeAnswer(benchmark::State& state) {
  Quiet();
  std::string body = Answer(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto r = ResponseFromBytes(body, "application/json");
    benchmark::DoNotOptimize(r);
  }
  // Counts the JSON body's bytes, as BM_ParseOnly does, so the two rates compare directly at the
  // same argument.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeAnswer)->Arg(10)->Arg(200);

void BM_ParseOnly(benchmark::State& state) {
  std::string body = Answer(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto v = vorund::platform::json::Parse(body);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseOnly)->Arg(10)->Arg(200);

void BM_WriteAnswer(benchmark::State& state) {
  Quiet();
  // Decoded once, outside the loop, so only the writing is timed.
  auto r = ResponseFromBytes(Answer(static_cast<int>(state.range(0))), "application/json");
  vorund::graphql::ExtensionSet strip{"tracing"};
  vorund::graphql::ExtensionSet include{"tracing"};
  // The filter holds pointers to the two sets, which therefore have to live as long as it is used.
  vorund::graphql::ExtensionFilter filter{&include, &strip};
  std::string out;
  for (auto _ : state) {
    // Clearing keeps the string's capacity, so later iterations need not grow it again.
    out.clear();
    vorund::transport::StringWriter w(&out);
    auto e = r->WriteTo(vorund::transport::kJSON, filter, w);
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_WriteAnswer)->Arg(10)->Arg(200);

// Writes the whole parsed value, tracing included, with no filter. Neither write benchmark reports
// bytes, so compare time per iteration.
void BM_WriteValueOnly(benchmark::State& state) {
  auto v = vorund::platform::json::Parse(Answer(static_cast<int>(state.range(0))));
  std::string out;
  for (auto _ : state) {
    out.clear();
    auto e = vorund::platform::json::Write(*v, &out);
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_WriteValueOnly)->Arg(10)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
