/*
 * Compresses response bodies on the fly for clients that accept gzip. The middleware rates the
 * request's Accept-Encoding and either calls the next handler directly or gives it a wrapping
 * writer, which holds back status and body until it can choose between gzip and plain. That choice
 * is made once per response, in Write or at the latest in Close, and later writes follow it. Close
 * must run after the handler returns, since it sends a body still held back or ends the gzip
 * stream.
 */
#include "vorundhttp/gzip.h"

#include <zlib.h>

#include <charconv>
#include <cstdlib>
#include <string>

#include "vorundhttp/internal.h"

namespace vorund::vorundhttp {

namespace {

// A quality value: 0 to 1 with at most three decimals; nullopt when malformed.
bool ParseQ(std::string_view v, double* q) {
  v = TrimBlanks(v);
  // Five characters fit the longest form, such as 0.125. The digits are summed by place, so 0.25
  // is 0 + 2 * 0.1 + 5 * 0.01, while 1.5 parses but is refused for exceeding 1.
  if (v.empty() || v.size() > 5) return false;
  if (v[0] != '0' && v[0] != '1') return false;
  double val = v[0] - '0';
  if (v.size() > 1) {
    if (v[1] != '.') return false;
    double scale = 0.1;
    for (size_t i = 2; i < v.size(); i++) {
      if (v[i] < '0' || v[i] > '9') return false;
      val += (v[i] - '0') * scale;
      scale /= 10;
    }
  }
  if (val > 1) return false;
  *q = val;
  return true;
}

class GzipWriter : public ResponseWriter {
 public:
  GzipWriter(ResponseWriter& inner, const GzipOptions& opts) : inner_(inner), opts_(opts) {}
  ~GzipWriter() override {
    // This only frees zlib's state; the end of the gzip stream is written by Close.
    if (started_gzip_) deflateEnd(&zs_);
  }

  platform::Header& Header() override { return inner_.Header(); }
  void WriteHeader(int status) override {
    if (started_gzip_ || plain_) {
      inner_.WriteHeader(status);
      return;
    }
    // While undecided, the first status wins and later ones are ignored. Zero means the handler
    // set none.
    if (code_ == 0) code_ = status;
  }
  Result<size_t> Write(std::string_view b) override {
    if (started_gzip_) {
      if (Error e = Deflate(b, Z_NO_FLUSH)) return e;
      return b.size();
    }
    if (plain_) return inner_.Write(b);
    buf_.append(b);
    auto& h = inner_.Header();
    // A missing, zero or negative length counts as 0, meaning unknown. With a minimum of 1400, an
    // unknown length is buffered up to 1400 bytes, a stated 100 goes out plain at once, and a
    // stated 2000 starts gzip on the first write, however short.
    int64_t cl = h.Has("Content-Length")
                     ? std::max<int64_t>(0, ParseContentLength(h.Get("Content-Length")))
                     : 0;
    const int64_t min = static_cast<int64_t>(opts_.min_size);
    if (h.Get("Content-Encoding").empty() && (cl == 0 || cl >= min)) {
      if (static_cast<int64_t>(buf_.size()) < min && cl == 0) return b.size();
      if (Error e = StartGzip()) return e;
      return b.size();
    }
    if (Error e = StartPlain()) return e;
    return b.size();
  }
  Error Flush() override {
    if (!started_gzip_ && !plain_) return Error();  // not decided yet
    if (started_gzip_) {
      // A sync flush pushes out all that zlib holds back, so the client can decode everything
      // written so far.
      if (Error e = Deflate("", Z_SYNC_FLUSH)) return e;
    }
    return inner_.Flush();
  }
  bool CanHijack() const override { return inner_.CanHijack(); }
  Result<Hijacked> Hijack() override { return inner_.Hijack(); }
  std::shared_ptr<CloseNotifier> CloseNotify() override { return inner_.CloseNotify(); }

  // The handler has returned.
  void Close() {
    if (plain_) return;
    if (started_gzip_) {
      Deflate("", Z_FINISH);
      return;
    }
    StartPlain();
  }

 private:
  Error StartPlain() {
    plain_ = true;
    if (code_ != 0) inner_.WriteHeader(code_);
    code_ = 0;
    // Without a body nothing is written to the inner writer, so a bare status such as 204 stays
    // bare.
    if (buf_.empty()) return Error();
    std::string b;
    b.swap(buf_);
    auto r = inner_.Write(b);
    return r.ok() ? Error() : r.error();
  }

  Error StartGzip() {
    auto& h = inner_.Header();
    // The headers must be changed before the status is passed on. The handler's length described
    // the uncompressed body.
    h.Set("Content-Encoding", "gzip");
    h.Del("Content-Length");
    if (code_ != 0) inner_.WriteHeader(code_);
    code_ = 0;
    int level = opts_.level == kHuffmanOnly ? Z_DEFAULT_COMPRESSION : opts_.level;
    int strategy = opts_.level == kHuffmanOnly ? Z_HUFFMAN_ONLY : Z_DEFAULT_STRATEGY;
    // Adding 16 to the window bits of 15 selects the gzip wrapper instead of the zlib one. The
    // started flag is set only after success, so the destructor never ends a stream that was not
    // set up.
    if (deflateInit2(&zs_, level, Z_DEFLATED, 15 + 16, 8, strategy) != Z_OK)
      return Error::New("gzip: cannot start the compressor");
    started_gzip_ = true;
    std::string b;
    b.swap(buf_);
    return Deflate(b, Z_NO_FLUSH);
  }

  Error Deflate(std::string_view in, int flush) {
    // The first failure sticks, so later calls do not send more of a broken stream.
    if (failed_) return failed_;
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs_.avail_in = static_cast<uInt>(in.size());
    char out[16384];
    for (;;) {
      zs_.next_out = reinterpret_cast<Bytef*>(out);
      zs_.avail_out = sizeof(out);
      int rc = deflate(&zs_, flush);
      if (rc == Z_STREAM_ERROR) return failed_ = Error::New("gzip: compression failed");
      size_t have = sizeof(out) - zs_.avail_out;
      if (have > 0) {
        auto r = inner_.Write(std::string_view(out, have));
        if (!r.ok()) return failed_ = r.error();
      }
      // A full output buffer may mean more is pending, so 40000 bytes of output take rounds of
      // 16384, 16384 and 7232. If the output ends exactly at a full buffer, one more round yields
      // nothing and stops the loop.
      if (zs_.avail_out != 0 && zs_.avail_in == 0) break;
    }
    return Error();
  }

  ResponseWriter& inner_;
  const GzipOptions& opts_;
  int code_ = 0;
  std::string buf_;
  bool started_gzip_ = false;
  bool plain_ = false;
  z_stream zs_{};
  Error failed_;
};

class GzipMiddlewareHandler : public Handler {
 public:
  GzipMiddlewareHandler(std::shared_ptr<Handler> next, GzipOptions opts)
      : next_(std::move(next)), opts_(opts) {}
  void ServeHTTP(ResponseWriter& w, Request& r) override {
    // Added on both paths, because a cache must know that the answer depends on this header even
    // when it went out plain.
    w.Header().Add("Vary", "Accept-Encoding");
    if (AcceptEncodingQuality(r.header, "gzip") <= 0) {
      next_->ServeHTTP(w, r);
      return;
    }
    GzipWriter gw(w, opts_);
    next_->ServeHTTP(gw, r);
    gw.Close();
  }

 private:
  std::shared_ptr<Handler> next_;
  GzipOptions opts_;
};

}  // namespace

double AcceptEncodingQuality(const platform::Header& header, std::string_view coding) {
  // -1 means not seen, which differs from an explicit 0: for "gzip;q=0, *" own is 0 and star is 1,
  // and the result is 0. Repeated entries keep the highest quality.
  double own = -1, star = -1;
  for (const std::string& line : header.Values("Accept-Encoding")) {
    std::string_view rest(line);
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view item = TrimBlanks(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (item.empty()) continue;
      size_t semi = item.find(';');
      std::string name = AsciiLower(TrimBlanks(item.substr(0, semi)));
      double q = 1;
      bool ok = true;
      while (semi != std::string_view::npos) {
        std::string_view params = item.substr(semi + 1);
        size_t next = params.find(';');
        std::string_view param = TrimBlanks(params.substr(0, next));
        size_t eq = param.find('=');
        if (eq != std::string_view::npos && AsciiLower(TrimBlanks(param.substr(0, eq))) == "q")
          ok = ParseQ(param.substr(eq + 1), &q) && ok;
        // next counts from the character after semi. In "gzip;a=b;q=0.5" semi is 4 and next is 3,
        // which gives 8, the second semicolon.
        semi = next == std::string_view::npos ? std::string_view::npos : semi + 1 + next;
      }
      if (!ok) q = 0;
      if (name == coding)
        own = std::max(own, q);
      else if (name == "*")
        star = std::max(star, q);
    }
  }
  if (own >= 0) return own;
  if (star >= 0) return star;
  return 0;
}

Result<Middleware> NewGzipMiddleware(GzipOptions options) {
  // Checking the level here lets the returned middleware wrap handlers without a way to fail.
  if (options.level < kHuffmanOnly || options.level > kBestCompression)
    return Error::New("gzip: invalid compression level: " + std::to_string(options.level));
  return Middleware([options](std::shared_ptr<Handler> next) -> std::shared_ptr<Handler> {
    return std::make_shared<GzipMiddlewareHandler>(std::move(next), options);
  });
}

std::shared_ptr<Handler> GzipHandler(std::shared_ptr<Handler> next) {
  return std::make_shared<GzipMiddlewareHandler>(std::move(next), GzipOptions{});
}

}  // namespace vorund::vorundhttp
