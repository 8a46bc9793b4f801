#pragma once

// Encoding values and records in a protocol, and the one CBOR codec configuration of the system
// (request and answer bodies, and the records kept in the stores).
//
// JSON: one value followed by a line feed; map keys in ascending byte order, record fields in
// declaration order; "<", ">", "&", U+2028 and U+2029 escaped; invalid UTF-8 as U+FFFD; numbers
// in the shortest form that reads back to the same float; a NaN or infinity fails with nothing
// written.
// CBOR: shortest heads, definite lengths, floats always as 8-byte doubles, record keys in
// ascending byte order; reading keys of records exactly, skipping keys that name no field.
//
// Any type with a platform::json::Codec can be encoded: generic values (json::Value), records,
// and the types the codecs know. A platform::Time is written as the 15-byte binary form in CBOR
// (see time_codec.h).

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "cbor/cbor.h"
#include "platform/error/error.h"
#include "platform/json/record.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"
#include "transport/protocol.h"
#include "transport/time_codec.h"

namespace vorund::transport {

// The error of Encode for a protocol other than JSON and CBOR: "unsupported protocol".
const Error& ErrUnsupportedProtocol();

// Where encoded bytes go. Each Encode hands its whole encoding to one Write call.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual Error Write(std::string_view bytes) = 0;
};

// A writer that appends to a string.
class StringWriter : public Writer {
 public:
  explicit StringWriter(std::string* out) : out_(out) {}
  Error Write(std::string_view bytes) override {
    out_->append(bytes);
    return Error();
  }

 private:
  std::string* out_;
};

// A value encoder bound to a writer, in one protocol.
class Encoder {
 public:
  Encoder(Protocol protocol, Writer* writer, int max_depth = platform::json::kDefaultMaxDepth)
      : protocol_(protocol), writer_(writer), max_depth_(max_depth) {}

  // Writes the value; gives the encoder's error (nothing is written then) or the writer's.
  template <typename T>
  Error Encode(const T& value) {
    std::string buffer;
    Error e;
    if (protocol_ == kJSON) {
      platform::json::WriteOptions options;
      options.trailing_newline = true;
      options.max_depth = max_depth_;
      e = platform::json::WriteTyped(value, &buffer, options);
    } else if (protocol_ == kCBOR) {
      e = cbor::EncodeTyped(value, &buffer, max_depth_);
    } else {
      return ErrUnsupportedProtocol();
    }
    if (e) return e;
    return writer_->Write(buffer);
  }

  Protocol protocol() const { return protocol_; }

 private:
  Protocol protocol_;
  Writer* writer_;
  int max_depth_;
};

// Writes `value` in `protocol` to `writer`; a protocol other than JSON and CBOR gives
// ErrUnsupportedProtocol and writes nothing.
template <typename T>
Error Encode(Protocol protocol, Writer& writer, const T& value) {
  return Encoder(protocol, &writer).Encode(value);
}

// A CBOR encoder for `writer`, which must outlive it.
inline Encoder NewEncoder(Writer* writer) { return Encoder(kCBOR, writer); }

// A CBOR decoder over a body held in memory: each Decode reads the next item.
class Decoder {
 public:
  explicit Decoder(std::string_view data, int max_depth = platform::json::kDefaultMaxDepth)
      : data_(data), max_depth_(max_depth) {}

  // Reads the next item into *out: a generic value, or a record (map keys matched to field
  // names exactly, other keys skipped). Past the last item it fails with
  // cbor::ErrEndOfInput().
  template <typename T>
  Error Decode(T* out) {
    std::string_view rest = data_.substr(offset_);
    if constexpr (std::is_same_v<T, platform::json::Value>) {
      auto r = cbor::Decode(rest, max_depth_);
      if (!r.ok()) return r.error();
      *out = std::move(r->value);
      offset_ += r->end;
      return Error();
    } else {
      size_t end = 0;
      Error e = cbor::DecodeTyped(rest, out, &end, max_depth_);
      // A record that failed on a field still consumed its item when the item itself read.
      offset_ += end;
      return e;
    }
  }

  // Bytes consumed so far.
  size_t offset() const { return offset_; }
  bool AtEnd() const { return offset_ >= data_.size(); }

 private:
  std::string_view data_;
  size_t offset_ = 0;
  int max_depth_;
};

// A CBOR decoder over `data`, which must outlive it.
inline Decoder NewDecoder(std::string_view data) { return Decoder(data); }

}  // namespace vorund::transport
