/*
 * Exposes the licence bytes linked into the program as a view, without copying them.
 */
#include "licenses/license.h"

#include <cstddef>

namespace vorund::licenses {
namespace detail {
extern const char kLicenseBytes[];
extern const size_t kLicenseSize;
}  // namespace detail

std::string_view Text() {
  // The length comes from kLicenseSize, so no terminating zero is needed.
  std::string_view text(detail::kLicenseBytes, detail::kLicenseSize);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace vorund::licenses
