/*
 * Compresses responses with gzip when the request accepts it and the body is long enough. The
 * middleware reads Accept-Encoding, wraps the response writer for the next handler and closes the
 * wrapper afterwards. The wrapper starts undecided, holding the status in code_ and the body in
 * buf_; the first decisive Write moves it to gzip or plain, for good, and Close settles what is
 * still undecided.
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
  // Five characters is the longest form, as in 0.125. A value above 1, such as 1.5, is refused at
  // the end, and q is written only on success.
  v = TrimBlanks(v);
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
    if (started_gzip_) deflateEnd(&zs_);
  }

  platform::Header& Header() override { return inner_.Header(); }
  void WriteHeader(int status) override {
    if (started_gzip_ || plain_) {
      inner_.WriteHeader(status);
      return;
    }
    // The first status wins while undecided; 0 means the handler has set none.
    if (code_ == 0) code_ = status;
  }
  Task<Result<size_t>> Write(std::string_view b) override {
    if (started_gzip_) {
      Error deflated = co_await Deflate(b, Z_NO_FLUSH);
      if (deflated) co_return deflated;
      co_return b.size();
    }
    if (plain_) co_return co_await inner_.Write(b);
    buf_.append(b);
    auto& h = inner_.Header();
    // A length of 0 stands for unknown here, and a negative parse result becomes 0 too. With a
    // minimum of 1400, a declared 100 goes out plain at once and a declared 2000 starts gzip on
    // the first write; with no length, 1399 bytes are held and the 1400th starts gzip.
    int64_t cl = h.Has("Content-Length")
                     ? std::max<int64_t>(0, ParseContentLength(h.Get("Content-Length")))
                     : 0;
    const int64_t min = static_cast<int64_t>(opts_.min_size);
    if (h.Get("Content-Encoding").empty() && (cl == 0 || cl >= min)) {
      if (static_cast<int64_t>(buf_.size()) < min && cl == 0) co_return b.size();
      Error started = co_await StartGzip();
      if (started) co_return started;
      co_return b.size();
    }
    Error plain = co_await StartPlain();
    if (plain) co_return plain;
    co_return b.size();
  }
  Task<Error> Flush() override {
    if (!started_gzip_ && !plain_) co_return Error();  // not decided yet
    if (started_gzip_) {
      // A sync flush pushes out what the compressor still holds, so the client can decode
      // everything written so far.
      Error deflated = co_await Deflate("", Z_SYNC_FLUSH);
      if (deflated) co_return deflated;
    }
    co_return co_await inner_.Flush();
  }
  bool CanHijack() const override { return inner_.CanHijack(); }
  Task<Result<Hijacked>> Hijack() override { return inner_.Hijack(); }
  std::shared_ptr<CloseNotifier> CloseNotify() override { return inner_.CloseNotify(); }

  // The handler has returned. A failed write has already failed the connection, which the
  // server closes, so there is no one left to tell.
  Task<void> Close() {
    if (plain_) co_return;
    if (started_gzip_) {
      (void)co_await Deflate("", Z_FINISH);
      co_return;
    }
    (void)co_await StartPlain();
  }

 private:
  // Marks the choice first, then replays the held status and body in that order. With neither
  // held, as after a hijack with no earlier writes, nothing reaches the inner writer.
  Task<Error> StartPlain() {
    plain_ = true;
    if (code_ != 0) inner_.WriteHeader(code_);
    code_ = 0;
    if (buf_.empty()) co_return Error();
    std::string b;
    b.swap(buf_);
    Result<size_t> r = co_await inner_.Write(b);
    co_return r.ok() ? Error() : r.error();
  }

  Task<Error> StartGzip() {
    auto& h = inner_.Header();
    // The headers change before the status is passed on, since the inner writer may send them with
    // it; the old length would describe the uncompressed body.
    h.Set("Content-Encoding", "gzip");
    h.Del("Content-Length");
    if (code_ != 0) inner_.WriteHeader(code_);
    code_ = 0;
    int level = opts_.level == kHuffmanOnly ? Z_DEFAULT_COMPRESSION : opts_.level;
    int strategy = opts_.level == kHuffmanOnly ? Z_HUFFMAN_ONLY : Z_DEFAULT_STRATEGY;
    // Window bits of 15 plus 16 select the largest window and a gzip wrapper instead of a zlib
    // one. started_gzip_ is set only after success, so the destructor does not end a stream that
    // was not set up.
    if (deflateInit2(&zs_, level, Z_DEFLATED, 15 + 16, 8, strategy) != Z_OK)
      co_return Error::New("gzip: cannot start the compressor");
    started_gzip_ = true;
    std::string b;
    b.swap(buf_);
    co_return co_await Deflate(b, Z_NO_FLUSH);
  }

  Task<Error> Deflate(std::string_view in, int flush) {
    // A failure is kept and returned to later calls, because compressed bytes lost midway leave a
    // stream that cannot be continued.
    if (failed_) co_return failed_;
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs_.avail_in = static_cast<uInt>(in.size());
    if (out_.size() < kOutChunk) out_.resize(kOutChunk);
    for (;;) {
      zs_.next_out = reinterpret_cast<Bytef*>(out_.data());
      zs_.avail_out = static_cast<uInt>(out_.size());
      int rc = deflate(&zs_, flush);
      if (rc == Z_STREAM_ERROR) co_return failed_ = Error::New("gzip: compression failed");
      size_t have = out_.size() - zs_.avail_out;
      // A full output buffer may mean more is pending, so the loop runs on even with the input
      // used up. A round with nothing to do yields Z_BUF_ERROR, which is not a failure here.
      const bool done = zs_.avail_out != 0 && zs_.avail_in == 0;
      if (have > 0) {
        Result<size_t> r = co_await inner_.Write(std::string_view(out_.data(), have));
        if (!r.ok()) co_return failed_ = r.error();
      }
      if (done) break;
    }
    co_return Error();
  }

  static constexpr size_t kOutChunk = 16384;

  ResponseWriter& inner_;
  const GzipOptions& opts_;
  int code_ = 0;
  std::string buf_;
  std::string out_;  // compressed bytes on their way to the inner writer
  bool started_gzip_ = false;
  bool plain_ = false;
  z_stream zs_{};
  Error failed_;
};

class GzipMiddlewareHandler : public Handler {
 public:
  GzipMiddlewareHandler(std::shared_ptr<Handler> next, GzipOptions opts)
      : next_(std::move(next)), opts_(opts) {}
  Task<void> ServeHTTP(ResponseWriter& w, Request& r) override {
    // Added before the check, since uncompressed answers also depend on the request header and
    // caches must know it.
    w.Header().Add("Vary", "Accept-Encoding");
    if (AcceptEncodingQuality(r.header, "gzip") <= 0) {
      co_await next_->ServeHTTP(w, r);
      co_return;
    }
    GzipWriter gw(w, opts_);
    co_await next_->ServeHTTP(gw, r);
    // Needed for bodies still held below the minimum and for the end of the gzip stream; the
    // destructor sends neither.
    co_await gw.Close();
  }

 private:
  std::shared_ptr<Handler> next_;
  GzipOptions opts_;
};

}  // namespace

double AcceptEncodingQuality(const platform::Header& header, std::string_view coding) {
  // -1 means not seen, which differs from an explicit 0: gzip;q=0 must beat a later "*".
  double own = -1, star = -1;
  for (const std::string& line : header.Values("Accept-Encoding")) {
    platform::ForEachListItem(line, [&](std::string_view item) {
      item = TrimBlanks(item);
      if (item.empty()) return true;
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
        // Steps to the next separator: in gzip;a=1;q=0.5 the first is at 4 and the parameter after
        // it has 3 characters, giving 4 + 1 + 3 = 8.
        semi = next == std::string_view::npos ? std::string_view::npos : semi + 1 + next;
      }
      if (!ok) q = 0;
      if (name == coding) {
        own = std::max(own, q);
      } else if (name == "*") {
        star = std::max(star, q);
      }
      return true;
    });
  }
  if (own >= 0) return own;
  if (star >= 0) return star;
  return 0;
}

Result<Middleware> NewGzipMiddleware(GzipOptions options) {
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
