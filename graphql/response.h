#pragma once

// One GraphQL answer: decoded from an origin's JSON or CBOR body, with the two answer extensions
// the proxy reads ("tracing" for resolver timings, "cacheControl" for cache hints, from which the
// answer's cache scope and maximum age follow), the error answers the proxy makes itself, and the
// map form written to clients with the extensions filtered per query.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "graphql/types.h"
#include "graphqlerr/graphqlerr.h"
#include "pb/reports/reports.pb.h"
#include "platform/error/error.h"
#include "platform/json/record.h"
#include "platform/json/value.h"
#include "transport/encoding.h"
#include "transport/protocol.h"

namespace vorund::graphql {

using platform::json::List;
using platform::json::Map;
using platform::json::Value;

using transport::Protocol;

using Duration = std::chrono::nanoseconds;

// The cache scope of an answer: UNKNOWN, PUBLIC or PRIVATE.
using CacheScope = zuv::vorund::proto::Trace::CachePolicy::Scope;
inline constexpr CacheScope kScopeUnknown = zuv::vorund::proto::Trace::CachePolicy::UNKNOWN;
inline constexpr CacheScope kScopePublic = zuv::vorund::proto::Trace::CachePolicy::PUBLIC;
inline constexpr CacheScope kScopePrivate = zuv::vorund::proto::Trace::CachePolicy::PRIVATE;

// Depth allowed when writing answers: the readers' limit plus room for the levels the answer
// writers put around a value that was read (the list, the answer map, "data"), so that whatever
// was read can be written back.
inline constexpr int kWriteMaxDepth = platform::json::kDefaultMaxDepth + 8;

// The largest maximum age cache hints can give, in seconds.
inline constexpr int64_t kMaxHintMaxAgeSeconds = 2147483647;

// The extension filter of one query: which response extensions the client asked to keep and
// which to remove. nullptr stands for no set; no set and an empty set filter alike.
struct ExtensionFilter {
  const ExtensionSet* include = nullptr;
  const ExtensionSet* strip = nullptr;
};

// ---- records of the answer extensions, read with the map-to-record decoder ----

struct SerializedResolver {
  List Path;
  std::string FieldName;
  std::string ParentType;
  std::string ReturnType;
  int64_t StartOffset = 0;  // nanoseconds
  int64_t Duration = 0;     // nanoseconds

  static constexpr auto Fields() {
    namespace j = platform::json;
    return std::tuple{j::Field("path", &SerializedResolver::Path),
                      j::Field("fieldName", &SerializedResolver::FieldName),
                      j::Field("parentType", &SerializedResolver::ParentType),
                      j::Field("returnType", &SerializedResolver::ReturnType),
                      j::Field("startOffset", &SerializedResolver::StartOffset),
                      j::Field("duration", &SerializedResolver::Duration)};
  }
};

struct SerializedExecution {
  std::vector<SerializedResolver> Resolvers;

  static constexpr auto Fields() {
    return std::tuple{platform::json::Field("resolvers", &SerializedExecution::Resolvers)};
  }
};

// The "tracing" extension.
struct SerializedTracing {
  int64_t Version = 0;
  std::string StartTime;
  std::string EndTime;
  int64_t Duration = 0;  // nanoseconds
  SerializedExecution Execution;

  static constexpr auto Fields() {
    namespace j = platform::json;
    return std::tuple{j::Field("version", &SerializedTracing::Version),
                      j::Field("startTime", &SerializedTracing::StartTime),
                      j::Field("endTime", &SerializedTracing::EndTime),
                      j::Field("duration", &SerializedTracing::Duration),
                      j::Field("execution", &SerializedTracing::Execution)};
  }
};

struct SerializedCacheControlHint {
  List Path;
  // Seconds; none when the hint has no "maxAge" (which differs from 0).
  std::optional<int64_t> MaxAge;
  std::string Scope;

  static constexpr auto Fields() {
    namespace j = platform::json;
    return std::tuple{j::Field("path", &SerializedCacheControlHint::Path),
                      j::Field("maxAge", &SerializedCacheControlHint::MaxAge),
                      j::Field("scope", &SerializedCacheControlHint::Scope)};
  }
};

// The "cacheControl" extension.
struct SerializedCacheControl {
  int64_t Version = 0;
  std::vector<SerializedCacheControlHint> Hints;

  static constexpr auto Fields() {
    namespace j = platform::json;
    return std::tuple{j::Field("version", &SerializedCacheControl::Version),
                      j::Field("hints", &SerializedCacheControl::Hints)};
  }
};

// One position in a query text and one GraphQL error, decoded from an answer's "errors" (or made
// by the proxy): the system's one error record.
using ErrorLocation = graphqlerr::ErrorLocation;
using ParsedError = graphqlerr::Error;

// ---- the answer ----

// A stream of body bytes. Read gives the number of bytes placed in buf (0 at the end of the
// body) or an error.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
  // For a body already in memory: takes the rest of it as it stands, without a copy (the
  // reader is then at its end). Streams give nullopt and are read with Read.
  virtual std::optional<std::string_view> TakeHeld() { return std::nullopt; }
};

// A body held in memory.
class StringBodyReader final : public BodyReader {
 public:
  explicit StringBodyReader(std::string_view body) : rest_(body) {}
  Result<size_t> Read(char* buf, size_t n) override;
  std::optional<std::string_view> TakeHeld() override { return std::exchange(rest_, {}); }

 private:
  std::string_view rest_;
};

// The answer to one query.
struct Response {
  // The answer's "data" object.
  Map Data;
  // The answer's "errors" objects, exactly as received.
  std::vector<Map> Errors;
  // The answer's "extensions" object.
  Map Extensions;
  // The answer came from the response cache.
  bool IsCacheHit = false;
  // The "errors" objects decoded into error records.
  std::vector<ParsedError> ParsedErrors;
  // When the answer was decoded or made.
  Time EndTime{};
  std::optional<SerializedTracing> Tracing;
  std::optional<SerializedCacheControl> CacheControl;
  // How long the answer may be cached (whole seconds when derived from hints); 0: not cacheable.
  Duration CacheMaxAge{0};
  CacheScope CachePolicy = kScopeUnknown;

  // True when the answer has errors.
  bool IsError() const { return !Errors.empty(); }

  // Reads the errors and extensions of a freshly decoded answer: sets EndTime, ParsedErrors,
  // Tracing, CacheControl and the cache scope and maximum age from the hints.
  void parse();

  // The map form written to clients: "data" when it has entries, "errors" when not empty,
  // "extensions" with the extensions the filter keeps, when at least one is kept.
  Map getResponseMap(const ExtensionFilter& filter = {}) const;

  // Writes the map form in the protocol (one Write of the writer); gives the encoder's error
  // ("unsupported protocol" for a protocol other than JSON and CBOR, and nothing is written
  // then) or the writer's.
  Error WriteTo(Protocol protocol, const ExtensionFilter& filter, transport::Writer& w) const;

  // Streams the map form into a json::Writer or cbor::Writer (for the batch writers).
  template <typename Sink>
  void WriteMapForm(const ExtensionFilter& filter, Sink& sink) const;

  // Whether the filter keeps the extension of that name.
  static bool KeepsExtension(const ExtensionFilter& filter, std::string_view name);
};

// Decodes one origin answer of the given Content-Type (empty counts as JSON). Never fails:
// undecodable or unusable bodies become error answers, and the reason is logged.
std::shared_ptr<Response> ResponseFromBytes(BodyReader& body, std::string_view content_type);
std::shared_ptr<Response> ResponseFromBytes(std::string_view body, std::string_view content_type);

// An answer whose "errors" hold the one object {"message": message}, with one parsed error of
// that message, EndTime now, no data, scope UNKNOWN and maximum age 0.
std::shared_ptr<Response> NewErrorResponse(std::string_view message);

// The error answer texts of undecodable origin answers.
inline constexpr std::string_view kNoDataOrErrors =
    "no \"data\" or \"errors\" in response from origin";

// ---- internals shared with the batch decoder ----

namespace internal {

// The three keys of an origin answer that are read.
struct WireResponse {
  Map Data;
  std::vector<Map> Errors;
  Map Extensions;
};

// Reads the whole body; the error of the reader when reading fails.
Result<std::string> ReadAll(BodyReader& body);

// Reads the whole body and decodes one JSON value or CBOR item from its start (whatever follows
// is ignored); the reader's or the decoder's error.
Result<Value> ReadValue(BodyReader& body, Protocol protocol);

// A new answer holding the decoded keys (not parsed yet).
std::shared_ptr<Response> FromWire(WireResponse&& wire);

// Fills *out from a decoded answer object, moving its parts out of `value`: "data" and
// "extensions" must be objects, "errors" a list of objects (null leaves a part empty). JSON keys
// match exactly and then in any letter case, CBOR keys exactly. The first type error is
// returned; the parts that fitted are kept.
Error TakeWire(Value&& value, Protocol protocol, WireResponse* out);

// The map form of one answer and the list of a batch, as values the encoders can write.
struct MapForm {
  const Response* response;
  ExtensionFilter filter;
};
struct ListForm {
  const std::vector<std::shared_ptr<Response>>* responses;
  std::span<const ExtensionFilter> filters;
};

}  // namespace internal

template <typename Sink>
void Response::WriteMapForm(const ExtensionFilter& filter, Sink& sink) const {
  size_t kept = 0;
  for (const auto& e : Extensions) {
    if (KeepsExtension(filter, e.key)) ++kept;
  }
  size_t n = (Data.empty() ? 0 : 1) + (Errors.empty() ? 0 : 1) + (kept == 0 ? 0 : 1);
  // The keys in ascending byte order, as both protocols write maps.
  sink.BeginMap(n);
  if (!Data.empty()) {
    sink.Key("data");
    platform::json::Codec<Map>::Write(Data, sink);
  }
  if (!Errors.empty()) {
    sink.Key("errors");
    platform::json::Codec<std::vector<Map>>::Write(Errors, sink);
  }
  if (kept != 0) {
    sink.Key("extensions");
    sink.BeginMap(kept);
    for (const auto& e : Extensions) {
      if (!KeepsExtension(filter, e.key)) continue;
      sink.Key(e.key);
      sink.WriteValue(e.value);
    }
    sink.EndMap();
  }
  sink.EndMap();
}

}  // namespace vorund::graphql

namespace vorund::platform::json {

template <>
struct Codec<graphql::internal::MapForm> {
  static bool Empty(const graphql::internal::MapForm&) { return false; }
  template <class Sink>
  static void Write(const graphql::internal::MapForm& form, Sink& s) {
    form.response->WriteMapForm(form.filter, s);
  }
};

// Answer i is filtered with filters[i]; answers beyond the filters are written unfiltered.
template <>
struct Codec<graphql::internal::ListForm> {
  static bool Empty(const graphql::internal::ListForm&) { return false; }
  template <class Sink>
  static void Write(const graphql::internal::ListForm& form, Sink& s) {
    const auto& responses = *form.responses;
    s.BeginList(responses.size());
    for (size_t i = 0; i < responses.size(); ++i) {
      if (responses[i] == nullptr) {
        s.Null();
        continue;
      }
      responses[i]->WriteMapForm(
          i < form.filters.size() ? form.filters[i] : graphql::ExtensionFilter{}, s);
    }
    s.EndList();
  }
};

}  // namespace vorund::platform::json
