#include "graphqlerr/graphqlerr.h"

namespace vorund::graphqlerr {

const std::string& ProcessingError::Text() {
  static const std::string text = "processing error";
  return text;
}

platform::Error ProcessingError::AsError() const { return platform::Error::New(Text()); }

const std::shared_ptr<const ProcessingError>& QueryNotFoundError() {
  static const std::shared_ptr<const ProcessingError> err = std::make_shared<const ProcessingError>(
      std::vector<graphqlerr::Error>{graphqlerr::Error{"query not found", {}}});
  return err;
}

}  // namespace vorund::graphqlerr
