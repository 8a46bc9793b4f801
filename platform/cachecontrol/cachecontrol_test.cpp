/*
 * Checks the Cache-Control parsers, the reason names and the evaluation of whole exchanges, mostly
 * with tables of inputs and expected results. The parser tests pass texts directly and compare
 * fields or exact error messages. The evaluation tests share a fixture whose fixed current time is
 * passed to Evaluate, so no result depends on the clock. That time has half a second while HTTP
 * dates carry whole seconds, and many expected values below rest on this difference.
 */
#include "platform/cachecontrol/cachecontrol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <utility>

namespace vorund::platform::cachecontrol {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Written out as a number rather than taken from the type's limits, so the clamping cases would
// fail if DeltaSeconds were made wider.
constexpr DeltaSeconds kMaxDelta = 2147483647;

TEST(ParseRequestCacheControl, Directives) {
  struct Case {
    const char* value;
    bool no_cache;
    bool no_store;
    std::optional<DeltaSeconds> max_age;
  };
  // The separators vary on purpose: the scanner treats blanks and commas alike, so the tab in
  // "max-age=60\tno-store" ends the number and starts a new directive without a comma. A quoted
  // number is read like a plain one because the quotes are gone before the digits are parsed.
  const Case cases[] = {
      {"", false, false, std::nullopt},
      {"no-cache", true, false, std::nullopt},
      {"No-Cache", true, false, std::nullopt},
      {" , ,no-store ,, ", false, true, std::nullopt},
      {"max-age=0", false, false, 0},
      {"max-age=\"60\"", false, false, 60},
      {"max-age=60,no-cache", true, false, 60},
      {"max-age=60\tno-store", false, true, 60},
      // Repeated: the smaller lifetime counts.
      {"max-age=60, max-age=30, max-age=45", false, false, 30},
      // Beyond 31 bits: cut to 2147483647.
      {"max-age=2147483648", false, false, kMaxDelta},
      {"max-age=99999999999999999999999", false, false, kMaxDelta},
  };
  for (const Case& c : cases) {
    Result<RequestCacheDirectives> d = ParseRequestCacheControl(c.value);
    // Stops at the first value that fails to parse, since the result below may be read only when
    // it holds a value.
    ASSERT_TRUE(d.ok()) << c.value << ": " << d.error().Message();
    EXPECT_EQ(d->no_cache, c.no_cache) << c.value;
    EXPECT_EQ(d->no_store, c.no_store) << c.value;
    // Compares optionals, so an absent max-age and max-age=0 are different outcomes.
    EXPECT_EQ(d->max_age, c.max_age) << c.value;
  }
}

TEST(ParseRequestCacheControl, OptionalAndExtensionDirectives) {
  // Once C++ escapes are resolved, the last directive reads `q="a\"b, c"`. The backslash keeps the
  // inner quote from closing the string, and the comma inside the quotes does not split it.
  Result<RequestCacheDirectives> d = ParseRequestCacheControl(
      "max-stale, min-fresh=5, only-if-cached, no-transform, Foo, bar=Baz, q=\"a\\\"b, c\"");
  ASSERT_TRUE(d.ok()) << d.error().Message();
  // The flag and the number exclude each other here: a bare max-stale sets only the flag, and
  // "max-stale=10" below sets only the number.
  EXPECT_TRUE(d->max_stale_any);
  EXPECT_FALSE(d->max_stale.has_value());
  EXPECT_EQ(d->min_fresh, 5);
  EXPECT_TRUE(d->only_if_cached);
  EXPECT_TRUE(d->no_transform);
  // Names are lower-cased but arguments keep their case, hence "foo" from Foo and "bar=Baz"
  // unchanged. The order is that of the input.
  EXPECT_THAT(d->extensions, ElementsAre("foo", "bar=Baz", "q=a\"b, c"));

  d = ParseRequestCacheControl("max-stale=10");
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->max_stale, 10);
  EXPECT_FALSE(d->max_stale_any);
}

TEST(ParseRequestCacheControl, MalformedArguments) {
  // Three kinds of failure: a bad or missing number, an argument where none is taken, and an open
  // quote. "max-age = 60" fails like a bare max-age, because the name ends at the blank.
  // `no-store=""` fails although its argument is empty, because having one at all is the error. In
  // the last row the only quote after `bar` is escaped, so the string never closes.
  const std::pair<const char*, const char*> cases[] = {
      {"max-age=abc", "Failed to parse delta-seconds in `max-age`"},
      {"max-age=-1", "Failed to parse delta-seconds in `max-age`"},
      {"max-age=+1", "Failed to parse delta-seconds in `max-age`"},
      {"max-age=1.5", "Failed to parse delta-seconds in `max-age`"},
      {"max-age=", "Failed to parse delta-seconds in `max-age`"},
      {"max-age", "Failed to parse delta-seconds in `max-age`"},
      {"max-age = 60", "Failed to parse delta-seconds in `max-age`"},
      {"no-cache, MAX-AGE=x", "Failed to parse delta-seconds in `max-age`"},
      {"min-fresh", "Failed to parse delta-seconds in `min-fresh`"},
      {"max-stale=soon", "Failed to parse delta-seconds in `max-stale`"},
      {"no-cache=foo", "Unexpected argument to `no-cache`"},
      {"no-store=\"\"", "Unexpected argument to `no-store`"},
      {"no-transform=1", "Unexpected argument to `no-transform`"},
      {"only-if-cached=1", "Unexpected argument to `only-if-cached`"},
      {"no-cache, foo=\"bar", "Missing closing quote"},
      {"foo=\"bar\\\"", "Missing closing quote"},
  };
  for (const auto& [value, message] : cases) {
    Result<RequestCacheDirectives> d = ParseRequestCacheControl(value);
    ASSERT_FALSE(d.ok()) << value;
    // The whole message must match. It names the directive in lower case, as the "MAX-AGE=x" row
    // shows, because the scanner lower-cases names before any error is built.
    EXPECT_EQ(d.error().Message(), message) << value;
  }
}

TEST(ParseResponseCacheControl, Directives) {
  // Every directive the response parser knows appears once, so a name matched to the wrong field
  // shows up below. `community` is unknown to it and must end up in the extensions.
  Result<ResponseCacheDirectives> d = ParseResponseCacheControl(
      "Public, private=\"Set-Cookie, x-foo\", no-cache=set-cookie2, max-age=60, s-maxage=10, "
      "must-revalidate, proxy-revalidate, no-store, no-transform, immutable, "
      "stale-if-error=5, stale-while-revalidate=6, community=\"UCI\"");
  ASSERT_TRUE(d.ok()) << d.error().Message();
  EXPECT_TRUE(d->is_public);
  EXPECT_TRUE(d->is_private);
  // The quoted list is split at its comma, trimmed, and put in canonical header form: " x-foo"
  // becomes "X-Foo".
  EXPECT_THAT(d->private_fields, ElementsAre("Set-Cookie", "X-Foo"));
  EXPECT_TRUE(d->no_cache);
  // A single unquoted token is accepted as a field name too.
  EXPECT_THAT(d->no_cache_fields, ElementsAre("Set-Cookie2"));
  EXPECT_EQ(d->max_age, 60);
  EXPECT_EQ(d->s_maxage, 10);
  EXPECT_TRUE(d->must_revalidate);
  EXPECT_TRUE(d->proxy_revalidate);
  EXPECT_TRUE(d->no_store);
  EXPECT_TRUE(d->no_transform);
  EXPECT_TRUE(d->immutable);
  EXPECT_EQ(d->stale_if_error, 5);
  EXPECT_EQ(d->stale_while_revalidate, 6);
  // The extension keeps the value without its quotes.
  EXPECT_THAT(d->extensions, ElementsAre("community=UCI"));

  // Without field names; an unquoted field name ends at the comma, so what follows
  // is still read.
  d = ParseResponseCacheControl("no-cache, private=Set-Cookie,max-age=5");
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE(d->no_cache);
  EXPECT_THAT(d->no_cache_fields, IsEmpty());
  EXPECT_TRUE(d->is_private);
  EXPECT_THAT(d->private_fields, ElementsAre("Set-Cookie"));
  // Shows that the unquoted field name did not swallow the directive after the comma.
  EXPECT_EQ(d->max_age, 5);
}

TEST(ParseResponseCacheControl, MalformedArguments) {
  // no-cache and private are missing from the rows for unexpected arguments because both may carry
  // field names in a response; private can fail here only through its open quote.
  const std::pair<const char*, const char*> cases[] = {
      {"max-age=soon", "Failed to parse delta-seconds in `max-age`"},
      {"s-maxage", "Failed to parse delta-seconds in `s-maxage`"},
      {"s-maxage=1e3", "Failed to parse delta-seconds in `s-maxage`"},
      {"stale-if-error", "Failed to parse delta-seconds in `stale-if-error`"},
      {"stale-while-revalidate=x", "Failed to parse delta-seconds in `stale-while-revalidate`"},
      {"public=yes", "Unexpected argument to `public`"},
      {"must-revalidate=1", "Unexpected argument to `must-revalidate`"},
      {"proxy-revalidate=1", "Unexpected argument to `proxy-revalidate`"},
      {"no-store=1", "Unexpected argument to `no-store`"},
      {"immutable=1", "Unexpected argument to `immutable`"},
      {"private=\"Set-Cookie", "Missing closing quote"},
  };
  for (const auto& [value, message] : cases) {
    Result<ResponseCacheDirectives> d = ParseResponseCacheControl(value);
    ASSERT_FALSE(d.ok()) << value;
    EXPECT_EQ(d.error().Message(), message) << value;
  }
}

TEST(Reason, NamesAreTheEnumeratorSpellings) {
  // The position of a row is part of the test: the loop compares it with the numeric value of the
  // enumerator. A new reason needs its row at the same place as in the enumeration.
  const std::pair<Reason, const char*> names[] = {
      {ReasonRequestMethodPOST, "ReasonRequestMethodPOST"},
      {ReasonRequestMethodPUT, "ReasonRequestMethodPUT"},
      {ReasonRequestMethodDELETE, "ReasonRequestMethodDELETE"},
      {ReasonRequestMethodCONNECT, "ReasonRequestMethodCONNECT"},
      {ReasonRequestMethodOPTIONS, "ReasonRequestMethodOPTIONS"},
      {ReasonRequestMethodTRACE, "ReasonRequestMethodTRACE"},
      {ReasonRequestMethodUnkown, "ReasonRequestMethodUnkown"},
      {ReasonRequestNoStore, "ReasonRequestNoStore"},
      {ReasonRequestAuthorizationHeader, "ReasonRequestAuthorizationHeader"},
      {ReasonResponsePrivate, "ReasonResponsePrivate"},
      {ReasonResponseNoStore, "ReasonResponseNoStore"},
      {ReasonResponseUncachableByDefault, "ReasonResponseUncachableByDefault"},
  };
  for (size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(static_cast<int>(names[i].first), static_cast<int>(i));
    // The spelling is pinned to that of the enumerator, "Unkown" included, so renaming one without
    // the other fails.
    EXPECT_EQ(ReasonName(names[i].first), names[i].second);
  }
  // Unlike the reasons, the warnings carry fixed protocol numbers, so this value must not move
  // when enumerators are added.
  EXPECT_EQ(static_cast<int>(WarningHeuristicExpiration), 113);
}

Header MakeHeader(std::initializer_list<std::pair<const char*, const char*>> fields) {
  Header h;
  // Add keeps earlier values of the same name, so listing a name twice builds a header with two
  // lines. The tests for joined Cache-Control lines depend on this.
  for (const auto& [k, v] : fields) h.Add(k, v);
  return h;
}

class EvaluateTest : public ::testing::Test {
 protected:
  // 2026-12-21T12:00:00.5Z: a fraction of a second, so offsets must keep it.
  const Time now_ = Time::FromCivil(2026, 12, 21, 12, 0, 0, 500'000'000);
  // Must be declared after `now_`, because members are initialised in declaration order and this
  // one formats it. An HTTP date has no fraction, so the text reads 12:00:00 and lies half a
  // second before `now_`.
  const std::string now_text_ = FormatHTTPTime(now_);

  // The fraction is lost here too: At(60) stands for 12:01:00, which is 59.5 s after `now_`.
  std::string At(int64_t offset_seconds) const {
    return FormatHTTPTime(now_.AddSeconds(offset_seconds));
  }
};

// Each row is one exchange with the exact list of reasons and the expiry offset it must give.
// Pairs of rows that differ in a single input, such as the kind of cache or one directive, show
// which input a rule depends on.
TEST_F(EvaluateTest, ReasonsAndExpiryTable) {
  struct Case {
    const char* name;
    const char* method;
    Header request;
    int status;
    Header response;
    std::vector<Reason> reasons;
    std::optional<int64_t> expires_in;  // seconds from now; none for no expiry time
    // Rows that leave this out are evaluated for a shared cache.
    CacheKind kind = CacheKind::kShared;
  };
  // These strings are named locals because the rows pass their c_str() pointers to MakeHeader, so
  // the texts stay alive while the table is built.
  const std::string date = now_text_;
  const std::string past = At(-3600);
  const std::string future = At(3600);
  // The rows with a valid "Expires" and no max-age also give a "Date", so the lifetime is a whole
  // number of seconds. In "Expires minus Date", Date is 11:00:00 and Expires 12:00:00, so the
  // response is fresh for 3600 s from now although Expires itself is not in the future. "Expires
  // before Date" gives -3600 s, an expiry already past. An unreadable "Expires" gives no time but
  // still lifts the POST and status reasons, because the header counts as present.
  const Case cases[] = {
      {"max-age", "GET", {}, 200, MakeHeader({{"Cache-Control", "max-age=60"}}), {}, 60},
      {"s-maxage over max-age",
       "GET",
       {},
       200,
       MakeHeader({{"Cache-Control", "max-age=60, s-maxage=10"}}),
       {},
       10},
      {"s-maxage ignored by a private cache",
       "GET",
       {},
       200,
       MakeHeader({{"Cache-Control", "s-maxage=10, max-age=60"}}),
       {},
       60,
       CacheKind::kPrivate},
      {"max-age over Expires",
       "GET",
       {},
       200,
       MakeHeader({{"Cache-Control", "max-age=60"}, {"Expires", future.c_str()}}),
       {},
       60},
      {"max-age cut to 31 bits",
       "GET",
       {},
       200,
       MakeHeader({{"Cache-Control", "max-age=9999999999"}}),
       {},
       kMaxDelta},
      {"Age plays no part",
       "GET",
       {},
       200,
       MakeHeader({{"Cache-Control", "max-age=60"}, {"Age", "50"}}),
       {},
       60},
      {"Expires minus Date",
       "GET",
       {},
       200,
       MakeHeader({{"Date", past.c_str()}, {"Expires", now_text_.c_str()}}),
       {},
       3600},
      {"Expires before Date",
       "GET",
       {},
       200,
       MakeHeader({{"Date", date.c_str()}, {"Expires", past.c_str()}}),
       {},
       -3600},
      {"HEAD", "HEAD", {}, 200, MakeHeader({{"Cache-Control", "max-age=1"}}), {}, 1},
      {"nothing to go by", "GET", {}, 200, {}, {}, std::nullopt},
      {"POST without freshness", "POST", {}, 200, {}, {ReasonRequestMethodPOST}, std::nullopt},
      {"POST with max-age", "POST", {}, 200, MakeHeader({{"Cache-Control", "max-age=5"}}), {}, 5},
      {"POST with s-maxage", "POST", {}, 200, MakeHeader({{"Cache-Control", "s-maxage=5"}}), {}, 5},
      {"POST with s-maxage in a private cache",
       "POST",
       {},
       200,
       MakeHeader({{"Cache-Control", "s-maxage=5"}}),
       {ReasonRequestMethodPOST},
       std::nullopt,
       CacheKind::kPrivate},
      {"POST with an unparsable Expires",
       "POST",
       {},
       200,
       MakeHeader({{"Expires", "0"}}),
       {},
       std::nullopt},
      {"PUT", "PUT", {}, 200, {}, {ReasonRequestMethodPUT}, std::nullopt},
      {"DELETE", "DELETE", {}, 200, {}, {ReasonRequestMethodDELETE}, std::nullopt},
      {"CONNECT", "CONNECT", {}, 200, {}, {ReasonRequestMethodCONNECT}, std::nullopt},
      {"OPTIONS", "OPTIONS", {}, 200, {}, {ReasonRequestMethodOPTIONS}, std::nullopt},
      {"TRACE", "TRACE", {}, 200, {}, {ReasonRequestMethodTRACE}, std::nullopt},
      {"PATCH", "PATCH", {}, 200, {}, {ReasonRequestMethodUnkown}, std::nullopt},
      {"methods compare exactly", "get", {}, 200, {}, {ReasonRequestMethodUnkown}, std::nullopt},
      {"request no-store",
       "GET",
       MakeHeader({{"Cache-Control", "no-store"}}),
       200,
       {},
       {ReasonRequestNoStore},
       std::nullopt},
      {"request no-cache is no reason",
       "GET",
       MakeHeader({{"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}}),
       200,
       {},
       {},
       std::nullopt},
      {"Authorization",
       "GET",
       MakeHeader({{"Authorization", "Bearer x"}}),
       200,
       MakeHeader({{"Cache-Control", "max-age=60"}}),
       {ReasonRequestAuthorizationHeader},
       60},
      {"Authorization with public",
       "GET",
       MakeHeader({{"Authorization", "Bearer x"}}),
       200,
       MakeHeader({{"Cache-Control", "public, max-age=60"}}),
       {},
       60},
      {"Authorization with must-revalidate",
       "GET",
       MakeHeader({{"Authorization", "Bearer x"}}),
       200,
       MakeHeader({{"Cache-Control", "must-revalidate, max-age=60"}}),
       {},
       60},
      {"Authorization with s-maxage",
       "GET",
       MakeHeader({{"Authorization", "Bearer x"}}),
       200,
       MakeHeader({{"Cache-Control", "s-maxage=30"}}),
       {},
       30},
      {"private",
       "GET",
       {},
       200,
       MakeHeader({{"Cache-Control", "private, max-age=60"}}),
       {ReasonResponsePrivate},
       60},
      {"private in a private cache",
       "GET",
       {},
       200,
       MakeHeader({{"Cache-Control", "private, max-age=60"}}),
       {},
       60,
       CacheKind::kPrivate},
      {"private on a second header line",
       "GET",
       {},
       200,
       MakeHeader({{"Cache-Control", "max-age=60"}, {"Cache-Control", "private"}}),
       {ReasonResponsePrivate},
       60},
      {"response no-store",
       "GET",
       {},
       200,
       MakeHeader({{"Cache-Control", "no-store"}}),
       {ReasonResponseNoStore},
       std::nullopt},
      {"response no-cache is no reason",
       "GET",
       {},
       200,
       MakeHeader({{"Cache-Control", "no-cache, max-age=60"}}),
       {},
       60},
      {"302 uncachable by default",
       "GET",
       {},
       302,
       {},
       {ReasonResponseUncachableByDefault},
       std::nullopt},
      {"500 uncachable by default",
       "GET",
       {},
       500,
       {},
       {ReasonResponseUncachableByDefault},
       std::nullopt},
      {"302 with max-age", "GET", {}, 302, MakeHeader({{"Cache-Control", "max-age=7"}}), {}, 7},
      {"302 with public",
       "GET",
       {},
       302,
       MakeHeader({{"Cache-Control", "public"}}),
       {},
       std::nullopt},
      {"302 with s-maxage", "GET", {}, 302, MakeHeader({{"Cache-Control", "s-maxage=7"}}), {}, 7},
      {"302 with s-maxage in a private cache",
       "GET",
       {},
       302,
       MakeHeader({{"Cache-Control", "s-maxage=7"}}),
       {ReasonResponseUncachableByDefault},
       std::nullopt,
       CacheKind::kPrivate},
      {"302 with an unparsable Expires",
       "GET",
       {},
       302,
       MakeHeader({{"Expires", "-1"}}),
       {},
       std::nullopt},
      {"every reason, in order",
       "POST",
       MakeHeader({{"Cache-Control", "no-store"}, {"Authorization", "Basic x"}}),
       500,
       MakeHeader({{"Cache-Control", "no-store, private"}}),
       {ReasonRequestMethodPOST, ReasonRequestNoStore, ReasonRequestAuthorizationHeader,
        ReasonResponsePrivate, ReasonResponseNoStore, ReasonResponseUncachableByDefault},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Evaluation> ev = Evaluate(c.method, c.request, c.status, c.response, now_, c.kind);
    ASSERT_TRUE(ev.ok()) << ev.error().Message();
    // Compares in order as well as content, so reasons reported in another sequence fail.
    EXPECT_THAT(ev->reasons, ElementsAreArray(c.reasons));
    if (c.expires_in) {
      ASSERT_TRUE(ev->expiration.has_value());
      // An exact comparison of instants: the expiry must keep the half second of `now_`.
      EXPECT_EQ(*ev->expiration, now_.AddSeconds(*c.expires_in));
    } else {
      EXPECT_FALSE(ev->expiration.has_value());
    }
    // No row has a "Last-Modified", so no expiry time in this table can be a guessed one.
    EXPECT_THAT(ev->warnings, IsEmpty());
  }
}

// A lifetime of almost 8000 years does not fit into 64-bit nanoseconds, which reach about 292
// years. These cases check that the expiry is computed in whole seconds plus a small rest instead.
TEST_F(EvaluateTest, ExpiresInYear9999) {
  const std::string last = "Fri, 31 Dec 9999 23:59:59 GMT";
  const Time last_time = *ParseHTTPTime(last);

  // With Date equal to now, the expiry is "Expires" itself, in the year 9999.
  Result<Evaluation> ev = Evaluate(
      "GET", {}, 200, MakeHeader({{"Date", now_text_.c_str()}, {"Expires", last.c_str()}}), now_);
  ASSERT_TRUE(ev.ok()) << ev.error().Message();
  ASSERT_TRUE(ev->expiration.has_value());
  // Date has no fraction of a second, now has half a second.
  EXPECT_EQ(ev->expiration->SecondsSinceYear1(), last_time.SecondsSinceYear1());
  // Date and Expires both lack a fraction, so the lifetime is whole seconds and the half second of
  // `now_` carries over to the expiry.
  EXPECT_EQ(ev->expiration->Nanosecond(), 500'000'000);
  EXPECT_EQ(ev->expiration->ToCivil().year, 9999);
  EXPECT_EQ(ev->expires, last_time);
  // The time left saturates as a nanosecond duration, but not in seconds.
  EXPECT_EQ(ev->expiration->Sub(now_), std::chrono::nanoseconds::max());
  EXPECT_EQ(ev->expiration->SubSeconds(now_),
            last_time.SecondsSinceYear1() - now_.SecondsSinceYear1());

  // Without Date, Date counts as now: the expiry is "Expires" exactly.
  ev = Evaluate("GET", {}, 200, MakeHeader({{"Expires", last.c_str()}}), now_);
  ASSERT_TRUE(ev.ok());
  // With `now_` standing in for Date, the lifetime ends in half a second. Adding it to `now_` must
  // cancel the fraction exactly, which works only if the nanosecond rest is added along with the
  // whole seconds.
  EXPECT_EQ(ev->expiration, last_time);

  // A Date an hour behind now moves the expiry past the year 9999 without overflow.
  ev = Evaluate("GET", {}, 200,
                MakeHeader({{"Date", At(-3600).c_str()}, {"Expires", last.c_str()}}), now_);
  ASSERT_TRUE(ev.ok());
  // Date is 3600.5 s before `now_`, so the expiry lands 3600.5 s after "Expires"; the whole-second
  // difference is 3600.
  EXPECT_EQ(ev->expiration->SubSeconds(last_time), 3600);
  // The result may lie beyond the last year that a four-digit HTTP date can express.
  EXPECT_EQ(ev->expiration->ToCivil().year, 10000);

  // A Date in the year 1 and an Expires in the year 9999.
  ev = Evaluate("GET", {}, 200,
                MakeHeader({{"Date", "Mon, 01 Jan 0001 00:00:00 GMT"}, {"Expires", last.c_str()}}),
                now_);
  ASSERT_TRUE(ev.ok());
  // This Date is the very start of year 1, so the lifetime in seconds equals the seconds of
  // "Expires" counted from year 1.
  EXPECT_EQ(ev->expiration->SubSeconds(now_), last_time.SecondsSinceYear1());
}

TEST_F(EvaluateTest, InvalidExpiresIsReportedNotFailed) {
  // The last value is a well-formed date except for its zone: HTTP dates must say GMT, so UTC is
  // rejected.
  for (const char* bad : {"0", "-1", "tomorrow", "Sun, 06 Nov 1994 08:49:37 UTC"}) {
    Result<Evaluation> ev = Evaluate("GET", {}, 200, MakeHeader({{"Expires", bad}}), now_);
    ASSERT_TRUE(ev.ok()) << bad;
    EXPECT_FALSE(ev->expires.has_value()) << bad;
    EXPECT_TRUE(ev->expires_error) << bad;
    // There is neither max-age nor "Last-Modified" to fall back on, so an unreadable "Expires"
    // leaves the expiry time unset.
    EXPECT_FALSE(ev->expiration.has_value()) << bad;
  }
  Result<Evaluation> ev = Evaluate("GET", {}, 200, MakeHeader({{"Expires", At(60).c_str()}}), now_);
  ASSERT_TRUE(ev.ok());
  // A valid header must leave the error empty, so callers can test it to tell a bad "Expires" from
  // a good or missing one.
  EXPECT_FALSE(ev->expires_error);
  // Without "Date" the expiry is the header's own time, 12:01:00, and not `now_` plus 60 s, which
  // would be 12:01:00.5.
  EXPECT_EQ(ev->expiration, *ParseHTTPTime(At(60)));
}

TEST_F(EvaluateTest, FailsOnUnparsableHeaders) {
  struct Case {
    Header request;
    Header response;
    const char* message_prefix;
  };
  // Each message starts with the header at fault, so a caller can tell a request error from a
  // response error. In the second row the bad directive is on another header line than the good
  // one, and the joined list still fails. In the last row max-age already settles the expiry, yet
  // the unreadable "Last-Modified" fails the evaluation, because all dates are read before any
  // rule applies.
  const Case cases[] = {
      {{},
       MakeHeader({{"Cache-Control", "max-age=soon"}}),
       "response Cache-Control: Failed to parse delta-seconds in `max-age`"},
      {{},
       MakeHeader({{"Cache-Control", "max-age=5"}, {"Cache-Control", "public=1"}}),
       "response Cache-Control: Unexpected argument to `public`"},
      {MakeHeader({{"Cache-Control", "no-cache=\"x"}}),
       {},
       "request Cache-Control: Missing closing quote"},
      {{}, MakeHeader({{"Date", "yesterday"}}), "Date header: invalid HTTP date \"yesterday\""},
      {{},
       MakeHeader({{"Cache-Control", "max-age=5"}, {"Last-Modified", "0"}}),
       "Last-Modified header: invalid HTTP date \"0\""},
  };
  for (const Case& c : cases) {
    Result<Evaluation> ev = Evaluate("GET", c.request, 200, c.response, now_);
    ASSERT_FALSE(ev.ok()) << c.message_prefix;
    // Searching backwards from position 0 can match only at the start, so this checks a prefix.
    // Only the prefix is fixed, which leaves room for further detail after it.
    EXPECT_EQ(ev.error().Message().rfind(c.message_prefix, 0), 0u) << ev.error().Message();
  }
}

TEST_F(EvaluateTest, HeuristicExpiryFromLastModified) {
  struct Case {
    // Held as a string, so the text made by At belongs to the row and is still valid when the loop
    // reads it.
    std::string last_modified;
    std::chrono::nanoseconds lifetime;
  };
  using std::chrono::hours;
  using std::chrono::minutes;
  using std::chrono::nanoseconds;
  // At drops the half second of `now_`, so each age is 0.5 s longer than the offset suggests. For
  // At(-36000) the age is 36000.5 s and a tenth is 3600.05 s: one hour and 50 ms. One second short
  // of ten days is 863999.5 s, a tenth of which is 50 ms under a day; at ten days the cap takes
  // over. For At(3600) the modification lies 3599.5 s ahead, giving -359.95 s.
  const Case cases[] = {
      // A tenth of the time since the modification; now's half second counts too.
      {At(-36000), hours(1) + nanoseconds(50'000'000)},
      {At(-600), minutes(1) + nanoseconds(50'000'000)},
      // At most a day.
      {At(-240 * 3600 + 1), hours(24) - nanoseconds(50'000'000)},
      {At(-240 * 3600), hours(24)},
      {At(-30 * 86400), hours(24)},
      {"Mon, 01 Jan 0001 00:00:00 GMT", hours(24)},
      // Modified in the future: the expiry lies before now.
      {At(3600), -minutes(6) + nanoseconds(50'000'000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_modified);
    Result<Evaluation> ev =
        Evaluate("GET", {}, 200, MakeHeader({{"Last-Modified", c.last_modified.c_str()}}), now_);
    ASSERT_TRUE(ev.ok()) << ev.error().Message();
    // The guess is flagged even when the cap set the lifetime or the expiry lies in the past.
    EXPECT_THAT(ev->warnings, ElementsAre(WarningHeuristicExpiration));
    EXPECT_TRUE(ev->HasWarning(WarningHeuristicExpiration));
    ASSERT_TRUE(ev->expiration.has_value());
    // Compared to the nanosecond, which is what makes the 50 ms parts of the table count.
    EXPECT_EQ(ev->expiration->Sub(now_), c.lifetime);
  }

  // Explicit lifetimes take precedence and give no warning.
  for (Header h : {MakeHeader({{"Cache-Control", "max-age=5"}}),
                   MakeHeader({{"Expires", At(5).c_str()}, {"Date", now_text_.c_str()}})}) {
    // The loop variable is a copy, so it can take the extra header. This "Last-Modified" alone
    // would give about an hour and a warning, so a wrong precedence would show in both checks
    // below.
    h.Add("Last-Modified", At(-36000));
    Result<Evaluation> ev = Evaluate("GET", {}, 200, h, now_);
    ASSERT_TRUE(ev.ok());
    EXPECT_THAT(ev->warnings, IsEmpty());
    // Both headers state five seconds. The second includes a "Date" so that its lifetime is
    // exactly 5 s and not the 4.5 s left from `now_`.
    EXPECT_EQ(ev->expiration->SubSeconds(now_), 5);
  }
}

TEST_F(EvaluateTest, ExposesParsedDirectivesAndDates) {
  // The response has two Cache-Control lines, and directives from both must appear in the one
  // parsed struct.
  Result<Evaluation> ev = Evaluate("GET", MakeHeader({{"Cache-Control", "no-cache"}}), 200,
                                   MakeHeader({{"Cache-Control", "no-cache=\"Set-Cookie\""},
                                               {"Cache-Control", "private"},
                                               {"Date", now_text_.c_str()},
                                               {"Last-Modified", At(-60).c_str()}}),
                                   now_);
  ASSERT_TRUE(ev.ok()) << ev.error().Message();
  EXPECT_TRUE(ev->request.no_cache);
  EXPECT_TRUE(ev->response.no_cache);
  EXPECT_THAT(ev->response.no_cache_fields, ElementsAre("Set-Cookie"));
  EXPECT_TRUE(ev->response.is_private);
  // Date lies half a second before `now_`, which is less than a whole second and so counts as 0.
  // In the same way the 60.5 s back to "Last-Modified" count as -60.
  EXPECT_EQ(ev->date->SubSeconds(now_), 0);
  EXPECT_EQ(ev->last_modified->SubSeconds(now_), -60);
  // No kind of cache is passed above, so the default shared cache applies, for which private is a
  // reason.
  EXPECT_TRUE(ev->HasReason(ReasonResponsePrivate));
  EXPECT_FALSE(ev->HasReason(ReasonResponseNoStore));
}

TEST(CacheControlValue, JoinsEveryLine) {
  // A map without the header gives an empty text, which the parsers accept as a list without
  // directives.
  EXPECT_EQ(CacheControlValue({}), "");
  // The header is found whatever the letter case of its name, and the two spellings below count as
  // one header.
  EXPECT_EQ(CacheControlValue(MakeHeader({{"cache-control", "max-age=1"}})), "max-age=1");
  EXPECT_EQ(
      CacheControlValue(MakeHeader({{"Cache-Control", "max-age=1"}, {"CACHE-CONTROL", "private"}})),
      "max-age=1, private");
}

}  // namespace
}  // namespace vorund::platform::cachecontrol
