/*
 * Tests how a decoded GraphQL request becomes a query: which extensions are consumed and which
 * stay for the origin, where the query hash comes from, what text is forwarded and how the record
 * is encoded again. The two table tests decode JSON or CBOR bodies into a SerializedQuery, pass it
 * through QueryFromSerializedQuery and hand the result to Check with an Expect made by a small
 * builder. The later tests build their input in memory and call the query, parse and write
 * functions directly. Parsed texts are cached per thread and outlive a single call, so the
 * repetition test holds NewParsedQuery against ParseQueryText as its reference.
 */
#include "graphql/query.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "graphql/query_test_util.h"
#include "platform/ascii/ascii.h"
#include "platform/json/reader.h"
#include "platform/json/record.h"
#include "transport/encoding.h"

namespace vorund::graphql {
namespace {

using platform::json::Map;
using platform::json::Value;
using testing::CBORBody;

// Must stay byte for byte the text used in the request bodies: the JSON table spells it out again,
// and kHash is its digest, so changing one means changing all three.
constexpr std::string_view kText = "{ hero { name } }";
// SHA-256 of kText (sha256sum).
constexpr std::string_view kHash =
    "aae585680c3470e4947255eafbd1eafe87d1c3f129259cf15e404d1bb7f1e8f4";

// For kNoQuery and kMismatch Check looks at the error and the null query alone; the other Expect
// fields count just for kOK.
enum class Outcome { kOK, kNoQuery, kMismatch };

// What building one request must give.
struct Expect {
  Outcome outcome = Outcome::kOK;
  // Lower-case hex even when the client sent upper case; empty when no usable hash was sent.
  std::string persisted_hash;  // PersistedQueryHash
  bool no_cache = false;
  // An empty set differs from nullopt: includeInResponse with a null or text value still gives a
  // set, with no names in it.
  std::optional<ExtensionSet> include;  // nullopt: no include set
  // Compared in the order the extensions iterate, not the order sent: a body with "zz" before "aa"
  // must give {"aa", "zz"}.
  std::vector<std::string> forwarded;   // extension keys left for the origin
};

// Returns void because the ASSERT macros need it. A failed ASSERT here leaves just this function,
// so the caller's loop goes on to its next case.
void Check(const std::string& name, QueryResult r, const Expect& want) {
  // Adds the case name to failures reported below, which otherwise would show the same line for
  // every row of a table.
  SCOPED_TRACE(name);
  switch (want.outcome) {
    case Outcome::kNoQuery:
      EXPECT_TRUE(r.error.Is(ErrNoQuery())) << r.error.Message();
      EXPECT_EQ(r.error.Message(), "not a query");
      EXPECT_EQ(r.query, nullptr);
      return;
    case Outcome::kMismatch:
      EXPECT_TRUE(r.error.Is(ErrQueryHashMismatch())) << r.error.Message();
      EXPECT_EQ(r.error.Message(), "queryHash mismatch");
      EXPECT_EQ(r.query, nullptr);
      return;
    case Outcome::kOK:
      break;
  }
  ASSERT_FALSE(r.error) << r.error.Message();
  ASSERT_NE(r.query, nullptr);
  // Taken after the null check above, since an unexpected null query would be dereferenced here.
  const Query& q = *r.query;
  EXPECT_EQ(q.PersistedQueryHash, want.persisted_hash);
  EXPECT_EQ(q.NoCache, want.no_cache);
  // The pointer is checked with ASSERT before the sets are compared, because the comparison
  // dereferences it.
  if (want.include) {
    ASSERT_NE(q.IncludeExtensions, nullptr);
    EXPECT_EQ(*q.IncludeExtensions, *want.include);
  } else {
    EXPECT_EQ(q.IncludeExtensions, nullptr);
  }
  std::vector<std::string> keys;
  for (const auto& m : q.Serialized.Extensions) keys.push_back(m.key);
  EXPECT_EQ(keys, want.forwarded);
  // Every query here has kText or only a valid hash: both give the digest of kText.
  EXPECT_EQ(HexLower(q.QueryHash), kHash);
}

// Each builder starts from the default Expect, a query with no hash, no noCache, no include set
// and nothing forwarded, and changes one field. A row therefore also asserts that the other fields
// kept their defaults.
Expect Ok() { return Expect{}; }
Expect WithHash(std::string hash) {
  Expect e;
  e.persisted_hash = std::move(hash);
  return e;
}
Expect Forwarded(std::vector<std::string> keys) {
  Expect e;
  e.forwarded = std::move(keys);
  return e;
}
Expect NoCache() {
  Expect e;
  e.no_cache = true;
  return e;
}
Expect Include(ExtensionSet names) {
  Expect e;
  e.include = std::move(names);
  return e;
}
Expect Fail(Outcome o) {
  Expect e;
  e.outcome = o;
  return e;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = platform::ascii::ToUpper(c);
  return out;
}

TEST(QueryExtensions, JSONRules) {
  // A bare member without braces, so a row can join it to an extensions member with a comma or
  // leave it out to test a request without text.
  const std::string q = R"("query":"{ hero { name } }")";
  const std::string h(kHash);
  // Both arguments are pasted in as raw JSON, so callers add the quotes themselves. That lets a
  // row send the version as 1, 1.0 or "1", and the hash as a number.
  auto pq = [](std::string version, std::string hash) {
    return R"("extensions":{"persistedQuery":{"version":)" + version + R"(,"sha256Hash":)" + hash +
           "}}";
  };
  struct Case {
    std::string name;
    std::string body;
    Expect want;
  };
  // Two steps decide a persistedQuery row. A version other than the number 1 leaves the entry for
  // the origin, its hash unused. With version 1 the entry is removed, and its hash counts only if
  // it is a string of exactly 64 hex digits. So h + "0", 65 digits, gives Ok() beside a text but
  // kNoQuery alone, as nothing is left to identify a query.
  const std::vector<Case> cases = {
      {"upper-case hash with text", "{" + q + "," + pq("1", "\"" + Upper(h) + "\"") + "}",
       WithHash(h)},
      {"hash alone", "{" + pq("1", "\"" + h + "\"") + "}", WithHash(h)},
      {"version written 1.0", "{" + pq("1.0", "\"" + h + "\"") + "}", WithHash(h)},
      {"version 1e0 with text", "{" + q + "," + pq("1e0", "\"" + h + "\"") + "}", WithHash(h)},
      {"version 2 stays", "{" + q + "," + pq("2", "\"" + h + "\"") + "}",
       Forwarded({"persistedQuery"})},
      {"version 2 without text", "{" + pq("2", "\"" + h + "\"") + "}", Fail(Outcome::kNoQuery)},
      {"version as text stays", "{" + q + "," + pq("\"1\"", "\"" + h + "\"") + "}",
       Forwarded({"persistedQuery"})},
      {"63 digits: removed, unused", "{" + q + "," + pq("1", "\"" + h.substr(1) + "\"") + "}",
       Ok()},
      {"65 digits: removed, unused", "{" + q + "," + pq("1", "\"" + h + "0\"") + "}", Ok()},
      {"65 digits without text", "{" + pq("1", "\"" + h + "0\"") + "}", Fail(Outcome::kNoQuery)},
      {"non-hex digit", "{" + q + "," + pq("1", "\"x" + h.substr(1) + "\"") + "}", Ok()},
      {"non-hex digit without text", "{" + pq("1", "\"x" + h.substr(1) + "\"") + "}",
       Fail(Outcome::kNoQuery)},
      {"hash followed by a line feed", "{" + q + "," + pq("1", "\"" + h + "\\n\"") + "}", Ok()},
      {"hash as a number", "{" + q + "," + pq("1", "12") + "}", Ok()},
      {"mismatch", "{" + q + "," + pq("1", "\"" + std::string(64, '0') + "\"") + "}",
       Fail(Outcome::kMismatch)},
      {"persistedQuery not an object", "{" + q + R"(,"extensions":{"persistedQuery":true}})",
       Forwarded({"persistedQuery"})},
      {"cacheControl noCache",
       "{" + q + R"(,"extensions":{"cacheControl":{"version":1,"noCache":true}}})", NoCache()},
      {"cacheControl noCache as text",
       "{" + q + R"(,"extensions":{"cacheControl":{"version":1,"noCache":"true"}}})", Ok()},
      {"cacheControl version 2 stays",
       "{" + q + R"(,"extensions":{"cacheControl":{"version":2,"noCache":true}}})",
       Forwarded({"cacheControl"})},
      {"cacheControl without version stays",
       "{" + q + R"(,"extensions":{"cacheControl":{"noCache":true}}})",
       Forwarded({"cacheControl"})},
      {"includeInResponse list",
       "{" + q + R"(,"extensions":{"includeInResponse":["tracing",1,null,"cacheControl"]}})",
       Include({"cacheControl", "tracing"})},
      {"includeInResponse text", "{" + q + R"(,"extensions":{"includeInResponse":"tracing"}})",
       Include({})},
      {"includeInResponse null", "{" + q + R"(,"extensions":{"includeInResponse":null}})",
       Include({})},
      {"other extensions are forwarded",
       "{" + q + R"(,"extensions":{"zz":1,"cacheControl":{"version":1},"aa":{"version":1}}})",
       Forwarded({"aa", "zz"})},
      {"no extensions", "{" + q + "}", Ok()},
      {"nothing at all", "{}", Fail(Outcome::kNoQuery)},
  };
  for (const Case& c : cases) {
    SerializedQuery sq;
    Error e = platform::json::ReadTyped(c.body, &sq);
    // Ends the whole test, unlike a failure inside Check: a body that does not decode is a broken
    // table row, not a wrong result.
    ASSERT_FALSE(e) << c.name << ": " << e.Message();
    Check(c.name, QueryFromSerializedQuery(std::move(sq)), c.want);
  }
}

TEST(QueryExtensions, CBORRules) {
  SKIP_WITHOUT_CBOR2();
  const std::string h(kHash);
  struct Case {
    // Also serves as the case name in failure output.
    std::string body;  // name in cbor_requests.py
    Expect want;
  };
  // Follows the JSON table except for the number type: JSON accepts a version written 1, while
  // CBOR needs a floating-point value, of half, single or double width. The same holds for
  // cacheControl, so cc_int_version stays among the forwarded extensions.
  const std::vector<Case> cases = {
      {"pq_double_upper", WithHash(h)},
      {"pq_half_hash_only", WithHash(h)},
      {"pq_single_hash_only", WithHash(h)},
      // A CBOR integer 1 is not the version: the entry stays and the hash is not used.
      {"pq_int_version_hash_only", Fail(Outcome::kNoQuery)},
      {"pq_int_version_with_text", Forwarded({"persistedQuery"})},
      {"pq_version2_with_text", Forwarded({"persistedQuery"})},
      {"pq_short_hash", Ok()},
      {"pq_long_hash", Ok()},
      {"pq_non_hex", Ok()},
      {"pq_bytes_hash", Ok()},
      {"pq_mismatch", Fail(Outcome::kMismatch)},
      {"pq_not_object", Forwarded({"persistedQuery"})},
      {"cc_no_cache", NoCache()},
      {"cc_no_cache_false", Ok()},
      {"cc_no_cache_int", Ok()},
      {"cc_int_version", Forwarded({"cacheControl"})},
      {"iir_list", Include({"cacheControl", "tracing"})},
      {"iir_text", Include({})},
      {"iir_null", Include({})},
      {"other_extension", Forwarded({"other"})},
      {"single_no_query", Fail(Outcome::kNoQuery)},
  };
  for (const Case& c : cases) {
    std::string body = CBORBody(c.body);
    SerializedQuery sq;
    Error e = transport::NewDecoder(body).Decode(&sq);
    ASSERT_FALSE(e) << c.body << ": " << e.Message();
    Check(c.body, QueryFromSerializedQuery(std::move(sq)), c.want);
  }
}

TEST(Query, ForwardsTheNormalisedTextAndHashesTheRawText) {
  SerializedQuery sq;
  // Holds two operations and loose spacing, so the forwarded text must differ from the raw one in
  // both respects: R is dropped and the blanks go.
  sq.Query = "query Q {\n  hero { name }\n}\nquery R { other }";
  sq.OperationName = "Q";
  // Passed without std::move because sq.Query is compared with RawQuery further down.
  QueryResult r = QueryFromSerializedQuery(sq);
  ASSERT_FALSE(r.error) << r.error.Message();
  const Query& q = *r.query;
  ASSERT_TRUE(q.Parsed);
  EXPECT_EQ(q.Serialized.Query, "query Q{hero{name}}");
  EXPECT_EQ(q.Parsed->NormalizedQuery, "query Q{hero{name}}");
  EXPECT_EQ(q.Parsed->RawQuery, sq.Query);
  EXPECT_EQ(q.Signature(), q.Parsed->Signature);
  EXPECT_FALSE(q.Signature().empty());
  // sha256sum of the raw text, not of the forwarded one.
  EXPECT_EQ(HexLower(q.QueryHash),
            "f248d04c8c03952e546d3089026ec6e7a1ef4026c9d4348e754d9f7e44432398");
  // Ties the kHash constant to the digest function used by the code, so a wrong constant shows
  // here and not as puzzling table failures.
  EXPECT_EQ(HexLower(SHA256Digest(kText)), kHash);
  // QueryHash holds the raw digest, 32 bytes; HexLower turns it into the 64 digits compared above.
  EXPECT_EQ(q.QueryHash.size(), 32u);
  EXPECT_FALSE(q.FromPersisted);
  EXPECT_LE(q.StartTime, std::chrono::system_clock::now());

  // The same query sent as its hash alone shares the query hash.
  SerializedQuery text_form;
  text_form.Query = std::string(kText);
  SerializedQuery hash_form;
  // The version is given as a double on purpose: an integer 1 would not be recognised and the hash
  // would go unused.
  hash_form.Extensions.Set("persistedQuery",
                           Value(Map{{"version", Value(1.0)}, {"sha256Hash", Value(kHash)}}));
  QueryResult a = QueryFromSerializedQuery(text_form);
  QueryResult b = QueryFromSerializedQuery(hash_form);
  ASSERT_FALSE(a.error);
  ASSERT_FALSE(b.error);
  EXPECT_EQ(a.query->QueryHash, b.query->QueryHash);
  // With a hash alone there is no text to parse, so the parsed form, the signature and the
  // forwarded text stay empty while the hash is known.
  EXPECT_FALSE(b.query->Parsed);
  EXPECT_EQ(b.query->Signature(), "");
  EXPECT_EQ(b.query->Serialized.Query, "");
}

TEST(Query, SyntaxErrorsGiveTheQueryAndTheLocatedErrors) {
  SerializedQuery sq;
  sq.Query = "{ hero { name }";
  sq.Extensions.Set("persistedQuery",
                    Value(Map{{"version", Value(1.0)}, {"sha256Hash", Value(kHash)}}));
  sq.Extensions.Set("kept", Value(true));
  QueryResult r = QueryFromSerializedQuery(sq);
  // Unlike a missing query or a mismatch, a syntax error returns both the error and the query, so
  // a caller can still report on the request.
  ASSERT_NE(r.parse_error, nullptr);
  EXPECT_EQ(r.error.Message(), "processing error");
  ASSERT_FALSE(r.parse_error->Errors.empty());
  EXPECT_EQ(r.parse_error->Errors[0].Location.size(), 1u);
  EXPECT_EQ(r.parse_error->Errors[0].Location[0].Line, 1u);
  ASSERT_NE(r.query, nullptr);
  EXPECT_FALSE(r.query->Parsed);
  // The consumed extensions are gone whatever the outcome; the text is left as sent.
  EXPECT_FALSE(r.query->Serialized.Extensions.Contains("persistedQuery"));
  EXPECT_TRUE(r.query->Serialized.Extensions.Contains("kept"));
  EXPECT_EQ(r.query->Serialized.Query, sq.Query);
  // kHash is not the digest of this broken text, yet the outcome is the syntax error and not a
  // mismatch. The client's hash is kept, while QueryHash stays empty.
  EXPECT_EQ(r.query->PersistedQueryHash, kHash);
  EXPECT_TRUE(r.query->QueryHash.empty());
  EXPECT_EQ(r.query->Signature(), "");
}

TEST(Query, TextsThatAreNotUTF8) {
  // Forwarded with the replacement character; hashed as the client's bytes.
  SerializedQuery sq;
  // The byte FF can't occur in valid UTF-8. Inside a string literal it is tolerated and becomes EF
  // BF BD, the encoding of U+FFFD, in the forwarded text.
  sq.Query = "{ a(x: \"\xFF\") }";
  QueryResult r = QueryFromSerializedQuery(sq);
  ASSERT_FALSE(r.error) << r.error.Message();
  EXPECT_EQ(r.query->Serialized.Query, "{a(x:\"\xEF\xBF\xBD\")}");
  EXPECT_EQ(r.query->Parsed->RawQuery, sq.Query);
  EXPECT_EQ(HexLower(r.query->QueryHash),
            "6ba3bbc27e740b4c24628f888bc9fc7dc71f60adae5c7129db63a8e7cfe69e17");

  // Outside a string or comment such a byte is a located syntax error.
  sq.Query = "\xFF{ a }";
  r = QueryFromSerializedQuery(sq);
  ASSERT_NE(r.parse_error, nullptr);
  // Exactly one error: the lexer skips the bad byte and the rest, "{ a }", parses without adding
  // another.
  ASSERT_EQ(r.parse_error->Errors.size(), 1u);
  EXPECT_EQ(r.parse_error->Errors[0].Message, "token recognition error at: '\xEF\xBF\xBD'");
}

// Whether the forwarded text runs a mutation follows the operation chosen by the name, or
// every operation when there is none.
TEST(Query, ParsedQueryMarksMutations) {
  // An empty operation means that no name was sent. The rows with both Q and M show the
  // difference: no name gives true because M is among the forwarded operations, while "Q" gives
  // false.
  struct Case {
    const char* text;
    const char* operation;
    bool mutation;
  } cases[] = {
      {"mutation { a }", "", true},
      {"mutation M($x: Int) { a(x: $x) }", "M", true},
      {"{ a }", "", false},
      {"query { mutation }", "", false},
      {"subscription { a }", "", false},
      {"query Q { a } mutation M { b }", "", true},
      {"query Q { a } mutation M { b }", "Q", false},
      {"query Q { a } mutation M { b }", "M", true},
      {"mutation M { a }", "X", false},  // nothing is forwarded
      {"fragment F on Mutation { a } query Q { ...F }", "", false},
  };
  for (const Case& c : cases) {
    ParsedQueryResult fresh = ParseQueryText(c.text, c.operation);
    // Holds for the unknown name "X" too: a name that matches no operation is not a parse error.
    ASSERT_TRUE(fresh.ok()) << c.text;
    EXPECT_EQ(fresh.parsed->Mutation, c.mutation) << c.text << " / " << c.operation;
    // Run on the same input so that both ways of parsing must agree on the flag.
    ParsedQueryResult cached = NewParsedQuery(c.text, c.operation);
    ASSERT_TRUE(cached.ok());
    EXPECT_EQ(cached.parsed->Mutation, c.mutation) << c.text << " / " << c.operation;
  }
}

TEST(Query, NewParsedQueryChoosesTheOperation) {
  ParsedQueryResult p = NewParsedQuery("query A { a } query B { b }", "B");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.parsed->NormalizedQuery, "query B{b}");
  // The raw text keeps both operations although only B is in the normalised one.
  EXPECT_EQ(p.parsed->RawQuery, "query A { a } query B { b }");
  ParsedQueryResult bad = NewParsedQuery("query {", "");
  EXPECT_FALSE(bad.ok());
  ASSERT_NE(bad.error, nullptr);
  EXPECT_FALSE(bad.error->Errors.empty());
}

// A text parsed again comes from the thread's cache: the same as parsing gives, for each
// operation name apart, errors included, and the cache stays within its bytes.
TEST(Query, RepeatedTextsGiveWhatParsingGives) {
  // The first three rows share one text and differ in the name, so a cache keyed by the text alone
  // would return the wrong operation.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"query A { a } query B { b(x: 1) { c } }", "B"},
      {"query A { a } query B { b(x: 1) { c } }", "A"},
      {"query A { a } query B { b(x: 1) { c } }", ""},
      {"{ a(s: \"\\u00e9\") ...F } fragment F on T { f }", ""},
      {"query {", ""},
      {"{ a } }", ""},
  };
  // The first round meets the texts for the first time here; the later rounds repeat them, so they
  // compare remembered results, failures included.
  for (int round = 0; round < 3; ++round) {
    for (const auto& [text, op] : cases) {
      SCOPED_TRACE(text + " / " + op);
      ParsedQueryResult fresh = ParseQueryText(text, op);
      ParsedQueryResult cached = NewParsedQuery(text, op);
      // ASSERT, because the branches below dereference parsed or error depending on this
      // agreement.
      ASSERT_EQ(fresh.ok(), cached.ok());
      if (fresh.ok()) {
        EXPECT_EQ(*fresh.parsed, *cached.parsed);
      } else {
        ASSERT_EQ(fresh.error->Errors.size(), cached.error->Errors.size());
        for (size_t i = 0; i < fresh.error->Errors.size(); ++i) {
          EXPECT_EQ(fresh.error->Errors[i].ToMap(), cached.error->Errors[i].ToMap());
        }
      }
      // Positional initialisation: text and op must keep these places in the struct, with the two
      // members given as {} left empty.
      QueryResult q = QueryFromSerializedQuery(SerializedQuery{text, {}, op, {}});
      if (fresh.ok()) {
        ASSERT_TRUE(q.query && q.query->Parsed);
        EXPECT_EQ(*q.query->Parsed, *fresh.parsed);
        // The digest covers the whole text as sent, so rows with the same text share a hash
        // whatever operation is named.
        EXPECT_EQ(q.query->QueryHash, SHA256Digest(text));
        EXPECT_EQ(q.query->Serialized.Query, fresh.parsed->NormalizedQuery);
      } else {
        EXPECT_NE(q.parse_error, nullptr);
      }
    }
  }
  // Thousands of distinct texts: the cache keeps to its bound.
  for (int i = 0; i < 3000; ++i) {
    // Each text is a little over 2,000 bytes, so 3,000 of them come to about 6 MB. That is more
    // than the 4 MiB allowed below, so older entries have to be dropped.
    std::string text = "{ f" + std::to_string(i) + " " + std::string(2000, ' ') + "}";
    ASSERT_TRUE(NewParsedQuery(text, "").ok());
  }
  EXPECT_LE(ParsedQueryCacheBytesForTesting(), size_t{4} << 20);
  // Guards against meeting the byte bound by keeping next to nothing.
  EXPECT_GT(ParsedQueryCacheEntriesForTesting(), 100u);
  // A text over the per-text bound is parsed and never kept.
  const size_t before = ParsedQueryCacheEntriesForTesting();
  // 70 << 10 is 71,680 spaces, well above the texts used before. An equal entry count afterwards
  // shows that it was not added and pushed nothing out.
  std::string huge = "{ a " + std::string(70 << 10, ' ') + "}";
  ASSERT_TRUE(NewParsedQuery(huge, "").ok());
  EXPECT_EQ(ParsedQueryCacheEntriesForTesting(), before);
}

std::string Encode(const Query& q, transport::Protocol p) {
  std::string out;
  transport::StringWriter w(&out);
  // The check below is an EXPECT because ASSERT can't be used in a function that returns a value.
  // On failure the caller gets whatever was written so far.
  Error e = q.WriteTo(p, w);
  EXPECT_FALSE(e) << e.Message();
  return out;
}

TEST(Query, WriteToInBothProtocols) {
  Query q;
  q.Serialized.Query = "query Q{hero{name}}";
  q.Serialized.OperationName = "Q";
  // The length is given because the data starts with a zero byte, at which a plain C string would
  // end. JSON has no byte type, so these two bytes appear as base64, "AAE=".
  q.Serialized.Variables.Set("b", Value::Bytes(std::string("\x00\x01", 2)));
  // Set after "b" but written before it, since map members come out in key order.
  q.Serialized.Variables.Set("a", Value(platform::json::List{Value::Uint(1), Value::Int(-2),
                                                             Value(1.5), Value(), Value(true)}));
  // A whole double is written without a fraction in JSON: 1.0 becomes 1, while 1.5 above keeps its
  // digits.
  q.Serialized.Extensions.Set("e", Value(1.0));
  EXPECT_EQ(Encode(q, transport::kJSON),
            R"({"query":"query Q{hero{name}}","variables":{"a":[1,-2,1.5,null,true],"b":"AAE="},)"
            R"("operationName":"Q","extensions":{"e":1}})"
            "\n");
  // Placed after the first JSON comparison so that it runs even where the checks below are
  // skipped.
  SKIP_WITHOUT_CBOR2();
  EXPECT_EQ(Encode(q, transport::kCBOR), CBORBody("written_record"));

  // "query" is written also when empty; empty optional fields are left out.
  Query empty;
  EXPECT_EQ(Encode(empty, transport::kJSON), "{\"query\":\"\"}\n");
  EXPECT_EQ(Encode(empty, transport::kCBOR), testing::Unhex("a165717565727960"));

  // The persisted-query store's form of the parsed texts.
  ParsedQuery p{"s", "n", "r"};
  std::string stored;
  transport::StringWriter w(&stored);
  ASSERT_FALSE(transport::NewEncoder(&w).Encode(p));
  EXPECT_EQ(stored, CBORBody("written_parsed"));

  std::string out;
  transport::StringWriter w2(&out);
  // A protocol value outside the known ones must be refused before any byte reaches the writer,
  // which the empty output confirms.
  Error e = q.WriteTo(static_cast<transport::Protocol>(7), w2);
  EXPECT_EQ(e.Message(), "unsupported protocol");
  EXPECT_TRUE(out.empty());
}

TEST(Query, DeepVariablesReadAreWrittenBack) {
  // Variables as deep as the reader allows still encode inside the record.
  std::string deep(platform::json::kDefaultMaxDepth - 1, '[');
  deep += std::string(platform::json::kDefaultMaxDepth - 1, ']');
  // The object around "v" adds one level to the kDefaultMaxDepth - 1 arrays, so the input sits
  // exactly at the reader's limit.
  auto v = platform::json::Parse("{\"v\":" + deep + "}");
  ASSERT_TRUE(v.ok()) << v.error().Message();
  Query q;
  q.Serialized.Variables = v->AsMap();
  // The record wraps the variables in one more object, so the encoders have to go one level deeper
  // than the reader did. Encode itself fails the test if WriteTo returns an error.
  EXPECT_FALSE(Encode(q, transport::kJSON).empty());
  EXPECT_FALSE(Encode(q, transport::kCBOR).empty());
}

}  // namespace
}  // namespace vorund::graphql
