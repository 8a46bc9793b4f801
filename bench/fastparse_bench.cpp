// Parse + normalised text + signature of representative queries of about 0.2, 1.3, 4 and 10 KB,
// by the fast path (hand-written lexer and parser, generated parser only on error) and by the
// generated path (generated lexer and parser, then the tree walk). Compare items_per_second:
// fast against generated on one thread, and the fast path on 8 threads against 1 (beside
// BM_MachineCeiling's 8-to-1 ratio, what this machine gives for plain byte scanning).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphql/parse/fast_query.h"
#include "graphql/parse/parse_document.h"
#include "graphql/parse/query_string.h"
#include "graphql/parse/walker.h"

namespace {

using vorund::graphql::parse::DocumentResult;

// One block of a realistic client query: aliases, arguments of every kind, variables,
// directives, nested selections, an inline fragment and a spread.
std::string Block(size_t i) {
  const std::string n = std::to_string(i);
  return "  item" + n + ": product(id: $id" + n +
         ", locale: \"en-GB\", first: 20, after: null, sort: {field: PRICE, direction: DESC}) {\n"
         "    id\n    name\n    price(currency: EUR) { amount currency formatted }\n"
         "    images(sizes: [SMALL, LARGE], first: 4) @include(if: $withImages) { url width "
         "height alt }\n"
         "    ... on Book { isbn authors { name } }\n"
         "    ...ProductDetails\n  }\n";
}

// A named query with `blocks` blocks and the fragment they use, padded with comments so the text
// is `bytes` long (comments are part of what a client sends).
std::string Query(size_t bytes) {
  std::string vars = "$withImages: Boolean = true";
  std::string body;
  size_t i = 0;
  const std::string fragment =
      "fragment ProductDetails on Product {\n  sku\n  stock { available warehouse { id city } "
      "}\n  tags\n}\n";
  for (;;) {
    const std::string next = Block(i);
    const std::string var = ", $id" + std::to_string(i) + ": ID!";
    if (i > 0 &&
        32 + vars.size() + var.size() + body.size() + next.size() + fragment.size() > bytes) {
      break;
    }
    vars += var;
    body += next;
    ++i;
  }
  std::string text = "query Products(" + vars + ") {\n" + body + "}\n" + fragment;
  while (text.size() < bytes) text += "# padding comment\n";
  return text;
}

const std::string& Small() {
  // About 0.2 KB.
  static const std::string text =
      "query Hero($episode: Episode = JEDI) {\n  hero(episode: $episode) {\n    name\n    ... "
      "on Droid { primaryFunction }\n    friends(first: 3) @include(if: true) { name id }\n  "
      "}\n}\n";
  return text;
}

const std::string& Text(int64_t kind) {
  static const std::string k13 = Query(1300), k4 = Query(4000), k10 = Query(10000);
  switch (kind) {
    case 0:
      return Small();
    case 1:
      return k13;
    case 2:
      return k4;
    default:
      return k10;
  }
}

// The generated path alone (whatever ParseQueryDocument tries first): generated lexer and parser,
// then the walk of the tree.
DocumentResult Generated(std::string_view text) {
  using namespace vorund::graphql::parse;
  QueryResult parsed = QueryString(text);
  if (!parsed.ok()) return DocumentResult{std::nullopt, std::move(parsed.error)};
  vorund::Result<QueryDocument> doc = WalkDocument(parsed.document->tree());
  if (!doc.ok()) return DocumentResult{std::nullopt, nullptr};
  return DocumentResult{std::move(doc).value(), nullptr};
}

template <DocumentResult (*Parse)(std::string_view)>
void Run(benchmark::State& state) {
  const std::string& text = Text(state.range(0));
  const std::string name = state.range(0) == 0 ? "Hero" : "Products";
  size_t bytes = 0;
  for (auto _ : state) {
    DocumentResult r = Parse(text);
    if (!r.ok()) {
      state.SkipWithError("parse failed");
      break;
    }
    std::string normal = r.document->ToQueryString(name);
    std::string signature = r.document->ToQuerySignature(name);
    benchmark::DoNotOptimize(normal);
    benchmark::DoNotOptimize(signature);
    bytes += text.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetLabel(std::to_string(text.size()) + " bytes");
}

void BM_Generated(benchmark::State& state) { Run<Generated>(state); }
void BM_Fast(benchmark::State& state) {
  Run<vorund::graphql::parse::ParseQueryDocumentFast>(state);
}

// What the machine itself gives for this kind of work on 8 threads against 1: a branchy scan of
// the 1.3 KB text's bytes, with no allocation and nothing shared that is written. Its 8-to-1
// ratio is the ceiling against which the fast path's own ratio is read.
void BM_MachineCeiling(benchmark::State& state) {
  const std::string& text = Text(1);
  uint64_t h = 0;
  for (auto _ : state) {
    for (unsigned char c : text) {
      if (c >= 'a' && c <= 'z') {
        h = h * 31 + c;
      } else if (c == ' ') {
        h ^= h >> 3;
      } else {
        h += c * 7u;
      }
    }
    benchmark::DoNotOptimize(h);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Generated)->DenseRange(0, 3)->Threads(1)->UseRealTime();
BENCHMARK(BM_MachineCeiling)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Fast)->DenseRange(0, 3)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
