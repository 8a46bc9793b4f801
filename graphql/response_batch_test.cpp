/*
 * Runs batches of GraphQL answers through decoding, merging, lifetime lowering, the client's
 * caching header and the final write, mostly with tables of cases that share one loop per test.
 * The small builders make header maps and answers, and the expected values are compared with the
 * batch, the captured log and what a recording writer took in. Header maps are shared between
 * batches, so several tests copy a map's contents first and compare both contents and pointers
 * afterwards: equal contents show that nobody changed it in place, equal pointers that no needless
 * copy was made. Log captures are local to a test or a case, so the counts of entries concern just
 * the calls made there.
 */
#include "graphql/response_batch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cbor/cbor.h"
#include "graphql/test_log.h"
#include "platform/cachecontrol/http_time.h"

namespace vorund::graphql {
namespace {

using platform::Header;
using testing::Into;
using testing::LogCapture;

// Uses Add, so a name given twice ends up with two values; the client Cache-Control test relies on
// this to show that old values are replaced as a group. The result is const and shared, the form
// in which a batch holds its map.
std::shared_ptr<const Header> Headers(std::vector<std::pair<std::string, std::string>> kv) {
  auto h = std::make_shared<Header>();
  for (auto& [k, v] : kv) h->Add(k, v);
  return h;
}

// Gives an answer with data and no errors, so Get does not let it stand in for other queries. A
// new object per call keeps the scope and lifetime of one answer in a case independent of the
// next.
std::shared_ptr<Response> Answer(CacheScope scope, Duration max_age) {
  auto r = std::make_shared<Response>();
  r->Data.Set("a", Value(1));
  r->CachePolicy = scope;
  r->CacheMaxAge = max_age;
  return r;
}

// The empty string covers a null answer, an answer without errors and one with two or more errors.
// A caller that has to tell these apart checks for null or for data itself, as the decoding loop
// does.
std::string MessageOf(const std::shared_ptr<Response>& r) {
  if (r == nullptr || r->ParsedErrors.size() != 1) return "";
  return r->ParsedErrors[0].Message;
}

// ---- decoding ----

TEST(ResponseBatchFromBytes, SingleAndBatched) {
  struct Case {
    std::string name;
    std::string content_type;
    std::string body;
    bool batched;
    int code;
    std::vector<std::string> messages;  // per answer: its error message, "" for a data answer
    std::string warning;
  };
  // The hint names no scope. The loop below expects such an answer to come out public with a
  // lifetime of 30 seconds, which shows that parsing, not just decoding, took place.
  const std::string hinted =
      R"({"data":{"a":1},"extensions":{"cacheControl":{"version":1,"hints":[{"path":["a"],"maxAge":30}]}}})";
  // The same shape as the JSON "null element" case: one data answer and one null, so both
  // encodings must end in the same two answers.
  auto cbor_list =
      cbor::ToCBOR(Value(List{Value(Map{{"data", Value(Map{{"a", Value::Uint(1)}})}}), Value()}));
  ASSERT_TRUE(cbor_list.ok());
  // The two modes report trouble differently. An unusable single body still gives code 200 with
  // the error inside the answer, while an unusable batched body gives one error answer with code
  // 400. Within a usable list, a null element becomes an error answer but {} stays an answer
  // without errors, and a null body is an empty list with code 0, not a failure.
  std::vector<Case> cases = {
      {"single", "application/json", hinted, false, 200, {""}, ""},
      {"single undecodable",
       "application/json",
       "[",
       false,
       200,
       {"Error decoding JSON response from origin"},
       ""},
      {"single text",
       "text/plain",
       "x",
       false,
       200,
       {"Unsupported Content-Type from origin: text/plain"},
       ""},
      {"batched", "application/json", "[" + hinted + "," + hinted + "]", true, 0, {"", ""}, ""},
      {"batched null element",
       "application/json",
       "[" + hinted + ",null]",
       true,
       0,
       {"", std::string(kNoDataOrErrors)},
       ""},
      {"batched empty element stays", "application/json", "[{}]", true, 0, {""}, ""},
      {"batched null body", "application/json", "null", true, 0, {}, ""},
      {"batched not a list",
       "application/json",
       hinted,
       true,
       400,
       {"Error decoding JSON responses from origin"},
       "Error reading JSON responses from origin."},
      {"batched bad element",
       "application/json",
       R"([{"data":5}])",
       true,
       400,
       {"Error decoding JSON responses from origin"},
       "Error reading JSON responses from origin."},
      {"batched undecodable",
       "application/json",
       "[{",
       true,
       400,
       {"Error decoding JSON responses from origin"},
       "Error reading JSON responses from origin."},
      {"batched cbor",
       "application/cbor",
       *cbor_list,
       true,
       0,
       {"", std::string(kNoDataOrErrors)},
       ""},
      {"batched bad cbor",
       "application/cbor",
       "\x9f",
       true,
       400,
       {"Error decoding CBOR responses from origin"},
       "Error reading CBOR responses from origin."},
      {"batched text",
       "text/plain",
       "[]",
       true,
       400,
       {"Unknown Content-Type from origin"},
       "Unknown Content-Type from origin."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    ResponseBatch b = ResponseBatchFromBytes(c.body, c.content_type, c.batched);
    EXPECT_EQ(b.Code, c.code);
    // Stops the case here on a wrong count, because the loop below indexes Responses by the
    // positions of the expected messages.
    ASSERT_EQ(b.Responses.size(), c.messages.size());
    for (size_t i = 0; i < c.messages.size(); ++i) {
      ASSERT_NE(b.Responses[i], nullptr);
      EXPECT_EQ(MessageOf(b.Responses[i]), c.messages[i]);
      // Limits the lifetime check to answers that carry the cacheControl extension. The CBOR
      // answer has data "a" but no extension, and {} has neither, so no hint could have set their
      // lifetimes.
      if (c.messages[i].empty() && b.Responses[i]->Data.Contains("a") &&
          b.Responses[i]->Extensions.Contains("cacheControl")) {
        // Each element was parsed.
        EXPECT_EQ(b.Responses[i]->CachePolicy, kScopePublic);
        EXPECT_EQ(b.Responses[i]->CacheMaxAge, std::chrono::seconds(30));
      }
    }
    // Exactly one warning is expected per bad body. The content type case logs the type it was
    // given, while the decoding cases log the decoder's error, whose wording is left open and only
    // has to be present.
    if (!c.warning.empty()) {
      auto entries = log.With(c.warning);
      ASSERT_EQ(entries.size(), 1u);
      if (c.warning == "Unknown Content-Type from origin.") {
        EXPECT_EQ(LogCapture::Text(entries[0], "content-type"), "text/plain");
      } else {
        EXPECT_FALSE(LogCapture::Text(entries[0], "error").empty());
      }
    }
    // Error batches carry an empty map, not a null one, so a reader of the map needs no null check
    // for them.
    if (c.code == 400) {
      ASSERT_NE(b.Header, nullptr);
      EXPECT_TRUE(b.Header->empty());
    }
  }
}

TEST(ResponseBatch, ErrorBatchesAndCodes) {
  ResponseBatch b = NewErrorResponseBatch("boom", 502);
  EXPECT_EQ(b.Code, 502);
  EXPECT_EQ(b.Status, "");
  ASSERT_NE(b.Header, nullptr);
  EXPECT_TRUE(b.Header->empty());
  ASSERT_EQ(b.Responses.size(), 1u);
  EXPECT_EQ(MessageOf(b.Responses[0]), "boom");

  LogCapture log;
  // The two texts must stay apart: the client sees the general message, and the real cause goes to
  // the log alone.
  ResponseBatch internal = NewInternalErrorResponseBatch(Error::New("disk on fire"));
  EXPECT_EQ(internal.Code, 500);
  EXPECT_EQ(MessageOf(internal.Responses[0]), "Internal error");
  auto entries = log.With("Internal error response.");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(LogCapture::Text(entries[0], "level"), "warning");
  EXPECT_EQ(LogCapture::Text(entries[0], "error"), "disk on fire");

  // Tests both sides of each limit: 199 and 300 are errors, 200 and 299 are not. 0, a code not yet
  // known, counts as an error too.
  for (auto [code, error] : std::vector<std::pair<int, bool>>{{0, true},
                                                              {199, true},
                                                              {200, false},
                                                              {204, false},
                                                              {299, false},
                                                              {300, true},
                                                              {404, true},
                                                              {502, true}}) {
    ResponseBatch c;
    c.Code = code;
    EXPECT_EQ(c.IsCodeError(), error) << code;
  }
}

TEST(ResponseBatch, Get) {
  LogCapture log;
  ResponseBatch two;
  two.Responses = {Answer(kScopePublic, Duration(0)), Answer(kScopePublic, Duration(0))};
  // Compares pointers, so Get has to hand out the very answer held in the batch, not an equal one.
  EXPECT_EQ(two.Get(1), two.Responses[1]);
  // With two answers the rule for a lone error answer cannot apply, so position 2 gives null and
  // the warning carries the count 2 and the index 2.
  EXPECT_EQ(two.Get(2), nullptr);
  auto entries = log.With("Response batch size mismatch.");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(LogCapture::Number(entries[0], "responseCount"), 2);
  EXPECT_EQ(LogCapture::Number(entries[0], "responseIndex"), 2);

  // One error answer answers every query of the batch.
  ResponseBatch error = NewErrorResponseBatch("origin down", 502);
  // Position 0 is an ordinary hit; 1 and 2 lie past the end and fall back to the lone error
  // answer. The fallback logs nothing, which the total at the end of the test confirms.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(error.Get(i), error.Responses[0]) << i;

  ResponseBatch one;
  one.Responses = {Answer(kScopePublic, Duration(0))};
  // A lone answer with data belongs to its own query, so it is not handed out for position 1.
  EXPECT_EQ(one.Get(1), nullptr);
  EXPECT_EQ(ResponseBatch().Get(0), nullptr);
  // The three warnings come from two.Get(2), one.Get(1) and the empty batch. A fourth would mean
  // that the error fallback had logged as well.
  EXPECT_EQ(log.With("Response batch size mismatch.").size(), 3u);
}

// ---- merging ----

TEST(MergeHTTPMetadata, StatusAndAge) {
  struct Case {
    std::string name;
    int code_b;
    std::string age_b;  // "" for none
    int code_o;
    std::string age_o;
    int want_code;
    bool want_other_map;  // B ends with O's map (else with its own), before the Age change
    std::string want_age;
    bool warning;
  };
  // Age belongs to the merge of two known codes. With 200 and Age 30 merged with 502 and Age 10,
  // the other map is taken but its Age is raised to 30. A batch whose code is still 0 gives up its
  // map whole, so its Age 5 is gone afterwards. An own Age that does not parse is left alone, and
  // a larger one is copied as written: "+4" stays "+4".
  std::vector<Case> cases = {
      {"unset takes other", 0, "5", 200, "", 200, true, "", false},
      {"error wins over success", 200, "", 502, "", 502, true, "", false},
      {"error wins, larger age of success kept", 200, "30", 502, "10", 502, true, "30", false},
      {"success into error", 502, "", 200, "", 502, false, "", true},
      {"first error wins", 502, "", 404, "", 502, false, "", true},
      {"same error", 502, "", 502, "", 502, false, "", false},
      {"larger age", 200, "10", 200, "25", 200, false, "25", false},
      {"smaller age ignored", 200, "25", 200, "10", 200, false, "25", false},
      {"unparsable other age", 200, "10", 200, "abc", 200, false, "10", false},
      {"unparsable own age", 200, "abc", 200, "10", 200, false, "abc", false},
      {"no own age", 200, "", 200, "7", 200, false, "7", false},
      {"signed age", 200, "-3", 200, "+4", 200, false, "+4", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    ResponseBatch b, o;
    b.Code = c.code_b;
    o.Code = c.code_o;
    // X-Own marks whose map the result comes from. A pointer could not tell this, since a changed
    // Age leads to a copy of the map.
    b.Header =
        c.age_b.empty() ? Headers({{"X-Own", "b"}}) : Headers({{"X-Own", "b"}, {"Age", c.age_b}});
    o.Header =
        c.age_o.empty() ? Headers({{"X-Own", "o"}}) : Headers({{"X-Own", "o"}, {"Age", c.age_o}});
    const Header before_b = *b.Header;
    // A copy of the contents, not of the pointer: o.Header refers to the same object before and
    // after, so only a copy can reveal a change made in place.
    const Header before_o = *o.Header;
    auto o_map = o.Header;
    b.MergeHTTPMetadata(o);
    EXPECT_EQ(b.Code, c.want_code);
    EXPECT_EQ(b.Header->Get("X-Own"), c.want_other_map ? "o" : "b");
    EXPECT_EQ(b.Header->Get("Age"), c.want_age);
    // Maps that others hold are never changed.
    EXPECT_EQ(*o.Header, before_o);
    EXPECT_EQ(o.Header, o_map);
    // If the ages agree there was nothing to change, so the batch must hold the other's map
    // itself. In the 30 against 10 case the Age differs from the other map's, and a copy is right.
    if (c.want_other_map && b.Header->Get("Age") == o.Header->Get("Age")) {
      EXPECT_EQ(b.Header, o.Header);  // adopted, not copied
    }
    (void)before_b;
    auto entries = log.With("Merging multiple responses: ambiguous status code.");
    ASSERT_EQ(entries.size(), c.warning ? 1u : 0u);
    if (c.warning) {
      // code1 is this batch's code from before the merge and code2 the other's. Two equal error
      // codes, such as 502 and 502, are not ambiguous and give no warning.
      EXPECT_EQ(LogCapture::Number(entries[0], "code1"), c.code_b);
      EXPECT_EQ(LogCapture::Number(entries[0], "code2"), c.code_o);
    }
  }
}

TEST(MergeHTTPMetadata, WithoutMaps) {
  ResponseBatch b, o;
  b.Code = 200;
  o.Code = 200;
  o.Header = Headers({{"Age", "4"}});
  // This batch has no map yet, so the merge has to create one to hold the other's Age. The second
  // merge is the reverse: a null map on the other side counts as having no Age and leaves the 4 in
  // place.
  b.MergeHTTPMetadata(o);
  ASSERT_NE(b.Header, nullptr);
  EXPECT_EQ(b.Header->Get("Age"), "4");
  ResponseBatch none;
  none.Code = 200;
  b.MergeHTTPMetadata(none);
  EXPECT_EQ(b.Header->Get("Age"), "4");
}

// ---- the origin's caching headers ----

struct ApplyCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> origin;
  std::string method = "POST";
  std::vector<std::pair<std::string, std::string>> request = {};
  int status = 200;
  // Answers before: scope and maximum age in seconds.
  std::vector<std::pair<CacheScope, int64_t>> before = {{kScopePublic, 300}, {kScopePublic, 30}};
  // Matched to the answers before by position, so both lists need the same length.
  std::vector<std::pair<CacheScope, int64_t>> after;
  std::string reason = "";  // the reason of "Setting cache maxAge to 0", "" when none
};

TEST(ApplyCacheHTTPHeaders, OriginHeaders) {
  // A fixed time makes the dates in the headers and the expected lifetimes exact, whenever the
  // test runs.
  const platform::Time now = platform::Time::FromCivil(2026, 12, 21, 12, 0, 0);
  // Gives the HTTP date that lies the given number of seconds after now; a negative offset lies
  // before it.
  auto date = [&](int64_t offset) { return platform::FormatHTTPTime(now.AddSeconds(offset)); };
  const std::string kNow = date(0);
  const auto P = kScopePublic, Q = kScopePrivate;
  // Lifetimes only go down: max-age=60 turns 300 into 60 and leaves 30. s-maxage goes before
  // max-age, and max-age before Expires. Expires counts from Date, so a Date 50 seconds ago and an
  // Expires 100 seconds ahead give 150; without Date it counts from now and gives 100. A huge
  // max-age is cut to 2147483647. "private" also turns a public scope private but leaves an
  // unknown one, while no-store keeps scopes. Status 500 stops caching unless the origin states a
  // lifetime, and a guess from Last-Modified is not used.
  std::vector<ApplyCase> cases = {
      {"max-age lowers",
       {{"Cache-Control", "max-age=60"}},
       "POST",
       {},
       200,
       {{P, 300}, {P, 30}},
       {{P, 60}, {P, 30}}},
      {"s-maxage over max-age",
       {{"Cache-Control", "max-age=60, s-maxage=20"}},
       "POST",
       {},
       200,
       {{P, 300}, {P, 30}},
       {{P, 20}, {P, 20}}},
      {"max-age clamped",
       {{"Cache-Control", "max-age=99999999999"}},
       "POST",
       {},
       200,
       {{P, 2147483647}, {P, 30}},
       {{P, 2147483647}, {P, 30}}},
      {"max-age 0",
       {{"Cache-Control", "max-age=0"}},
       "POST",
       {},
       200,
       {{P, 300}, {P, 30}},
       {{P, 0}, {P, 0}}},
      {"private",
       {{"Cache-Control", "private, max-age=60"}},
       "POST",
       {},
       200,
       {{P, 120}, {kScopeUnknown, 0}},
       {{Q, 0}, {kScopeUnknown, 0}},
       "ReasonResponsePrivate"},
      {"no-store",
       {{"Cache-Control", "no-store"}},
       "POST",
       {},
       200,
       {{P, 300}, {Q, 30}},
       {{P, 0}, {Q, 0}},
       "ReasonResponseNoStore"},
      {"no-cache",
       {{"Cache-Control", "no-cache, max-age=60"}},
       "POST",
       {},
       200,
       {{P, 300}, {P, 30}},
       {{P, 0}, {P, 0}},
       "Response had cache-control: no-cache"},
      {"no-cache with fields",
       {{"Cache-Control", "no-cache=\"Set-Cookie\", max-age=60"}},
       "GET",
       {},
       200,
       {{P, 300}, {P, 30}},
       {{P, 0}, {P, 0}},
       "Response had cache-control: no-cache"},
      {"no caching headers", {}, "POST", {}, 200, {{P, 300}, {P, 30}}, {{P, 300}, {P, 30}}},
      {"authorization does not stop caching",
       {{"Cache-Control", "max-age=60"}},
       "GET",
       {{"Authorization", "Bearer x"}},
       200,
       {{P, 300}, {P, 30}},
       {{P, 60}, {P, 30}}},
      {"authorization without lifetime",
       {},
       "POST",
       {{"Authorization", "Bearer x"}},
       200,
       {{P, 300}},
       {{P, 300}}},
      {"request no-store",
       {{"Cache-Control", "max-age=60"}},
       "GET",
       {{"Cache-Control", "no-store"}},
       200,
       {{P, 300}},
       {{P, 0}},
       "ReasonRequestNoStore"},
      {"PUT",
       {{"Cache-Control", "max-age=60"}},
       "PUT",
       {},
       200,
       {{P, 300}},
       {{P, 0}},
       "ReasonRequestMethodPUT"},
      {"unknown method",
       {{"Cache-Control", "max-age=60"}},
       "PATCH",
       {},
       200,
       {{P, 300}},
       {{P, 0}},
       "ReasonRequestMethodUnkown"},
      {"uncachable status",
       {},
       "GET",
       {},
       500,
       {{P, 300}},
       {{P, 0}},
       "ReasonResponseUncachableByDefault"},
      {"cachable status with lifetime",
       {{"Cache-Control", "max-age=60"}},
       "GET",
       {},
       500,
       {{P, 300}},
       {{P, 60}}},
      {"Expires ahead of Date",
       {{"Date", kNow}, {"Expires", date(100)}},
       "POST",
       {},
       200,
       {{P, 300}, {P, 30}},
       {{P, 100}, {P, 30}}},
      {"Expires counted from Date",
       {{"Date", date(-50)}, {"Expires", date(100)}},
       "POST",
       {},
       200,
       {{P, 300}},
       {{P, 150}}},
      {"Expires without Date", {{"Expires", date(100)}}, "POST", {}, 200, {{P, 300}}, {{P, 100}}},
      {"Expires in the past",
       {{"Date", kNow}, {"Expires", date(-10)}},
       "POST",
       {},
       200,
       {{P, 300}, {P, 30}},
       {{P, 0}, {P, 0}},
       "Response expiration is in the past"},
      {"Expires now", {{"Date", kNow}, {"Expires", kNow}}, "POST", {}, 200, {{P, 300}}, {{P, 0}}},
      {"Expires unparsable",
       {{"Expires", "0"}},
       "POST",
       {},
       200,
       {{P, 300}},
       {{P, 0}},
       "Couldn't parse Expires header"},
      {"Expires in year 9999",
       {{"Date", kNow}, {"Expires", "Fri, 31 Dec 9999 23:59:59 GMT"}},
       "POST",
       {},
       200,
       {{P, 2147483647}, {P, 30}},
       {{P, 2147483647}, {P, 30}}},
      {"max-age over Expires",
       {{"Cache-Control", "max-age=20"}, {"Expires", date(100)}},
       "POST",
       {},
       200,
       {{P, 300}},
       {{P, 20}}},
      {"Last-Modified guess dropped",
       {{"Date", kNow}, {"Last-Modified", date(-600)}},
       "GET",
       {},
       200,
       {{P, 300}, {P, 30}},
       {{P, 300}, {P, 30}}},
      {"zero stays zero",
       {{"Cache-Control", "max-age=60"}},
       "POST",
       {},
       200,
       {{P, 0}, {kScopeUnknown, 0}},
       {{P, 0}, {kScopeUnknown, 0}}},
      {"malformed Cache-Control",
       {{"Cache-Control", "max-age=abc"}},
       "POST",
       {},
       200,
       {{P, 300}},
       {{P, 0}},
       "Couldn't parse cache-related header"},
      {"malformed request Cache-Control",
       {{"Cache-Control", "max-age=60"}},
       "POST",
       {{"Cache-Control", "max-age=x"}},
       200,
       {{P, 300}},
       {{P, 0}},
       "Couldn't parse cache-related header"},
      {"malformed Date",
       {{"Cache-Control", "max-age=60"}, {"Date", "yesterday"}},
       "POST",
       {},
       200,
       {{P, 300}},
       {{P, 0}},
       "Couldn't parse cache-related header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    ResponseBatch b;
    for (auto [scope, s] : c.before) b.Responses.push_back(Answer(scope, std::chrono::seconds(s)));
    Header origin, request;
    for (auto& [k, v] : c.origin) origin.Add(k, v);
    for (auto& [k, v] : c.request) request.Add(k, v);
    // The time is passed in because the default is the current time, which would make the Expires
    // cases depend on when they run.
    b.ApplyCacheHTTPHeaders(c.method, request, c.status, origin, now);
    ASSERT_EQ(b.Responses.size(), c.after.size());
    for (size_t i = 0; i < c.after.size(); ++i) {
      EXPECT_EQ(b.Responses[i]->CachePolicy, c.after[i].first) << i;
      EXPECT_EQ(b.Responses[i]->CacheMaxAge, std::chrono::seconds(c.after[i].second)) << i;
    }
    // One entry is logged per batch, not per answer: no-store sets two answers to 0 and logs once.
    // A lifetime of 0 that the headers plainly state, by max-age=0 or by an Expires equal to Date,
    // is ordinary lowering and logs no reason.
    auto entries = log.With("Setting cache maxAge to 0");
    if (c.reason.empty()) {
      EXPECT_TRUE(entries.empty());
    } else {
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(LogCapture::Text(entries[0], "reason"), c.reason);
      EXPECT_EQ(LogCapture::Text(entries[0], "level"), "debug");
      // Reasons from a header that could not be parsed come with the parser's error. For the
      // others the field must be absent, not just empty.
      bool has_error = c.reason.starts_with("Couldn't parse");
      EXPECT_EQ(entries[0].Contains("error"), has_error);
    }
  }
}

// ---- the client's Cache-Control ----

TEST(SetCacheHTTPHeaders, FromTheAnswers) {
  struct Case {
    std::string name;
    std::vector<std::shared_ptr<Response>> answers;
    std::optional<std::string> want;  // none: the header map stays as it was
  };
  auto pqnf = NewErrorResponse("PersistedQueryNotFound");
  // Its message starts with the special text but goes on, and it has a usable scope and lifetime.
  // A prefix match would turn it into "private, no-store" instead of "max-age=5, public".
  auto other_error = NewErrorResponse("PersistedQueryNotFoundish");
  other_error->CachePolicy = kScopePublic;
  other_error->CacheMaxAge = std::chrono::seconds(5);
  const auto P = kScopePublic, Q = kScopePrivate;
  using std::chrono::seconds;
  // The smallest lifetime counts and one private answer makes the whole batch private: public 120
  // with private 60 gives "max-age=60, private". One unknown scope or zero lifetime means no
  // header is set. The persisted query error goes before all this, wherever it stands in the list,
  // so its case with an unknown scope still gives "private, no-store". Lifetimes are cut, not
  // rounded: 1999 ms gives 1.
  std::vector<Case> cases = {
      {"public and private",
       {Answer(P, seconds(120)), Answer(Q, seconds(60))},
       "max-age=60, private"},
      {"single public", {Answer(P, seconds(90))}, "max-age=90, public"},
      {"private first", {Answer(Q, seconds(10)), Answer(P, seconds(60))}, "max-age=10, private"},
      {"cut to whole seconds", {Answer(P, std::chrono::milliseconds(1999))}, "max-age=1, public"},
      {"largest hint", {Answer(P, seconds(2147483647))}, "max-age=2147483647, public"},
      {"unknown scope", {Answer(P, seconds(90)), Answer(kScopeUnknown, seconds(90))}, std::nullopt},
      {"zero maximum age", {Answer(P, seconds(90)), Answer(P, seconds(0))}, std::nullopt},
      {"persisted query not found", {Answer(P, seconds(90)), pqnf}, "private, no-store"},
      {"persisted query not found first",
       {pqnf, Answer(kScopeUnknown, seconds(0))},
       "private, no-store"},
      {"message must match exactly", {other_error}, "max-age=5, public"},
      {"no answers", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResponseBatch b;
    b.Responses = c.answers;
    // Two Cache-Control values and an Expires are there to be cleared away. If either outlived the
    // change, the client would receive contradicting lifetimes.
    auto shared = Headers({{"Cache-Control", "max-age=999"},
                           {"Cache-Control", "public"},
                           {"Expires", "Thu, 01 Jan 2099 00:00:00 GMT"},
                           {"X-Other", "kept"}});
    const Header before = *shared;
    b.Header = shared;
    b.SetCacheHTTPHeaders();
    EXPECT_EQ(*shared, before);  // the shared map is never changed
    if (!c.want) {
      // With nothing to set, the batch keeps the same map object, old Cache-Control included; not
      // even a copy is made.
      EXPECT_EQ(b.Header, shared);
      continue;
    }
    EXPECT_NE(b.Header, shared);
    EXPECT_EQ(b.Header->Values("Cache-Control"), std::vector<std::string>{*c.want});
    EXPECT_FALSE(b.Header->Has("Expires"));
    EXPECT_EQ(b.Header->Get("X-Other"), "kept");
  }

  // Batches sharing one header map (hits on one cached entry) share the copy as long as its
  // Cache-Control would be the same; the shared map itself stays as it was.
  auto shared = Headers({{"Expires", "Thu, 01 Jan 2099 00:00:00 GMT"}, {"X-Other", "kept"}});
  const Header before = *shared;
  // Stands for one hit on the shared entry: a new batch that starts from the same map. The
  // returned pointer keeps the resulting map alive after the batch is gone.
  auto answered = [&](std::chrono::seconds age) {
    ResponseBatch b;
    b.Responses = {Answer(kScopePublic, age)};
    b.Header = shared;
    b.SetCacheHTTPHeaders();
    return b.Header;
  };
  auto first = answered(std::chrono::seconds(30));
  auto second = answered(std::chrono::seconds(30));
  auto third = answered(std::chrono::seconds(29));
  // The first map is still held while the second is made, so equal pointers mean real sharing and
  // not an address used again after being freed.
  EXPECT_EQ(first, second);
  EXPECT_NE(third, first);
  EXPECT_EQ(first->Values("Cache-Control"), std::vector<std::string>{"max-age=30, public"});
  EXPECT_EQ(third->Values("Cache-Control"), std::vector<std::string>{"max-age=29, public"});
  EXPECT_FALSE(third->Has("Expires"));
  EXPECT_EQ(*shared, before);

  ResponseBatch no_map;
  no_map.Responses = {Answer(kScopePublic, std::chrono::seconds(3))};
  // A batch without a map gets a new one, so callers need not create it first.
  no_map.SetCacheHTTPHeaders();
  ASSERT_NE(no_map.Header, nullptr);
  EXPECT_EQ(no_map.Header->Get("Cache-Control"), "max-age=3, public");
}

// ---- writing ----

class Recorder {
 public:
  platform::Header& Header() { return header_; }
  // Keeps the first status, with 0 meaning none sent yet, and copies the headers as they stand at
  // the call. A header set too late therefore shows up in header_ but not in header_sent_.
  void WriteHeader(int status) {
    if (status_ == 0) status_ = status;
    header_sent_ = header_;
  }
  // A failing write records nothing; otherwise the whole piece is taken and its full size
  // reported, so short writes do not occur here.
  Result<size_t> Write(std::string_view data) {
    if (fail_) return Error::New("broken pipe");
    body_ += data;
    return data.size();
  }

  platform::Header header_;
  platform::Header header_sent_;
  int status_ = 0;
  std::string body_;
  bool fail_ = false;
};

TEST(WriteHTTPTo, ClientAnswer) {
  // Carries two extensions, so that filtering can be seen to drop "tracing" and keep "x".
  auto with_ext = ResponseFromBytes(
      R"({"data":{"a":1},"extensions":{"tracing":{"version":1},"x":1}})", "application/json");
  auto second = ResponseFromBytes(R"({"data":{"b":2},"extensions":{"tracing":{"version":1}}})",
                                  "application/json");
  // The filter below holds the address of this set, so the set has to live as long as the filters
  // are in use.
  ExtensionSet tracing{"tracing"};
  // One filter for position 0 only. In the cases with two answers the second has no filter of its
  // own and keeps its "tracing".
  std::vector<ExtensionFilter> strip_tracing = {{nullptr, &tracing}};

  struct Case {
    std::string name;
    Protocol protocol;
    int code;
    bool batched;
    std::vector<std::shared_ptr<Response>> answers;
    std::vector<ExtensionFilter> filters;
    int want_status;
    std::string want_content_type;
    std::string want_body;
  };
  // Code 0 is sent as 200, other codes as they are. The batched flag, not the number of answers,
  // decides on the list form, so one answer with the flag set is still a list. A single request
  // without any answer gets "{}". JSON bodies end in a newline.
  std::vector<Case> cases = {
      {"single filtered",
       transport::kJSON,
       0,
       false,
       {with_ext},
       strip_tracing,
       200,
       "application/json",
       "{\"data\":{\"a\":1},\"extensions\":{\"x\":1}}\n"},
      {"single without a query",
       transport::kJSON,
       203,
       false,
       {with_ext},
       {},
       203,
       "application/json",
       "{\"data\":{\"a\":1},\"extensions\":{\"tracing\":{\"version\":1},\"x\":1}}\n"},
      {"batch of one is a list",
       transport::kJSON,
       200,
       true,
       {with_ext},
       strip_tracing,
       200,
       "application/json",
       "[{\"data\":{\"a\":1},\"extensions\":{\"x\":1}}]\n"},
      {"answer beyond the queries unfiltered",
       transport::kJSON,
       502,
       true,
       {with_ext, second},
       strip_tracing,
       502,
       "application/json",
       "[{\"data\":{\"a\":1},\"extensions\":{\"x\":1}},{\"data\":{\"b\":2},\"extensions\":{"
       "\"tracing\":{\"version\":1}}}]\n"},
      {"single without an answer",
       transport::kJSON,
       0,
       false,
       {},
       {},
       200,
       "application/json",
       "{}\n"},
  };
  {
    std::string cbor_body;
    // The expected bytes come from the answer's own encoder with the same filter. The CBOR cases
    // thus check which answer and filter are used and how the list is framed, not the encoding of
    // the map itself.
    ASSERT_FALSE(with_ext->WriteTo(transport::kCBOR, strip_tracing[0], Into(&cbor_body)));
    cases.push_back({"cbor",
                     transport::kCBOR,
                     0,
                     false,
                     {with_ext},
                     strip_tracing,
                     200,
                     "application/cbor",
                     cbor_body});
    // A CBOR batch: a definite-length array (0x82) of the two map forms, filtered by position.
    std::string second_body;
    ASSERT_FALSE(second->WriteTo(transport::kCBOR, {}, Into(&second_body)));
    cases.push_back({"cbor batch",
                     transport::kCBOR,
                     0,
                     true,
                     {with_ext, second},
                     strip_tracing,
                     200,
                     "application/cbor",
                     "\x82" + cbor_body + second_body});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResponseBatch b;
    b.Code = c.code;
    b.Responses = c.answers;
    // Content-Length and Content-Type describe the origin's body. The answers are encoded anew, so
    // passing on the length 12 would not match the bytes sent, and the type has to follow the
    // protocol written.
    b.Header = Headers({{"Vary", "Accept"},
                        {"Content-Length", "12"},
                        {"Content-Type", "text/plain"},
                        {"Cache-Control", "max-age=5, public"}});
    Recorder rec;
    // A value set before the batch is written, as middleware might do. The batch's Vary is added
    // behind it, giving "Origin" and then "Accept", where setting it would lose the first.
    rec.Header().Set("Vary", "Origin");
    HTTPResponseWriterAdapter<Recorder> w(rec);
    ASSERT_FALSE(b.WriteHTTPTo(c.protocol, c.filters, c.batched, w));
    EXPECT_EQ(rec.status_, c.want_status);
    // Reads the copy taken when the status was sent, which proves that the headers were complete
    // by then and not added later.
    EXPECT_EQ(rec.header_sent_.Values("Vary"), (std::vector<std::string>{"Origin", "Accept"}));
    EXPECT_FALSE(rec.header_sent_.Has("Content-Length"));
    EXPECT_EQ(rec.header_sent_.Values("Content-Type"),
              std::vector<std::string>{c.want_content_type});
    EXPECT_EQ(rec.header_sent_.Get("Cache-Control"), "max-age=5, public");
    EXPECT_EQ(rec.body_, c.want_body);
  }

  {
    // A media type of the client's choice replaces the protocol's own, body unchanged.
    ResponseBatch typed;
    typed.Responses = {with_ext};
    typed.Header = Headers({{"Content-Type", "text/plain"}});
    Recorder rec;
    HTTPResponseWriterAdapter<Recorder> w(rec);
    ASSERT_FALSE(typed.WriteHTTPTo(transport::kJSON, strip_tracing, false, w,
                                   "application/graphql-response+json"));
    EXPECT_EQ(rec.header_sent_.Values("Content-Type"),
              std::vector<std::string>{"application/graphql-response+json"});
    EXPECT_EQ(rec.body_, "{\"data\":{\"a\":1},\"extensions\":{\"x\":1}}\n");
  }

  // The writer's and the encoder's errors come back; headers and status are sent by then.
  ResponseBatch b;
  // Code and Header stay at their defaults, so this also covers a write with a null map and a code
  // never set.
  b.Responses = {with_ext};
  Recorder failing;
  failing.fail_ = true;
  HTTPResponseWriterAdapter<Recorder> fw(failing);
  Error e = b.WriteHTTPTo(transport::kJSON, {}, false, fw);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Message(), "broken pipe");
  // The status was already out when the body failed, so a caller that gets this error can no
  // longer turn the answer into an error status.
  EXPECT_EQ(failing.status_, 200);

  Recorder rec;
  HTTPResponseWriterAdapter<Recorder> w(rec);
  // An unknown protocol fails in the encoder. No body bytes reach the writer, not even the start
  // of a list.
  e = b.WriteHTTPTo(transport::kNoProtocol, {}, true, w);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Message(), "unsupported protocol");
  EXPECT_EQ(rec.body_, "");
}

}  // namespace
}  // namespace vorund::graphql
