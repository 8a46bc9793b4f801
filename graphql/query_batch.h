#pragma once

// The GraphQL requests of one HTTP request (a single request or a list) with the HTTP data that
// later stages need, and the decoder that builds it from GET parameters or a JSON, CBOR or raw
// GraphQL body.
//
// A batch outlives the HTTP request that it came from (reporting and cache writes keep it), so
// it owns what it refers to: the URL, the header map and the parameters are shared, immutable
// objects. Batches made from it with NewBatchWithSameHTTPMetadata share the very same objects.

#include <memory>
#include <vector>

#include "graphql/query.h"
#include "graphqlerr/graphqlerr.h"
#include "platform/error/error.h"
#include "platform/header/header.h"
#include "platform/urlquery/urlquery.h"
#include "transport/encoding.h"
#include "transport/protocol.h"
#include "vorundhttp/http.h"

namespace vorund::graphql {

struct QueryBatch {
  // The client's requests in the client's order.
  std::vector<std::shared_ptr<Query>> Queries;
  // The client sent a list; the answer is then a list too.
  bool Batched = false;
  // The request's URL; nullptr for a batch that no request made.
  std::shared_ptr<const vorundhttp::URL> FrontendURL;
  // The request's header map, with "Host" added when the request named a host the map lacked.
  // Every batch made from this one shares it.
  std::shared_ptr<const platform::Header> Header = std::make_shared<const platform::Header>();
  // The request URL's query parameters without "query", "variables", "operationName" and
  // "extensions".
  std::shared_ptr<const platform::URLValues> Parameters =
      std::make_shared<const platform::URLValues>();
  // The request arrived over TLS.
  bool Secure = false;

  // A batch of `queries` with the same URL, header map, parameters and TLS flag, not batched.
  std::shared_ptr<QueryBatch> NewBatchWithSameHTTPMetadata(
      std::vector<std::shared_ptr<Query>> queries) const;

  // Encodes the batch for an origin: a list of the queries' wire records when Batched (also for
  // one query), else the first query's record alone. A batch that is not batched and holds no
  // query writes nothing and fails.
  Error WriteTo(transport::Protocol protocol, transport::Writer& writer) const;
};

// What QueryBatchFromRequest gives: a batch, an error, or both. When both, the batch holds what
// could be built and the error decides the answer. A processing error (syntax errors) is in
// `parse_error`, with its plain form in `error`.
struct QueryBatchResult {
  std::shared_ptr<QueryBatch> batch;
  Error error;
  std::shared_ptr<const graphqlerr::ProcessingError> parse_error;
};

// Decodes the GraphQL requests of an HTTP request (GET parameters, or a POST body in JSON, CBOR
// or raw GraphQL, chosen by "Content-Type"). ErrNoQuery() without a batch means that the request
// is not a GraphQL request and goes to the origin as it came (its body then unread). Reads the
// request's body; keeps no reference to the request.
platform::io::Task<QueryBatchResult> QueryBatchFromRequest(vorundhttp::Request& request);

// The two steps of QueryBatchFromRequest. What a request's body is, by its method and
// "Content-Type"; then the decoding of the request with its body already read (as far as it
// could be: `body_error` is the read failure), the queries started at `start`.
enum class RequestBodyKind { kNone, kJSON, kCBOR, kRawGraphQL, kNotGraphQL };
RequestBodyKind BodyKindOf(const vorundhttp::Request& request);
QueryBatchResult DecodeQueryBatch(const vorundhttp::Request& request, RequestBodyKind kind,
                                  std::string body, Error body_error, Time start);

}  // namespace vorund::graphql
