#pragma once

// The Snappy framing format: a stream of chunks, each one type byte and a 3-byte little-endian
// length, then the chunk's bytes.
//
//   0xff  stream identifier, the 6 bytes "sNaPpY"; first in every stream, may repeat
//   0x00  compressed data: masked CRC-32C of the uncompressed bytes (4 bytes, little-endian),
//         then one Snappy block of at most 65536 uncompressed bytes
//   0x01  uncompressed data: the same checksum, then at most 65536 bytes as they are
//   0x02-0x7f  reserved, unskippable: a reader refuses the stream
//   0x80-0xfe  reserved skippable and padding: skipped
//
// The Snappy blocks themselves come from libsnappy.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace vorund::platform::snappyframe {

inline constexpr size_t kMaxBlockSize = 65536;

// Identities of the reader's errors (compare with Error::Is).
const Error& ErrCorrupt();      // "snappy: corrupt input"
const Error& ErrChecksum();     // "snappy: corrupt input: checksum mismatch"
const Error& ErrUnsupported();  // "snappy: unsupported input" (a reserved unskippable chunk)
const Error& ErrTruncated();    // "snappy: unexpected end of stream"

// Appends the framing stream of `data` to *out: the stream identifier, then one data chunk per
// 65536 input bytes (none for empty data). A block is stored compressed when that saves at
// least an eighth of it, else uncompressed.
void Encode(std::string_view data, std::string* out);

// The uncompressed content of a whole framing stream; every checksum is checked. An empty
// stream has empty content.
Result<std::string> Decode(std::string_view stream);

}  // namespace vorund::platform::snappyframe
