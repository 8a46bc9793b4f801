// libFuzzer target: HTTP dates and Cache-Control values from arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/cachecontrol/cachecontrol.h"

using namespace vorund::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  // A date that parses formats to a text that parses to the same instant.
  if (Result<Time> t = ParseHTTPTime(text); t.ok()) {
    Result<Time> back = ParseHTTPTime(FormatHTTPTime(*t));
    if (!back.ok() || *back != *t) abort();
  }
  (void)cachecontrol::ParseRequestCacheControl(text);
  (void)cachecontrol::ParseResponseCacheControl(text);

  // The input split into header fields: Cache-Control, Expires, Date, Last-Modified.
  Header response;
  const char* names[] = {"Cache-Control", "Expires", "Date", "Last-Modified"};
  size_t field = 0;
  while (!text.empty() && field < 4) {
    size_t nl = text.find('\n');
    response.Add(names[field++], std::string(text.substr(0, nl)));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  }
  Header request;
  request.Add("Cache-Control", std::string(text));
  Time now = Time::FromUnix(1'800'000'000, 123);
  Result<cachecontrol::Evaluation> ev =
      cachecontrol::Evaluate(size % 2 ? "GET" : "POST", request, 200, response, now);
  if (ev.ok() && ev->expiration && ev->response.max_age && !ev->response.s_maxage) {
    if (ev->expiration->SubSeconds(now) != *ev->response.max_age) abort();
  }
  return 0;
}
