#pragma once

// The decoder of platform/utf8 under the names the text formatters use.

#include "platform/utf8/utf8.h"

namespace vorund::platform::gotext_detail {

using utf8::DecodedRune;
using utf8::DecodeRune;
using utf8::kRuneError;

}  // namespace vorund::platform::gotext_detail
