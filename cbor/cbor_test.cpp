/*
 * Checks the CBOR encoder and decoder against fixed byte vectors, the JSON library, nesting limits
 * and a Python peer running cbor2. Many of the tests are tables of hex strings: Hex and Unhex turn
 * them into raw bytes and back, EncHex and DecodeHex add the encoder or decoder, and JsonOf prints
 * a decoded value so that it can be compared as text. The record tests drive the typed encoder and
 * decoder through structs that list their own fields. The peer tests go through RunPeer and skip
 * themselves when it returns nothing.
 */
#include "cbor/cbor.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json/reader.h"
#include "platform/json/record.h"
#include "platform/json/small_stack_for_test.h"

namespace vorund::cbor {
namespace {

using platform::json::OnSmallStack;

using platform::json::Field;
using platform::json::kOmitEmpty;

// The loop variable is unsigned because a plain char may be signed: byte ff would then be -1 and
// index the digit table below zero.
std::string Hex(std::string_view b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s.push_back(d[c >> 4]);
    s.push_back(d[c & 15]);
  }
  return s;
}

// The bound i + 1 < size drops an odd last digit and holds for empty input, where size - 1 would
// wrap around. std::stoi throws on a pair it cannot read as a number, which fails the test.
std::string Unhex(std::string_view h) {
  std::string s;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    s.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return s;
}

// A failed encode becomes text that no expected hex string equals, so the caller's comparison
// fails and shows the reason.
std::string EncHex(const Value& v) {
  auto r = ToCBOR(v);
  return r.ok() ? Hex(*r) : "error: " + r.error().Message();
}

// Uses EXPECT because ASSERT returns without a value and would not compile here; after a failure
// the caller goes on with a null value. The end offset is dropped, so bytes after the first item
// go unnoticed: tests that care about them call Decode directly.
Value DecodeHex(std::string_view hex) {
  auto r = Decode(Unhex(hex));
  EXPECT_TRUE(r.ok()) << hex << ": " << r.error().Message();
  return r.ok() ? r->value : Value();
}

std::string JsonOf(const Value& v) {
  auto r = platform::json::ToJSON(v);
  return r.ok() ? *r : "error: " + r.error().Message();
}

// Heads take the fewest bytes: 23 fits in the first byte (17), 24 needs a second (1818). A
// negative n is stored as -1 - n, so -25 becomes 24 (3818) and INT64_MIN becomes 7fffffffffffffff.
// Floats are not shortened. Map keys come out in byte order, "a", "aa", "b", where a length-first
// order would put "b" second.
TEST(CborWriter, ShortestHeadsAndEightByteFloats) {
  struct Case {
    Value in;
    std::string hex;
  } cases[] = {
      {Value::Uint(0), "00"},
      {Value::Uint(23), "17"},
      {Value::Uint(24), "1818"},
      {Value::Uint(255), "18ff"},
      {Value::Uint(256), "190100"},
      {Value::Uint(65536), "1a00010000"},
      {Value::Uint(uint64_t{1} << 32), "1b0000000100000000"},
      {Value::Int(-1), "20"},
      {Value::Int(5), "05"},
      {Value::Int(-25), "3818"},
      {Value::Int(INT64_MIN), "3b7fffffffffffffff"},
      {Value(1.0), "fb3ff0000000000000"},
      {Value(0.0), "fb0000000000000000"},
      {Value(-0.0), "fb8000000000000000"},
      {Value(1.5), "fb3ff8000000000000"},
      {Value(HUGE_VAL), "fb7ff0000000000000"},
      {Value(true), "f5"},
      {Value(false), "f4"},
      {Value(), "f6"},
      {Value("a"), "6161"},
      {Value(std::string(24, 'x')), "7818" + Hex(std::string(24, 'x'))},
      {Value::Bytes(std::string("\x00\xff", 2)), "4200ff"},
      {Value(List{Value::Uint(1), "b"}), "82016162"},
      {Value(platform::json::Map{{"b", Value::Uint(1)}, {"a", Value::Uint(2)}, {"aa", nullptr}}),
       "a3616102626161f6616201"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncHex(c.in), c.hex) << JsonOf(c.in);
  // Integers a JSON reader kept exact are written as integers.
  auto big = platform::json::Parse("[18446744073709551615,-9007199254740993,9007199254740992]");
  ASSERT_TRUE(big.ok());
  // 9007199254740992 is 2^53, which a double holds, and goes out as a float. One further from
  // zero, -9007199254740993 has no exact double, so it stays an integer, stored as -1 - n = 2^53.
  EXPECT_EQ(EncHex(*big), "831bffffffffffffffff3b0020000000000000fb4340000000000000");
}

// Half and single floats widen to double without rounding, so exact equality is right here. f97bff
// is the largest half, (1 + 1023/1024) * 2^15 = 65504; f90001 is the smallest subnormal, 2^-24,
// and f90400 the smallest normal one, 2^-14.
TEST(CborReader, FloatsOfEveryWidth) {
  struct Case {
    const char* hex;
    double want;
  } cases[] = {
      {"f93c00", 1.0},
      {"f97bff", 65504.0},
      {"f90001", 5.960464477539063e-08},
      {"f90400", 6.103515625e-05},
      {"f9c400", -4.0},
      {"f97c00", HUGE_VAL},
      {"f9fc00", -HUGE_VAL},
      {"fa47c35000", 100000.0},
      {"fa7f7fffff", 3.4028234663852886e38},
      {"fb3ff199999999999a", 1.1},
  };
  for (const auto& c : cases) {
    Value v = DecodeHex(c.hex);
    ASSERT_TRUE(v.IsNumber()) << c.hex;
    EXPECT_EQ(v.AsNumber(), c.want) << c.hex;
  }
  // These stay out of the table because equality cannot judge them: -0.0 == 0.0 holds, and a NaN
  // differs even from itself.
  EXPECT_TRUE(std::signbit(DecodeHex("f98000").AsNumber()));
  EXPECT_TRUE(std::isnan(DecodeHex("f97e00").AsNumber()));
  EXPECT_TRUE(std::isnan(DecodeHex("fa7fc00000").AsNumber()));
}

// Chunks of an indefinite string are joined before use: 5f 420102 43030405 ff gives the five bytes
// 01 to 05, which JSON shows in base64. Tags such as c0 and d90100 leave no trace in the value,
// and undefined (f7) reads as null.
TEST(CborReader, KindsIndefiniteLengthsAndTags) {
  struct Case {
    const char* hex;
    const char* json;
  } cases[] = {
      {"00", "0"},
      {"1bffffffffffffffff", "18446744073709551615"},
      {"3b7fffffffffffffff", "-9223372036854775808"},
      {"5f42010243030405ff", "\"AQIDBAU=\""},
      {"7f657374726561646d696e67ff", "\"streaming\""},
      {"7fff", "\"\""},
      {"9f018202039f0405ffff", "[1,[2,3],[4,5]]"},
      {"9fff", "[]"},
      {"bf61610161629f0203ffff", "{\"a\":1,\"b\":[2,3]}"},
      {"a2616202616101", "{\"a\":1,\"b\":2}"},
      {"a2616101616102", "{\"a\":2}"},              // a repeated key: the last wins
      {"a1420102f5", "{\"\\u0001\\u0002\":true}"},  // byte-string keys read as text
      {"c074323031332d30332d32315432303a30343a30305a", "\"2013-03-21T20:04:00Z\""},
      {"d90100a0", "{}"},
      {"f7", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonOf(DecodeHex(c.hex)), c.json) << c.hex;
  // JSON text hides the kind of a value, since byte strings and text both print as strings, so the
  // kinds are asked for directly.
  Value u = DecodeHex("01");
  EXPECT_TRUE(u.IsUint());
  Value i = DecodeHex("20");
  EXPECT_TRUE(i.IsInt());
  EXPECT_EQ(i.AsInt(), -1);
  EXPECT_TRUE(DecodeHex("4100").IsBytes());
}

// The offset in a message depends on the failure: for input that is cut short it is the end of the
// input, otherwise the start of the offending item. So 6261, a two-byte text with one byte
// present, reports 2, while a10101 reports 1, where its integer key starts.
TEST(CborReader, Errors) {
  struct Case {
    const char* hex;
    const char* message;
  } cases[] = {
      {"c201", "invalid CBOR at offset 1: bignum content is not a byte string"},
      {"c3", "invalid CBOR at offset 1: unexpected end of input"},
      {"c24901", "invalid CBOR at offset 3: unexpected end of input"},
      {"a10101", "invalid CBOR at offset 1: map key is not a string"},
      {"ff", "invalid CBOR at offset 0: unexpected break"},
      {"f818", "invalid CBOR at offset 0: unsupported simple value"},
      {"1c", "invalid CBOR at offset 0: reserved additional information"},
      {"1f", "invalid CBOR at offset 0: indefinite length not allowed"},
      {"5f6161ff", "invalid CBOR at offset 1: chunk of another type in an indefinite string"},
      {"5f5f4100ffff", "invalid CBOR at offset 1: nested indefinite string"},
      {"19", "invalid CBOR at offset 1: unexpected end of input"},
      {"6261", "invalid CBOR at offset 2: unexpected end of input"},
      {"9f01", "invalid CBOR at offset 2: unexpected end of input"},
      // Length heads far beyond the input fail before anything is allocated for them.
      {"5bffffffffffffffff", "invalid CBOR at offset 9: unexpected end of input"},
      {"9b00000000ffffffff00", "invalid CBOR at offset 10: unexpected end of input"},
      {"bb7fffffffffffffff0000", "invalid CBOR at offset 11: unexpected end of input"},
  };
  // The last row shows that a count is held against the remaining bytes before any entry is read:
  // its next byte, 00, is an integer key and would otherwise give the map key error at offset 9.
  for (const auto& c : cases) {
    auto r = Decode(Unhex(c.hex));
    ASSERT_FALSE(r.ok()) << c.hex;
    EXPECT_EQ(r.error().Message(), c.message) << c.hex;
  }
  EXPECT_TRUE(Decode("").error().SameAs(ErrEndOfInput()));
  // A bignum of 1025 significant bytes is refused before any conversion.
  std::string big = Unhex("81c3590402") + std::string(1026, '\x01');
  big[5] = 0;  // a leading zero does not count
  // Offset 1 is the tag inside the list, not the payload at 5.
  EXPECT_EQ(Decode(big).error().Message(), "invalid CBOR at offset 1: integer beyond 8192 bits");
  EXPECT_TRUE(Decode(big).error().Is(ErrIntegerRange()));
}

// Integers beyond 64 bits travel as bignums (tags 2 and 3), and so do the integer
// literals that a JSON reader kept: JSON to CBOR to JSON keeps every digit.
TEST(CborBignums, IntegerLiteralsBeyond64Bits) {
  struct Case {
    const char* json;
    const char* hex;
  } cases[] = {
      {"18446744073709551615", "1bffffffffffffffff"},
      {"18446744073709551616", "c249010000000000000000"},
      {"-9223372036854775808", "3b7fffffffffffffff"},
      {"-9223372036854775809", "3b8000000000000000"},
      {"-18446744073709551616", "3bffffffffffffffff"},
      {"-18446744073709551617", "c349010000000000000000"},
      {"123456789012345678901234567890", "c24d018ee90ff6c373e0ee4e3f0ad2"},
      {"-123456789012345678901234567890", "c34d018ee90ff6c373e0ee4e3f0ad1"},
      // Literals that are no integers, and integers a float holds, are floats.
      {"1.00000000000000000001", "fb3ff0000000000000"},
      {"100000000000000000000000", "fb44b52d02c7e14af6"},
  };
  for (const auto& c : cases) {
    auto v = platform::json::Parse(c.json);
    ASSERT_TRUE(v.ok()) << c.json;
    EXPECT_EQ(EncHex(*v), c.hex) << c.json;
    Value back = DecodeHex(c.hex);
    // Rows written as floats skip the way back: 1.00000000000000000001 returns as the float 1 and
    // its digits are gone.
    if (v->HasLiteral() && platform::json::IsIntegerLiteral(v->Literal())) {
      EXPECT_EQ(JsonOf(back), c.json) << c.hex;
      EXPECT_EQ(EncHex(back), c.hex) << c.hex;
    }
  }
  // Bignums within 64 bits, with leading zeros or in chunks, read as plain integers.
  struct Read {
    const char* hex;
    const char* json;
  } reads[] = {
      {"c240", "0"},
      {"c3420000", "-1"},
      {"c24a00000000000000000001", "1"},
      {"c25f4101410241ffff", "66303"},
      {"c3487fffffffffffffff", "-9223372036854775808"},
      {"c3488000000000000000", "-9223372036854775809"},
      {"c24c00000000ffffffffffffffff", "18446744073709551615"},
  };
  // Tag 3 means -1 - n, so a payload of zeros is -1 and 8000000000000000 is one below INT64_MIN.
  // The chunks 01, 02 and ff join to 0x0102ff = 66303.
  for (const auto& r : reads) EXPECT_EQ(JsonOf(DecodeHex(r.hex)), r.json) << r.hex;
  // The digits alone would match for a kept literal too; these pin that a small bignum becomes a
  // native integer.
  EXPECT_TRUE(DecodeHex("c3487fffffffffffffff").IsInt());
  EXPECT_TRUE(DecodeHex("c240").IsUint());
  // The largest bignum both ways, and one digit beyond it fails to encode.
  std::string max_hex = "c2590400" + std::string(2048, 'f');
  Value max = DecodeHex(max_hex);
  ASSERT_TRUE(max.HasLiteral());
  EXPECT_EQ(max.Literal().size(), 2467u);
  EXPECT_EQ(EncHex(*platform::json::Parse(max.Literal())), max_hex);
  // The JSON reader takes a number of this length; the limit belongs to the CBOR encoder.
  auto beyond = platform::json::Parse(std::string(2468, '9'));
  ASSERT_TRUE(beyond.ok());
  EXPECT_TRUE(ToCBOR(*beyond).error().Is(ErrIntegerRange()));
}

// The list ends after three bytes. The ff behind it would be an unexpected break if the decoder
// read on.
TEST(CborReader, StopsAfterOneItem) {
  auto r = Decode(Unhex("820102ffee"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->end, 3u);
}

TEST(CborDepth, MapsAndListsAtTheLimitFitASmallStack) {
  // The deepest nesting that Decode accepts must also be encoded and printed on the small stack.
  // An ASSERT in here leaves the lambda, not the test function.
  OnSmallStack([] {
    std::string doc;
    // Alternates one-entry maps with the key "k" and one-element lists. The key must not be a hex
    // digit: in "\x61a" the escape would swallow the a.
    for (int i = 0; i < kDefaultMaxDepth; ++i) doc += i % 2 ? "\x81" : "\xa1\x61k";
    // Added as a char, since appending the literal "\x00" would add nothing: a C string ends at
    // its first zero byte.
    doc.push_back('\x00');
    auto v = Decode(doc);
    ASSERT_TRUE(v.ok()) << v.error().Message();
    auto again = ToCBOR(v->value);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, doc);
    EXPECT_TRUE(platform::json::ToJSON(v->value).ok());
  });
}

TEST(CborDepth, Limits) {
  // The scalar inside does not count as a level: kDefaultMaxDepth lists around a 0 pass, and one
  // more list fails.
  std::string at(kDefaultMaxDepth, '\x81');
  at.push_back('\x00');
  auto ok = Decode(at);
  ASSERT_TRUE(ok.ok()) << ok.error().Message();
  auto again = ToCBOR(ok->value);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, at);
  EXPECT_TRUE(Decode("\x81" + at).error().Is(ErrTooDeep()));
  // These lists are never closed, so the depth error has to come before the end of the input is
  // reached. The tags below count as levels too, although they add nothing to the value.
  EXPECT_TRUE(Decode(std::string(100000, '\x9f')).error().Is(ErrTooDeep()));
  EXPECT_TRUE(Decode(std::string(100000, '\xc6')).error().Is(ErrTooDeep()));  // tag chains
  std::string maps;
  // The <= makes one map more than the limit.
  for (int i = 0; i <= kDefaultMaxDepth; ++i) maps += "\xa1\x61k";
  maps.push_back('\x00');
  EXPECT_TRUE(Decode(maps).error().Is(ErrTooDeep()));
  Value deep;
  for (int i = 0; i < 10; ++i) deep = Value(List{std::move(deep)});
  std::string out = "x";
  // Ten lists around a null need a limit of 10. With 9 the encoder fails, and the caller's buffer
  // must keep its old content. An Error converts to true when it is set, so EXPECT_FALSE means
  // success.
  EXPECT_TRUE(Encode(deep, &out, 9).Is(ErrTooDeep()));
  EXPECT_EQ(out, "x");
  EXPECT_FALSE(Encode(deep, &out, 10));
}

// The typed JSON writer follows the order given in Fields, while CBOR sorts by key, so "query"
// comes first in one output and third in the other.
struct SerializedQuery {
  std::string query;
  std::string operation_name;
  platform::json::Map variables;
  platform::json::Map extensions;
  static constexpr auto Fields() {
    using S = SerializedQuery;
    return std::tuple{Field("query", &S::query),
                      Field("operationName", &S::operation_name, kOmitEmpty),
                      Field("variables", &S::variables, kOmitEmpty),
                      Field("extensions", &S::extensions, kOmitEmpty)};
  }
};

// Fields lists the keys out of order on purpose of the sorting check in the test. No entry has
// kOmitEmpty, so the unset optionals are written as null (f6), and the byte vector becomes a byte
// string, not a list.
struct Cached {
  int64_t max_age = 0;
  int32_t policy = 0;
  std::vector<uint8_t> time;
  int code = 0;
  std::optional<platform::json::Map> data;
  std::optional<std::map<std::string, std::vector<std::string>>> header;
  static constexpr auto Fields() {
    return std::tuple{
        Field("ResponseData", &Cached::data),   Field("Code", &Cached::code),
        Field("CacheMaxAge", &Cached::max_age), Field("CachedTime", &Cached::time),
        Field("CachePolicy", &Cached::policy),  Field("ResponseHeader", &Cached::header)};
  }
};

TEST(CborRecords, KeysInAscendingByteOrder) {
  SerializedQuery q;
  q.query = "{a}";
  q.operation_name = "A";
  q.variables["x"] = 1.0;
  q.extensions["e"] = true;
  std::string out;
  ASSERT_FALSE(EncodeTyped(q, &out));
  // "extensions", "operationName", "query", "variables"
  EXPECT_EQ(Hex(out),
            "a4"
            "6a657874656e73696f6e73"
            "a16165f5"
            "6d6f7065726174696f6e4e616d65"
            "6141"
            "657175657279"
            "637b617d"
            "697661726961626c6573"
            "a16178fb3ff0000000000000");
  std::string json;
  ASSERT_FALSE(platform::json::WriteTyped(q, &json));
  EXPECT_EQ(json,
            R"({"query":"{a}","operationName":"A","variables":{"x":1},"extensions":{"e":true}})");

  Cached c;
  // Beyond 32 bits, so it takes the eight-byte head 1b.
  c.max_age = 60000000000;
  c.policy = 1;
  c.time = {1, 2};
  c.code = 200;
  out.clear();
  ASSERT_FALSE(EncodeTyped(c, &out));
  // Byte order puts capitals before small letters: after the common "Cache" come M, P and then d,
  // so CachePolicy precedes CachedTime. "Code" follows them although it is shorter.
  EXPECT_EQ(Hex(out),
            "a6"
            "6b43616368654d6178416765"
            "1b0000000df8475800"
            "6b4361636865506f6c696379"
            "01"
            "6a43616368656454696d65"
            "420102"
            "64436f6465"
            "18c8"
            "6c526573706f6e736544617461"
            "f6"
            "6e526573706f6e7365486561646572"
            "f6");
  Cached back;
  ASSERT_FALSE(DecodeTyped(out, &back));
  EXPECT_EQ(back.max_age, c.max_age);
  EXPECT_EQ(back.time, c.time);
  EXPECT_EQ(back.code, 200);
  EXPECT_FALSE(back.data.has_value());
}

// "Query" does not match the field "query", and a key that matches no field is passed over without
// an error, so the rest of the map is still read.
TEST(CborRecords, KeysMatchExactlyOnly) {
  SerializedQuery q;
  // {"Query": "x", "operationName": "op", "other": 1}
  std::string doc = Unhex(
      "a3655175657279617864756e6b6e01"
      "6d6f7065726174696f6e4e616d65626f70");
  ASSERT_FALSE(DecodeTyped(doc, &q)) << DecodeTyped(doc, &q).Message();
  EXPECT_EQ(q.query, "");
  EXPECT_EQ(q.operation_name, "op");
  // A CBOR integer fits an integer field; a text does not.
  Cached c;
  EXPECT_FALSE(DecodeTyped(Unhex("a164436f646518c8"), &c));
  EXPECT_EQ(c.code, 200);
  // Offset 6 is the value: one byte for the map head, one for the key head and four for "Code".
  Error e = DecodeTyped(Unhex("a164436f64656131"), &c);
  EXPECT_EQ(e.Message(), "cannot decode string into field \"Code\" of type integer at offset 6");
}

// Runs the Python cbor2 peer; empty output when Python or cbor2 is missing.
std::string RunPeer(const std::string& mode, const std::string& input) {
  const char* python = "/usr/bin/python3";
  if (access(python, X_OK) != 0) return "";
  char dir[] = "/tmp/cbor_test_XXXXXX";
  if (mkdtemp(dir) == nullptr) return "";
  std::string in_path = std::string(dir) + "/in";
  // The temporary stream is closed at the end of this statement, so the input is on disk before
  // the shell opens it.
  std::ofstream(in_path) << input;
  // popen with "r" is one-way, hence the input file. Errors go to /dev/null, so a Python that
  // cannot import cbor2 looks the same as no Python: empty output.
  std::string cmd = std::string(python) + " " + VORUND_SOURCE_DIR +
                    "/cbor/testdata/cbor2_check.py " + mode + " < " + in_path + " 2>/dev/null";
  std::string out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  // The file goes first, because rmdir removes only an empty directory.
  unlink(in_path.c_str());
  rmdir(dir);
  return out;
}

// cbor2 writes these values in its shortest canonical form (half and single
// floats, length-first keys); read by us and written again they must come out as
// cbor2 writes the same values with 8-byte floats and keys in byte order.
TEST(CborPeer, ReadsWhatPythonWrites) {
  std::string out = RunPeer("vectors", "");
  if (out.empty()) GTEST_SKIP() << "python3 with cbor2 not available";
  std::istringstream lines(out);
  std::string canonical, plain;
  int n = 0;
  while (lines >> canonical >> plain) {
    auto r = Decode(Unhex(canonical));
    ASSERT_TRUE(r.ok()) << canonical << ": " << r.error().Message();
    // Two hex digits make a byte, so this demands that the whole vector was consumed.
    EXPECT_EQ(r->end, canonical.size() / 2);
    EXPECT_EQ(EncHex(r->value), plain) << canonical;
    ++n;
  }
  // Keeps the test from passing on a handful of lines, as the loop accepts any number.
  EXPECT_GT(n, 40);
}

// What we write, cbor2 reads back to the same values and writes identically.
TEST(CborPeer, PythonReadsWhatWeWrite) {
  // The string of 70000 bytes is past 65535 and needs a four-byte length; the escapes cover
  // characters of two, three and four UTF-8 bytes.
  const std::string docs[] = {
      R"({"data":{"hero":{"name":"R2-D2","friends":[{"name":"Luke"},{"name":"Han Solo"}]}},"errors":[]})",
      R"([0,1,-1,1.5,-0.25,1e300,5e-324,18446744073709551615,-9223372036854775808,true,false,null])",
      "[\"\\u00fc\\u6c34\\ud83d\\ude00\",\"" + std::string(70000, 'y') + "\"]",
      R"({"b":{"z":[],"a":{}},"a":"","aa":[[[[]]]]})",
  };
  std::string input;
  std::vector<std::string> mine;
  for (const auto& d : docs) {
    auto v = platform::json::Parse(d);
    ASSERT_TRUE(v.ok()) << d;
    mine.push_back(EncHex(*v));
    input += mine.back() + "\n";
  }
  // Adds what JSON text cannot express, a byte string. Its length is given explicitly because the
  // leading zero byte would end a C string.
  Value extra(platform::json::Map{{"bytes", Value::Bytes(std::string("\x00\x01\xfe", 3))},
                                  {"n", Value::Int(-70000)},
                                  {"u", Value::Uint(4294967296)}});
  mine.push_back(EncHex(extra));
  input += mine.back() + "\n";
  std::string out = RunPeer("reencode", input);
  if (out.empty()) GTEST_SKIP() << "python3 with cbor2 not available";
  std::istringstream lines(out);
  // Replies are matched by position, so a peer that stops early fails at the read.
  for (const auto& m : mine) {
    std::string theirs;
    ASSERT_TRUE(static_cast<bool>(lines >> theirs));
    EXPECT_EQ(theirs, m);
  }
}

}  // namespace
}  // namespace vorund::cbor
