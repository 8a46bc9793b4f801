/*
 * Tests the checksum and the chunk stream against independent references. A bitwise CRC and small
 * chunk builders produce expected values and streams without calling the encoder, so a mistake
 * shared by Encode and Decode cannot hide behind a clean round trip. The tests go from the
 * checksum to the exact bytes of a small stream, then to block boundaries, streams Encode does not
 * write itself, and malformed input with the error each must give.
 */
#include "platform/snappyframe/snappyframe.h"

#include <gtest/gtest.h>
#include <snappy.h>

#include <cstdint>
#include <random>
#include <string>

#include "platform/snappyframe/crc32c.h"

namespace vorund::platform::snappyframe {
namespace {

// Bit by bit, straight from the polynomial: an independent reference for the table version.
uint32_t SlowCrc32c(std::string_view data) {
  // Starts from all ones and inverts at the end, like the table version; 0x82f63b78 is the
  // bit-reversed form of the polynomial 0x1EDC6F41.
  uint32_t c = 0xffffffffu;
  for (unsigned char b : data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82f63b78u : c >> 1;
  }
  return ~c;
}

std::string LE(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return s;
}

// One chunk as the format describes it, built by hand.
std::string Chunk(unsigned char type, std::string_view body) {
  return std::string(1, static_cast<char>(type)) + LE(static_cast<uint32_t>(body.size()), 3) +
         std::string(body);
}
// The checksum is taken from plain while payload is stored untouched, so a test can pass a
// compressed block or garbage as the payload.
std::string DataChunk(unsigned char type, std::string_view plain, std::string_view payload) {
  return Chunk(type, LE(MaskCrc(SlowCrc32c(plain)), 4) + std::string(payload));
}
const std::string kIdentifier = Chunk(0xff, "sNaPpY");

// A fixed seed gives the same bytes on each run, so a failure can be repeated.
std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

TEST(Crc32c, StandardCheckValueAndReference) {
  EXPECT_EQ(Crc32c("123456789"), 0xe3069283u);
  EXPECT_EQ(Crc32c(""), 0u);
  // 1001 is 125 * 8 + 1, so both the 8-byte loop and the single-byte tail are used.
  const std::string data = RandomBytes(1001, 7);
  EXPECT_EQ(Crc32c(data), SlowCrc32c(data));
  // Continued over two pieces, the same as over the whole.
  EXPECT_EQ(Crc32c(data.substr(300), Crc32c(data.substr(0, 300))), Crc32c(data));
}

TEST(SnappyFrame, GoldenStreamOfASmallValue) {
  std::string out;
  // The data chunk's length byte is 9: 4 checksum bytes plus the 5 bytes of "hello".
  Encode("hello", &out);
  // Too short to gain from compression: stored uncompressed, CRC-32C of "hello" masked.
  EXPECT_EQ(out, std::string("\xff\x06\x00\x00sNaPpY", 10) + std::string("\x01\x09\x00\x00", 4) +
                     "\xbb\x1f\x1c\x19" + "hello");
  EXPECT_EQ(*Decode(out), "hello");
}

TEST(SnappyFrame, RoundTripsAndChunking) {
  struct Case {
    std::string name;
    std::string data;
    size_t chunks;
  };
  // The chunk counts leave out the identifier. One byte past a block needs a second chunk, and 3
  // blocks plus 5 bytes need four.
  const Case cases[] = {
      {"empty", "", 0},
      {"one byte", "x", 1},
      {"exactly one block", std::string(kMaxBlockSize, 'a'), 1},
      {"one byte past a block", std::string(kMaxBlockSize + 1, 'a'), 2},
      {"incompressible", RandomBytes(3 * kMaxBlockSize + 5, 1), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    Encode(c.data, &out);
    Result<std::string> back = Decode(out);
    ASSERT_TRUE(back.ok()) << back.error().Message();
    EXPECT_EQ(*back, c.data);
    // Walk the chunks: identifier first, then data chunks of at most one block each.
    size_t at = kIdentifier.size(), chunks = 0;
    ASSERT_EQ(out.substr(0, at), kIdentifier);
    while (at < out.size()) {
      const auto type = static_cast<unsigned char>(out[at]);
      // Each byte goes through unsigned char, as a negative char would set the upper bits of the
      // length.
      const uint32_t len = static_cast<unsigned char>(out[at + 1]) |
                           static_cast<unsigned char>(out[at + 2]) << 8 |
                           static_cast<unsigned char>(out[at + 3]) << 16;
      EXPECT_LE(type, 1);
      EXPECT_LE(len, kMaxBlockSize + 4);
      // The 4 is the chunk header, one type byte and three length bytes, which the length itself
      // does not count.
      at += 4 + len;
      ++chunks;
    }
    EXPECT_EQ(chunks, c.chunks);
  }
  // Compressible input is stored compressed.
  std::string out;
  // This spans two chunks, of 65536 and 34464 bytes; the type byte checked below is that of the
  // first.
  Encode(std::string(100000, 'z'), &out);
  EXPECT_LT(out.size(), 10000u);
  EXPECT_EQ(out[kIdentifier.size()], '\x00');
}

TEST(SnappyFrame, ReadsAHandBuiltStream) {
  std::string block;
  const std::string plain2(5000, 'q');
  // Compress gives a bare Snappy block; the chunk header and the checksum are added by DataChunk.
  snappy::Compress(plain2.data(), plain2.size(), &block);
  const std::string stream = kIdentifier + Chunk(0xfe, std::string(3, '\0')) +  // padding
                             DataChunk(0x01, "abc", "abc") +
                             Chunk(0x80, "skip me") +  // reserved skippable
                             kIdentifier +             // a repeated identifier
                             DataChunk(0x00, plain2, block) + Chunk(0xfd, "");
  Result<std::string> back = Decode(stream);
  ASSERT_TRUE(back.ok()) << back.error().Message();
  // Padding, skippable chunks and the second identifier must add nothing, and the content before
  // that identifier must be kept.
  EXPECT_EQ(*back, "abc" + plain2);
}

TEST(SnappyFrame, RefusesBadStreams) {
  std::string good;
  Encode("some value to check", &good);
  std::string bad_crc = good;
  // Skips the 4-byte chunk header, so the flipped bit lies in the first checksum byte.
  bad_crc[kIdentifier.size() + 4] ^= 1;
  std::string bad_data = good;
  // The 19-byte text is too short to gain from compression and is stored as it is. The flip
  // therefore changes plain data and shows up as a checksum mismatch, not as a broken block.
  bad_data.back() ^= 1;
  // All five bytes have the continuation bit set, so the block's length prefix never ends and no
  // size can be read.
  std::string garbage_block = kIdentifier + DataChunk(0x00, "x", "\xff\xff\xff\xff\xff");
  // The checksum matches the data here, so the size limit is what must refuse this chunk.
  std::string big_stored =
      kIdentifier + DataChunk(0x01, std::string(kMaxBlockSize + 1, 'a'),
                              std::string(kMaxBlockSize + 1, 'a'));
  struct Case {
    std::string name;
    std::string stream;
    const Error& want;
  };
  // The truncated streams stop at different points: one byte short of the body's end, after 2 of
  // the 4 header bytes, and after the identifier's header plus one byte of its body. The
  // unskippable types are tried at both ends of their range, 0x02 and 0x7f.
  const Case cases[] = {
      {"checksum field altered", bad_crc, ErrChecksum()},
      {"data altered", bad_data, ErrChecksum()},
      {"truncated body", good.substr(0, good.size() - 1), ErrTruncated()},
      {"truncated header", good.substr(0, kIdentifier.size() + 2), ErrTruncated()},
      {"identifier truncated", good.substr(0, 5), ErrTruncated()},
      {"no identifier", DataChunk(0x01, "abc", "abc"), ErrCorrupt()},
      {"wrong identifier", Chunk(0xff, "sNaPpX"), ErrCorrupt()},
      {"reserved unskippable", kIdentifier + Chunk(0x02, "x"), ErrUnsupported()},
      {"reserved unskippable 0x7f", kIdentifier + Chunk(0x7f, ""), ErrUnsupported()},
      {"data chunk without checksum", kIdentifier + Chunk(0x01, "ab"), ErrCorrupt()},
      {"garbage block", garbage_block, ErrCorrupt()},
      {"stored block above 65536", big_stored, ErrCorrupt()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> r = Decode(c.stream);
    // Must stop the test on success, because the next line reads the error.
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().Is(c.want)) << r.error().Message();
  }
  EXPECT_EQ(ErrChecksum().Message(), "snappy: corrupt input: checksum mismatch");
}

}  // namespace
}  // namespace vorund::platform::snappyframe
