/*
 * Pins the JSON reader, writer and value type to exact output bytes, error offsets and float bits.
 * Most tests are tables whose rows go through the number formatter, the string quoter, or a read
 * followed by a write, so that one row checks both directions. The others build values in code to
 * reach what text cannot express, such as byte strings and non-finite numbers. Two rules recur: a
 * failed write leaves the output string as it was, and a number never silently changes its value
 * on the way through.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#include "platform/json/reader.h"
#include "platform/json/small_stack_for_test.h"
#include "platform/json/utf8.h"
#include "platform/json/writer.h"

namespace vorund::platform::json {
namespace {

// Calls the number formatter directly, without a Value or the reader, so a mismatch points at the
// formatting alone.
std::string Num(double d) {
  std::string s;
  AppendNumber(&s, d);
  return s;
}

// Failures come back as text, so a row that cannot be read or written shows its error message in
// the comparison instead of reaching for a value that is not there.
std::string RoundTrip(std::string_view in) {
  auto v = Parse(in);
  if (!v.ok()) return "error: " + v.error().Message();
  auto out = ToJSON(*v);
  if (!out.ok()) return "write error: " + out.error().Message();
  return *out;
}

// Expected texts come from Node's JSON.stringify (testdata/gen_numbers.js), whose
// shortest round-trip form and notation limits are the ones we promise.
TEST(JsonNumbers, MatchNodeOnGoldenTable) {
  std::ifstream in(std::string(VORUND_SOURCE_DIR) + "/platform/json/testdata/numbers.txt");
  ASSERT_TRUE(in) << "missing golden file";
  std::string hex, want;
  int n = 0;
  while (in >> hex >> want) {
    // The table gives each input as the 64 bits of the double in hex, so the test input does not
    // depend on any decimal parser being exact.
    uint64_t bits = std::stoull(hex, nullptr, 16);
    double d;
    std::memcpy(&d, &bits, 8);
    EXPECT_EQ(Num(d), want) << "bits " << hex;
    // And the text reads back to the same bits.
    auto back = Parse(want);
    ASSERT_TRUE(back.ok()) << want;
    double r = back->AsNumber();
    // Compares bits because == would accept 0 for -0.
    EXPECT_EQ(std::memcmp(&r, &d, 8), 0) << want;
    ++n;
  }
  // An empty or cut-off table would otherwise pass, as the loop simply ends at the first failed
  // read.
  EXPECT_GT(n, 300);
}

// Plain notation holds from 1e-6 up to just below 1e21: 1e20 is written out in full while 1e21 and
// 1e-7 take an exponent. A positive exponent carries its plus sign, and minus zero keeps its sign.
TEST(JsonNumbers, NotationLimitsAndSign) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {1e-10, "1e-10"},
      {1e-100, "1e-100"},
      {1e100, "1e+100"},
      {123456789, "123456789"},
      {-2.5, "-2.5"},
      {1e15, "1000000000000000"},
      {123456789012345.6, "123456789012345.6"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(Num(c.in), c.out) << c.out;
}

TEST(JsonWriter, StringEscaping) {
  struct Case {
    // A std::string, not a plain pointer, because one input contains a NUL byte and needs an
    // explicit length.
    std::string in;
    std::string out;
  } cases[] = {
      {"a<b", R"("a\u003cb")"},
      {"x>y&z", R"("x\u003ey\u0026z")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\x00\x01\x08\x0c\x1f", 5), R"("\u0000\u0001\u0008\u000c\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
      {"\xe2\x80\xa8|\xe2\x80\xa9", R"("\u2028|\u2029")"},
      // Invalid UTF-8: each bad byte on its own becomes \ufffd.
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xe2\x82"
       "a",
       R"("\ufffd\ufffda")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"\xf0\x9f\x98", R"("\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendQuoted(&out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

// The word-at-a-time scan must find the first special byte at every offset and
// alignment, including in a short tail, and never read past the end.
TEST(JsonScan, FindsFirstSpecialByteAtEveryOffset) {
  // Up to 24 bytes gives three full words of 8 and every shorter tail.
  for (size_t len = 0; len <= 24; ++len) {
    std::string plain(len, 'x');
    // With nothing to find the scan gives the full length, so a caller can treat the result as the
    // count of bytes to copy unchanged.
    EXPECT_EQ((ScanToSpecial<'"', '<'>(plain.data(), plain.data() + len)), len);
    for (size_t pos = 0; pos < len; ++pos) {
      // Besides the two characters named in the template arguments, the scan must stop at control
      // bytes and at bytes from 0x80 up.
      for (char special : {'"', '<', '\x01', '\x1f', '\x80', '\xff'}) {
        std::string s = plain;
        s[pos] = special;
        if (pos + 1 < len) s[len - 1] = '\x00';  // a later hit must not win
        EXPECT_EQ((ScanToSpecial<'"', '<'>(s.data(), s.data() + len)), pos) << len << " " << pos;
        // And through the reader and writer: the byte lands where it was.
        std::string quoted;
        AppendQuoted(&quoted, s);
        auto back = Parse(quoted);
        ASSERT_TRUE(back.ok()) << quoted;
        // A lone byte from 0x80 up is invalid UTF-8 and is replaced when written, so only the
        // ASCII cases can come back equal.
        if (static_cast<unsigned char>(special) < 0x80) {
          EXPECT_EQ(back->AsString(), s);
        }
      }
    }
  }
}

// Keys compare as bytes, so "B" (0x42) precedes "a" (0x61) and the two-byte é (0xc3 first) comes
// last. Of the two "a" entries the later one, 7, wins. Set, operator[] and Erase must keep that
// order, and the reader follows the same rule for duplicates even when the values differ in kind.
TEST(JsonWriter, MapKeysInByteOrderAndDuplicatesKeepLast) {
  Map m = Map::FromUnsorted(
      {{"b", 1}, {"a", 2}, {"B", 3}, {"\xc3\xa9", 4}, {"aa", 5}, {"", 6}, {"a", 7}});
  EXPECT_EQ(*ToJSON(Value(m)), "{\"\":6,\"B\":3,\"a\":7,\"aa\":5,\"b\":1,\"\xc3\xa9\":4}");
  m.Set("ab", "x");
  m["A"] = true;
  EXPECT_TRUE(m.Erase("b"));
  EXPECT_EQ(*ToJSON(Value(m)),
            "{\"\":6,\"A\":true,\"B\":3,\"a\":7,\"aa\":5,\"ab\":\"x\",\"\xc3\xa9\":4}");
  EXPECT_EQ(RoundTrip(R"({"z":1,"a":{"y":[],"b":{}},"a":2})"), R"({"a":2,"z":1})");
}

TEST(JsonWriter, OtherKindsAndOptions) {
  Map m;
  // Byte strings are written as base64: 00 ff 10 gives "AP8Q" with no padding, and the single byte
  // of "a" gives "YQ==".
  m["bytes"] = Value::Bytes(std::string("\x00\xff\x10", 3));
  m["one"] = Value::Bytes("a");
  m["int"] = Value::Int(-42);
  // No double holds this value exactly, so it shows that integers are written from their own
  // digits and not by way of a float.
  m["uint"] = Value::Uint(UINT64_MAX);
  m["list"] = List{nullptr, false, 1.5, "s"};
  std::string out = "prefix ";
  WriteOptions opts;
  opts.trailing_newline = true;
  // Write appends to what the string already holds. It returns an Error that tests true on
  // failure, so false here means success.
  ASSERT_FALSE(Write(Value(m), &out, opts));
  EXPECT_EQ(
      out,
      "prefix {\"bytes\":\"AP8Q\",\"int\":-42,\"list\":[null,false,1.5,\"s\"],\"one\":\"YQ==\","
      "\"uint\":18446744073709551615}\n");
}

TEST(JsonWriter, NonFiniteNumbersFailWithNothingWritten) {
  for (double d : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    std::string out = "kept";
    // The bad number follows valid data in key order, so a writer that appends as it goes has to
    // take back what it wrote for "a".
    Value v(Map{{"a", List{1, 2}}, {"b", d}});
    Error e = Write(v, &out, WriteOptions{true, kDefaultMaxDepth});
    ASSERT_TRUE(e);
    EXPECT_TRUE(e.Is(ErrUnsupportedValue())) << e.Message();
    EXPECT_EQ(out, "kept");
  }
  EXPECT_EQ(ToJSON(Value(std::nan(""))).error().Message(),
            "cannot write NaN: value has no JSON form");
}

TEST(JsonReader, Values) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {" [1, -2.5e3 ,true,false,null,\"x\"] ", R"([1,-2500,true,false,null,"x"])"},
      {R"("\u00e9\u0041\/\b\f")",
       "\"\xc3\xa9"
       "A/\\u0008\\u000c\""},
      {R"("\ud83d\ude00")", "\"\xf0\x9f\x98\x80\""},
      // Unpaired surrogates become U+FFFD.
      {R"("\ud83d|\ude00|\ud83dx")", "\"\xef\xbf\xbd|\xef\xbf\xbd|\xef\xbf\xbdx\""},
      {R"("\ud83d\u0041")",
       "\"\xef\xbf\xbd"
       "A\""},
      // Invalid UTF-8 read as U+FFFD.
      {"\"a\xff\"", "\"a\xef\xbf\xbd\""},
      {"-0", "-0"},
      {"0.1", "0.1"},
      {"1E2", "100"},
      {"1e-400", "1e-400"},
      {"12345678901234567890123", "12345678901234567890123"},
      {R"({})", R"({})"},
      {R"([[],{}])", R"([[],{}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundTrip(c.in), c.out) << c.in;
}

// A literal that the nearest float would change keeps its exact text through a
// round trip, whatever its size; one whose value the float holds is written in
// the float's shortest form, as any float.
TEST(JsonReader, NumbersKeepTheirExactValue) {
  struct Case {
    const char* in;
    const char* out;
    bool kept;  // the value holds the literal
  } cases[] = {
      {"9007199254740992", "9007199254740992", false},
      {"9007199254740993", "9007199254740993", true},
      {"-9007199254740993", "-9007199254740993", true},
      {"1152921504606846976", "1152921504606846976", true},
      {"18446744073709551615", "18446744073709551615", true},
      {"-9223372036854775808", "-9223372036854775808", true},
      {"18446744073709551616", "18446744073709551616", true},
      {"-9223372036854775809", "-9223372036854775809", true},
      {"123456789012345678901234567890", "123456789012345678901234567890", true},
      {"-123456789012345678901234567890", "-123456789012345678901234567890", true},
      // More significant digits than a float holds, and magnitudes beyond its range.
      {"0.1000000000000000055511151231257827", "0.1000000000000000055511151231257827", true},
      {"1.00000000000000000001", "1.00000000000000000001", true},
      {"3.141592653589793238462643383279E+0", "3.141592653589793238462643383279E+0", true},
      {"1e400", "1e400", true},
      {"-2.5E-400", "-2.5E-400", true},
      {"5e-324", "5e-324", false},
      {"1e-330", "1e-330", true},
      // The float holds these: only the spelling is the float's.
      {"100000000000000000000000", "1e+23", false},
      {"100000000000000000000", "100000000000000000000", false},
      {"0.30000000000000004", "0.30000000000000004", false},
      {"0.300000000000000040", "0.30000000000000004", false},
      {"1.7976931348623157e308", "1.7976931348623157e+308", false},
      {"1.0", "1", false},
      {"1e2", "100", false},
      {"1E+2", "100", false},
      {"-0", "-0", false},
      {"-0.0e5", "-0", false},
      {"1.5e-7", "1.5e-7", false},
      {"123456.789012345", "123456.789012345", false},
  };
  for (const auto& c : cases) {
    auto v = Parse(c.in);
    ASSERT_TRUE(v.ok()) << c.in;
    EXPECT_TRUE(v->IsNumber());
    // What counts is the number that the float's shortest text denotes. 1152921504606846976 is
    // 2^60 and fits a float exactly, but prints as 1152921504606847000, another number, so the
    // literal is kept. No float equals 10^23 exactly, yet its nearest one prints as 1e+23, the
    // same number, so nothing is kept.
    EXPECT_EQ(v->HasLiteral(), c.kept) << c.in;
    EXPECT_EQ(*ToJSON(*v), c.out) << c.in;
  }
  // Everywhere else a kept literal behaves as the nearest float.
  EXPECT_EQ(Parse("9007199254740993")->AsNumber(), 9007199254740992.0);
  // Beyond the float's range the nearest float is infinity, though the writer still gives 1e400; a
  // caller of AsNumber must expect a non-finite result from valid JSON.
  EXPECT_EQ(Parse("1e400")->AsNumber(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(Parse("-1e-400")->AsNumber(), 0.0);
  // A long literal survives copies and moves, and inside documents.
  std::string doc = R"({"a":[123456789012345678901234567890.5e-3,-1e99999,2]})";
  // Copied, moved and copied again, with both survivors written afterwards: a copy that took the
  // literal's text from its source, or shared it without counting, would show here.
  Value copy = *Parse(doc);
  Value moved = std::move(copy);
  Value again = moved;
  EXPECT_EQ(*ToJSON(again), doc);
  EXPECT_EQ(*ToJSON(moved), doc);
}

// Equality compares the exact values that literals denote.
TEST(JsonValue, NumberEqualityIsExact) {
  // As floats 1e400 and 1e401 are both infinite and 1e-400 and -1e-400 both zero, yet each pair
  // must differ, while 10e399 equals 1e400. A literal that was not kept stands for its float's
  // exact value, so "0.1" equals the full 55-digit expansion of that double but not
  // 0.10000000000000000555.
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"18446744073709551616", "1.8446744073709551616e19", true},
      {"18446744073709551616", "18446744073709551617", false},
      {"1e400", "10e399", true},
      {"1e400", "1e401", false},
      {"1e-400", "-1e-400", false},
      {"9007199254740993", "9007199254740992", false},
      {"9007199254740993", "9007199254740993.0", true},
      {"0.1000000000000000055511151231257827021181583404541015625", "0.1", true},
      {"0.10000000000000000555", "0.1", false},
      {"0", "-0", true},
  };
  for (const auto& c : cases) {
    Value a = *Parse(c.a);
    Value b = *Parse(c.b);
    EXPECT_EQ(a == b, c.equal) << c.a << " " << c.b;
    // Checked both ways round, as one side may hold a literal and the other a plain float.
    EXPECT_EQ(b == a, c.equal) << c.a << " " << c.b;
  }
}

// A float from 2^53 up prints as its shortest digits padded with zeros; that
// text reads back as an exact integer which writes the same text again.
TEST(JsonReader, LargeFloatsPrintStably) {
  for (const char* in : {"90071992e10", "8.560892534221045e16", "1e20", "-4.5e18"}) {
    auto v = Parse(in);
    ASSERT_TRUE(v.ok()) << in;
    std::string once = *ToJSON(*v);
    auto back = Parse(once);
    ASSERT_TRUE(back.ok());
    // Compared as floats because the Values may differ: near 8.56e16 floats are 16 apart and
    // 85608925342210450 is no multiple of 16, so the printed text denotes an integer that the
    // first float does not equal.
    EXPECT_EQ(back->AsNumber(), v->AsNumber()) << in;
    EXPECT_EQ(*ToJSON(*back), once) << in;
  }
  EXPECT_EQ(*ToJSON(*Parse("8.560892534221045e16")), "85608925342210450");
}

TEST(JsonReader, Errors) {
  struct Case {
    const char* in;
    const char* message;
  } cases[] = {
      {"[1 2]", "invalid JSON at offset 3: expected ',' or ']' after array element"},
      {"{\"a\" 1}", "invalid JSON at offset 5: expected ':' after object key"},
      {"{1:2}", "invalid JSON at offset 1: expected a string key"},
      {"{\"a\":1,}", "invalid JSON at offset 7: expected a string key"},
      {"[1,]", "invalid JSON at offset 3: expected a value"},
      {"nul!", "invalid JSON at offset 3: invalid literal"},
      {"01x", "invalid JSON at offset 1: unexpected text after the value"},
      {"-a", "invalid JSON at offset 1: invalid number"},
      {"1.e5", "invalid JSON at offset 2: invalid number"},
      {"\"a\tb\"", "invalid JSON at offset 2: control character in string"},
      {"\"\\x\"", "invalid JSON at offset 2: invalid escape in string"},
      {"\"\\u12G4\"", "invalid JSON at offset 3: invalid \\u escape"},
      {"[1,", "invalid JSON at offset 3: unexpected end of input"},
      {"{\"a\":\"bc", "invalid JSON at offset 8: unexpected end of input"},
      {"tru", "invalid JSON at offset 3: unexpected end of input"},
      {"-", "invalid JSON at offset 1: unexpected end of input"},
  };
  for (const auto& c : cases) {
    auto v = Parse(c.in);
    ASSERT_FALSE(v.ok()) << c.in;
    EXPECT_EQ(v.error().Message(), c.message) << c.in;
  }
  // Blank input must give ErrEndOfInput itself, while text cut off inside a value only has to
  // match it through Is, so a caller can tell no document from a broken one.
  EXPECT_TRUE(Parse("  \n").error().SameAs(ErrEndOfInput()));
  EXPECT_TRUE(Parse("").error().SameAs(ErrEndOfInput()));
  EXPECT_TRUE(Parse("[").error().Is(ErrEndOfInput()));
  // Messages give positions, never the document's text.
  auto secret = Parse(R"({"password":"hunter2" "x"})");
  ASSERT_FALSE(secret.ok());
  EXPECT_EQ(secret.error().Message().find("hunter2"), std::string::npos);
}

// Read leaves whatever follows the value unexamined and gives the offset just past it: one space
// plus the seven bytes of {"a":1} make 8. For 01 the value is 0 and the end is 1, whereas Parse
// rejects text after the value.
TEST(JsonReader, StopsAfterOneValue) {
  struct Case {
    const char* in;
    size_t end;
  } cases[] = {
      {R"( {"a":1} {"b":2})", 8}, {"[1]x", 3}, {"123 456", 3}, {"\"s\"garbage", 3}, {"01", 1}};
  for (const auto& c : cases) {
    auto r = Read(c.in);
    ASSERT_TRUE(r.ok()) << c.in;
    EXPECT_EQ(r->end, c.end) << c.in;
  }
}

TEST(JsonReader, PositionsOfValues) {
  auto v = Parse(R"({"a": [10, "x"], "b": null})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->Position(), 0u);
  const List& l = v->AsMap().Find("a")->AsList();
  // The position is that of the value's own first byte, not of its key: "a" starts at 1 but its
  // list at 6.
  EXPECT_EQ(v->AsMap().Find("a")->Position(), 6u);
  EXPECT_EQ(l[0].Position(), 7u);
  EXPECT_EQ(l[1].Position(), 11u);
  EXPECT_EQ(v->AsMap().Find("b")->Position(), 22u);
  EXPECT_EQ(Value(1.0).Position(), Value::kNoPosition);
}

// Depth 3 with brackets gives [[[]]]. It makes valid JSON for arrays only, since a nested object
// needs a key, so the object case below builds its text itself.
std::string Nested(int depth, char open, char close) {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(JsonDepth, ReaderAndWriterLimits) {
  OnSmallStack([] {
    for (char open : {'[', '{'}) {
      std::string at_limit, over;
      if (open == '[') {
        at_limit = Nested(kDefaultMaxDepth, '[', ']');
        over = Nested(kDefaultMaxDepth + 1, '[', ']');
      } else {
        for (int i = 0; i < kDefaultMaxDepth; ++i) at_limit += "{\"k\":";
        at_limit += "1" + std::string(kDefaultMaxDepth, '}');
        // One array around the objects is enough to pass the limit, so both kinds of container
        // count towards the same depth.
        over = "[" + at_limit + "]";
      }
      auto ok = Parse(at_limit);
      // A failed ASSERT returns from this lambda only; the checks after it still run.
      ASSERT_TRUE(ok.ok()) << ok.error().Message();
      EXPECT_EQ(*ToJSON(*ok), at_limit);
      auto bad = Parse(over);
      ASSERT_FALSE(bad.ok());
      EXPECT_TRUE(bad.error().Is(ErrTooDeep())) << bad.error().Message();
    }
    // Far deeper input fails cleanly too.
    EXPECT_TRUE(Parse(std::string(1000000, '[')).error().Is(ErrTooDeep()));
  });
  // A value built in code deeper than the limit is refused by the writer.
  Value v;
  // Each turn wraps the value in one more list, so the null ends up 20 levels deep. The limit is
  // inclusive: 19 refuses it, 20 writes it.
  for (int i = 0; i < 20; ++i) v = Value(List{std::move(v)});
  std::string out = "x";
  Error e = Write(v, &out, WriteOptions{false, 19});
  EXPECT_TRUE(e.Is(ErrTooDeep()));
  EXPECT_EQ(out, "x");
  EXPECT_FALSE(Write(v, &out, WriteOptions{false, 20}));
  ReadOptions small{3};
  // Only containers count: three brackets around a number fit a limit of 3.
  EXPECT_TRUE(Parse("[[[1]]]", small).ok());
  EXPECT_TRUE(Parse("[[[[1]]]]", small).error().Is(ErrTooDeep()));
}

TEST(JsonValue, CopyMoveAndEquality) {
  Value a(Map{{"k", List{1, "two", Value::Int(-3)}}});
  Value b = a;
  EXPECT_EQ(a, b);
  // Changes the copy in depth, which must leave `a` alone; its list is checked further down to
  // still have 3 elements.
  b.AsMap()["k"].AsList().push_back(true);
  EXPECT_FALSE(a == b);
  // Assigning a child to its parent keeps the child intact.
  Value c = a;
  // The source lives inside the target, so assignment must take hold of the child before it
  // releases the old contents, or it would read freed memory.
  c = c.AsMap()["k"];
  EXPECT_EQ(*ToJSON(c), R"([1,"two",-3])");
  c = c.AsList()[1];
  EXPECT_EQ(*ToJSON(c), R"("two")");
  EXPECT_EQ(a.Get("k")->AsList().size(), 3u);
  EXPECT_EQ(a.Get("missing"), nullptr);
  // Get gives null for a value that is no object as well as for a missing key, so it can be called
  // without checking the kind first.
  EXPECT_EQ(Value("text").Get("k"), nullptr);
  // A float and an unsigned integer built in code differ even when both are 1, so the kind takes
  // part in equality. NaN differs from itself, as in IEEE arithmetic.
  EXPECT_FALSE(Value(1.0) == Value::Uint(1));
  EXPECT_FALSE(Value(std::nan("")) == Value(std::nan("")));
}

}  // namespace
}  // namespace vorund::platform::json
