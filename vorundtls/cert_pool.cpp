#include "vorundtls/cert_pool.h"

#include <fcntl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "platform/ascii/ascii.h"

namespace vorund::vorundtls {

CertPool::CertPool() : store_(X509_STORE_new()) {
  if (store_ == nullptr) std::abort();
}

CertPool::~CertPool() {
  for (X509* c : certs_) X509_free(c);
  X509_STORE_free(store_);
}

void CertPool::AddCert(X509* cert) {
  unsigned char* der = nullptr;
  int len = i2d_X509(cert, &der);
  if (len <= 0) return;
  std::string key(reinterpret_cast<char*>(der), static_cast<size_t>(len));
  OPENSSL_free(der);
  if (std::find(ders_.begin(), ders_.end(), key) != ders_.end()) return;
  X509_up_ref(cert);
  certs_.push_back(cert);
  ders_.push_back(std::move(key));
  X509_STORE_add_cert(store_, cert);
}

namespace {

// One block of PEM text.
struct PemBlock {
  std::string type;
  std::map<std::string, std::string> headers;
  std::string bytes;
};

constexpr std::string_view kPemStart = "\n-----BEGIN ";
constexpr std::string_view kPemEnd = "\n-----END ";
constexpr std::string_view kPemEndOfLine = "-----";

using platform::ascii::TrimRightBlanks;
using platform::ascii::TrimSpace;

// The first line of data (without its line end and trailing blanks) and what
// follows it. The rest is always shorter than data unless data is empty.
std::pair<std::string_view, std::string_view> GetLine(std::string_view data) {
  size_t i = data.find('\n');
  size_t j;
  if (i == std::string_view::npos) {
    i = data.size();
    j = i;
  } else {
    j = i + 1;
    if (i > 0 && data[i - 1] == '\r') --i;
  }
  return {TrimRightBlanks(data.substr(0, i)), data.substr(j)};
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64 with padding; line ends are skipped, anything else that is
// not part of the alphabet fails.
std::optional<std::string> DecodeBase64(std::string_view in) {
  std::string clean;
  clean.reserve(in.size());
  for (char c : in) {
    if (c == '\r' || c == '\n') continue;
    clean.push_back(c);
  }
  if (clean.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(clean.size() / 4 * 3);
  for (size_t i = 0; i < clean.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = clean[i + k];
      if (c == '=') {
        // Padding only in the last quantum, only at its end.
        if (i + 4 != clean.size() || k < 2) return std::nullopt;
        ++pad;
        v[k] = 0;
        continue;
      }
      if (pad > 0) return std::nullopt;
      v[k] = Base64Value(c);
      if (v[k] < 0) return std::nullopt;
    }
    uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
  }
  return out;
}

bool HasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool HasSuffix(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Finds the next well-formed PEM block in data. Malformed candidates are
// skipped the way the common PEM readers do. On success, *rest is what
// follows the block's end line.
std::optional<PemBlock> NextPemBlock(std::string_view data, std::string_view* rest_out) {
  std::string_view rest = data;
  for (;;) {
    if (HasPrefix(rest, kPemStart.substr(1))) {
      rest.remove_prefix(kPemStart.size() - 1);
    } else if (size_t at = rest.find(kPemStart); at != std::string_view::npos) {
      rest.remove_prefix(at + kPemStart.size());
    } else {
      return std::nullopt;
    }

    auto [type_line, after_type] = GetLine(rest);
    rest = after_type;
    if (!HasSuffix(type_line, kPemEndOfLine)) continue;
    type_line.remove_suffix(kPemEndOfLine.size());

    PemBlock block;
    block.type = std::string(type_line);
    bool truncated = false;
    for (;;) {
      if (rest.empty()) {
        truncated = true;
        break;
      }
      auto [line, next] = GetLine(rest);
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) break;
      block.headers[std::string(TrimSpace(line.substr(0, colon)))] =
          std::string(TrimSpace(line.substr(colon + 1)));
      rest = next;
    }
    if (truncated) return std::nullopt;

    size_t end_index;
    size_t end_trailer_index;
    if (block.headers.empty() && HasPrefix(rest, kPemEnd.substr(1))) {
      end_index = 0;
      end_trailer_index = kPemEnd.size() - 1;
    } else {
      end_index = rest.find(kPemEnd);
      if (end_index == std::string_view::npos) continue;
      end_trailer_index = end_index + kPemEnd.size();
    }

    std::string_view end_trailer = rest.substr(end_trailer_index);
    size_t end_trailer_len = type_line.size() + kPemEndOfLine.size();
    if (end_trailer.size() < end_trailer_len) continue;
    std::string_view rest_of_end_line = end_trailer.substr(end_trailer_len);
    end_trailer = end_trailer.substr(0, end_trailer_len);
    if (!HasPrefix(end_trailer, type_line) || !HasSuffix(end_trailer, kPemEndOfLine)) continue;
    if (!GetLine(rest_of_end_line).first.empty()) continue;

    std::string b64;
    for (char c : rest.substr(0, end_index)) {
      if (c != ' ' && c != '\t') b64.push_back(c);
    }
    std::optional<std::string> bytes = DecodeBase64(b64);
    if (!bytes) continue;
    block.bytes = std::move(*bytes);
    *rest_out = GetLine(rest.substr(end_index + kPemEnd.size() - 1)).second;
    return block;
  }
}

std::string FormatHeaders(const std::map<std::string, std::string>& headers) {
  std::string out = "map[";
  bool first = true;
  for (const auto& [k, v] : headers) {
    if (!first) out += ' ';
    first = false;
    out += k;
    out += ':';
    out += v;
  }
  out += ']';
  return out;
}

}  // namespace

Result<CertPoolPtr> Decode(std::string_view pem) {
  auto pool = std::make_shared<CertPool>();
  std::string_view rest = pem;
  while (!rest.empty()) {
    std::string_view next;
    std::optional<PemBlock> block = NextPemBlock(rest, &next);
    if (!block) break;
    rest = next;
    if (block->type != "CERTIFICATE") {
      return Error::New("invalid PEM block: " + block->type);
    }
    if (!block->headers.empty()) {
      return Error::New("invalid PEM block: " + FormatHeaders(block->headers));
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(block->bytes.data());
    const unsigned char* end = p + block->bytes.size();
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(block->bytes.size()));
    if (cert == nullptr) return Error::New("x509: malformed certificate");
    if (p != end) {
      X509_free(cert);
      return Error::New("x509: trailing data");
    }
    pool->AddCert(cert);
    X509_free(cert);
  }
  if (pool->size() == 0) return Error::New("no certificates found");
  return CertPoolPtr(std::move(pool));
}

Result<CertPoolPtr> Load(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::New("open " + path + ": " + platform::ErrnoText(errno));
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Error::New("read " + path + ": " + platform::ErrnoText(err));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return Decode(data);
}

const CertPoolPtr& RootCAs() {
  static const CertPoolPtr roots = [] {
    Result<CertPoolPtr> pool = Decode(caCertificates);
    if (!pool.ok()) {
      // The built-in bundle is checked by the tests; failing here means a broken build.
      std::fprintf(stderr, "%s\n", pool.error().Message().c_str());
      std::fflush(stderr);
      _exit(2);
    }
    return std::move(pool).value();
  }();
  return roots;
}

namespace {
// Builds the pool while the program starts, before main reads its command line.
[[maybe_unused]] const bool kRootCAsBuilt = (RootCAs(), true);
}  // namespace

}  // namespace vorund::vorundtls
