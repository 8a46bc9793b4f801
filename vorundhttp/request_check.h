#pragma once

// The rules every request must meet before a handler sees it, the same for HTTP/1.x and
// HTTP/2: each engine gathers what its framing says about a request into a Request and a
// RequestFraming, and CheckRequest decides. A refused request gets the same status and
// plain-text body whichever protocol carried it.

#include <cstdint>
#include <string>
#include <string_view>

#include "vorundhttp/http.h"

namespace vorund::vorundhttp {

// The largest header field a request may carry (trailer fields included): names of up to
// 65,535 bytes and values of up to 65,533 bytes, the sizes that HTTP implementations with
// 16-bit field lengths hold, so that a request passed on can always be stored again. A larger
// field is refused with 431 as a head over the size limit is.
constexpr size_t kMaxFieldNameBytes = 65535;
constexpr size_t kMaxFieldValueBytes = 65533;
constexpr bool FieldTooLarge(std::string_view name, std::string_view value) {
  return name.size() > kMaxFieldNameBytes || value.size() > kMaxFieldValueBytes;
}

// What the connection answers instead of running the handler. `status` 0: no refusal.
struct Refusal {
  int status = 0;
  std::string detail;  // "" or the reason shown after the status text
  explicit operator bool() const { return status != 0; }
};

// The plain-text body of a refusal: the status code and text, then ": " and the detail when
// there is one ("400 Bad Request: missing required Host header").
std::string RefusalText(int status, std::string_view detail);

// What the engine's framing told it about the request.
struct RequestFraming {
  // Host fields received (for HTTP/2, ":authority" counts as one and a "host" field with the
  // same value adds none).
  int host_fields = 0;
  // HTTP/1.x: the body is framed by the chunked coding.
  bool chunked = false;
  // The body length when the head declares none: 0 for HTTP/1.x without chunked coding,
  // -1 (unknown) for chunked and for an HTTP/2 stream that goes on after its head.
  int64_t length_without_header = 0;
};

struct RequestCheck {
  Refusal refusal;
  // The client waits for "100 Continue" before it sends the body.
  bool expect_continue = false;
};

// Checks the method, the target (`request_uri`), the Host fields, the transfer coding, the
// declared content length and "Expect", in that order, and stops at the first failure.
// A request that passes gets `url` parsed from its target, `host` from an absolute target,
// `content_length`, and loses its "Transfer-Encoding" and "Expect" fields (the engine takes
// care of both).
RequestCheck CheckRequest(Request& req, const RequestFraming& framing);

}  // namespace vorund::vorundhttp
