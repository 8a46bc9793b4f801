#pragma once

#include <vector>

#include "graphql/query_batch.h"
#include "graphql/response_batch.h"
#include "logging/access_log.h"

namespace vorund::graphql::handler {

// The query log's records of one answered batch, in batch order: for each query that the answer
// batch holds an answer for (Get, which warns of a size mismatch), its text, operation name,
// position in a list and the request's headers, and what its answer says about caching and
// tracing, with the batch's status and headers. A query without text logs an empty one. The
// records point into `batch` and `answer`.
std::vector<logging::QueryRecord> QueryLogRecords(const QueryBatch& batch,
                                                  const ResponseBatch& answer);

}  // namespace vorund::graphql::handler
