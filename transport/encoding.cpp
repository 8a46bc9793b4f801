/*
 * Writes a platform::Time as a 15-byte binary form and as RFC 3339 text, and reads the binary form
 * back. TimeToBinary and TimeFromBinary share a layout of fixed big-endian positions: version at
 * 0, seconds at 1, nanoseconds at 9, zone offset at 13. A change to one side must be mirrored in
 * the other.
 */
#include "transport/encoding.h"

#include <cstdint>
#include <cstdio>

namespace vorund::transport {

const Error& ErrUnsupportedProtocol() {
  static const Error e = Error::New("unsupported protocol");
  return e;
}

namespace {

constexpr int64_t kUnixToYear1 = 62135596800;  // seconds from 0001-01-01 to 1970-01-01

void PutBigEndian(std::string* out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint64_t GetBigEndian(std::string_view in, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
  return v;
}

}  // namespace

std::string TimeToBinary(platform::Time t) {
  std::string out;
  out.reserve(15);
  out.push_back(1);
  PutBigEndian(&out, static_cast<uint64_t>(t.SecondsSinceYear1()), 8);
  PutBigEndian(&out, static_cast<uint32_t>(t.Nanosecond()), 4);
  // -1 becomes the bytes ff ff; TimeFromBinary requires two bytes here but never uses their value.
  PutBigEndian(&out, static_cast<uint16_t>(int16_t{-1}), 2);
  return out;
}

bool TimeFromBinary(std::string_view bytes, platform::Time* out) {
  if (bytes.empty()) return false;
  if (!((bytes[0] == 1 && bytes.size() == 15) || (bytes[0] == 2 && bytes.size() == 16))) {
    return false;
  }
  int64_t sec = static_cast<int64_t>(GetBigEndian(bytes, 1, 8));
  int32_t nsec = static_cast<int32_t>(static_cast<uint32_t>(GetBigEndian(bytes, 9, 4)));
  // Four bytes with the top bit set turn negative in the cast, hence the lower bound.
  if (nsec < 0 || nsec > 999999999) return false;
  // Seconds since the year 1 to seconds since 1970, without overflow at the extremes.
  if (sec < INT64_MIN + kUnixToYear1) return false;
  *out = platform::Time::FromUnix(sec - kUnixToYear1, nsec);
  return true;
}

std::string TimeToRFC3339(platform::Time t) {
  platform::Time::Civil c = t.ToCivil();
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%04lld-%02d-%02dT%02d:%02d:%02d", static_cast<long long>(c.year),
                c.month, c.day, c.hour, c.minute, c.second);
  std::string out = buf;
  // 500000000 prints as ".500000000" and is trimmed to ".5"; a nonzero value guarantees that the
  // trimming stops at a digit.
  if (c.nanosecond != 0) {
    std::snprintf(buf, sizeof(buf), ".%09d", c.nanosecond);
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  out += 'Z';
  return out;
}

}  // namespace vorund::transport
