#include "tracing/mutation.h"

#include <array>
#include <chrono>
#include <cstdint>

#include "platform/io/io.h"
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

// The worker's spent mutations, emptied, for its next requests. Bounded, and a mutation that
// held a large batch is not kept, so that the pool never holds much memory.
constexpr size_t kSpentKept = 256;
constexpr size_t kSpentQueriesKept = 8;
thread_local std::vector<std::shared_ptr<Mutation>> spent;

// Keeps a mutation that only `m` holds for reuse on this worker, or frees it.
void recycle(MutationPtr m) {
  if (m.use_count() != 1 || spent.size() >= kSpentKept ||
      m->queries.capacity() > kSpentQueriesKept) {
    return;
  }
  // Made as a mutable Mutation by NewMutation and held by nobody else.
  std::shared_ptr<Mutation> mine = std::const_pointer_cast<Mutation>(std::move(m));
  mine->queries.clear();
  mine->codeError = false;
  mine->batch.reset();
  mine->answer.reset();
  mine->request = RequestFacts{};
  mine->traced.clear();
  mine->worker = -1;
  spent.push_back(std::move(mine));
}

}  // namespace

std::shared_ptr<Mutation> NewMutation() {
  if (spent.empty() || !platform::io::Workers::OnWorker()) return std::make_shared<Mutation>();
  std::shared_ptr<Mutation> m = std::move(spent.back());
  spent.pop_back();
  return m;
}

void ReleaseOnWorkers(MutationRun* mutations) {
  platform::io::Workers& workers = platform::io::Workers::Get();
  const int here = platform::io::Workers::CurrentIndex();
  std::vector<MutationRun> per(workers.Count());
  for (MutationPtr& m : *mutations) {
    // Only references that are the last ones travel; others the request still holds. Those
    // of this worker are taken back right here.
    if (m->worker < 0 || static_cast<size_t>(m->worker) >= per.size() || m.use_count() != 1) {
      continue;
    }
    if (m->worker == here) {
      recycle(std::move(m));
    } else {
      per[static_cast<size_t>(m->worker)].push_back(std::move(m));
    }
  }
  mutations->clear();
  for (size_t i = 0; i < per.size(); ++i) {
    if (per[i].empty()) continue;
    boost::asio::post(workers.At(i), [batch = std::move(per[i])]() mutable {
      for (MutationPtr& m : batch) recycle(std::move(m));
    });
  }
}

void FactsOf(const graphql::QueryBatch& batch, const graphql::ResponseBatch& answer,
             std::vector<QueryFacts>* facts) {
  std::vector<QueryFacts>& out = *facts;
  out.clear();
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
}

std::shared_ptr<Mutation> MutationOf(std::shared_ptr<const graphql::QueryBatch> batch,
                                     std::shared_ptr<const graphql::ResponseBatch> answer) {
  auto m = std::make_shared<Mutation>();
  if (batch && answer) {
    FactsOf(*batch, *answer, &m->queries);
    m->codeError = answer->IsCodeError();
  }
  m->batch = std::move(batch);
  m->answer = std::move(answer);
  return m;
}

}  // namespace vorund::tracing
