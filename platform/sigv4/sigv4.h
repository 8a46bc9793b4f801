#pragma once

// AWS Signature Version 4 for requests with a body held in memory: the canonical request, the
// string to sign, the derived signing key and the headers that carry the signature.

#include <ctime>
#include <string>
#include <string_view>

#include "platform/header/header.h"

namespace vorund::platform::sigv4 {

// A key pair with an optional session token (temporary credentials).
struct Credentials {
  std::string AccessKeyID;
  std::string SecretAccessKey;
  std::string SessionToken;
};

// Percent-encodes as SigV4 asks: letters, digits and "-", "_", ".", "~" stay, every other byte
// becomes %XX with upper-case digits; "/" also stays when `keep_slash`.
std::string URIEncode(std::string_view s, bool keep_slash);

// What is signed. `path` and `query` are the request target exactly as sent (already escaped;
// the query without "?", pairs "name=value" escaped with URIEncode). `host` is the Host header
// value as sent.
struct Request {
  std::string_view method;
  std::string_view host;
  std::string_view path;
  std::string_view query;
  std::string_view body;
};

// The canonical request: method, the path encoded once more (AWS encodes each path segment
// twice for every service but S3), the query pairs sorted, the signed headers ("host" and every
// header of `header` in lower case, values trimmed and inner blanks folded), their names, and
// the body's SHA-256 in hex. `header` must already hold what Sign adds (X-Amz-Date, the session
// token).
std::string CanonicalRequest(const Request& r, const Header& header, std::string* signed_headers);

// "yyyymmddThhmmssZ" of a time in UTC.
std::string AmzDate(std::time_t t);

// Signs the request for a region and a service at time `now`: sets "X-Amz-Date", sets
// "X-Amz-Security-Token" when the credentials carry a token (removes it otherwise), and sets
// "Authorization". Every header of `header` is signed, so it must hold exactly what is sent
// (but "Host", given in `r`).
void Sign(const Request& r, Header& header, const Credentials& creds, std::string_view region,
          std::string_view service, std::time_t now);

}  // namespace vorund::platform::sigv4
