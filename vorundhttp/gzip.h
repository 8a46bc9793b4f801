#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/error/error.h"
#include "platform/header/header.h"
#include "vorundhttp/http.h"

namespace vorund::vorundhttp {

// Compression levels (those of zlib, plus Huffman-only coding).
inline constexpr int kHuffmanOnly = -2;
inline constexpr int kDefaultCompression = -1;
inline constexpr int kNoCompression = 0;
inline constexpr int kBestSpeed = 1;
inline constexpr int kBestCompression = 9;
// Bodies shorter than this are sent as they are.
inline constexpr size_t kDefaultMinSizeToCompress = 1400;

struct GzipOptions {
  int level = kDefaultCompression;
  size_t min_size = kDefaultMinSizeToCompress;
};

// The gzip response-compression middleware. For every answer it adds "Vary:
// Accept-Encoding". When the request's Accept-Encoding accepts gzip (quality above 0, by
// name or through "*") it holds the status and the body back until it knows whether the
// body reaches the minimum size (or a Content-Length the handler set does): then it sets
// "Content-Encoding: gzip", drops "Content-Length" and streams the compressed body; a
// shorter body, or one the handler already encoded, goes out unchanged. Flush does nothing
// until that decision is made. Fails for a level outside -2..9.
Result<Middleware> NewGzipMiddleware(GzipOptions options);

// The middleware with the default level and minimum size.
std::shared_ptr<Handler> GzipHandler(std::shared_ptr<Handler> next);

// The quality the Accept-Encoding values give to the coding (lower-case name): the
// coding's own entry, else that of "*", else 0. A malformed quality counts as 0.
double AcceptEncodingQuality(const platform::Header& request_header, std::string_view coding);

}  // namespace vorund::vorundhttp
