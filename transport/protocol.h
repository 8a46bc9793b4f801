#pragma once

// The two body encodings of GraphQL requests and answers (JSON and CBOR): media types to
// protocols and back, and the choice of the answer's protocol from the client's headers.
// Everything here is fixed at start-up and only read afterwards, so any thread may use it.

#include <map>
#include <string>
#include <string_view>

#include "pb/config/config.pb.h"
#include "platform/header/header.h"

namespace vorund::transport {

// A body encoding: the configuration's enumeration, JSON = 0 and CBOR = 1. kNoProtocol (-1)
// stands for no acceptable protocol.
using Protocol = zuv::vorund::config::proto::Config::Protocol;
inline constexpr Protocol kJSON = zuv::vorund::config::proto::Config::JSON;
inline constexpr Protocol kCBOR = zuv::vorund::config::proto::Config::CBOR;
inline constexpr Protocol kNoProtocol = static_cast<Protocol>(-1);

// The JSON media type of GraphQL answers in the GraphQL-over-HTTP convention.
inline constexpr std::string_view kGraphQLResponseJSON = "application/graphql-response+json";

// Media type to protocol: "application/json" and "application/graphql-response+json" to JSON,
// "application/cbor" to CBOR.
const std::map<std::string, Protocol, std::less<>>& MimeMap();
// Protocol to media type, the "Content-Type" of bodies written in that protocol.
const std::map<Protocol, std::string>& ProtoMap();

// The protocol of a media type. The empty text gives JSON (and logs "Mime is empty -
// defaulting to JSON" at debug level). Otherwise the text is parsed as a media type,
// parameters ignored and the type compared in lower case; a text that does not parse, or a type
// not in MimeMap, gives kNoProtocol.
Protocol ProtoFromMime(std::string_view mime);

// The protocol of the answer to a request with these headers: the first type listed in the
// first "Accept" value that names a protocol wins (quality values play no part); "*/*",
// "application/*" and empty items mean the request's own type, which is then taken from
// "Content-Type" ("application/graphql" counting as "application/json", none as JSON).
// kNoProtocol when nothing is acceptable.
Protocol GetResponseProto(const platform::Header& request_header);

// The answer's protocol as GetResponseProto chooses it, with the media type of the answer's
// "Content-Type": the listed type that won (in lower case, without parameters), or the
// protocol's own type (ProtoMap) when the answer takes the request's type. The media type is
// empty with kNoProtocol, and refers to storage that lives as long as the process.
struct ResponseType {
  Protocol protocol = kNoProtocol;
  std::string_view mediaType;
};
ResponseType GetResponseType(const platform::Header& request_header);

}  // namespace vorund::transport
