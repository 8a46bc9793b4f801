#pragma once

#include <string_view>

namespace vorund::licenses {

// The licence text printed by -license: Vorund's own terms and the notices of the libraries and
// data shipped with it. No line end at the end; the caller adds one.
std::string_view Text();

}  // namespace vorund::licenses
