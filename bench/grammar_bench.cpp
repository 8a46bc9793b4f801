// Parse throughput of QueryString over a mix of realistic query texts, at 1, 4 and 15 threads.
// Compare items_per_second across the thread counts: ideal scaling multiplies it by the count.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "graphql/parse/query_string.h"

namespace {

// Parses a fixed list of four query texts in turn, each thread stepping through the list on its
// own index. The list is a function-local static: the language builds it once, on first use, and
// nothing writes to it afterwards, so the threads share it without a lock. The threads have no
// other state in common here, so a rate that fails to grow with them points to the parser, the
// allocator or the machine.
const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = {
      R"(query Hero($episode: Episode = JEDI, $withFriends: Boolean!) {
           hero(episode: $episode) {
             name
             ... on Droid { primaryFunction }
             friends @include(if: $withFriends) { name id appearsIn }
           }
         })",
      R"(query IntrospectionQuery {
           __schema {
             queryType { name } mutationType { name } subscriptionType { name }
             types { ...FullType }
             directives { name description locations args { ...InputValue } }
           }
         }
         fragment FullType on __Type {
           kind name description
           fields(includeDeprecated: true) {
             name description args { ...InputValue } type { ...TypeRef }
             isDeprecated deprecationReason
           }
           inputFields { ...InputValue }
           interfaces { ...TypeRef }
           enumValues(includeDeprecated: true) { name description isDeprecated deprecationReason }
           possibleTypes { ...TypeRef }
         }
         fragment InputValue on __InputValue { name description type { ...TypeRef } defaultValue }
         fragment TypeRef on __Type {
           kind name ofType { kind name ofType { kind name ofType { kind name ofType { kind name } } } }
         })",
      R"(mutation CreateReview($ep: Episode!, $review: ReviewInput!) {
           createReview(episode: $ep, review: $review, tags: ["a", "b", 3, 4.5, {k: [true, null]}]) {
             stars commentary
           }
         })",
      R"({ a { b(x: 1) { c d e } f: g @skip(if: false) } h })",
  };
  return texts;
}

void BM_QueryString(benchmark::State& state) {
  const auto& texts = Texts();
  // Thread k starts at text k % 4, so with 4 threads each begins on a different text.
  size_t i = static_cast<size_t>(state.thread_index());
  for (auto _ : state) {
    auto r = vorund::graphql::parse::QueryString(texts[i++ % texts.size()]);
    if (!r.ok()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(r);
  }
  // One item is one text, whatever its length. The library adds up the threads' counts, so the
  // reported rate is that of all threads together.
  state.SetItemsProcessed(state.iterations());
}
// Rates are taken over elapsed time, because CPU time would not show threads waiting for each
// other.
BENCHMARK(BM_QueryString)->Threads(1)->Threads(4)->Threads(15)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
