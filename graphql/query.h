#pragma once

// One GraphQL request of a batch: its wire form as read from the client and written to the
// origin, its parsed texts (statistics signature, normalised text, raw text), the request
// extensions the proxy consumes ("persistedQuery", "cacheControl", "includeInResponse") and the
// query hash that both the response cache and the persisted-query store key on.
//
// A Query belongs to the request that carries it and is shared, read-only once the answer has
// been made, with the reporting and cache-write tasks (hence std::shared_ptr<Query> in batches).

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "graphql/types.h"
#include "graphqlerr/graphqlerr.h"
#include "platform/error/error.h"
#include "platform/json/record.h"
#include "platform/json/value.h"
#include "transport/encoding.h"
#include "transport/protocol.h"

namespace vorund::graphql {

// The wire form of one GraphQL request. JSON writes the fields in this order, CBOR as a map with
// its keys in ascending byte order ("extensions", "operationName", "query", "variables");
// "query" is always written, the others only when not empty.
struct SerializedQuery {
  // The query text; once the query is built, the normalised text.
  std::string Query;
  platform::json::Map Variables;
  std::string OperationName;
  // Request extensions; the three the proxy consumes are removed when the query is built.
  platform::json::Map Extensions;

  static constexpr auto Fields() {
    namespace j = platform::json;
    return std::tuple{j::Field("query", &SerializedQuery::Query),
                      j::Field("variables", &SerializedQuery::Variables, j::kOmitEmpty),
                      j::Field("operationName", &SerializedQuery::OperationName, j::kOmitEmpty),
                      j::Field("extensions", &SerializedQuery::Extensions, j::kOmitEmpty)};
  }

  bool operator==(const SerializedQuery&) const = default;
};

// The three texts of a parsed query. Stored whole by the persisted-query store, as a CBOR map
// with the keys "normalized", "raw", "signature".
struct ParsedQuery {
  // The statistics signature of the chosen operation.
  std::string Signature;
  // The normalised text of the chosen operation: what origins receive.
  std::string NormalizedQuery;
  // The client's text as received.
  std::string RawQuery;
  // An operation of the forwarded text (the chosen one, or any when no name is given) is a
  // mutation. Not part of the stored record below.
  bool Mutation = false;

  static constexpr auto Fields() {
    namespace j = platform::json;
    return std::tuple{j::Field("signature", &ParsedQuery::Signature),
                      j::Field("normalized", &ParsedQuery::NormalizedQuery),
                      j::Field("raw", &ParsedQuery::RawQuery)};
  }

  bool operator==(const ParsedQuery&) const = default;
};

struct Query {
  // The request as it will be forwarded.
  SerializedQuery Serialized;
  // Present once the text has been parsed without syntax errors, or loaded from the
  // persisted-query store. Shared, never changed: the queries of every request that sends one
  // text hold the one parse of it that the thread's cache keeps.
  std::shared_ptr<const ParsedQuery> Parsed;
  // The syntax errors of an element of a list, or QueryNotFoundError() for an element or body
  // without any query text.
  std::shared_ptr<const graphqlerr::ProcessingError> ParseError;
  // When the query was built.
  Time StartTime;
  // 32 bytes: the SHA-256 digest of the client's raw text or, for a query sent as a
  // persisted-query hash alone, the bytes that the hash's hexadecimal digits encode.
  std::string QueryHash;
  // The text was loaded from the persisted-query store.
  bool FromPersisted = false;
  // The persisted-query hash the client sent, as 64 lower-case hexadecimal digits; empty when
  // none was sent or it was unusable.
  std::string PersistedQueryHash;
  // The answer must not be taken from the response cache.
  bool NoCache = false;
  // Response extensions the client asked to keep ("includeInResponse"); nullptr when the client
  // sent none (filtering treats no set and an empty set alike).
  std::shared_ptr<const ExtensionSet> IncludeExtensions;
  // Response extensions to remove from the answer; set by the front end.
  std::shared_ptr<const ExtensionSet> StripExtensions;

  // Writes `Serialized` in the protocol; the encoder's or the writer's error.
  Error WriteTo(transport::Protocol protocol, transport::Writer& writer) const;
  // The statistics signature of `Parsed`, or "" when the query was not parsed.
  const std::string& Signature() const;
  // The text to forward runs a mutation: what parsing found, or, for a text loaded from the
  // persisted-query store (whose records carry no such mark), what the loaded normalised text
  // parses to under the client's operation name. False without `Parsed`.
  bool ForwardsMutation() const;
};

// Nesting allowed when writing wire records: the readers' limit plus the levels that a batch
// list and the record add around values that were read, so whatever was read can be written.
inline constexpr int kQueryWriteMaxDepth = platform::json::kDefaultMaxDepth + 8;

// "not a query": the request carries neither a query text nor a persisted-query hash.
// Recognised by identity (Error::Is), never by its text.
const Error& ErrNoQuery();
// "queryHash mismatch": the digest of the query text differs from the persisted-query hash.
const Error& ErrQueryHashMismatch();

// What NewParsedQuery gives: the parsed texts, or the processing error with the located syntax
// errors. Never both.
struct ParsedQueryResult {
  std::shared_ptr<const ParsedQuery> parsed;
  std::shared_ptr<const graphqlerr::ProcessingError> error;

  bool ok() const { return parsed != nullptr; }
};

// Parses `text` and prints the signature and the normalised text of the operation named
// `operation_name` (every operation when empty); RawQuery is `text`. A text this thread parsed
// lately (with the same operation name) is not parsed again: the result comes from a small
// per-thread cache, the same as parsing gives.
ParsedQueryResult NewParsedQuery(std::string_view text, std::string_view operation_name);
// The same, always parsing (benchmarks of the parser).
ParsedQueryResult ParseQueryText(std::string_view text, std::string_view operation_name);
// What the calling thread's cache holds (tests).
size_t ParsedQueryCacheBytesForTesting();
size_t ParsedQueryCacheEntriesForTesting();

// What QueryFromSerializedQuery (and the batch decoder) gives: a query, an error, or both.
// When the failure is a processing error (syntax errors), `parse_error` holds it and `error` is
// its plain form (text "processing error"), so `if (result.error)` tests every failure.
struct QueryResult {
  std::shared_ptr<Query> query;
  Error error;
  std::shared_ptr<const graphqlerr::ProcessingError> parse_error;
};

// Builds a query from its wire form: consumes the "persistedQuery", "cacheControl" and
// "includeInResponse" extensions, parses the text and forwards its normalised text, computes
// the query hash and checks it against the persisted-query hash. Gives the query without
// `Parsed` and the processing error on syntax errors, no query and ErrQueryHashMismatch() when
// the text's digest differs from the persisted-query hash, and no query and ErrNoQuery() when
// there is neither text nor a usable hash.
QueryResult QueryFromSerializedQuery(SerializedQuery serialized);

// The 32-byte SHA-256 digest of `data`.
std::string SHA256Digest(std::string_view data);
// Lower-case hexadecimal form of `bytes`.
std::string HexLower(std::string_view bytes);

}  // namespace vorund::graphql
