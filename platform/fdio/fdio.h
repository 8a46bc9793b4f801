#pragma once

#include <string_view>

namespace vorund::platform {

// Writes all of text to the descriptor, retrying after interruptions and short writes and
// waiting while a non-blocking descriptor is full. Stops at the first error and returns its errno
// value (0 when everything was written).
int WriteFully(int fd, std::string_view text);

}  // namespace vorund::platform
