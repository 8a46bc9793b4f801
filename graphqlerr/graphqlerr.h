#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/error/error.h"
#include "platform/json/record.h"
#include "platform/json/value.h"

// The one record in which the system carries a GraphQL error: the proxy's own errors (syntax
// errors, "query not found") and the errors decoded from origin answers.
namespace vorund::graphqlerr {

// One position in a query text, both counted from 1.
struct ErrorLocation {
  uint32_t Line = 0;
  uint32_t Column = 0;

  bool operator==(const ErrorLocation&) const = default;

  // Keys when read from a generic map: "line", "column".
  static constexpr auto Fields() {
    namespace j = platform::json;
    return std::tuple{j::Field("line", &ErrorLocation::Line),
                      j::Field("column", &ErrorLocation::Column)};
  }
};

// One GraphQL error.
struct Error {
  std::string Message;
  // In the order given; empty for errors without a position.
  std::vector<ErrorLocation> Location;
  // Texts and numbers exactly as decoded from an origin answer; the proxy's own errors have none.
  platform::json::List Path;

  // The form in which the error goes into an answer's "errors" list: "message" when the message
  // is not empty, "locations" (a map with "line" and "column" per location) when there is one,
  // "path" when the path is not empty. The error with none of them maps to an empty map.
  platform::json::Map ToMap() const;

  bool operator==(const Error&) const = default;

  // Keys when read from a generic map (an origin answer's "errors" objects): "message",
  // "locations" and "path", the last two optional.
  static constexpr auto Fields() {
    namespace j = platform::json;
    return std::tuple{j::Field("message", &Error::Message), j::Field("locations", &Error::Location),
                      j::Field("path", &Error::Path)};
  }
};

// The failure of processing one query text: every error found, in the order found. As an error
// value its text is always "processing error"; callers that need the details read `Errors`.
class ProcessingError {
 public:
  ProcessingError() = default;
  explicit ProcessingError(std::vector<graphqlerr::Error> errors) : Errors(std::move(errors)) {}

  std::vector<graphqlerr::Error> Errors;

  // "processing error", whatever the record holds.
  static const std::string& Text();
  const std::string& Error() const { return Text(); }

  // The same failure as a plain error value (text "processing error"), for callers that only
  // pass failures on.
  platform::Error AsError() const;
};

// The shared, never modified failure of a request without a query text: one error with the
// message "query not found", no location and no path. Always the same object.
const std::shared_ptr<const ProcessingError>& QueryNotFoundError();

}  // namespace vorund::graphqlerr
