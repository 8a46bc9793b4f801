#pragma once

#include <string>
#include <string_view>

namespace vorund {

// The lower-case text of an errno value, as Go's system-call errors read ("broken pipe").
std::string ErrnoText(int err);

// Writes all of text to the descriptor, retrying after interruptions and short writes and
// waiting while a non-blocking descriptor is full. Stops at the first error and returns its errno
// value (0 when everything was written).
int WriteFully(int fd, std::string_view text);

}  // namespace vorund
