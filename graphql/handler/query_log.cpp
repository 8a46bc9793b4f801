/*
 * Pairs queries with answers by index in one pass, and skips a position that has no answer.
 */
#include "graphql/handler/query_log.h"

#include <memory>

namespace vorund::graphql::handler {

std::vector<logging::QueryRecord> QueryLogRecords(const QueryBatch& batch,
                                                  const ResponseBatch& answer) {
  std::vector<logging::QueryRecord> records;
  records.reserve(batch.Queries.size());
  for (size_t i = 0; i < batch.Queries.size(); ++i) {
    std::shared_ptr<Response> r = answer.Get(i);
    if (!r) continue;  // Get has warned of the mismatch
    const Query* q = batch.Queries[i].get();
    // Added only once the answer is known, so a skipped position leaves no blank record.
    logging::QueryRecord& rec = records.emplace_back();
    if (q) {
      rec.query = q->Serialized.Query;
      rec.operation = q->Serialized.OperationName;
    }
    // Takes i, not the record count, so later queries keep their position after a skip.
    if (batch.Batched) rec.batchIndex = static_cast<int64_t>(i);
    rec.header = batch.Header.get();
    rec.cacheHit = r->IsCacheHit;
    rec.status = answer.Code;
    rec.tracing = r->Tracing.has_value();
    rec.cacheHints = r->CacheControl.has_value();
    // Policy and age stay unset without hints, which keeps "no hints" distinct from a hint of
    // zero.
    if (rec.cacheHints) {
      rec.cachePolicy = static_cast<int64_t>(r->CachePolicy);
      rec.cacheMaxAge = static_cast<int64_t>(r->CacheMaxAge.count());
    }
    rec.responseHeader = answer.Header.get();
  }
  return records;
}

}  // namespace vorund::graphql::handler
