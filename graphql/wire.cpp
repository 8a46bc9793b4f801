/*
 * Maps media types to body protocols and back, and supplies the shared error for a protocol that
 * has no encoding.
 */
#include "graphql/wire.h"

#include "logging/logger.h"
#include "platform/mediatype/mediatype.h"

namespace vorund::graphql::wire {

Protocol ProtoFromMime(std::string_view media_type) {
  if (media_type.empty()) {
    logging::ProcessLogger().Debug("Mime is empty - defaulting to JSON");
    return kProtocolJSON;
  }
  auto parsed = platform::ParseMediaType(media_type);
  if (!parsed.ok()) return kNoProtocol;
  if (parsed->type == "application/json") return kProtocolJSON;
  if (parsed->type == "application/cbor") return kProtocolCBOR;
  return kNoProtocol;
}

std::string_view MediaTypeOf(Protocol protocol) {
  if (protocol == kProtocolJSON) return "application/json";
  if (protocol == kProtocolCBOR) return "application/cbor";
  // kNoProtocol ends up here as well.
  return "";
}

const Error& ErrUnsupportedProtocol() {
  // Built on the first call and kept until the process exits, so callers may hold the reference.
  static const Error e = Error::New("unsupported protocol");
  return e;
}

}  // namespace vorund::graphql::wire
