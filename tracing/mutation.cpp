#include "tracing/mutation.h"

#include <chrono>

#include "tracing/text.h"

namespace vorund::tracing {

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
    const std::string& sig = q->Signature();
    std::string repaired;
    if (&ValidUTF8Ref(sig, &repaired) != &sig) {
      f.signature = std::make_shared<const std::string>(std::move(repaired));
    } else if (q->Parsed) {
      f.signature = std::shared_ptr<const std::string>(q->Parsed, &q->Parsed->Signature);
    } else {
      // The empty signature of a query that was not parsed: static, so not owned.
      f.signature = std::shared_ptr<const std::string>(std::shared_ptr<void>(), &sig);
    }
    f.signatureHash = std::hash<std::string_view>{}(*f.signature);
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
