/*
 * Pins the exact bytes that Encode produces in JSON and CBOR, the behaviour on failure, the binary
 * time form and the reading of successive CBOR items. Encoded output is collected through
 * StringWriter and, for CBOR and times, compared as hex text. Stamp goes through both protocols
 * and is read back from CBOR.
 */
#include "transport/encoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/json/value.h"

namespace vorund::transport {
namespace {

using platform::json::List;
using platform::json::Map;
using platform::json::Value;

// The loop variable is unsigned char because a signed byte such as 0x82 would shift to a negative
// index into kDigits.
std::string Hex(std::string_view bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// Fails on every call but counts it first, so a test can prove whether Write was reached.
class FailingWriter : public Writer {
 public:
  Error Write(std::string_view) override {
    ++calls;
    return Error::New("write failed");
  }
  int calls = 0;
};

struct Stamp {
  std::string name;
  int64_t age = 0;
  platform::Time at;
  std::optional<std::string> note;
  // Declaration order here is the JSON order; CBOR sorts the names instead. Note is left out when
  // it holds nothing, so the CBOR map in RecordsWithTimes has three entries (a3), not four.
  static constexpr auto Fields() {
    namespace json = platform::json;
    return std::tuple{json::Field("Name", &Stamp::name), json::Field("Age", &Stamp::age),
                      json::Field("At", &Stamp::at),
                      json::Field("Note", &Stamp::note, json::kOmitEmpty)};
  }
};

TEST(EncodeTest, JSONAndCBORBytes) {
  struct Case {
    const char* name;
    Value value;
    std::string json;
    std::string cbor_hex;
  };
  // Plain numbers such as the 1 under "b" become doubles (fb and 8 bytes), while Value::Uint and
  // Value::Int keep integer heads. 24 and -25 are the first values that no longer fit in the head
  // byte: 24 gives 18 18, and -25 is stored as -1 - 24, giving 38 18.
  const std::vector<Case> cases = {
      {"escape_lt", Value("a<b"), "\"a\\u003cb\"\n", "63613c62"},
      {"escapes", Value("&>\u2028"), "\"\\u0026\\u003e\\u2028\"\n", "6526 3ee280a8"},
      {"sorted_keys", Value(Map{{"b", 1}, {"a", Value(List{true, nullptr})}}),
       "{\"a\":[true,null],\"b\":1}\n", "a26161 82f5f6 6162 fb3ff0000000000000"},
      {"numbers", Value(List{1e21, 1e-7, 0.5}), "[1e+21,1e-7,0.5]\n",
       "83fb444b1ae4d6e2ef50 fb3e7ad7f29abcaf48 fb3fe0000000000000"},
      {"integers", Value(List{Value::Uint(24), Value::Int(-25)}), "[24,-25]\n", "82 1818 3818"},
  };
  for (const auto& c : cases) {
    std::string json, cbor;
    StringWriter jw(&json), cw(&cbor);
    ASSERT_FALSE(Encode(kJSON, jw, c.value)) << c.name;
    ASSERT_FALSE(Encode(kCBOR, cw, c.value)) << c.name;
    EXPECT_EQ(json, c.json) << c.name;
    std::string want_hex = c.cbor_hex;
    std::erase(want_hex, ' ');
    EXPECT_EQ(Hex(cbor), want_hex) << c.name;
  }
}

TEST(EncodeTest, ErrorsWriteNothing) {
  std::string out;
  StringWriter w(&out);
  Error e = Encode(kNoProtocol, w, Value("x"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Message(), "unsupported protocol");
  EXPECT_TRUE(e.Is(ErrUnsupportedProtocol()));
  EXPECT_TRUE(Encode(static_cast<Protocol>(2), w, Value("x")));
  // A NaN has no JSON form: the whole value fails and the writer is not called.
  FailingWriter failing;
  Value nan(List{1, std::numeric_limits<double>::quiet_NaN()});
  EXPECT_TRUE(Encode(kJSON, failing, nan).Is(platform::json::ErrUnsupportedValue()));
  EXPECT_EQ(failing.calls, 0);
  EXPECT_TRUE(out.empty());
  // CBOR carries it.
  EXPECT_FALSE(Encode(kCBOR, w, nan));
  EXPECT_EQ(Hex(out), "82fb3ff0000000000000fb7ff8000000000000");
  // The writer's error comes back.
  Error we = Encode(kJSON, failing, Value(1));
  ASSERT_TRUE(we);
  EXPECT_EQ(we.Message(), "write failed");
  // One call in total: the NaN attempt never reached the writer.
  EXPECT_EQ(failing.calls, 1);
}

TEST(EncodeTest, RecordsWithTimes) {
  Stamp s;
  s.name = "n";
  s.age = 3;
  s.at = platform::Time::FromCivil(2009, 11, 10, 23, 0, 0, 500000000);
  std::string json, cbor;
  StringWriter jw(&json), cw(&cbor);
  ASSERT_FALSE(Encode(kJSON, jw, s));
  EXPECT_EQ(json, "{\"Name\":\"n\",\"Age\":3,\"At\":\"2009-11-10T23:00:00.5Z\"}\n");
  ASSERT_FALSE(NewEncoder(&cw).Encode(s));
  // Keys in byte order: "Age", "At", "Name"; the time as 15 bytes: version 1, seconds since
  // the year 1 (63393490800 = 0x0000000EC28BE770), nanoseconds, offset -1.
  EXPECT_EQ(Hex(cbor),
            "a3"
            "63416765"
            "03"
            "624174"
            "4f"
            "01"
            "0000000ec28be770"
            "1dcd6500"
            "ffff"
            "644e616d65"
            "616e");

  Stamp back;
  Decoder d = NewDecoder(cbor);
  ASSERT_FALSE(d.Decode(&back));
  EXPECT_TRUE(d.AtEnd());
  EXPECT_EQ(back.name, "n");
  EXPECT_EQ(back.age, 3);
  EXPECT_EQ(back.at, s.at);
  EXPECT_FALSE(back.note.has_value());
}

TEST(TimeCodecTest, BinaryForm) {
  platform::Time zero;
  EXPECT_EQ(Hex(TimeToBinary(zero)),
            "01"
            "0000000000000000"
            "00000000"
            "ffff");
  platform::Time t = platform::Time::FromUnix(1, 7);
  platform::Time back;
  ASSERT_TRUE(TimeFromBinary(TimeToBinary(t), &back));
  EXPECT_EQ(back, t);
  // A zone offset does not move the instant; version 2 carries seconds of offset too.
  std::string with_offset = TimeToBinary(t);
  // Bytes 13 and 14 are the big-endian offset field, now 60 instead of -1.
  with_offset[13] = 0;
  with_offset[14] = 60;
  ASSERT_TRUE(TimeFromBinary(with_offset, &back));
  EXPECT_EQ(back, t);
  // Version 2 is accepted only at 16 bytes, so one byte is appended as well as the version
  // changed.
  std::string v2 = with_offset + std::string(1, '\x05');
  v2[0] = 2;
  ASSERT_TRUE(TimeFromBinary(v2, &back));
  EXPECT_EQ(back, t);
  // Wrong version, length or nanoseconds.
  std::string bad = TimeToBinary(t);
  EXPECT_FALSE(TimeFromBinary(bad.substr(0, 14), &back));
  bad[0] = 3;
  EXPECT_FALSE(TimeFromBinary(bad, &back));
  bad = TimeToBinary(t);
  // Byte 9 is the top byte of the nanoseconds: 0x7f000007 is 2130706439, still positive, so the
  // upper limit of 999999999 rejects it.
  bad[9] = '\x7f';
  EXPECT_FALSE(TimeFromBinary(bad, &back));
  EXPECT_FALSE(TimeFromBinary("", &back));
}

TEST(DecoderTest, SuccessiveItemsAndErrors) {
  // 1, "a", {"x": 1.5 (half float)}
  const std::string data("\x01\x61\x61\xa1\x61\x78\xf9\x3e\x00", 9);
  // data is built with its length because the last byte is zero and a plain literal would end
  // there. 0x61 serves both as the head of a one-byte text and as the letter a.
  Decoder d = NewDecoder(data);
  Value v;
  ASSERT_FALSE(d.Decode(&v));
  EXPECT_TRUE(v.IsUint());
  EXPECT_EQ(v.AsUint(), 1u);
  ASSERT_FALSE(d.Decode(&v));
  EXPECT_EQ(v, Value("a"));
  ASSERT_FALSE(d.Decode(&v));
  EXPECT_EQ(v, Value(Map{{"x", 1.5}}));
  EXPECT_TRUE(d.AtEnd());
  // The items take 1, 2 and 6 bytes, which add up to 9.
  EXPECT_EQ(d.offset(), data.size());
  Error end = d.Decode(&v);
  ASSERT_TRUE(end);
  EXPECT_TRUE(end.Is(cbor::ErrEndOfInput()));

  // Record keys match exactly; other keys are skipped.
  struct Named {
    std::string name;
    static constexpr auto Fields() {
      return std::tuple{platform::json::Field("Name", &Named::name)};
    }
  };
  std::string rec = "\xa2\x64name\x61x\x64Name\x61y";
  Named n;
  // The map holds "name" with x before "Name" with y; only the second may reach the field.
  ASSERT_FALSE(NewDecoder(rec).Decode(&n));
  EXPECT_EQ(n.name, "y");

  // Deep nesting fails instead of overflowing the stack.
  std::string deep(100000, '\x81');
  // Each 0x81 opens an array of one item, so the input nests 100000 levels.
  EXPECT_TRUE(NewDecoder(deep).Decode(&v));
  // Truncated input.
  EXPECT_TRUE(NewDecoder(std::string_view("\x82\x01", 2)).Decode(&v));
}

}  // namespace
}  // namespace vorund::transport
