/*
 * Chooses the stored form on writing and undoes it on reading. decompressionDecoder judges a value
 * by its first byte alone. The rest is unpacked by open, which Decode calls on first use, so a
 * damaged stream shows only there.
 */
#include "caching/envelope.h"

namespace vorund::caching {

const Error& ErrNoData() {
  static const Error e = Error::New("no data");
  return e;
}
const Error& ErrUnknownCompression() {
  static const Error e = Error::New("unknown compression algorithm");
  return e;
}

std::string wrapDocument(std::string_view document, int64_t threshold) {
  std::string out;
  // The sign is tested before the cast: -1 would turn into the largest unsigned value and keep
  // everything plain, whereas a negative threshold here compresses every document.
  if (threshold >= 0 && document.size() <= static_cast<uint64_t>(threshold)) {
    out.reserve(document.size() + 1);
    out.push_back('U');
    out.append(document);
    return out;
  }
  out.push_back('S');
  platform::snappyframe::Encode(document, &out);
  return out;
}

Error EnvelopeDecoder::open() {
  if (stream_error_) return stream_error_;
  if (compressed_) {
    Result<std::string> plain = platform::snappyframe::Decode(rest_);
    if (!plain.ok()) {
      stream_error_ = plain.error();
      return stream_error_;
    }
    // The decoder reads out of plain_, so the content has to be in the member before the decoder
    // is made.
    plain_ = std::move(*plain);
    decoder_.emplace(plain_);
  } else {
    decoder_.emplace(rest_);
  }
  return Error();
}

Result<EnvelopeDecoder> decompressionDecoder(std::string_view stored) {
  if (stored.empty()) return ErrNoData();
  switch (stored.front()) {
    case 'S':
      return EnvelopeDecoder(stored.substr(1), true);
    case 'U':
      return EnvelopeDecoder(stored.substr(1), false);
    default:
      return ErrUnknownCompression();
  }
}

}  // namespace vorund::caching
