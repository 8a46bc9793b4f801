/*
 * Turns GraphQL errors into the JSON maps that answers carry, and gives a failed query its fixed
 * text and its shared "query not found" record.
 */
#include "graphqlerr/graphqlerr.h"

namespace vorund::graphqlerr {

platform::json::Map Error::ToMap() const {
  platform::json::Map m;
  if (!Message.empty()) m.Set("message", platform::json::Value(Message));
  if (!Location.empty()) {
    platform::json::List locations;
    locations.reserve(Location.size());
    for (const ErrorLocation& l : Location) {
      locations.emplace_back(
          platform::json::Map{{"line", platform::json::Value::Uint(l.Line)},
                              {"column", platform::json::Value::Uint(l.Column)}});
    }
    m.Set("locations", platform::json::Value(std::move(locations)));
  }
  if (!Path.empty()) m.Set("path", platform::json::Value(Path));
  return m;
}

const std::string& ProcessingError::Text() {
  static const std::string text = "processing error";
  return text;
}

// Only the fixed text is carried over; the entries in Errors do not travel with it.
platform::Error ProcessingError::AsError() const { return platform::Error::New(Text()); }

const std::shared_ptr<const ProcessingError>& QueryNotFoundError() {
  static const std::shared_ptr<const ProcessingError> err = std::make_shared<const ProcessingError>(
      std::vector<graphqlerr::Error>{graphqlerr::Error{"query not found", {}, {}}});
  return err;
}

}  // namespace vorund::graphqlerr
