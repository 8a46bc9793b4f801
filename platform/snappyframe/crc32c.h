#pragma once

// CRC-32C (Castagnoli polynomial 0x1EDC6F41, reflected, initial value and final xor all ones),
// the checksum of the Snappy framing format.

#include <cstdint>
#include <string_view>

namespace vorund::platform::snappyframe {

// Continues `crc` (the result of an earlier call, 0 to start) over `data`.
uint32_t Crc32c(std::string_view data, uint32_t crc = 0);

// The framing format's masked form of a checksum: rotated right by 15 bits plus a constant, so
// that the checksum of data that itself holds checksums does not degenerate.
inline uint32_t MaskCrc(uint32_t crc) { return ((crc >> 15) | (crc << 17)) + 0xa282ead8u; }

}  // namespace vorund::platform::snappyframe
