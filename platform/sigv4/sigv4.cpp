/*
 * Signs an HTTP request with AWS Signature Version 4, leaving the result in its headers. Sign
 * first sets the date and session token headers, then has CanonicalRequest write the request as
 * one normalised text together with the list of signed header names. The hash of that text, the
 * time and the scope form the string to sign, which is HMACed with the key from SigningKey and put
 * into Authorization. Every header present at that point is covered, so changing one afterwards
 * invalidates the signature. The only state kept between calls is one derived key per thread.
 */
#include "platform/sigv4/sigv4.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "platform/ascii/ascii.h"

namespace vorund::platform::sigv4 {
namespace {

using Digest = std::array<unsigned char, 32>;

Digest SHA256(std::string_view data) {
  Digest out{};
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha256(), nullptr);
  return out;
}

Digest HMAC256(std::string_view key, std::string_view data) {
  Digest out{};
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), &n);
  return out;
}

// The view points into `d`, so the digest must outlive its use; the named k_ values in SigningKey
// see to that.
std::string_view View(const Digest& d) {
  return {reinterpret_cast<const char*>(d.data()), d.size()};
}

// Two lower-case digits per byte, high half first: 0xAF gives "af", and 32 bytes give 64
// characters.
std::string Hex(const Digest& d) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(64, '0');
  for (size_t i = 0; i < d.size(); ++i) {
    out[2 * i] = kDigits[d[i] >> 4];
    out[2 * i + 1] = kDigits[d[i] & 15];
  }
  return out;
}

// Trims a header value and folds runs of blanks into one.
void AppendTrimmed(std::string* out, std::string_view v) {
  bool blank = false;
  bool started = false;
  for (char c : v) {
    if (c == ' ' || c == '\t') {
      // A blank is only remembered, and written when another character follows. Leading ones are
      // dropped because `started` is still false, trailing ones because nothing follows: "  a \t b
      // " gives "a b".
      blank = started;
      continue;
    }
    if (blank) out->push_back(' ');
    blank = false;
    started = true;
    out->push_back(c);
  }
}

// The signing key of one day, region, service and secret; deriving it takes four HMACs, and a
// process signs with the same few for a whole day.
struct KeyCache {
  // The inputs that `key` was derived from; all four must match before it is used again.
  std::string secret, date, region, service;
  Digest key{};
};

Digest SigningKey(std::string_view secret, std::string_view date, std::string_view region,
                  std::string_view service) {
  // One entry per thread, so no lock is needed; signing alternately with two sets of inputs
  // derives the key anew each time. The empty initial entry cannot match, as Sign passes an
  // eight-character date.
  thread_local KeyCache cache;
  if (cache.secret == secret && cache.date == date && cache.region == region &&
      cache.service == service) {
    return cache.key;
  }
  // Each result is the key of the next HMAC, so the order date, region, service, terminator is
  // part of the key's definition.
  const Digest k_date = HMAC256("AWS4" + std::string(secret), date);
  const Digest k_region = HMAC256(View(k_date), region);
  const Digest k_service = HMAC256(View(k_region), service);
  const Digest key = HMAC256(View(k_service), "aws4_request");
  cache.secret = secret;
  cache.date = date;
  cache.region = region;
  cache.service = service;
  cache.key = key;
  return key;
}

}  // namespace

std::string URIEncode(std::string_view s, bool keep_slash) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // Unsigned, so that bytes from 0x80 up give table indexes 8 to 15 rather than negative ones. A
  // space becomes "%20"; '%' itself becomes "%25", so text already encoded would be encoded twice.
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~' ||
        (keep_slash && c == '/')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 15]);
    }
  }
  return out;
}

std::string AmzDate(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

// Builds the text that gets hashed: method, path, query, headers, signed names and body hash, in
// that order. The path is encoded here, while the query is taken as already encoded.
std::string CanonicalRequest(const Request& r, const Header& header, std::string* signed_headers) {
  std::string out;
  out.reserve(512 + r.path.size() + r.query.size());
  out.append(r.method).push_back('\n');
  out.append(URIEncode(r.path.empty() ? "/" : r.path, true)).push_back('\n');

  // Query pairs sorted by name, then value, as sent.
  if (!r.query.empty()) {
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    size_t start = 0;
    for (;;) {
      const size_t amp = r.query.find('&', start);
      std::string_view pair = r.query.substr(start, amp == std::string_view::npos ? r.query.npos
                                                                                  : amp - start);
      // Split at the first '=', so a value may contain more of them. A name without '=' still gets
      // one in the output: "b=2&a&b=1" becomes "a=&b=1&b=2".
      const size_t eq = pair.find('=');
      if (eq == std::string_view::npos) {
        pairs.emplace_back(pair, std::string_view());
      } else {
        pairs.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
      }
      if (amp == std::string_view::npos) break;
      start = amp + 1;
    }
    std::sort(pairs.begin(), pairs.end());
    for (size_t i = 0; i < pairs.size(); ++i) {
      if (i > 0) out.push_back('&');
      out.append(pairs[i].first).push_back('=');
      out.append(pairs[i].second);
    }
  }
  // Written for an empty query too, which keeps its line in place as an empty one.
  out.push_back('\n');

  // Lower-case names sort as the canonical ones do, but for "host" among them.
  std::vector<std::pair<std::string, const std::vector<std::string>*>> names;
  names.reserve(header.size() + 1);
  // `names` holds pointers to value lists, so this vector has to live until the loop below has
  // finished.
  const std::vector<std::string> host{std::string(r.host)};
  names.emplace_back("host", &host);
  for (const auto& [name, values] : header) {
    std::string lower = ascii::ToLower(name);
    // The host comes from the request, so an entry in the map is skipped to keep the name from
    // appearing twice.
    if (lower == "host") continue;
    names.emplace_back(std::move(lower), &values);
  }
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string signed_list;
  for (const auto& [name, values] : names) {
    out.append(name).push_back(':');
    for (size_t i = 0; i < values->size(); ++i) {
      if (i > 0) out.push_back(',');
      AppendTrimmed(&out, (*values)[i]);
    }
    out.push_back('\n');
    if (!signed_list.empty()) signed_list.push_back(';');
    signed_list.append(name);
  }
  // Each header line already ends in a newline; this one makes the empty line that closes the
  // block.
  out.push_back('\n');
  out.append(signed_list).push_back('\n');
  out.append(Hex(SHA256(r.body)));
  if (signed_headers != nullptr) *signed_headers = std::move(signed_list);
  return out;
}

void Sign(const Request& r, Header& header, const Credentials& creds, std::string_view region,
          std::string_view service, std::time_t now) {
  const std::string amz_date = AmzDate(now);
  const std::string_view date = std::string_view(amz_date).substr(0, 8);
  // Removed before the headers are collected, or signing the same headers again would cover the
  // previous signature.
  header.Del("Authorization");
  header.Set("X-Amz-Date", amz_date);
  if (creds.SessionToken.empty()) {
    // Drops a token left from an earlier signing with temporary credentials.
    header.Del("X-Amz-Security-Token");
  } else {
    header.Set("X-Amz-Security-Token", creds.SessionToken);
  }
  std::string signed_headers;
  const std::string canonical = CanonicalRequest(r, header, &signed_headers);

  std::string scope;
  // The scope repeats the date, region and service that the key is derived from; the two must
  // agree for the signature to verify.
  scope.append(date).append("/").append(region).append("/").append(service).append(
      "/aws4_request");
  std::string to_sign = "AWS4-HMAC-SHA256\n";
  to_sign.append(amz_date).push_back('\n');
  to_sign.append(scope).push_back('\n');
  to_sign.append(Hex(SHA256(canonical)));

  const Digest key = SigningKey(creds.SecretAccessKey, date, region, service);
  const std::string signature = Hex(HMAC256(View(key), to_sign));
  header.Set("Authorization", "AWS4-HMAC-SHA256 Credential=" + creds.AccessKeyID + "/" + scope +
                                  ", SignedHeaders=" + signed_headers +
                                  ", Signature=" + signature);
}

}  // namespace vorund::platform::sigv4
