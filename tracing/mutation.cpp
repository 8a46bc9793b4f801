#include "tracing/mutation.h"

#include <array>
#include <chrono>
#include <cstdint>

#include "tracing/text.h"

namespace vorund::tracing {

namespace {

// A query's signature as reporting keeps it, and its hash.
struct SignatureFacts {
  std::shared_ptr<const graphql::ParsedQuery> parsed;  // the parse it is of
  std::shared_ptr<const std::string> signature;
  size_t hash = 0;
};

SignatureFacts Take(const graphql::Query& q) {
  SignatureFacts out;
  out.parsed = q.Parsed;
  const std::string& sig = q.Signature();
  std::string repaired;
  if (&ValidUTF8Ref(sig, &repaired) != &sig) {
    out.signature = std::make_shared<const std::string>(std::move(repaired));
  } else if (q.Parsed) {
    out.signature = std::shared_ptr<const std::string>(q.Parsed, &q.Parsed->Signature);
  } else {
    // The empty signature of a query that was not parsed: static, so not owned.
    out.signature = std::shared_ptr<const std::string>(std::shared_ptr<void>(), &sig);
  }
  out.hash = std::hash<std::string_view>{}(*out.signature);
  return out;
}

// The signature facts of a query's parse. Requests of one text on one thread share its parse
// (the thread's parse cache keeps it), so the facts of the last parses seen are kept per
// thread and the check and hash of the text, as long as the query itself, are not done again.
const SignatureFacts& signatureOf(const graphql::Query& q) {
  constexpr size_t kSlots = 64;
  thread_local std::array<SignatureFacts, kSlots> recent;
  thread_local SignatureFacts unparsed;
  if (!q.Parsed) {
    if (!unparsed.signature) unparsed = Take(q);
    return unparsed;
  }
  // The parses are allocations of their own: the low bits of their addresses say little.
  SignatureFacts& slot = recent[(reinterpret_cast<uintptr_t>(q.Parsed.get()) >> 6) % kSlots];
  if (slot.parsed != q.Parsed) slot = Take(q);
  return slot;
}

}  // namespace

std::vector<QueryFacts> FactsOf(const graphql::QueryBatch& batch,
                                const graphql::ResponseBatch& answer) {
  std::vector<QueryFacts> out;
  out.reserve(batch.Queries.size());
  for (size_t i = 0; i < batch.Queries.size(); ++i) {
    const std::shared_ptr<graphql::Query>& q = batch.Queries[i];
    if (!q) continue;
    const std::shared_ptr<graphql::Response>& r = answer.Get(i);
    if (!r) continue;
    QueryFacts& f = out.emplace_back();
    f.index = i;
    const SignatureFacts& sig = signatureOf(*q);
    f.signature = sig.signature;
    f.signatureText = *sig.signature;
    f.signatureHash = sig.hash;
    f.fromPersisted = q->FromPersisted;
    f.end = r->EndTime;
    if (r->EndTime != graphql::Time{}) {
      f.durationNs =
          std::chrono::duration_cast<std::chrono::nanoseconds>(r->EndTime - q->StartTime).count();
    }
    f.isCacheHit = r->IsCacheHit;
    f.onlyPersistedQueryError =
        r->ParsedErrors.size() == 1 && IsPersistedQueryError(r->ParsedErrors[0].Message);
    f.hasErrors = !r->Errors.empty();
    f.cachePolicy = r->CachePolicy;
    f.cacheMaxAge = r->CacheMaxAge;
    f.errors = IndexErrors(*r);
    if (r->Tracing) f.timed = r;
  }
  return out;
}

std::shared_ptr<Mutation> MutationOf(std::shared_ptr<const graphql::QueryBatch> batch,
                                     std::shared_ptr<const graphql::ResponseBatch> answer) {
  auto m = std::make_shared<Mutation>();
  if (batch && answer) {
    m->queries = FactsOf(*batch, *answer);
    m->codeError = answer->IsCodeError();
  }
  m->batch = std::move(batch);
  m->answer = std::move(answer);
  return m;
}

}  // namespace vorund::tracing
