/*
 * Maps media types to JSON or CBOR and picks the protocol of an answer from the request headers.
 * MimeEntry looks a parsed type up in MimeMap, and TypeOf finds a protocol's own media type in
 * ProtoMap. GetResponseType walks the Accept list first and turns to Content-Type only when a
 * wildcard or empty item allowed it and no listed type matched.
 */
#include "transport/protocol.h"

#include "logging/logger.h"
#include "platform/ascii/ascii.h"
#include "platform/mediatype/mediatype.h"

namespace vorund::transport {
namespace {

using platform::ascii::TrimSpace;

}  // namespace

const std::map<std::string, Protocol, std::less<>>& MimeMap() {
  // Allocated once and never deleted, so pointers and views into its entries, such as the media
  // type GetResponseType returns, stay valid even during process exit.
  static const auto* map = new std::map<std::string, Protocol, std::less<>>{
      {"application/json", kJSON},
      {"application/cbor", kCBOR},
      {std::string(kGraphQLResponseJSON), kJSON},
  };
  return *map;
}

const std::map<Protocol, std::string>& ProtoMap() {
  static const auto* map = new std::map<Protocol, std::string>{
      {kJSON, "application/json"},
      {kCBOR, "application/cbor"},
  };
  return *map;
}

namespace {

// The MimeMap entry of a non-empty media type text; nullptr when it does not parse or names no
// protocol.
const std::pair<const std::string, Protocol>* MimeEntry(std::string_view mime) {
  auto parsed = platform::ParseMediaType(mime);
  if (!parsed.ok()) return nullptr;
  auto it = MimeMap().find(parsed->type);
  return it == MimeMap().end() ? nullptr : &*it;
}

ResponseType TypeOf(Protocol protocol) {
  auto it = ProtoMap().find(protocol);
  return {protocol, it == ProtoMap().end() ? std::string_view() : std::string_view(it->second)};
}

}  // namespace

Protocol ProtoFromMime(std::string_view mime) {
  if (mime.empty()) {
    logging::ProcessLogger().Debug("Mime is empty - defaulting to JSON");
    return kJSON;
  }
  const auto* entry = MimeEntry(mime);
  return entry == nullptr ? kNoProtocol : entry->second;
}

ResponseType GetResponseType(const platform::Header& request_header) {
  const std::string& accept = request_header.Get("Accept");
  bool use_request_type = false;
  std::string_view rest = accept;
  while (true) {
    size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    // Parameters are cut off before parsing, so a malformed one cannot disqualify the item.
    item = TrimSpace(item.substr(0, item.find(';')));
    if (item.empty() || item == "*/*" || item == "application/*") {
      use_request_type = true;
    } else if (const auto* entry = MimeEntry(item); entry != nullptr) {
      return {entry->second, entry->first};
    }
    // An empty Accept passes through the loop once as one empty item and so selects the request's
    // type.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (!use_request_type) return {kNoProtocol, {}};
  const std::string& given = request_header.Get("Content-Type");
  // The usual bare type needs no parsing.
  if (platform::ascii::EqualFold(given, "application/json")) return TypeOf(kJSON);
  std::string content_type = given;
  if (auto parsed = platform::ParseMediaType(content_type);
      parsed.ok() && parsed->type == "application/graphql") {
    // ProtoFromMime alone would give kNoProtocol for this type, as it is not in MimeMap.
    content_type = "application/json";
  }
  // In the request's own protocol, under that protocol's own media type.
  return TypeOf(ProtoFromMime(content_type));
}

Protocol GetResponseProto(const platform::Header& request_header) {
  return GetResponseType(request_header).protocol;
}

}  // namespace vorund::transport
