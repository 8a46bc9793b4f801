#pragma once

// Points in time in the codecs: in CBOR a byte string of the 15-byte binary form (version 1,
// seconds since 0001-01-01T00:00:00Z as signed 64-bit big-endian, nanoseconds as signed 32-bit
// big-endian, the zone offset in minutes as signed 16-bit big-endian with -1 for UTC); in JSON
// the RFC 3339 text with up to nine fraction digits ("2006-01-02T15:04:05.5Z").

#include <string>
#include <string_view>
#include <type_traits>

#include "cbor/cbor.h"
#include "platform/cachecontrol/http_time.h"
#include "platform/json/record.h"

namespace vorund::transport {

// The 15-byte form of `t` (kept in UTC, so the offset is -1).
std::string TimeToBinary(platform::Time t);
// Reads the binary form (version 1, 15 bytes; version 2, 16 bytes, whose extra seconds of
// offset do not change the instant). False for anything else.
bool TimeFromBinary(std::string_view bytes, platform::Time* out);
// RFC 3339 in UTC with the fraction's trailing zeros dropped.
std::string TimeToRFC3339(platform::Time t);

}  // namespace vorund::transport

namespace vorund::platform::json {

template <>
struct Codec<platform::Time> {
  static bool Empty(const platform::Time& t) { return t == platform::Time(); }
  template <class Sink>
  static void Write(const platform::Time& t, Sink& s) {
    if constexpr (std::is_same_v<Sink, cbor::Writer>) {
      s.Bytes(transport::TimeToBinary(t));
    } else {
      s.String(transport::TimeToRFC3339(t));
    }
  }
  static void Decode(const Value& v, platform::Time* out, DecodeContext& cx) {
    if (v.IsNull()) return;
    if (!v.IsBytes() || !transport::TimeFromBinary(v.AsBytes(), out)) {
      cx.TypeError(v, "time in binary form");
    }
  }
};

}  // namespace vorund::platform::json
