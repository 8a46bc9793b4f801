#pragma once

// Body encodings of answers: the protocol of a media type, the media type of a protocol and
// encoding through a streaming sink. The shared wire-protocol layer (transport/) is meant to
// provide these; until it does, the response model keeps this small layer of its own with the
// same rules, so only this file changes when the shared one arrives.

#include <string>
#include <string_view>

#include "cbor/cbor.h"
#include "pb/config/config.pb.h"
#include "platform/error/error.h"
#include "platform/json/writer.h"

namespace vorund::graphql {

// The body encoding: the configuration's enumeration (JSON = 0, CBOR = 1).
using Protocol = zuv::vorund::config::proto::Config::Protocol;
inline constexpr Protocol kProtocolJSON = zuv::vorund::config::proto::Config::JSON;
inline constexpr Protocol kProtocolCBOR = zuv::vorund::config::proto::Config::CBOR;
// No acceptable protocol.
inline constexpr Protocol kNoProtocol = static_cast<Protocol>(-1);

namespace wire {

// The protocol of a media type: "application/json" or "application/cbor" (parameters ignored,
// the type compared in lower case). Empty text gives JSON (with the debug line "Mime is empty -
// defaulting to JSON"); text that does not parse or names another type gives kNoProtocol.
Protocol ProtoFromMime(std::string_view media_type);

// The media type of a protocol ("application/json", "application/cbor"), "" for another value.
std::string_view MediaTypeOf(Protocol protocol);

// Identity of the error for a protocol other than JSON and CBOR ("unsupported protocol").
const Error& ErrUnsupportedProtocol();

// Depth allowed when writing: the readers' limit plus room for the few levels that the answer
// writers add around a value that was read, so that whatever was read can be written back.
inline constexpr int kWriteMaxDepth = platform::json::kDefaultMaxDepth + 8;

// Appends one value in the protocol to *out through `write(sink)`, where the sink is a
// json::Writer or a cbor::Writer; JSON ends with a line feed. On an error nothing is appended.
template <typename WriteFn>
Error EncodeWith(Protocol protocol, std::string* out, WriteFn&& write) {
  size_t start = out->size();
  if (protocol == kProtocolJSON) {
    platform::json::Writer w(out, kWriteMaxDepth);
    write(w);
    if (w.error()) {
      out->resize(start);
      return w.error();
    }
    out->push_back('\n');
    return Error();
  }
  if (protocol == kProtocolCBOR) {
    cbor::Writer w(out, kWriteMaxDepth);
    write(w);
    if (w.error()) {
      out->resize(start);
      return w.error();
    }
    return Error();
  }
  return ErrUnsupportedProtocol();
}

}  // namespace wire
}  // namespace vorund::graphql
