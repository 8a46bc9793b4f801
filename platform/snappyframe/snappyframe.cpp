/*
 * Writes and reads a checksummed chunk stream around raw Snappy blocks. Encode cuts its input into
 * blocks and stores each one compressed or as it is, whichever the saving justifies. Decode walks
 * the chunks in order, appends their plain bytes to one string and checks each block's checksum
 * there. The first failure ends decoding with an error, and content decoded so far is dropped.
 */
#include "platform/snappyframe/snappyframe.h"

#include <snappy.h>

#include <cstdint>

#include "platform/snappyframe/crc32c.h"

namespace vorund::platform::snappyframe {
namespace {

// The length is given because the literal holds zero bytes. The first 4 bytes are the chunk header
// (type 0xff, length 6), the other 6 the body.
constexpr std::string_view kStreamIdentifier("\xff\x06\x00\x00sNaPpY", 10);
constexpr unsigned char kCompressed = 0x00;
constexpr unsigned char kUncompressed = 0x01;
constexpr unsigned char kIdentifier = 0xff;

void PutLE(std::string* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The cast to unsigned char stops bytes from 0x80 up from being sign-extended into the higher
// bits.
uint32_t GetLE(const char* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint32_t{static_cast<unsigned char>(p[i])} << (8 * i);
  return v;
}

}  // namespace

const Error& ErrCorrupt() {
  static const Error e = Error::New("snappy: corrupt input");
  return e;
}
const Error& ErrChecksum() {
  static const Error e = Error::Wrap("snappy: corrupt input", Error::New("checksum mismatch"));
  return e;
}
const Error& ErrUnsupported() {
  static const Error e = Error::New("snappy: unsupported input");
  return e;
}
const Error& ErrTruncated() {
  static const Error e = Error::New("snappy: unexpected end of stream");
  return e;
}

void Encode(std::string_view data, std::string* out) {
  out->append(kStreamIdentifier);
  std::string block;
  for (size_t at = 0; at < data.size(); at += kMaxBlockSize) {
    const std::string_view piece = data.substr(at, kMaxBlockSize);
    const uint32_t crc = MaskCrc(Crc32c(piece));
    // RawCompress does not check the size of its output buffer, so it must have room for the worst
    // case.
    block.resize(snappy::MaxCompressedLength(piece.size()));
    size_t compressed = 0;
    snappy::RawCompress(piece.data(), piece.size(), block.data(), &compressed);
    // A full block of 65536 bytes must shrink below 57344 to be stored compressed. Below 8 bytes
    // the division gives 0, and any saving is enough.
    const bool use_compressed = compressed < piece.size() - piece.size() / 8;
    const std::string_view body =
        use_compressed ? std::string_view(block.data(), compressed) : piece;
    out->push_back(static_cast<char>(use_compressed ? kCompressed : kUncompressed));
    // The length counts the 4 checksum bytes too: at most 65540, which fits in 3 bytes.
    PutLE(out, static_cast<uint32_t>(body.size() + 4), 3);
    PutLE(out, crc, 4);
    out->append(body);
  }
}

Result<std::string> Decode(std::string_view stream) {
  std::string out;
  bool identified = false;
  size_t at = 0;
  while (at < stream.size()) {
    // Comparing what is left, rather than at plus a length, cannot overflow, since at never passes
    // the stream's size.
    if (stream.size() - at < 4) return ErrTruncated();
    const auto type = static_cast<unsigned char>(stream[at]);
    const size_t length = GetLE(stream.data() + at + 1, 3);
    at += 4;
    if (stream.size() - at < length) return ErrTruncated();
    const std::string_view chunk = stream.substr(at, length);
    at += length;
    if (type == kIdentifier) {
      if (chunk != kStreamIdentifier.substr(4)) return ErrCorrupt();
      identified = true;
      continue;
    }
    // This comes after the identifier case and before all others, so even a skippable chunk is
    // refused ahead of the first identifier.
    if (!identified) return ErrCorrupt();
    if (type == kCompressed || type == kUncompressed) {
      if (chunk.size() < 4) return ErrCorrupt();
      const uint32_t want = GetLE(chunk.data(), 4);
      const std::string_view body = chunk.substr(4);
      const size_t start = out.size();
      if (type == kCompressed) {
        size_t n = 0;
        // The length a block declares is checked before the resize, so a tiny chunk cannot cause a
        // huge allocation.
        if (!snappy::GetUncompressedLength(body.data(), body.size(), &n) || n > kMaxBlockSize) {
          return ErrCorrupt();
        }
        out.resize(start + n);
        if (!snappy::RawUncompress(body.data(), body.size(), out.data() + start)) {
          return ErrCorrupt();
        }
      } else {
        if (body.size() > kMaxBlockSize) return ErrCorrupt();
        out.append(body);
      }
      // Taken after the append or resize, which may move the string's buffer.
      const std::string_view plain(out.data() + start, out.size() - start);
      if (MaskCrc(Crc32c(plain)) != want) return ErrChecksum();
      continue;
    }
    if (type < 0x80) return ErrUnsupported();
    // 0x80-0xfe: skippable.
  }
  return out;
}

}  // namespace vorund::platform::snappyframe
