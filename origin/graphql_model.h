#pragma once

// The query and response model together. graphql/query.h and graphql/response.h each define the
// same write-depth constant, so one of them is read under another name here until the model's
// headers share one definition (TODO: drop this header then and include the two directly).

#define kWriteMaxDepth kQueryWriteMaxDepth
#include "graphql/query_batch.h"
#undef kWriteMaxDepth
#include "graphql/response_batch.h"
