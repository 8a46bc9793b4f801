/*
 * Feeds origin answer bodies, written in the tests as JSON text or encoded to CBOR, through
 * ResponseFromBytes and checks the Response that comes back. Checks on a decoded answer cover its
 * data and errors, the records parsed from its errors and extensions, and the cache scope and age
 * worked out from the hints. Bad input is expected to come back as an error answer and not as a
 * null pointer, so many tests read the log through a LogCapture to tell which path was taken. The
 * capture has to exist before the call whose lines it checks. The last tests go the other way,
 * writing a Response as JSON or CBOR under an extension filter and comparing the exact output.
 */
#include "graphql/response.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cbor/cbor.h"
#include "graphql/test_log.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace vorund::graphql {
namespace {

using platform::json::Member;
using testing::Into;
using testing::LogCapture;

constexpr std::string_view kJSONWarning =
    "Could not decode JSON response from origin GraphQL server into expected response format. "
    "This means that your GraphQL origin is likely either not responding with JSON or its "
    "responses are not valid GraphQL responses.";
constexpr std::string_view kUnsupportedWarning =
    "Received unsupported Content-Type from origin GraphQL server. This often occurs when a "
    "GraphQL server throws an error and sends that error as `text/plain` instead of embedding it "
    "within a GraphQL error. Check to make sure any errors encountered during resolver execution "
    "and middleware processing are translated into the GraphQL errors field. This could also be "
    "caused by an inaccurate Content-Type header.";

// Encodes a value for use as an origin body. EXPECT is used because the ASSERT macros cannot
// return from a function that yields a value; on failure the test is marked failed and goes on
// with an empty body.
std::string CBOR(const Value& v) {
  auto bytes = cbor::ToCBOR(v);
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? *bytes : std::string();
}

// The message of an error answer, "" for an answer that is not one made by the proxy.
std::string ErrorMessage(const Response& r) {
  // An error answer is recognised by its shape: one raw error, one parsed error, and "message" as
  // the sole key of the raw object. An error that also carries a path or extensions therefore
  // gives "".
  if (r.Errors.size() != 1 || r.ParsedErrors.size() != 1) return "";
  const Value* m = r.Errors[0].Find("message");
  if (m == nullptr || !m->IsString() || r.Errors[0].size() != 1) return "";
  // The raw object and the parsed record are filled separately, so they are checked against each
  // other here.
  EXPECT_EQ(r.ParsedErrors[0].Message, m->AsString());
  return m->AsString();
}

// ---- decoding ----

struct DecodeCase {
  // Used with SCOPED_TRACE, so a failed check in the shared loop tells which row it came from.
  std::string name;
  std::string content_type;
  std::string body;
  std::string error;    // expected error answer message; "" for a decoded answer
  std::string warning;  // expected warning, if any
};

TEST(ResponseFromBytes, DecodesOrGivesErrorAnswers) {
  // 2000 opening brackets with no closing ones. The decoder has to come back with the ordinary
  // decoding error on such nesting.
  std::string deep(2000, '[');
  std::vector<DecodeCase> cases = {
      {"json", "application/json", R"({"data":{"a":1}})", "", ""},
      {"json with charset", "application/json; charset=utf-8", R"({"data":{"a":1}})", "", ""},
      {"empty type is JSON", "", R"({"data":{"a":1}})", "", ""},
      {"upper-case type", "Application/JSON", R"({"data":{"a":1}})", "", ""},
      {"keys in any letter case", "application/json", R"({"DATA":{"a":1}})", "", ""},
      {"other keys ignored", "application/json", R"({"data":{"a":1},"x":[1,2]})", "", ""},
      {"errors only", "application/json", R"({"errors":[{"message":"m"}]})", "", ""},
      {"data empty", "application/json", R"({"data":{}})", std::string(kNoDataOrErrors), ""},
      {"data null", "application/json", R"({"data":null,"errors":[]})",
       std::string(kNoDataOrErrors), ""},
      {"empty object", "application/json", "{}", std::string(kNoDataOrErrors), ""},
      {"not JSON", "application/json", "<html>", "Error decoding JSON response from origin",
       std::string(kJSONWarning)},
      {"empty body", "application/json", "", "Error decoding JSON response from origin",
       std::string(kJSONWarning)},
      {"data is a list", "application/json", R"({"data":[1]})",
       "Error decoding JSON response from origin", std::string(kJSONWarning)},
      {"errors hold a text", "application/json", R"({"errors":["x"]})",
       "Error decoding JSON response from origin", std::string(kJSONWarning)},
      {"too deep", "application/json", deep, "Error decoding JSON response from origin",
       std::string(kJSONWarning)},
      {"cbor", "application/cbor", CBOR(Value(Map{{"data", Value(Map{{"a", Value::Uint(1)}})}})),
       "", ""},
      {"cbor keys exact only", "application/cbor",
       CBOR(Value(Map{{"Data", Value(Map{{"a", Value::Uint(1)}})}})), std::string(kNoDataOrErrors),
       ""},
      {"not CBOR", "application/cbor", "\xff\xff", "Error decoding CBOR response from origin",
       "Error reading CBOR response from origin."},
      {"text", "text/plain", "oops", "Unsupported Content-Type from origin: text/plain",
       std::string(kUnsupportedWarning)},
      {"unparsable type", "application/", R"({"data":{"a":1}})",
       "Unsupported Content-Type from origin: application/", std::string(kUnsupportedWarning)},
  };
  // Each row gets its own LogCapture. Several rows expect the same warning, so a capture shared by
  // the loop would break the check for exactly one entry.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    auto r = ResponseFromBytes(c.body, c.content_type);
    // ASSERT and not EXPECT, because the lines below dereference the pointer.
    ASSERT_NE(r, nullptr);
    // The end time is set on error answers too, not just on decoded ones.
    EXPECT_NE(r->EndTime, Time{});
    // None of the bodies in the table has a cacheControl extension, so scope and age must stay at
    // their starting values.
    EXPECT_EQ(r->CachePolicy, kScopeUnknown);
    EXPECT_EQ(r->CacheMaxAge, Duration(0));
    if (c.error.empty()) {
      // The "errors only" row decodes without data, so the key "a" is looked for only when data is
      // present.
      EXPECT_TRUE(!r->Data.empty() || !r->Errors.empty());
      if (!r->Data.empty()) {
        EXPECT_TRUE(r->Data.Contains("a"));
      }
      EXPECT_TRUE(r->Extensions.empty());
    } else {
      EXPECT_EQ(ErrorMessage(*r), c.error);
      EXPECT_TRUE(r->Data.empty());
    }
    // An error answer does not imply a warning. An empty object or empty data gives the
    // kNoDataOrErrors message with no warning text in its row, and the else branch then proves
    // that nothing was logged at warning level.
    if (!c.warning.empty()) {
      auto entries = log.With(c.warning);
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(LogCapture::Text(entries[0], "level"), "warning");
    } else {
      for (const auto& e : log.Entries()) EXPECT_NE(LogCapture::Text(e, "level"), "warning");
    }
  }
}

// The counts rest on one capture that gathers lines across three calls. The line about missing
// extensions goes from 0 to 1 with the second call, and the line about the empty type appears only
// after the third, which passes "".
TEST(ResponseFromBytes, ErrorAnswersOfDecodingAreNotParsed) {
  LogCapture log;
  // An error answer made by the proxy carries no extensions, so parse would log this line.
  ResponseFromBytes("{}", "application/json");
  EXPECT_TRUE(log.With("Parsing response, no extensions").empty());
  ResponseFromBytes(R"({"data":{"a":1}})", "application/json");
  EXPECT_EQ(log.With("Parsing response, no extensions").size(), 1u);
  EXPECT_EQ(log.With("Mime is empty - defaulting to JSON").size(), 0u);
  ResponseFromBytes(R"({"data":{"a":1}})", "");
  EXPECT_EQ(log.With("Mime is empty - defaulting to JSON").size(), 1u);
}

// Delivers a single byte and then fails on the next call, so the error arrives in the middle of a
// body and not at its start.
class FailingReader final : public BodyReader {
 public:
  Result<size_t> Read(char* buf, size_t n) override {
    // The check on n keeps the write to buf[0] inside the caller's buffer. A call with n of 0 gets
    // the error at once and leaves the byte unsent.
    if (n > 0 && !sent_) {
      sent_ = true;
      buf[0] = 'x';
      return size_t{1};
    }
    return Error::New("connection reset");
  }

 private:
  bool sent_ = false;
};

// Pins the rule for the logged body. Up to 999 bytes it is logged whole; from 1000 bytes on it is
// cut to at most 997 bytes plus "...", which keeps the text within 1000. The cut moves back when
// it would split a UTF-8 character.
TEST(ResponseFromBytes, UnsupportedBodyIsLoggedUpTo1000Bytes) {
  struct Case {
    std::string name;
    std::string body;
    std::string logged;
  };
  // The two-byte character takes offsets 996 and 997, so a cut after 997 bytes would keep half of
  // it. The expected text steps back to 996 bytes.
  std::string two_byte = std::string(996, 'a') + "\xc3\xa9" + std::string(100, 'b');
  // The four-byte character takes offsets 995 to 998. The cut at 997 falls in its middle, so the
  // text has to go back two bytes, to 995.
  std::string four_byte = std::string(995, 'a') + "\xf0\x9f\x98\x80" + std::string(100, 'b');
  // From offset 990 on there are only continuation bytes with no lead byte, so the cut falls where
  // no valid character begins or ends.
  std::string invalid = std::string(990, 'a') + std::string(100, '\x80');
  std::vector<Case> cases = {
      {"short body whole", "0123456789", "0123456789"},
      {"2000 bytes", std::string(1000, 'x') + std::string(1000, 'y'),
       std::string(997, 'x') + "..."},
      {"999 bytes whole", std::string(999, 'z'), std::string(999, 'z')},
      {"exactly 1000 bytes", std::string(1000, 'z'), std::string(997, 'z') + "..."},
      {"character across the cut", two_byte, std::string(996, 'a') + "..."},
      {"character ends at the cut", std::string(995, 'a') + "\xc3\xa9" + std::string(10, 'b'),
       std::string(995, 'a') + "\xc3\xa9..."},
      {"four-byte character across the cut", four_byte, std::string(995, 'a') + "..."},
      {"not UTF-8", invalid, invalid.substr(0, 997) + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    auto r = ResponseFromBytes(c.body, "text/html; charset=utf-8");
    // The message repeats the Content-Type as received, with its parameters, not just the media
    // type.
    EXPECT_EQ(ErrorMessage(*r), "Unsupported Content-Type from origin: text/html; charset=utf-8");
    auto entries = log.With(kUnsupportedWarning);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(LogCapture::Text(entries[0], "content-type"), "text/html; charset=utf-8");
    if (c.name != "not UTF-8") {
      EXPECT_EQ(LogCapture::Text(entries[0], "response-body"), c.logged);
    } else {
      // The logger writes invalid bytes as U+FFFD; what counts is where the text was cut.
      EXPECT_TRUE(LogCapture::Text(entries[0], "response-body").ends_with("..."));
    }
    // The log entry has either "response-body" or "error". This is the side where the body could
    // be read; the failing reader below gives the other.
    EXPECT_FALSE(entries[0].Contains("error"));
  }

  LogCapture log;
  FailingReader failing;
  // The byte read before the failure is not logged: the entry has the error and no
  // "response-body". The client still gets the unsupported type message, as the type alone decides
  // that.
  auto r = ResponseFromBytes(failing, "text/plain");
  EXPECT_EQ(ErrorMessage(*r), "Unsupported Content-Type from origin: text/plain");
  auto entries = log.With(kUnsupportedWarning);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(LogCapture::Text(entries[0], "error"), "Reading body failed: connection reset");
  EXPECT_FALSE(entries[0].Contains("response-body"));
}

// For a supported type a broken read ends on the same path as malformed JSON, with the same
// message and warning. The logged error is the reader's own text, without the "Reading body
// failed" prefix used for unsupported types.
TEST(ResponseFromBytes, ReadFailureOfAJSONBodyIsADecodingError) {
  LogCapture log;
  FailingReader failing;
  auto r = ResponseFromBytes(failing, "application/json");
  EXPECT_EQ(ErrorMessage(*r), "Error decoding JSON response from origin");
  auto entries = log.With(kJSONWarning);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(LogCapture::Text(entries[0], "error"), "connection reset");
}

// ---- cache hints ----

struct HintCase {
  // One row gives the data and the hints of an answer, and the scope and age they must lead to.
  std::string name;
  std::string data;   // JSON object, or "" for none
  std::string hints;  // the "cacheControl" extension as JSON
  CacheScope scope;
  int64_t max_age_seconds;
  std::string log;  // a line that must be logged ("" for none in particular)
};

// The rows pin how hints combine. A root key of the data counts as covered when a hint with a
// maxAge has a path of just that key. If every root is covered, the lowest maxAge wins and one
// PRIVATE makes the whole answer private: 60 for "a" and 30 with PRIVATE for "b" give private and
// 30. Add a root "c" without a hint and the result is unknown and 0. Deeper paths can lower the
// age or make the answer private, but cover no root.
TEST(ParseCacheControl, HintsAgainstRoots) {
  const std::string ab = R"({"a":1,"b":2})";
  std::vector<HintCase> cases = {
      {"least and private", ab,
       R"({"version":1,"hints":[{"path":["a"],"maxAge":60},{"path":["b"],"maxAge":30,"scope":"PRIVATE"}]})",
       kScopePrivate, 30, ""},
      {"uncovered root", R"({"a":1,"b":2,"c":3})",
       R"({"version":1,"hints":[{"path":["a"],"maxAge":60},{"path":["b"],"maxAge":30,"scope":"PRIVATE"}]})",
       kScopeUnknown, 0,
       "Setting query cacheability to unknown because at least one root has no explicit cache "
       "hint"},
      {"deeper path lowers", R"({"a":1})",
       R"({"version":1,"hints":[{"path":["a"],"maxAge":60},{"path":["a","x"],"maxAge":5}]})",
       kScopePublic, 5, ""},
      {"deeper path covers no root", R"({"a":1})",
       R"({"version":1,"hints":[{"path":["a","x"],"maxAge":5}]})", kScopeUnknown, 0, ""},
      {"numeric path element covers nothing", R"({"a":1})",
       R"({"version":1,"hints":[{"path":[0],"maxAge":5}]})", kScopeUnknown, 0, ""},
      {"fraction dropped", R"({"a":1})", R"({"version":1,"hints":[{"path":["a"],"maxAge":12.7}]})",
       kScopePublic, 12, ""},
      {"clamped", R"({"a":1})", R"({"version":1,"hints":[{"path":["a"],"maxAge":1e15}]})",
       kScopePublic, 2147483647, ""},
      {"at the clamp", R"({"a":1})",
       R"({"version":1,"hints":[{"path":["a"],"maxAge":2147483648}]})", kScopePublic, 2147483647,
       ""},
      {"scope in any case", R"({"a":1})",
       R"({"version":1,"hints":[{"path":["a"],"maxAge":9},{"path":["a","b"],"scope":"pRiVaTe"}]})",
       kScopePrivate, 9, ""},
      {"other scope text is public", R"({"a":1})",
       R"({"version":1,"hints":[{"path":["a"],"maxAge":9,"scope":"PUBLIC"}]})", kScopePublic, 9,
       ""},
      {"maxAge 0", R"({"a":1})", R"({"version":1,"hints":[{"path":["a"],"maxAge":0}]})",
       kScopePublic, 0, ""},
      {"negative maxAge counts as 0", R"({"a":1})",
       R"({"version":1,"hints":[{"path":["a"],"maxAge":-5}]})", kScopePublic, 0, ""},
      {"negative fraction counts as 0", R"({"a":1})",
       R"({"version":1,"hints":[{"path":["a"],"maxAge":60},{"path":["a","x"],"maxAge":-0.5}]})",
       kScopePublic, 0, ""},
      {"null maxAge is none", R"({"a":1})",
       R"({"version":1,"hints":[{"path":["a"],"maxAge":null}]})", kScopeUnknown, 0, ""},
      {"errors only, scope-only hints", "",
       R"({"version":1,"hints":[{"path":["a"],"scope":"PRIVATE"}]})", kScopeUnknown, 0, ""},
      {"errors only, hint with maxAge", "", R"({"version":1,"hints":[{"path":[],"maxAge":40}]})",
       kScopePublic, 40, ""},
      {"no hints", R"({"a":1})", R"({"version":1,"hints":[]})", kScopeUnknown, 0, ""},
      {"hints absent", R"({"a":1})", R"({"version":1})", kScopeUnknown, 0, ""},
      {"version 2", R"({"a":1})", R"({"version":2,"hints":[{"path":["a"],"maxAge":9}]})",
       kScopeUnknown, 0, "Invalid cacheControl version."},
      {"version as text", R"({"a":1})", R"({"version":"1","hints":[{"path":["a"],"maxAge":9}]})",
       kScopeUnknown, 0, "Invalid cacheControl version."},
      {"version absent", R"({"a":1})", R"({"hints":[{"path":["a"],"maxAge":9}]})", kScopeUnknown, 0,
       "Invalid cacheControl version."},
      {"hints not a list", R"({"a":1})", R"({"version":1,"hints":5})", kScopeUnknown, 0,
       "Not processing cacheControl... cacheControl is in invalid format."},
      {"hint of the wrong type", R"({"a":1})",
       R"({"version":1,"hints":[{"path":["a"],"maxAge":"60"}]})", kScopeUnknown, 0,
       "Not processing cacheControl... cacheControl is in invalid format."},
      {"not an object", R"({"a":1})", R"("yes")", kScopeUnknown, 0, ""},
      {"record keys in any letter case", R"({"a":1})",
       R"({"version":1,"HINTS":[{"Path":["a"],"MaxAge":7}]})", kScopePublic, 7, ""},
      {"the version key is exact", R"({"a":1})",
       R"({"Version":1,"hints":[{"path":["a"],"maxAge":7}]})", kScopeUnknown, 0,
       "Invalid cacheControl version."},
  };
  // Ages are brought into range before they are compared: 12.7 becomes 12, -5 becomes 0, and
  // 2147483648 becomes 2147483647. A null maxAge counts as not given, unlike 0, which is a real
  // age and leaves the answer public.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    // The body has either data or an errors list, never neither, because an answer without both
    // would be turned into an error answer before its hints mattered.
    std::string body = "{";
    if (!c.data.empty()) body += R"("data":)" + c.data + ",";
    if (c.data.empty()) body += R"("errors":[{"message":"e"}],)";
    body += R"("extensions":{"cacheControl":)" + c.hints + "}}";
    auto r = ResponseFromBytes(body, "application/json");
    // The extension stays in the answer as received even if its content is refused, as in the rows
    // with a wrong version or a plain text in place of the object.
    ASSERT_TRUE(r->Extensions.Contains("cacheControl")) << body;
    EXPECT_EQ(r->CachePolicy, c.scope);
    EXPECT_EQ(r->CacheMaxAge, std::chrono::seconds(c.max_age_seconds));
    if (!c.log.empty()) {
      EXPECT_EQ(log.With(c.log).size(), 1u);
    }
  }
}

TEST(ParseCacheControl, LogFields) {
  LogCapture log;
  // "zz" is the one root without a hint, so the logged name does not depend on the order in which
  // roots are visited.
  ResponseFromBytes(
      R"({"data":{"a":1,"zz":2},"extensions":{"cacheControl":{"version":1,"hints":[{"path":["a"],"maxAge":3}]}}})",
      "application/json");
  auto root = log.With(
      "Setting query cacheability to unknown because at least one root has no explicit cache "
      "hint");
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(LogCapture::Text(root[0], "level"), "debug");
  EXPECT_EQ(LogCapture::Text(root[0], "root"), "zz");

  // A numeric version is logged as it is, here 2.5, while a version given as text is logged as 0.
  // Both lines land in the same capture, in the order of the calls.
  ResponseFromBytes(R"({"data":{"a":1},"extensions":{"cacheControl":{"version":2.5}}})",
                    "application/json");
  ResponseFromBytes(R"({"data":{"a":1},"extensions":{"cacheControl":{"version":"1"}}})",
                    "application/json");
  auto version = log.With("Invalid cacheControl version.");
  ASSERT_EQ(version.size(), 2u);
  EXPECT_EQ(LogCapture::Text(version[0], "level"), "warning");
  EXPECT_EQ(LogCapture::Number(version[0], "version"), 2.5);
  EXPECT_EQ(LogCapture::Number(version[1], "version"), 0);
}

// A hint that fails to decode does not stop the decoding: the second hint has a text for its path,
// yet its maxAge of 3 is still read. The record is kept, but none of it is used for caching,
// although the first hint alone would cover "a" with PRIVATE and 60.
TEST(ParseCacheControl, InvalidHintsKeepWhatDecoded) {
  LogCapture log;
  auto r = ResponseFromBytes(
      R"({"data":{"a":1},"extensions":{"cacheControl":{"version":1,"hints":[{"path":["a"],"maxAge":60,"scope":"PRIVATE"},{"path":"b","maxAge":3}]}}})",
      "application/json");
  EXPECT_EQ(r->CachePolicy, kScopeUnknown);
  EXPECT_EQ(r->CacheMaxAge, Duration(0));
  ASSERT_TRUE(r->CacheControl.has_value());
  ASSERT_EQ(r->CacheControl->Hints.size(), 2u);
  EXPECT_EQ(r->CacheControl->Hints[0].MaxAge, 60);
  EXPECT_EQ(r->CacheControl->Hints[0].Scope, "PRIVATE");
  EXPECT_EQ(r->CacheControl->Hints[1].MaxAge, 3);
  auto entries = log.With("Not processing cacheControl... cacheControl is in invalid format.");
  ASSERT_EQ(entries.size(), 1u);
  // The error must name the field that failed.
  EXPECT_THAT(LogCapture::Text(entries[0], "error"), ::testing::HasSubstr("path"));
}

// CBOR keeps integers and floats apart, and the version check accepts just the float. An integer 1
// is refused and logged as 0, the same as a version of a wrong type in JSON. The maxAge next to it
// may be an integer.
TEST(ParseCacheControl, CBORVersionMustBeAFloat) {
  // Builds answers that differ in nothing but the version value, so a different outcome can come
  // only from its type.
  auto answer = [](Value version) {
    Map hint{{"path", Value(List{Value("a")})}, {"maxAge", Value::Uint(60)}};
    Map cc{{"version", std::move(version)}, {"hints", Value(List{Value(hint)})}};
    return CBOR(Value(Map{{"data", Value(Map{{"a", Value::Uint(1)}})},
                          {"extensions", Value(Map{{"cacheControl", Value(cc)}})}}));
  };
  {
    LogCapture log;
    auto r = ResponseFromBytes(answer(Value::Uint(1)), "application/cbor");
    EXPECT_EQ(r->CachePolicy, kScopeUnknown);
    EXPECT_EQ(r->CacheMaxAge, Duration(0));
    auto entries = log.With("Invalid cacheControl version.");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(LogCapture::Number(entries[0], "version"), 0);
  }
  {
    LogCapture log;
    auto r = ResponseFromBytes(answer(Value(1.0)), "application/cbor");
    EXPECT_EQ(r->CachePolicy, kScopePublic);
    EXPECT_EQ(r->CacheMaxAge, std::chrono::seconds(60));
    EXPECT_TRUE(log.With("Invalid cacheControl version.").empty());
  }
}

// ---- tracing and errors ----

TEST(Parse, Tracing) {
  {
    // The duration 10000000.9 must come out as 10000000: fractions are dropped, not rounded. The
    // two times are kept as the text received.
    LogCapture log;
    auto r = ResponseFromBytes(
        R"({"data":{"a":1},"extensions":{"tracing":{"version":1,"startTime":"2026-01-02T03:04:05.000Z","endTime":"2026-01-02T03:04:05.010Z","duration":10000000.9,"execution":{"resolvers":[{"path":["a"],"parentType":"Query","fieldName":"a","returnType":"Int","startOffset":500,"duration":1200}]}}}})",
        "application/json");
    ASSERT_TRUE(r->Tracing.has_value());
    EXPECT_EQ(r->Tracing->Version, 1);
    EXPECT_EQ(r->Tracing->StartTime, "2026-01-02T03:04:05.000Z");
    EXPECT_EQ(r->Tracing->EndTime, "2026-01-02T03:04:05.010Z");
    EXPECT_EQ(r->Tracing->Duration, 10000000);
    ASSERT_EQ(r->Tracing->Execution.Resolvers.size(), 1u);
    const auto& res = r->Tracing->Execution.Resolvers[0];
    EXPECT_EQ(res.Path, (List{Value("a")}));
    EXPECT_EQ(res.ParentType, "Query");
    EXPECT_EQ(res.FieldName, "a");
    EXPECT_EQ(res.ReturnType, "Int");
    EXPECT_EQ(res.StartOffset, 500);
    EXPECT_EQ(res.Duration, 1200);
    EXPECT_TRUE(log.With("Invalid tracing version.").empty());
  }
  {
    // With a version other than 1 no record is stored at all, even though the duration is well
    // formed.
    LogCapture log;
    auto r =
        ResponseFromBytes(R"({"data":{"a":1},"extensions":{"tracing":{"version":2,"duration":5}}})",
                          "application/json");
    EXPECT_FALSE(r->Tracing.has_value());
    auto entries = log.With("Invalid tracing version.");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(LogCapture::Number(entries[0], "version"), 2);
  }
  {
    // Once the version is accepted, a bad field costs just that field. The duration is a text and
    // is reported, while startTime is still stored.
    LogCapture log;
    auto r = ResponseFromBytes(
        R"({"data":{"a":1},"extensions":{"tracing":{"version":1,"duration":"long","startTime":"s"}}})",
        "application/json");
    ASSERT_TRUE(r->Tracing.has_value());
    EXPECT_EQ(r->Tracing->StartTime, "s");
    EXPECT_EQ(log.With("Not recording tracing... tracing is in invalid format.").size(), 1u);
  }
  {
    // A tracing value that is not an object is passed over without the version warning.
    LogCapture log;
    auto r =
        ResponseFromBytes(R"({"data":{"a":1},"extensions":{"tracing":[1]}})", "application/json");
    EXPECT_FALSE(r->Tracing.has_value());
    EXPECT_TRUE(log.With("Invalid tracing version.").empty());
  }
}

TEST(Parse, Errors) {
  {
    LogCapture log;
    // The column is written as 4.0 and must decode to the integer 4. The path mixes keys and a
    // list index, so its elements stay values of their own type.
    auto r = ResponseFromBytes(
        R"({"errors":[{"message":"m","locations":[{"line":3,"column":4.0}],"path":["a",0,"b"],"extensions":{"code":"X"}}]})",
        "application/json");
    ASSERT_EQ(r->ParsedErrors.size(), 1u);
    EXPECT_EQ(r->ParsedErrors[0].Message, "m");
    EXPECT_EQ(r->ParsedErrors[0].Location, (std::vector<ErrorLocation>{{3, 4}}));
    EXPECT_EQ(r->ParsedErrors[0].Path, (List{Value("a"), Value(0), Value("b")}));
    // The decoded record writes back the keys it knows, its path elements unchanged.
    std::string written;
    // The write call returns something that tests true on failure, which is why success is
    // asserted with ASSERT_FALSE here and in the tests below.
    ASSERT_FALSE(platform::json::Write(Value(r->ParsedErrors[0].ToMap()), &written));
    // Keys are written in sorted order, so "column" comes before "line" whatever order the origin
    // used. "extensions" is missing because the parsed record does not hold it.
    EXPECT_EQ(written, R"({"locations":[{"column":4,"line":3}],"message":"m","path":["a",0,"b"]})");
    // The objects themselves stay as received.
    EXPECT_TRUE(r->Errors[0].Contains("extensions"));
    EXPECT_TRUE(r->IsError());
    EXPECT_TRUE(log.With("Error decoding errors.").empty());
  }
  {
    LogCapture log;
    auto r =
        ResponseFromBytes(R"({"errors":[{"message":5},{"message":"second"}]})", "application/json");
    // The first error has a number for its message, yet it keeps its place in the list. Parsed
    // errors thus line up with the raw ones by index.
    ASSERT_EQ(r->ParsedErrors.size(), 2u);
    EXPECT_EQ(r->ParsedErrors[1].Message, "second");
    auto entries = log.With("Error decoding errors.");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(LogCapture::Text(entries[0], "level"), "debug");
  }
}

TEST(NewErrorResponse, HoldsOneMessage) {
  auto r = NewErrorResponse("PersistedQueryNotFound");
  EXPECT_TRUE(r->IsError());
  EXPECT_TRUE(r->Data.empty());
  EXPECT_EQ(ErrorMessage(*r), "PersistedQueryNotFound");
  EXPECT_EQ(r->CachePolicy, kScopeUnknown);
  EXPECT_EQ(r->CacheMaxAge, Duration(0));
  EXPECT_NE(r->EndTime, Time{});
  std::string out;
  ASSERT_FALSE(r->WriteTo(transport::kJSON, {}, Into(&out)));
  // The JSON form written for a client ends with a newline.
  EXPECT_EQ(out, "{\"errors\":[{\"message\":\"PersistedQueryNotFound\"}]}\n");
  EXPECT_FALSE(Response().IsError());
}

// ---- the map form ----

TEST(WriteTo, ExtensionFilter) {
  auto r = ResponseFromBytes(
      R"({"data":{"b":"<x>","a":1},"errors":[{"message":"m"}],"extensions":{"tracing":{"version":1},"zeta":true}})",
      "application/json");
  // The filters below take the addresses of these sets, so the sets must outlive the table.
  ExtensionSet tracing{"tracing"};
  ExtensionSet both{"tracing", "zeta"};
  ExtensionSet empty;
  const std::string head = R"({"data":{"a":1,"b":"\u003cx\u003e"},"errors":[{"message":"m"}])";
  struct Case {
    std::string name;
    ExtensionFilter filter;
    std::string extensions;  // "" when none is written
  };
  // The filter lists the include set first and the strip set second. An extension is dropped when
  // it is in the strip set and not in the include set, so naming "tracing" in both keeps it. An
  // include set alone removes nothing: "zeta" is still written.
  std::vector<Case> cases = {
      {"neither set", {}, R"({"tracing":{"version":1},"zeta":true})"},
      {"strip and include", {&tracing, &tracing}, R"({"tracing":{"version":1},"zeta":true})"},
      {"strip alone", {nullptr, &tracing}, R"({"zeta":true})"},
      {"strip with an empty include", {&empty, &tracing}, R"({"zeta":true})"},
      {"include alone", {&tracing, nullptr}, R"({"tracing":{"version":1},"zeta":true})"},
      {"everything stripped", {nullptr, &both}, ""},
      {"empty strip set", {nullptr, &empty}, R"({"tracing":{"version":1},"zeta":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The starting text shows that the output is appended and that what the caller already had is
    // kept.
    std::string out = "prefix";
    ASSERT_FALSE(r->WriteTo(transport::kJSON, c.filter, Into(&out)));
    std::string want = "prefix" + head;
    // When every extension is stripped, the whole "extensions" key is left out, not written as an
    // empty object.
    if (!c.extensions.empty()) want += R"(,"extensions":)" + c.extensions;
    want += "}\n";
    EXPECT_EQ(out, want);

    // The map form and the CBOR writing say the same.
    Map m = r->getResponseMap(c.filter);
    std::string json;
    ASSERT_FALSE(platform::json::Write(Value(m), &json));
    // Writing the map directly adds no newline, so it is added here before comparing with the
    // output of WriteTo.
    EXPECT_EQ("prefix" + json + "\n", want);
    std::string cbor_out;
    ASSERT_FALSE(r->WriteTo(transport::kCBOR, c.filter, Into(&cbor_out)));
    EXPECT_EQ(cbor_out, CBOR(Value(m)));
  }
}

TEST(WriteTo, EmptyPartsAreLeftOutAndErrorsWriteNothing) {
  Response r;
  std::string out;
  ASSERT_FALSE(r.WriteTo(transport::kJSON, {}, Into(&out)));
  EXPECT_EQ(out, "{}\n");

  // The old text must survive both failures below: a failed write may not leave a partial answer
  // behind.
  out = "keep";
  Error e = r.WriteTo(transport::kNoProtocol, {}, Into(&out));
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Message(), "unsupported protocol");
  EXPECT_EQ(out, "keep");

  // A CBOR answer can carry a NaN, which JSON cannot hold.
  Response nan;
  nan.Data.Set("x", Value(std::nan("")));
  e = nan.WriteTo(transport::kJSON, {}, Into(&out));
  EXPECT_TRUE(e);
  EXPECT_EQ(out, "keep");
  // The same answer can be written as CBOR, so the failure above comes from the JSON form and not
  // from the value itself.
  EXPECT_FALSE(nan.WriteTo(transport::kCBOR, {}, Into(&out)));
}

TEST(WriteTo, DeepAnswerThatWasReadCanBeWritten) {
  // Nesting right at the reader's limit: the answer map around it must not push the writer over.
  int depth = platform::json::kDefaultMaxDepth;
  // The outer object and the data object take two levels and the lists take depth - 2, which adds
  // up to exactly the limit. One level more and the body would be refused on reading.
  std::string body =
      R"({"data":{"a":)" + std::string(depth - 2, '[') + std::string(depth - 2, ']') + "}}";
  auto r = ResponseFromBytes(body, "application/json");
  ASSERT_FALSE(r->Data.empty()) << ErrorMessage(*r);
  std::string out;
  EXPECT_FALSE(r->WriteTo(transport::kJSON, {}, Into(&out)));
  EXPECT_FALSE(r->WriteTo(transport::kCBOR, {}, Into(&out)));
}

// An origin's numbers reach the client unchanged: in JSON digit for digit, in CBOR an integer
// beyond 64 bits as a bignum that reads back to the same digits.
TEST(WriteTo, OriginNumbersKeepTheirExactValue) {
  // The keys are already in sorted order, so the written JSON can be compared with this text as it
  // stands. 18446744073709551616 is 2 to the power of 64, the first integer that no longer fits in
  // 64 unsigned bits.
  const std::string data =
      R"({"big":123456789012345678901234567890,"f":2.50000000000000000001,"n":18446744073709551616,)"
      R"("tiny":1e-400})";
  auto r = ResponseFromBytes(R"({"data":)" + data + "}", "application/json");
  std::string out;
  ASSERT_FALSE(r->WriteTo(transport::kJSON, {}, Into(&out)));
  EXPECT_EQ(out, R"({"data":)" + data + "}\n");
  std::string cbor_out;
  ASSERT_FALSE(r->WriteTo(transport::kCBOR, {}, Into(&cbor_out)));
  auto back = ResponseFromBytes(cbor_out, "application/cbor");
  // Writing appends, so the earlier JSON has to be removed first.
  out.clear();
  ASSERT_FALSE(back->WriteTo(transport::kJSON, {}, Into(&out)));
  // The way through CBOR keeps the integers exact but turns fractions into floating point. The
  // extra digits of "f" are beyond a double's precision and leave 2.5, and 1e-400 is below the
  // smallest double and becomes 0.
  EXPECT_EQ(out, R"({"data":{"big":123456789012345678901234567890,"f":2.5,)"
                 R"("n":18446744073709551616,"tiny":0}})"
                 "\n");
}

}  // namespace
}  // namespace vorund::graphql
