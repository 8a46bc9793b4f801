#include "caching/envelope.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/json/value.h"

namespace vorund::caching {
namespace {

using platform::json::Map;
using platform::json::Member;
using platform::json::Value;

Value Small() {
  Map m;
  m.Set("a", Value("hi"));
  return Value(std::move(m));
}

// A document of about `n` bytes: a map of numbered entries with text that compresses a little.
Value Large(size_t n) {
  Map m;
  for (size_t i = 0; m.size() * 40 < n; ++i) {
    m.Set("field" + std::to_string(i), Value("value " + std::to_string(i * 7919) + " of many"));
  }
  return Value(std::move(m));
}

Result<Value> ReadBack(std::string_view stored) {
  Result<EnvelopeDecoder> d = decompressionDecoder(stored);
  if (!d.ok()) return d.error();
  Value v;
  if (Error err = d->Decode(&v)) return err;
  return v;
}

TEST(Envelope, GoldenBytesOfBothForms) {
  // {"a": "hi"} in CBOR: a1 61 61 62 68 69.
  const std::string doc("\xa1\x61\x61\x62\x68\x69", 6);
  EXPECT_EQ(*snappyWrite(Small(), 1024), "U" + doc);
  EXPECT_EQ(*snappyWrite(Small(), 6), "U" + doc);  // exactly the threshold: plain
  // One byte above the threshold: the stream identifier, then one uncompressed chunk with the
  // masked CRC-32C of the document.
  const std::string framed = "S" + std::string("\xff\x06\x00\x00sNaPpY", 10) +
                             std::string("\x01\x0a\x00\x00", 4) + "\xcc\xdd\xb6\x63" + doc;
  EXPECT_EQ(*snappyWrite(Small(), 5), framed);
  EXPECT_EQ(*snappyWrite(Small(), 0), framed);
  EXPECT_EQ(wrapDocument(doc, -1), framed);
  for (const std::string& stored : {"U" + doc, framed}) {
    Result<Value> v = ReadBack(stored);
    ASSERT_TRUE(v.ok()) << v.error().Message();
    EXPECT_TRUE(*v == Small());
  }
}

TEST(Envelope, WrittenWithOneThresholdReadWithAnother) {
  const Value big = Large(200000);  // several chunks of the framing stream
  Result<std::string> stored = snappyWrite(big, 0);
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->front(), 'S');
  // A reader has no threshold: what a proxy writing with 0 stored, one writing with 1024 reads.
  Result<Value> back = ReadBack(*stored);
  ASSERT_TRUE(back.ok()) << back.error().Message();
  EXPECT_TRUE(*back == big);
  Result<std::string> plain = snappyWrite(Small(), 1024);
  EXPECT_EQ(plain->front(), 'U');
  EXPECT_TRUE(*ReadBack(*plain) == Small());
}

TEST(Envelope, RefusesBadValues) {
  std::string framed = *snappyWrite(Large(1000), 0);
  std::string bad_crc = framed;
  bad_crc[1 + 10 + 4] ^= 0x40;  // inside the first chunk's checksum
  struct Case {
    std::string name;
    std::string stored;
    std::string want;
  };
  const Case cases[] = {
      {"empty", "", "no data"},
      {"unknown first byte", "Z\xa0", "unknown compression algorithm"},
      {"lower-case u", "u\xa0", "unknown compression algorithm"},
      {"corrupted checksum", bad_crc, "snappy: corrupt input: checksum mismatch"},
      {"truncated stream", framed.substr(0, framed.size() - 3),
       "snappy: unexpected end of stream"},
      {"stream without content", "S", "unexpected end of input"},
      {"truncated CBOR", "U\xa1\x61", "unexpected end of input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Value> r = ReadBack(c.stored);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().Message().find(c.want), std::string::npos) << r.error().Message();
  }
  EXPECT_TRUE(decompressionDecoder("").error().Is(ErrNoData()));
  EXPECT_TRUE(decompressionDecoder("x").error().Is(ErrUnknownCompression()));
  // The stream's errors show when decoding, not when the decoder is made.
  EXPECT_TRUE(decompressionDecoder(bad_crc).ok());
}

}  // namespace
}  // namespace vorund::caching
