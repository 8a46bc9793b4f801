#pragma once

// The stored-value envelope: records kept in stores are CBOR documents behind one byte that
// says how the rest is stored.
//
//   "U" (0x55)  the CBOR document, plain
//   "S" (0x53)  a Snappy framing-format stream whose content is the CBOR document
//
// Proxies that share memcached servers read each other's values, so these bytes are a wire
// format. A reader accepts both forms whatever threshold the writer used.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/snappyframe/snappyframe.h"
#include "transport/encoding.h"

namespace vorund::caching {

// "no data": an empty stored value.
const Error& ErrNoData();
// "unknown compression algorithm": a stored value whose first byte is neither "U" nor "S".
const Error& ErrUnknownCompression();

// Wraps a CBOR document: "U" and the document when it is at most `threshold` bytes long, else
// "S" and its framing stream.
std::string wrapDocument(std::string_view document, int64_t threshold);

// The stored bytes of `value` (a record or a generic value) in the system's CBOR form: "U"
// when the document is at most `threshold` bytes long, "S" otherwise; an encoding failure is
// the error.
template <typename T>
Result<std::string> snappyWrite(const T& value, int64_t threshold) {
  std::string document;
  if (Error err = cbor::EncodeTyped(value, &document)) return err;
  return wrapDocument(document, threshold);
}

// A CBOR decoder over the document inside a stored value. Errors of the stream (a bad chunk,
// a checksum mismatch, truncation) and of the CBOR show when Decode runs. It reads from the
// stored bytes, which must outlive it, and must not be moved once Decode has run.
class EnvelopeDecoder {
 public:
  EnvelopeDecoder(std::string_view rest, bool compressed) : rest_(rest), compressed_(compressed) {}

  // Reads the next item of the document into *out (see transport::Decoder).
  template <typename T>
  Error Decode(T* out) {
    if (!decoder_) {
      if (Error err = open()) return err;
    }
    return decoder_->Decode(out);
  }

 private:
  Error open();

  std::string_view rest_;
  bool compressed_;
  std::string plain_;  // the content of a framing stream
  Error stream_error_;
  std::optional<transport::Decoder> decoder_;
};

// The decoder for a stored value, or ErrNoData() / ErrUnknownCompression().
Result<EnvelopeDecoder> decompressionDecoder(std::string_view stored);

}  // namespace vorund::caching
