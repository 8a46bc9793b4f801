#pragma once

// The answer to one query batch: the answers in query order with the HTTP status, status text
// and headers that go back to the client. Built from origin bodies or for errors, merged with
// other batches (answers from the cache and from the origin end up in one batch), its cache
// lifetimes lowered by the origin's HTTP caching headers, and written to the client with its
// "Cache-Control" header.
//
// A batch is built and merged on one task and only then handed to others (cache writes,
// reporting, the access log), which read it. Header maps are shared between batches and never
// changed in place: every change replaces the batch's map by a changed copy.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graphql/response.h"
#include "platform/cachecontrol/http_time.h"
#include "platform/error/error.h"
#include "platform/header/header.h"

namespace vorund::graphql {

// Where a client answer is written: the response header map, the status line and the body.
// The signatures match the HTTP server's response writer, which HTTPResponseWriterAdapter wraps.
class HTTPResponseWriter {
 public:
  virtual ~HTTPResponseWriter() = default;
  // The headers to send; changes after WriteHeader have no effect.
  virtual platform::Header& Header() = 0;
  // Sends the status line and the headers (only the first call counts).
  virtual void WriteHeader(int status) = 0;
  // Writes body bytes; gives the bytes taken or the writer's error.
  virtual Result<size_t> Write(std::string_view data) = 0;
};

// Makes any writer with Header(), WriteHeader(int) and Write(string_view) an HTTPResponseWriter
// (the HTTP server's response writer, a test recorder).
template <typename W>
class HTTPResponseWriterAdapter final : public HTTPResponseWriter {
 public:
  explicit HTTPResponseWriterAdapter(W& w) : w_(w) {}
  platform::Header& Header() override { return w_.Header(); }
  void WriteHeader(int status) override { w_.WriteHeader(status); }
  Result<size_t> Write(std::string_view data) override { return w_.Write(data); }

 private:
  W& w_;
};

struct ResponseBatch {
  // The answers in the order of the queries.
  std::vector<std::shared_ptr<Response>> Responses;
  // HTTP status; 0 while not yet known.
  int Code = 0;
  // Status text of the origin answer.
  std::string Status;
  // The headers to send to the client, starting from the origin answer's; shared, never
  // changed in place. May be null (no map).
  std::shared_ptr<const platform::Header> Header;

  // True when Code is below 200 or above 299 (0 included).
  bool IsCodeError() const { return Code < 200 || Code > 299; }

  // The answer for the query at that position: the answer there; else, when the batch holds
  // exactly one answer with errors, that one (it answers every query); else none (nullptr),
  // with the warning "Response batch size mismatch.".
  const std::shared_ptr<Response>& Get(size_t index) const;

  // Merges the other batch's status and headers into this one: a batch without a code takes the
  // other's code and map; a success takes the other's error code and map; else this batch keeps
  // its own (warning when the codes differ). The larger "Age" of the two maps is kept.
  void MergeHTTPMetadata(const ResponseBatch& other);

  // Lowers or removes the answers' cache lifetimes by the origin's HTTP caching headers, for the
  // request that went to the origin (its method and headers), evaluated as a shared cache at
  // the one time `now`.
  void ApplyCacheHTTPHeaders(std::string_view request_method,
                             const platform::Header& request_header, int status_code,
                             const platform::Header& origin_header,
                             platform::Time now = platform::Time::Now());

  // Sets the client "Cache-Control" header from the answers' scopes and maximum ages.
  void SetCacheHTTPHeaders();

  // Writes the list of the answers' map forms in the protocol; the answer at position i is
  // filtered with filters[i], an answer beyond the filters is written unfiltered. Gives the
  // encoder's or the writer's error.
  Error WriteTo(Protocol protocol, std::span<const ExtensionFilter> filters,
                transport::Writer& w) const;

  // Writes the client answer: the batch's headers after those already set, the "Content-Type"
  // `media_type` (the protocol's own when empty), the status (200 when never set) and the body
  // (the list when the query batch is batched, else the first answer filtered with
  // filters[0]). Gives the encoding or writing error; the status and headers are sent by then.
  Error WriteHTTPTo(Protocol protocol, std::span<const ExtensionFilter> filters, bool batched,
                    HTTPResponseWriter& w, std::string_view media_type = {}) const;
};

// A batch of the one answer NewErrorResponse(message) with that code, an empty header map and
// an empty status text.
ResponseBatch NewErrorResponseBatch(std::string_view message, int code);

// Logs the warning "Internal error response." with the error and gives
// NewErrorResponseBatch("Internal error", 500).
ResponseBatch NewInternalErrorResponseBatch(const Error& error);

// Decodes an origin body. Not batched: the one answer of ResponseFromBytes, Code 200. Batched:
// a list of answers in the body's protocol, each parsed, Code 0; unusable bodies give error
// batches with status 400. Never fails.
ResponseBatch ResponseBatchFromBytes(BodyReader& body, std::string_view content_type, bool batched);
ResponseBatch ResponseBatchFromBytes(std::string_view body, std::string_view content_type,
                                     bool batched);

}  // namespace vorund::graphql
