// The per-request work on a query text after the parse: walking the tree into the document
// model, the normalised text and the signature. Compare each with BM_Parse on the same corpus
// (items are query texts), so the result reads as a ratio to the parse.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "graphql/parse/parse_document.h"
#include "graphql/parse/query_string.h"
#include "graphql/parse/testing/document_generator.h"
#include "graphql/parse/walker.h"

namespace {

using vorund::graphql::parse::ParseQueryDocument;
using vorund::graphql::parse::QueryDocument;

// Realistic shapes from the generator: a few operations, fragments, arguments and directives.
const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = [] {
    vorund::graphql::parse::testing::GeneratorOptions options;
    options.insignificant = false;
    options.maxDepth = 4;
    vorund::graphql::parse::testing::DocumentGenerator gen(42, options);
    std::vector<std::string> out;
    for (int i = 0; i < 64; ++i) out.push_back(gen.Next().text);
    return out;
  }();
  return texts;
}

const std::vector<QueryDocument>& Documents() {
  static const std::vector<QueryDocument> docs = [] {
    std::vector<QueryDocument> out;
    for (const std::string& t : Texts()) out.push_back(*ParseQueryDocument(t).document);
    return out;
  }();
  return docs;
}

void BM_Parse(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    auto r = vorund::graphql::parse::QueryString(Texts()[i++ % Texts().size()]);
    benchmark::DoNotOptimize(r.document);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ParseAndWalk(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    auto r = ParseQueryDocument(Texts()[i++ % Texts().size()]);
    benchmark::DoNotOptimize(r.document);
  }
  state.SetItemsProcessed(state.iterations());
}

// The walk alone, over trees parsed once.
void BM_Walk(benchmark::State& state) {
  static const auto* parsed = [] {
    auto* out = new std::vector<vorund::graphql::parse::QueryResult>();
    for (const std::string& t : Texts()) out->push_back(vorund::graphql::parse::QueryString(t));
    return out;
  }();
  size_t i = 0;
  for (auto _ : state) {
    auto doc =
        vorund::graphql::parse::WalkDocument((*parsed)[i++ % parsed->size()].document->tree());
    benchmark::DoNotOptimize(doc);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ToQueryString(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    std::string s = Documents()[i++ % Documents().size()].ToQueryString("");
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ToQuerySignature(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    std::string s = Documents()[i++ % Documents().size()].ToQuerySignature("");
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Parse);
BENCHMARK(BM_ParseAndWalk);
BENCHMARK(BM_Walk);
BENCHMARK(BM_ToQueryString);
BENCHMARK(BM_ToQuerySignature);

}  // namespace

BENCHMARK_MAIN();
