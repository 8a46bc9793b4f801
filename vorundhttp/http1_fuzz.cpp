// libFuzzer target: one HTTP/1.x connection fed from the input, served by a handler that
// reads the body, looks at cookies and encodings, answers through the gzip middleware and
// sometimes takes the connection over.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "vorundhttp/gzip.h"
#include "vorundhttp/internal.h"

namespace vorund::vorundhttp {
namespace {

class MemConn : public Conn {
 public:
  MemConn(const uint8_t* data, size_t size) : data_(data), size_(size) {
    // The first byte picks the read size, so that heads and bodies split anywhere.
    if (size_ > 0) {
      chunk_ = 1 + data_[0] % 64;
      off_ = 1;
    }
  }
  Result<size_t> Read(void* buf, size_t n) override {
    size_t k = std::min({n, chunk_, size_ - off_});
    std::memcpy(buf, data_ + off_, k);
    off_ += k;
    return k;
  }
  Error Write(const void*, size_t n) override {
    written_ += n;
    return Error();
  }
  Error Close() override { return Error(); }
  std::string RemoteAddr() const override { return "192.0.2.1:1234"; }
  std::string LocalAddr() const override { return "192.0.2.2:80"; }
  int Fd() const override { return -1; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t off_ = 0;
  size_t chunk_ = 1;
  size_t written_ = 0;
};

std::shared_ptr<Server::State> MakeState() {
  auto st = std::make_shared<Server::State>();
  st->options.max_header_bytes = 8192;
  st->handler = GzipHandler(MakeHandler([](ResponseWriter& w, Request& r) {
    if (r.url.path == "/hijack") {
      auto h = w.Hijack();
      if (h.ok()) {
        char buf[64];
        (void)h->conn->Read(buf, sizeof(buf));
      }
      return;
    }
    auto body = r.body().ReadAll(1 << 20);
    std::string out = r.method + r.url.path + r.url.raw_query + r.host;
    for (const auto& c : r.Cookies()) out += c.name + c.value;
    out += std::to_string(AcceptEncodingQuality(r.header, "gzip"));
    if (body.ok()) out += *body;
    w.Header().Set("Content-Type", "text/plain");
    if (r.url.raw_query == "204") w.WriteHeader(204);
    (void)w.Write(out);
    if (r.url.raw_query == "flush") (void)w.Flush();
    (void)w.Write(std::string(2000, 'x'));
  }));
  return st;
}

}  // namespace
}  // namespace vorund::vorundhttp

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorund::vorundhttp;
  static std::shared_ptr<Server::State> st = MakeState();
  ServeHTTP1(st, std::make_unique<MemConn>(data, size));
  (void)URL::ParseRequestURI(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
