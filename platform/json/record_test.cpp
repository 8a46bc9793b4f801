/*
 * Checks typed JSON reading and writing on structs whose Fields() tuple ties keys to members. The
 * write tests compare the exact text from WriteTyped; the read tests give text to ReadTyped or a
 * Value tree to Decode, then check members and messages. An Error converts to true on failure, so
 * ASSERT_FALSE around such a call means it succeeded.
 */
#include "platform/json/record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorund::platform::json {
namespace {

struct Request {
  std::string query;
  std::string operation_name;
  Map variables;
  Map extensions;
  static constexpr auto Fields() {
    // Tuple order is output order. query has no kOmitEmpty, so an empty Request still writes
    // {"query":""}, while the other keys vanish when empty.
    return std::tuple{Field("query", &Request::query),
                      Field("operationName", &Request::operation_name, kOmitEmpty),
                      Field("variables", &Request::variables, kOmitEmpty),
                      Field("extensions", &Request::extensions, kOmitEmpty)};
  }
};

// max_age is optional so that kOmitEmpty drops it just when it holds no value; a plain integer
// could not tell 0 from absent.
struct Hint {
  std::vector<Value> path;
  std::optional<int64_t> max_age;
  std::string scope;
  static constexpr auto Fields() {
    return std::tuple{Field("path", &Hint::path), Field("maxAge", &Hint::max_age, kOmitEmpty),
                      Field("scope", &Hint::scope, kOmitEmpty)};
  }
};

enum class Policy : int32_t { kUnknown = 0, kPublic = 1 };

struct Everything {
  bool flag = false;
  int32_t i32 = 0;
  uint32_t u32 = 0;
  int64_t i64 = 0;
  uint64_t u64 = 0;
  double d = 0;
  Policy policy = Policy::kUnknown;
  std::vector<uint8_t> bytes;
  std::vector<Hint> hints;
  std::map<std::string, std::vector<std::string>> headers;
  std::optional<Map> data;
  Value any;
  static constexpr auto Fields() {
    using E = Everything;
    return std::tuple{
        Field("flag", &E::flag),       Field("i32", &E::i32),     Field("u32", &E::u32),
        Field("i64", &E::i64),         Field("u64", &E::u64),     Field("d", &E::d),
        Field("policy", &E::policy),   Field("bytes", &E::bytes), Field("hints", &E::hints),
        Field("headers", &E::headers), Field("data", &E::data),   Field("any", &E::any)};
  }
};

TEST(Record, WritesFieldsInDeclarationOrderAndOmitsEmpty) {
  Request r;
  std::string out;
  ASSERT_FALSE(WriteTyped(r, &out));
  EXPECT_EQ(out, R"({"query":""})");
  r.query = "{a<b}";
  r.operation_name = "Op";
  // z goes in first but a is written first, because Map keeps its keys sorted. kOmitEmpty applies
  // to the field, so the empty list inside it stays.
  r.variables["z"] = 1;
  r.variables["a"] = List{};
  out.clear();
  ASSERT_FALSE(WriteTyped(r, &out, WriteOptions{true, kDefaultMaxDepth}));
  EXPECT_EQ(
      out,
      "{\"query\":\"{a\\u003cb}\",\"operationName\":\"Op\",\"variables\":{\"a\":[],\"z\":1}}\n");

  std::vector<Hint> hints(2);
  hints[0].path = {"a", 1};
  hints[0].max_age = 0;  // present: absent and 0 differ
  hints[1].scope = "PRIVATE";
  out.clear();
  ASSERT_FALSE(WriteTyped(hints, &out));
  EXPECT_EQ(out, R"([{"path":["a",1],"maxAge":0},{"path":[],"scope":"PRIVATE"}])");
}

TEST(Record, AllFieldKindsRoundTrip) {
  Everything e;
  e.flag = true;
  e.i32 = -7;
  e.u32 = 4000000000u;
  e.i64 = std::numeric_limits<int64_t>::min();
  // This maximum needs 64 significant bits and a double has 53, so a detour through double would
  // turn it into 2^64.
  e.u64 = std::numeric_limits<uint64_t>::max();
  e.d = 0.25;
  e.policy = Policy::kPublic;
  e.bytes = {0, 1, 254, 255};
  e.hints.resize(1);
  e.hints[0].max_age = 30;
  e.headers["Content-Type"] = {"text/plain"};
  e.data = Map{{"x", true}};
  e.any = List{nullptr};
  std::string out;
  ASSERT_FALSE(WriteTyped(e, &out));
  EXPECT_EQ(out, R"({"flag":true,"i32":-7,"u32":4000000000,"i64":-9223372036854775808,)"
                 R"("u64":18446744073709551615,"d":0.25,"policy":1,"bytes":"AAH+/w==",)"
                 R"("hints":[{"path":[],"maxAge":30}],"headers":{"Content-Type":["text/plain"]},)"
                 R"("data":{"x":true},"any":[null]})");
  Everything back;
  ASSERT_FALSE(ReadTyped(out, &back)) << ReadTyped(out, &back).Message();
  std::string again;
  ASSERT_FALSE(WriteTyped(back, &again));
  EXPECT_EQ(again, out);
  EXPECT_EQ(back.i64, e.i64);
  EXPECT_EQ(back.u64, e.u64);
}

// An exact key wins over a case-folded one whichever comes first. Null leaves the string empty,
// unknown keys are skipped with their nested content, and a longer key such as querys does not
// match.
TEST(Record, ReadingMatchesKeysExactlyThenInAnyCase) {
  struct Case {
    const char* in;
    const char* query;
    const char* op;
  } cases[] = {
      {R"({"query":"a","operationName":"b"})", "a", "b"},
      {R"({"QUERY":"a","OperationNAME":"b"})", "a", "b"},
      {R"({"Query":"folded","query":"exact"})", "exact", ""},
      {R"({"query":"exact","Query":"folded"})", "exact", ""},
      {R"({"QuErY":"mixed"})", "mixed", ""},
      {R"({"unknown":{"deep":[1,2]},"query":"a"})", "a", ""},
      {R"({"query":null,"operationName":null})", "", ""},
      {R"({"querys":"no"})", "", ""},
  };
  for (const auto& c : cases) {
    Request r;
    Error e = ReadTyped(c.in, &r);
    ASSERT_FALSE(e) << c.in << ": " << e.Message();
    EXPECT_EQ(r.query, c.query) << c.in;
    EXPECT_EQ(r.operation_name, c.op) << c.in;
  }
  // end receives the offset just past the object, 13 for {"query":"a"}, and the text after it is
  // no error here.
  size_t end = 0;
  Request r;
  ASSERT_FALSE(ReadTyped(R"({"query":"a"} trailing)", &r, &end));
  EXPECT_EQ(end, 13u);
}

TEST(Record, TypeErrorKeepsFieldsThatFitted) {
  Request r;
  // The bad value sits between two good ones to check both sides of it. Offset 30 is its opening
  // bracket, and the message leaves out the content.
  Error e = ReadTyped(R"({"extensions":{"k":1},"query":["secret"],"operationName":"Op"})", &r);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Message(), "cannot decode array into field \"query\" of type string at offset 30");
  EXPECT_EQ(r.operation_name, "Op");
  EXPECT_EQ(r.extensions.size(), 1u);

  // Type errors inside lists are reported and the other elements still decode.
  std::vector<Hint> hints;
  // Offset 11 is the opening quote of "x". The failed element keeps its place in the list.
  e = ReadTyped(R"([{"maxAge":"x"},{"maxAge":5,"scope":"s"}])", &hints);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Message(), "cannot decode string into field \"maxAge\" of type integer at offset 11");
  ASSERT_EQ(hints.size(), 2u);
  EXPECT_FALSE(hints[0].max_age.has_value());  // absent stays absent
  EXPECT_EQ(hints[1].max_age, 5);
  EXPECT_EQ(hints[1].scope, "s");

  // Strict number rules on reading JSON: fractions and out-of-range values fail.
  Everything ev;
  EXPECT_TRUE(ReadTyped(R"({"i32":1.5})", &ev));
  EXPECT_TRUE(ReadTyped(R"({"i32":3000000000})", &ev));
  EXPECT_TRUE(ReadTyped(R"({"u32":-1})", &ev));
  EXPECT_TRUE(ReadTyped(R"({"bytes":"not base64!"})", &ev));
  EXPECT_FALSE(ReadTyped(R"({"i32":-2147483648,"u64":18446744073709551615})", &ev));
  EXPECT_EQ(ev.i32, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(ev.u64, std::numeric_limits<uint64_t>::max());
  // Exact literals beyond the field's range fail too, one unit past the edge included.
  EXPECT_TRUE(ReadTyped(R"({"u64":18446744073709551616})", &ev));
  // As a double this rounds to -2^63, which is in range, so just the exact digits show that it
  // does not fit.
  EXPECT_TRUE(ReadTyped(R"({"i64":-9223372036854775809})", &ev));
  EXPECT_TRUE(ReadTyped(R"({"i64":9223372036854775808})", &ev));
  EXPECT_FALSE(ReadTyped(R"({"i64":-9223372036854775808})", &ev));
  EXPECT_EQ(ev.i64, std::numeric_limits<int64_t>::min());
}

// Fractions are cut toward zero, NaN gives 0 and out-of-range input stops at the nearest limit, so
// -3.9 becomes -3 in the signed fields and 0 in u32. The case 9007199254740993 is 2^53 + 1, which
// no double holds, so i64 must come from the digits.
TEST(Record, MapToRecordDecoderDropsFractionsAndSaturates) {
  DecodeOptions weak;
  weak.weak_numbers = true;
  struct Case {
    Value in;
    int32_t i32;
    uint32_t u32;
    int64_t i64;
  } cases[] = {
      {3.9, 3, 3, 3},
      {-3.9, -3, 0, -3},
      {std::nan(""), 0, 0, 0},
      {1e300, INT32_MAX, UINT32_MAX, INT64_MAX},
      {-1e300, INT32_MIN, 0, INT64_MIN},
      {HUGE_VAL, INT32_MAX, UINT32_MAX, INT64_MAX},
      {Value::Uint(UINT64_MAX), INT32_MAX, UINT32_MAX, INT64_MAX},
      {Value::Int(-5), -5, 0, -5},
      {*Parse("123456789012345678901234567890"), INT32_MAX, UINT32_MAX, INT64_MAX},
      {*Parse("-123456789012345678901234567890"), INT32_MIN, 0, INT64_MIN},
      {*Parse("9007199254740993"), INT32_MAX, UINT32_MAX, 9007199254740993},
      {*Parse("1.00000000000000000001"), 1, 1, 1},
  };
  for (const auto& c : cases) {
    Everything e;
    Map m{{"I32", c.in}, {"u32", c.in}, {"i64", c.in}};
    Error err = Decode(Value(m), &e, weak);
    EXPECT_FALSE(err) << err.Message();
    EXPECT_EQ(e.i32, c.i32);
    EXPECT_EQ(e.u32, c.u32);
    EXPECT_EQ(e.i64, c.i64);
  }
  Everything via;
  // No options are passed, yet -7.9 becomes -7: MapToRecord applies the weak number rules by
  // itself.
  EXPECT_FALSE(MapToRecord(Value(Map{{"I64", -7.9}, {"flag", true}}), &via));
  EXPECT_EQ(via.i64, -7);
  EXPECT_TRUE(via.flag);
  // Without weak numbers the same values are type errors and leave the field alone.
  Everything e;
  e.i32 = 11;
  EXPECT_TRUE(Decode(Value(Map{{"i32", 3.9}}), &e));
  EXPECT_EQ(e.i32, 11);
  // A string is never a number.
  EXPECT_TRUE(Decode(Value(Map{{"i32", "3"}}), &e, weak));
  // Not an object at all.
  EXPECT_EQ(Decode(Value(List{}), &e).Message(), "cannot decode array into object");
}

struct Node {
  std::string name;
  std::vector<Node> children;
  static constexpr auto Fields() {
    return std::tuple{Field("name", &Node::name), Field("children", &Node::children, kOmitEmpty)};
  }
};

TEST(Record, RecursiveRecordsHaveADepthLimit) {
  Value v(Map{{"name", "leaf"}});
  // Each pass wraps v in a list and an object, so 40 passes and the leaf make 81 levels, between
  // the limits 50 and 100. Objects alone would be 41 and fit in 50, so lists must count too.
  for (int i = 0; i < 40; ++i) v = Value(Map{{"children", List{std::move(v)}}});
  Node n;
  DecodeOptions opts;
  opts.max_depth = 100;
  EXPECT_FALSE(Decode(v, &n, opts));
  opts.max_depth = 50;
  Error e = Decode(v, &n, opts);
  EXPECT_TRUE(e.Is(ErrTooDeep())) << e.Message();
  std::string out;
  EXPECT_TRUE(WriteTyped(n, &out, WriteOptions{false, 30}).Is(ErrTooDeep()));
  // A write that hits the limit leaves out empty instead of holding half a document.
  EXPECT_TRUE(out.empty());
}

TEST(Record, EqualFoldAndBase64) {
  EXPECT_TRUE(EqualFold("MaxAge", "maxAge"));
  // C5 BF is the long s, U+017F, which Unicode folds to s. The literal is split because the c
  // would otherwise be read as another hex digit.
  EXPECT_TRUE(
      EqualFold("\xc5\xbf"
                "cope",
                "scope"));
  EXPECT_FALSE(EqualFold("maxAg", "maxAge"));
  EXPECT_FALSE(EqualFold("max\xc3\xa1ge", "maxage"));
  std::vector<uint8_t> b;
  EXPECT_TRUE(DecodeBase64("AAH+/w==", &b));
  EXPECT_EQ(b, (std::vector<uint8_t>{0, 1, 254, 255}));
  EXPECT_TRUE(DecodeBase64("", &b));
  EXPECT_TRUE(b.empty());
  // In turn: one padding sign short, data after padding, a lone symbol with too few bits for a
  // byte, non-zero leftover bits in R, and the URL alphabet.
  for (const char* bad : {"AAH+/w=", "AAH+/w=A", "A===", "QR==", "a-b_"}) {
    EXPECT_FALSE(DecodeBase64(bad, &b)) << bad;
  }
}

}  // namespace
}  // namespace vorund::platform::json
