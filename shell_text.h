#pragma once

#include <string>

namespace vorund {

// The lower-case text of an errno value, as Go's system-call errors read ("broken pipe").
std::string ErrnoText(int err);

}  // namespace vorund
