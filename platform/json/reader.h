#pragma once

#include <cstddef>
#include <string_view>

#include "platform/error/error.h"
#include "platform/json/value.h"

namespace vorund::platform::json {

// The input ended before a value was complete; an input holding nothing but
// white space gives this error itself, a truncated value gives it wrapped with
// the offset.
const Error& ErrEndOfInput();

struct ReadOptions {
  int max_depth = kDefaultMaxDepth;
};

struct ReadResult {
  Value value;
  // Offset just after the value; whatever follows is left for the caller.
  size_t end = 0;
};

// Reads one JSON value from the start of `text` (after white space) and stops
// there. Numbers become 64-bit floats; a literal that the float would change (an
// integer literal beyond +-2^53, more digits than a float holds, a magnitude
// beyond the floats' range) is kept beside it (Value::Literal) and written back
// unchanged, whatever its size. Invalid UTF-8 and unpaired surrogate escapes in
// strings become U+FFFD; when an object repeats a key, the last value wins.
// Errors name the offset and what was expected, never the document's content.
Result<ReadResult> Read(std::string_view text, const ReadOptions& options = {});

// Reads exactly one value; anything but white space after it is an error.
Result<Value> Parse(std::string_view text, const ReadOptions& options = {});

}  // namespace vorund::platform::json
