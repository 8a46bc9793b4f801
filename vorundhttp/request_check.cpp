#include "vorundhttp/request_check.h"

#include <charconv>

#include "vorundhttp/internal.h"

namespace vorund::vorundhttp {

namespace {

bool ValidHost(std::string_view h) {
  for (unsigned char c : h)
    if (c <= 0x20 || c >= 0x7f || c == '/' || c == '\\' || c == '?' || c == '#' || c == '@')
      return false;
  return true;
}

Refusal Refuse(int status, std::string_view detail = "") {
  return Refusal{status, std::string(detail)};
}

}  // namespace

std::string RefusalText(int status, std::string_view detail) {
  char num[8];
  auto [end, ec] = std::to_chars(num, num + sizeof(num), status);
  std::string s(num, end);
  s.push_back(' ');
  s += StatusText(status);
  if (!detail.empty()) {
    s += ": ";
    s += detail;
  }
  return s;
}

RequestCheck CheckRequest(Request& req, const RequestFraming& framing) {
  RequestCheck out;
  auto refuse = [&](int status, std::string_view detail = "") {
    out.refusal = Refuse(status, detail);
    return out;
  };

  if (!ValidHeaderName(req.method)) return refuse(400, "invalid method");

  // CONNECT names its destination in authority form ("host:port"); every other target is
  // a path, "*" or an absolute URL.
  const bool connect = req.method == "CONNECT";
  if (connect && !req.request_uri.empty() && req.request_uri[0] != '/') {
    if (!ValidHost(req.request_uri)) return refuse(400, "invalid URI");
    req.url = URL();
    req.url.host = req.request_uri;
  } else {
    auto url = URL::ParseRequestURI(req.request_uri);
    if (!url.ok()) return refuse(400, "invalid URI");
    req.url = std::move(*url);
  }

  if (framing.host_fields > 1) return refuse(400, "too many Host headers");
  if (framing.host_fields == 0 && req.ProtoAtLeast(1, 1) && !connect)
    return refuse(400, "missing required Host header");
  if (!ValidHost(req.host)) return refuse(400, "malformed Host header");
  if (!req.url.host.empty()) req.host = req.url.host;

  // Only "chunked" is understood; any other transfer coding would leave the body's end
  // unknown, and guessing it is how requests get smuggled past a proxy.
  if (req.header.Has("Transfer-Encoding")) {
    const auto& te = req.header.Values("Transfer-Encoding");
    if (te.size() != 1 || !AsciiIEquals(te[0], "chunked") || !framing.chunked)
      return refuse(501, "unsupported transfer encoding");
    req.header.Del("Transfer-Encoding");
  }

  // One declared length, a plain decimal number, and never beside the chunked coding.
  if (req.header.Has("Content-Length")) {
    const auto& cl = req.header.Values("Content-Length");
    const int64_t n = cl.size() == 1 ? ParseContentLength(cl[0]) : -1;
    if (n < 0 || framing.chunked) return refuse(400);
    req.content_length = n;
  } else {
    req.content_length = framing.chunked ? -1 : framing.length_without_header;
  }

  if (req.header.Has("Expect")) {
    const std::string& e = req.header.Get("Expect");
    if (req.ProtoAtLeast(1, 1)) {
      if (AsciiIEquals(e, "100-continue")) {
        out.expect_continue = req.content_length != 0;
      } else if (!e.empty()) {
        return refuse(417);
      }
    }
    req.header.Del("Expect");
  }
  return out;
}

}  // namespace vorund::vorundhttp
