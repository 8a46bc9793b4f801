/*
 * Checks how an HTTP request becomes a QueryBatch and how a batch is written out again. Requests
 * come from MakeRequest and go through testing::DecodeRequest, either row by row in one large
 * outcome table or, through the local Decode helper, in tests that look closer at single queries,
 * headers, parameters and log lines. Bodies in CBOR are looked up by name with CBORBody, and the
 * tests that need them are skipped or shortened when python3 cbor2 is missing. The last test feeds
 * randomly changed bodies to the JSON, CBOR and raw GraphQL decoders and checks rules that hold
 * for whatever result comes back.
 */
#include "graphql/query_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphql/parse/parse_document.h"
#include "graphql/query_test_util.h"
#include "graphql/response.h"
#include "graphql/test_log.h"
#include "platform/json/value.h"
#include "transport/encoding.h"

namespace vorund::graphql {
namespace {

using platform::json::Value;
using testing::CBORBody;
using testing::MakeRequest;

// The trailing ": " is part of the expectation: CheckRow takes an expected text with this ending
// as a beginning only, since the cause that follows it comes from the JSON reader.
constexpr std::string_view kJSONError =
    "error decoding JSON. This likely means that the GraphQL request was malformatted.: ";
constexpr std::string_view kCBORError = "error decoding CBOR: ";
// 64 hexadecimal digits stand for 32 bytes. One table row appends an "a", giving 65 digits, and
// such a hash without a query text counts as no query at all.
constexpr std::string_view kHash =
    "aae585680c3470e4947255eafbd1eafe87d1c3f129259cf15e404d1bb7f1e8f4";

const std::string kSingle = R"({"query":"{ hero { name } }"})";
// The query text is that of kSingle, so a row that uses both differs only in the hash. It has the
// usual 64 digits, and the expected failure is the mismatch with the text, not a missing query.
const std::string kMismatch =
    R"({"query":"{ hero { name } }","extensions":{"persistedQuery":{"version":1,"sha256Hash":")" +
    std::string(64, '0') + R"("}}})";

// Lists nested n deep with nothing inside: Deep(2) is "[[]]". The table puts Deep(300) into a
// variable to go past the reader's depth limit.
std::string Deep(int n) { return std::string(n, '[') + std::string(n, ']'); }

// substr cuts the count down to what is there, so an `s` shorter than the prefix compares unequal
// instead of reading past its end.
bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// One request and what decoding it must give.
struct Row {
  // The table fills the fields by position, so their order must stay as it is, and a new field
  // belongs at the end. Fields a row leaves out keep their defaults: a row that stops after
  // `error` expects no processing error and no batch.
  std::string name;
  std::string method;
  std::string target;
  std::string content_type;
  std::string body;  // for CBOR rows, the name of a cbor2 body
  bool cbor = false;
  // Tells a body that is merely short from one whose stream broke. An empty JSON body gives "EOF"
  // as the cause, and the same body with this flag gives "connection reset".
  bool fail_read = false;  // the body stream fails after its bytes
  // The whole error text, or its beginning when it ends with ": "; empty for no error.
  std::string error;
  bool processing = false;  // the error is a processing error
  // 0 and -1 are different outcomes. A single JSON request with a hash mismatch gives an error
  // together with an empty batch (0), while the same mismatch in a GET gives the error alone (-1).
  int queries = -1;         // queries in the batch; -1 for no batch
  bool batched = false;
  int not_found = 0;  // "query not found" queries among them
};

// Decodes the row's request and compares error, processing error and batch in turn. An error does
// not end the check, because a result may hold an error and a batch at once.
void CheckRow(const Row& row) {
  SCOPED_TRACE(row.name);
  std::string body = row.cbor ? CBORBody(row.body) : row.body;
  // A default Error is false and means that the body stream ends normally.
  Error fail = row.fail_read ? Error::New("connection reset") : Error();
  auto request = MakeRequest(row.method, row.target, row.content_type, body, fail);
  QueryBatchResult r = testing::DecodeRequest(*request);

  if (row.error.empty()) {
    EXPECT_FALSE(r.error) << r.error.Message();
  } else if (row.error.size() > 2 && row.error.substr(row.error.size() - 2) == ": ") {
    EXPECT_TRUE(StartsWith(r.error.Message(), row.error)) << r.error.Message();
    // A wrapped error must also carry a cause: a message that is just the prefix would pass the
    // check before this one.
    EXPECT_GT(r.error.Message().size(), row.error.size()) << "no cause";
  } else {
    EXPECT_EQ(r.error.Message(), row.error);
  }
  // Checked in both directions. ErrNoQuery sends a request on to the origin undecoded, so it must
  // appear in the "not a query" rows and in no other row.
  EXPECT_EQ(r.error.Is(ErrNoQuery()), row.error == "not a query");
  EXPECT_EQ(r.parse_error != nullptr, row.processing);
  if (row.processing && r.parse_error) {
    EXPECT_FALSE(r.parse_error->Errors.empty());
    // A body without a query is reported on the query itself, so the "query not found" error must
    // not turn up as the error of the whole result.
    EXPECT_NE(r.parse_error, graphqlerr::QueryNotFoundError());
  }

  if (row.queries < 0) {
    // The remaining checks read the batch, so a row that expects none ends here.
    EXPECT_EQ(r.batch, nullptr);
    return;
  }
  ASSERT_NE(r.batch, nullptr);
  EXPECT_EQ(static_cast<int>(r.batch->Queries.size()), row.queries);
  EXPECT_EQ(r.batch->Batched, row.batched);
  int not_found = 0;
  for (const auto& q : r.batch->Queries) {
    ASSERT_NE(q, nullptr);
    // Shared pointers compare by address, so this relies on QueryNotFoundError giving the same
    // object at each call. A different error with the same text would not be counted.
    if (q->ParseError == graphqlerr::QueryNotFoundError()) {
      ++not_found;
      EXPECT_FALSE(q->Parsed);
      EXPECT_TRUE(q->QueryHash.empty());
      // These queries are built by the batch decoder, which has to pass on the request's start
      // time itself.
      EXPECT_NE(q->StartTime, Time());
    }
  }
  EXPECT_EQ(not_found, row.not_found);
}

TEST(QueryBatchFromRequest, OutcomeTable) {
  const std::string json = "application/json";
  const std::string cbor = "application/cbor";
  const std::string gql = "application/graphql";
  const std::string none = "not a query";
  // The JSON and CBOR decoders look at the start of the body and fail with this text when nothing
  // is there. The raw GraphQL decoder does not look ahead, so an empty body there becomes a "query
  // not found" query instead.
  const std::string peek_eof = "error peeking at request: EOF";
  const std::string mismatch = "queryHash mismatch";
  const std::string processing = "processing error";
  // Row::error is a std::string, to which a string_view does not convert implicitly. The copies
  // also allow `json_err + "connection reset"`, which no longer ends in ": " and is therefore
  // compared in full.
  const std::string json_err(kJSONError);
  const std::string cbor_err(kCBORError);
  // The same fault has a different outcome for each kind of request. With a syntax error, a single
  // JSON or CBOR body gives the error and a batch of one query, GET and raw GraphQL give the error
  // alone, and a list keeps the element and reports no error. Without a query, GET gives
  // ErrNoQuery, but a body gives a batch with a "query not found" query. Texts that contain NUL
  // are built with an explicit length, as a plain literal would end at the first NUL.
  const std::vector<Row> rows = {
      // Method and Content-Type.
      {"text/plain", "POST", "/graphql", "text/plain", kSingle, false, false, none},
      {"unparsable Content-Type", "POST", "/graphql", "application/", kSingle, false, false, none},
      {"no Content-Type is JSON", "POST", "/graphql", "", kSingle, false, false, "", false, 1},
      {"JSON with charset", "POST", "/graphql", "application/json; charset=utf-8", kSingle, false,
       false, "", false, 1},
      {"JSON in capitals", "POST", "/graphql", "Application/JSON", kSingle, false, false, "", false,
       1},
      {"raw GraphQL with charset", "POST", "/graphql", "application/graphql; charset=utf-8",
       "{ hero { name } }", false, false, "", false, 1},
      {"CBOR in capitals", "POST", "/graphql", "APPLICATION/CBOR", "single", true, false, "", false,
       1},
      {"any other method decodes the body", "PUT", "/graphql", json, kSingle, false, false, "",
       false, 1},
      {"method compared exactly", "get", "/graphql?query=%7Ba%7D", "", "", false, false, peek_eof},
      // GET parameters.
      {"GET", "GET", "/graphql?query=%7B+hero+%7B+name+%7D+%7D", "", "", false, false, "", false,
       1},
      {"GET without query", "GET", "/graphql?debug=1", "", "", false, false, none},
      {"GET hash alone", "GET",
       "/graphql?extensions=%7B%22persistedQuery%22%3A%7B%22version%22%3A1%2C%22sha256Hash%22%3A%"
       "22" +
           std::string(kHash) + "%22%7D%7D",
       "", "", false, false, "", false, 1},
      {"GET with an over-long hash alone", "GET",
       "/graphql?extensions=%7B%22persistedQuery%22%3A%7B%22version%22%3A1%2C%22sha256Hash%22%3A%"
       "22" +
           std::string(kHash) + "a%22%7D%7D",
       "", "", false, false, none},
      {"GET variables a list", "GET", "/graphql?query=%7Ba%7D&variables=%5B1%5D", "", "", false,
       false, "cannot decode array into object at offset 0"},
      {"GET extensions not JSON", "GET", "/graphql?query=%7Ba%7D&extensions=nope", "", "", false,
       false, "invalid JSON at offset 1: invalid literal"},
      {"GET variables null", "GET", "/graphql?query=%7Ba%7D&variables=null", "", "", false, false,
       "", false, 1},
      {"GET syntax error", "GET", "/graphql?query=%7Ba", "", "", false, false, processing, true},
      {"GET hash mismatch", "GET",
       "/graphql?query=%7Ba%7D&extensions=%7B%22persistedQuery%22%3A%7B%22version%22%3A1%2C%22"
       "sha256Hash%22%3A%22" +
           std::string(kHash) + "%22%7D%7D",
       "", "", false, false, mismatch},
      // Bodies that cannot be peeked at.
      {"JSON empty body", "POST", "/graphql", json, "", false, false, peek_eof},
      {"JSON blank body", "POST", "/graphql", json, " \r\n\t", false, false, peek_eof},
      {"CBOR empty body", "POST", "/graphql", cbor, "", false, false, peek_eof},
      {"JSON read failure", "POST", "/graphql", json, "", false, true,
       "error peeking at request: connection reset"},
      {"CBOR read failure", "POST", "/graphql", cbor, "", false, true,
       "error peeking at request: connection reset"},
      {"JSON read failure after the start", "POST", "/graphql", json, "{\"query\"", false, true,
       json_err + "connection reset"},
      {"raw GraphQL read failure", "POST", "/graphql", gql, "{ a }", false, true,
       "connection reset"},
      // Bodies that do not decode.
      {"JSON truncated", "POST", "/graphql", json, "{\"query\":", false, false, json_err},
      {"JSON wrong field type", "POST", "/graphql", json, "{\"query\":5}", false, false, json_err},
      {"JSON variables a list", "POST", "/graphql", json, "{\"query\":\"{a}\",\"variables\":[]}",
       false, false, json_err},
      {"JSON too deep", "POST", "/graphql", json,
       "{\"query\":\"{a}\",\"variables\":{\"v\":" + Deep(300) + "}}", false, false, json_err},
      {"JSON list with a number", "POST", "/graphql", json, "[" + kSingle + ",5]", false, false,
       json_err},
      {"CBOR text string", "POST", "/graphql", cbor, "text_string", true, false, cbor_err},
      {"CBOR truncated", "POST", "/graphql", cbor, "truncated", true, false, cbor_err},
      {"CBOR too deep", "POST", "/graphql", cbor, "deep_variables", true, false, cbor_err},
      {"CBOR list with a number", "POST", "/graphql", cbor, "list_with_number", true, false,
       cbor_err},
      {"CBOR variables a list", "POST", "/graphql", cbor, "variables_not_map", true, false,
       cbor_err},
      // Syntax errors and hash mismatches of single requests.
      {"JSON syntax error", "POST", "/graphql", json, "{\"query\":\"{ a\"}", false, false,
       processing, true, 1},
      {"CBOR syntax error", "POST", "/graphql", cbor, "single_syntax_error", true, false,
       processing, true, 1},
      {"raw GraphQL syntax error", "POST", "/graphql", gql, "{ a", false, false, processing, true},
      {"JSON hash mismatch", "POST", "/graphql", json, kMismatch, false, false, mismatch, false, 0},
      {"CBOR hash mismatch", "POST", "/graphql", cbor, "pq_mismatch", true, false, mismatch, false,
       0},
      // Bodies without a query.
      {"JSON number", "POST", "/graphql", json, "42", false, false, "", false, 1, false, 1},
      {"JSON text", "POST", "/graphql", json, "\"{ a }\"", false, false, "", false, 1, false, 1},
      {"JSON byte-order mark", "POST", "/graphql", json, "\xEF\xBB\xBF" + kSingle, false, false, "",
       false, 1, false, 1},
      {"JSON invalid UTF-8 first", "POST", "/graphql", json, "\xFF" + kSingle, false, false, "",
       false, 1, false, 1},
      {"JSON empty object", "POST", "/graphql", json, "{}", false, false, "", false, 1, false, 1},
      {"JSON null query", "POST", "/graphql", json, "{\"query\":null}", false, false, "", false, 1,
       false, 1},
      {"raw GraphQL empty body", "POST", "/graphql", gql, "", false, false, "", false, 1, false, 1},
      {"CBOR null", "POST", "/graphql", cbor, "null", true, false, "", false, 1, false, 1},
      {"CBOR keys matched exactly", "POST", "/graphql", cbor, "single_folded_keys", true, false, "",
       false, 1, false, 1},
      // NUL and Unicode white space before the value are looked past and not decoded.
      {"JSON leading NUL", "POST", "/graphql", json, std::string("\0", 1) + kSingle, false, false,
       "", false, 1},
      {"JSON no-break space first", "POST", "/graphql", json, "\xC2\xA0" + kSingle, false, false,
       "", false, 1},
      {"JSON vertical tab and form feed first", "POST", "/graphql", json, "\v\f" + kSingle, false,
       false, "", false, 1},
      {"JSON line separator and ideographic space first", "POST", "/graphql", json,
       "\xE2\x80\xA8\xE3\x80\x80" + kSingle, false, false, "", false, 1},
      {"JSON NULs and next line then a list", "POST", "/graphql", json,
       std::string("\0\0\xC2\x85 [", 6) + kSingle + "," + kSingle + "]", false, false, "", false, 2,
       true},
      {"JSON only NUL and white space", "POST", "/graphql", json, std::string("\0\xC2\xA0\0", 4),
       false, false, peek_eof},
      {"JSON leading NUL then a truncated value", "POST", "/graphql", json,
       std::string("\0{\"query\":", 10), false, false, json_err},
      // Lists.
      {"JSON blanks then an empty list", "POST", "/graphql", json, " \r\n\t[]", false, false, "",
       false, 0, true},
      {"JSON list with a null element", "POST", "/graphql", json, "[null]", false, false, "", false,
       1, true, 1},
      {"JSON list element mismatch left out", "POST", "/graphql", json,
       "[" + kSingle + "," + kMismatch + "," + kSingle + "]", false, false, "", false, 2, true},
      {"JSON list element syntax error kept", "POST", "/graphql", json,
       "[" + kSingle + ",{\"query\":\"{ a\"}]", false, false, "", false, 2, true},
      {"CBOR empty list", "POST", "/graphql", cbor, "empty_list", true, false, "", false, 0, true},
      {"CBOR list", "POST", "/graphql", cbor, "list", true, false, "", false, 4, true, 1},
      {"CBOR indefinite list", "POST", "/graphql", cbor, "indefinite_list", true, false, "", false,
       2, true},
      // Accepted as they come.
      {"JSON keys in any letter case", "POST", "/graphql", json, "{\"QUERY\":\"{ a }\"}", false,
       false, "", false, 1},
      {"JSON trailing bytes not read", "POST", "/graphql", json, kSingle + "} garbage", false,
       false, "", false, 1},
      {"CBOR text that is not UTF-8", "POST", "/graphql", cbor, "single_invalid_utf8", true, false,
       "", false, 1},
      {"raw GraphQL that is not UTF-8", "POST", "/graphql", gql, "{ a(x: \"\xFF\") }", false, false,
       "", false, 1},
      {"raw GraphQL with a stray byte", "POST", "/graphql", gql, "\xFF{ a }", false, false,
       processing, true},
      {"JSON invalid UTF-8 in the text", "POST", "/graphql", json,
       "{\"query\":\"{ a(x:\\\"\xFF\\\") }\"}", false, false, "", false, 1},
  };
  bool have_cbor = !testing::CBORBodies().empty();
  for (const Row& row : rows) {
    // Without cbor2 there are no bodies to look up, so these rows are passed over and the others
    // still run.
    if (row.cbor && !have_cbor) continue;
    CheckRow(row);
  }
  // Stands after the loop because GTEST_SKIP returns from the test. Failures recorded by the rows
  // before it still make the test fail.
  if (!have_cbor) GTEST_SKIP() << "python3 cbor2 missing: CBOR rows left out";
}

// Decodes a request that is expected to succeed. ASSERT macros need a function that returns void,
// so a failure is recorded with EXPECT and the batch is returned as it is.
std::shared_ptr<QueryBatch> Decode(vorundhttp::Request& request) {
  QueryBatchResult r = testing::DecodeRequest(request);
  EXPECT_FALSE(r.error) << r.error.Message();
  EXPECT_NE(r.batch, nullptr);
  return r.batch;
}

TEST(QueryBatchFromRequest, ListElementsInOrderWithTheirErrors) {
  SKIP_WITHOUT_CBOR2();
  // The capture has to exist before the decoding, which is when the warning is written.
  testing::LogCapture log;
  auto request = MakeRequest("POST", "/graphql", "application/cbor", CBORBody("list"));
  auto batch = Decode(*request);
  // The body has five elements and one is dropped, so from there on positions in the batch and in
  // the client's list differ by one.
  ASSERT_EQ(batch->Queries.size(), 4u);
  const auto& q = batch->Queries;
  EXPECT_EQ(q[0]->Serialized.Query, "{hero{name}}");
  EXPECT_EQ(q[1]->ParseError, graphqlerr::QueryNotFoundError());
  // An element with a syntax error keeps its place and its own error; the list as a whole still
  // decodes without one.
  ASSERT_NE(q[2]->ParseError, nullptr);
  EXPECT_NE(q[2]->ParseError, graphqlerr::QueryNotFoundError());
  EXPECT_FALSE(q[2]->Parsed);
  // The fourth element (hash mismatch) is left out; the fifth is a hash alone.
  EXPECT_EQ(q[3]->PersistedQueryHash, kHash);
  // A query sent as a hash alone must get the same QueryHash as the first element, which came with
  // its text.
  EXPECT_EQ(q[3]->QueryHash, q[0]->QueryHash);

  auto warnings = log.With("Error parsing query.");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(testing::LogCapture::Text(warnings[0], "level"), "warning");
  EXPECT_EQ(testing::LogCapture::Text(warnings[0], "error"), "queryHash mismatch");
  // The index is the zero-based place in the client's list: the fourth element is 3, although that
  // position in the batch now holds the fifth.
  EXPECT_EQ(testing::LogCapture::Number(warnings[0], "queryIndex"), 3);
}

// A body sent again is decoded from this thread's memo: every decoding still gets a query of
// its own, the same as the first, however the earlier ones were changed since.
TEST(QueryBatchFromRequest, ARepeatedBodyDecodesTheSameEachTime) {
  // The digest is taken over the text as it is sent, with its blanks, not over the normalized text
  // that is forwarded later. The extra "other" extension shows that only "persistedQuery" is taken
  // out.
  const std::string body =
      R"({"query":"query Q($n: Int) { hero(n: $n) { name } }","operationName":"Q",)"
      R"("variables":{"n":3},"extensions":{"persistedQuery":{"version":1,"sha256Hash":")" +
      HexLower(SHA256Digest("query Q($n: Int) { hero(n: $n) { name } }")) + R"("},"other":true}})";
  // Lives outside the loop so that the changed query from round 0 still exists while the later
  // rounds decode.
  std::shared_ptr<Query> first;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto batch = Decode(*MakeRequest("POST", "/graphql", "application/json", body));
    ASSERT_EQ(batch->Queries.size(), 1u);
    const std::shared_ptr<Query>& q = batch->Queries[0];
    ASSERT_TRUE(q->Parsed);
    EXPECT_EQ(q->Serialized.OperationName, "Q");
    EXPECT_EQ(q->Serialized.Query, q->Parsed->NormalizedQuery);
    // Building a query removes "persistedQuery" from its extensions. If that happened to the
    // memo's record instead of a copy, a later round would find no hash and this would be empty.
    EXPECT_FALSE(q->PersistedQueryHash.empty());
    ASSERT_NE(q->Serialized.Variables.Find("n"), nullptr);
    EXPECT_EQ(q->Serialized.Variables.size(), 1u);
    EXPECT_EQ(q->Serialized.Extensions.Find("persistedQuery"), nullptr);  // consumed
    EXPECT_NE(q->Serialized.Extensions.Find("other"), nullptr);
    if (i == 0) {
      first = q;
      // DecodeJSON copies the memo's record before it builds a query from it. If the query shared
      // that record, rounds 1 and 2 would see "changed" instead of "Q" and `n`.
      first->Serialized.Variables = Map{{"changed", Value(true)}};
      first->Serialized.OperationName = "changed";
    }
  }
  // Other bodies are not taken for it.
  auto other = Decode(*MakeRequest("POST", "/graphql", "application/json", kSingle));
  EXPECT_EQ(other->Queries[0]->Serialized.Query, "{hero{name}}");
  EXPECT_TRUE(other->Queries[0]->Serialized.Variables.empty());
}

TEST(QueryBatchFromRequest, JSONListMismatchWarnsWithItsIndex) {
  testing::LogCapture log;
  auto request =
      MakeRequest("POST", "/graphql", "application/json", "[" + kSingle + "," + kMismatch + "]");
  auto batch = Decode(*request);
  EXPECT_EQ(batch->Queries.size(), 1u);
  // The batch stays a list although one element is left, because the client sent a list and
  // expects one back.
  EXPECT_TRUE(batch->Batched);
  auto warnings = log.With("Error parsing query.");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(testing::LogCapture::Number(warnings[0], "queryIndex"), 1);
}

TEST(QueryBatchFromRequest, CBORValuesKeepTheirKinds) {
  SKIP_WITHOUT_CBOR2();
  auto request = MakeRequest("POST", "/graphql", "application/cbor", CBORBody("single"));
  auto batch = Decode(*request);
  ASSERT_EQ(batch->Queries.size(), 1u);
  const Query& q = *batch->Queries[0];
  EXPECT_EQ(q.Serialized.OperationName, "Q");
  const auto& v = q.Serialized.Variables;
  // Must be exact before the lookups below, whose results are used without a null check.
  ASSERT_EQ(v.size(), 5u);
  EXPECT_TRUE(v.Find("n")->IsInt());
  EXPECT_EQ(v.Find("n")->AsInt(), -5);
  EXPECT_TRUE(v.Find("u")->IsUint());
  // The largest 64-bit unsigned value fits neither a signed integer nor, exactly, a double, so it
  // needs a kind of its own to survive.
  EXPECT_EQ(v.Find("u")->AsUint(), UINT64_MAX);
  EXPECT_TRUE(v.Find("b")->IsBytes());
  // The length is given because the first byte is NUL; built from the literal alone, the string
  // would be empty.
  EXPECT_EQ(v.Find("b")->AsBytes(), std::string("\x00\x01", 2));
  EXPECT_TRUE(v.Find("f")->IsNumber());
  EXPECT_EQ(v.Find("f")->AsNumber(), 1.5);
  EXPECT_EQ(*v.Find("t"), Value("x"));

  // Forwarded as JSON: integers in plain decimal, bytes as Base64.
  std::string out;
  transport::StringWriter w(&out);
  ASSERT_FALSE(batch->WriteTo(transport::kJSON, w));
  // The variables come out sorted by name. The bytes 00 01 split into the 6-bit groups 0, 0 and 4,
  // which Base64 writes as "AAE" plus one "=" of padding. The text ends with the newline that the
  // JSON writer adds.
  EXPECT_EQ(out, R"({"query":"query Q{hero{name}}","variables":{"b":"AAE=","f":1.5,"n":-5,)"
                 R"("t":"x","u":18446744073709551615},"operationName":"Q"})"
                 "\n");
}

TEST(QueryBatchFromRequest, HTTPDataOutlivesTheRequest) {
  std::shared_ptr<QueryBatch> batch;
  {
    auto request =
        MakeRequest("GET",
                    "/graphql?query=%7Ba%7D&debug=1&variables=%7B%7D&operationName=&extensions=null"
                    "&debug=2&x=%3D");
    request->tls = true;
    request->header.Add("X-Client", "one");
    request->header.Add("X-Client", "two");
    // The batch is taken out of the inner block, while the request is changed and then destroyed
    // there. What is checked after the block can only come from the batch's own copies.
    batch = Decode(*request);
    ASSERT_NE(batch, nullptr);
    // The server may reuse or change its request object afterwards.
    request->header.Set("X-Client", "changed");
    request->url.path = "/changed";
  }
  ASSERT_NE(batch->FrontendURL, nullptr);
  EXPECT_EQ(batch->FrontendURL->path, "/graphql");
  EXPECT_TRUE(batch->Secure);
  EXPECT_EQ(batch->Header->Values("X-Client"), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(batch->Header->Get("Host"), "gateway.test");
  // The four GraphQL parameters must be gone even where they are empty or null, as
  // "operationName=" and "extensions=null" are. Both "debug" values stay in their order, and "%3D"
  // arrives decoded as "=".
  platform::URLValues want;
  want.Add("debug", "1");
  want.Add("debug", "2");
  want.Add("x", "=");
  EXPECT_EQ(*batch->Parameters, want);
}

TEST(QueryBatchFromRequest, HostEntryIsKeptWhenPresent) {
  auto request = MakeRequest("POST", "/graphql", "application/json", kSingle);
  request->header.Set("Host", "client.test");
  // Comparing all values, not just the first, shows that the request's own host was not added as a
  // second entry.
  EXPECT_EQ(Decode(*request)->Header->Values("Host"), std::vector<std::string>{"client.test"});

  auto no_host = MakeRequest("POST", "/graphql", "application/json", kSingle);
  // With no host named and no entry in the map, none is made up; an empty "Host" value would fail
  // this too.
  no_host->host.clear();
  EXPECT_FALSE(Decode(*no_host)->Header->Has("Host"));
}

TEST(QueryBatchFromRequest, RequestCacheControl) {
  struct Case {
    std::vector<std::string> cache_control;  // header values
    std::string pragma;
    bool no_cache;
    bool logged;
  };
  const std::vector<Case> cases = {
      {{}, "", false, false},
      {{"no-cache"}, "", true, false},
      {{"No-Cache"}, "", true, false},
      {{"max-age=0, no-cache"}, "", true, false},
      {{"max-age=0"}, "", false, false},
      {{"no-store"}, "", false, false},
      {{}, "no-cache", false, false},
      {{"max-age=abc"}, "", true, true},
      {{"only-if-cached=1"}, "", true, true},
      {{"foo=\"bar"}, "", true, true},
      // Several lines form one list.
      {{"max-age=10", "no-cache"}, "", true, false},
  };
  for (const Case& c : cases) {
    std::string name = c.cache_control.empty() ? "none" : c.cache_control.back();
    SCOPED_TRACE(name);
    testing::LogCapture log;
    // Two queries, because the header belongs to the HTTP request and has to reach each query of
    // the list.
    auto request =
        MakeRequest("POST", "/graphql", "application/json", "[" + kSingle + "," + kSingle + "]");
    // Add keeps each value as a header line of its own, which the last case needs; Set would leave
    // only "no-cache".
    for (const auto& v : c.cache_control) request->header.Add("Cache-Control", v);
    if (!c.pragma.empty()) request->header.Set("Pragma", c.pragma);
    auto batch = Decode(*request);
    ASSERT_EQ(batch->Queries.size(), 2u);
    for (const auto& q : batch->Queries) EXPECT_EQ(q->NoCache, c.no_cache);
    auto lines = log.With("Could not parse request Cache-control header");
    ASSERT_EQ(lines.size(), c.logged ? 1u : 0u);
    if (c.logged) {
      EXPECT_EQ(testing::LogCapture::Text(lines[0], "level"), "debug");
      // Works because each case that is logged has a single header value; with several, the logged
      // text would be the joined list.
      EXPECT_EQ(testing::LogCapture::Text(lines[0], "cc"), c.cache_control.back());
      EXPECT_FALSE(testing::LogCapture::Text(lines[0], "error").empty());
    }
  }

  // The header also overrides a client's "cacheControl" extension asking for cached answers.
  auto request =
      MakeRequest("POST", "/graphql", "application/json",
                  R"({"query":"{a}","extensions":{"cacheControl":{"version":1,"noCache":false}}})");
  // The header is applied after the query is built and can only switch NoCache on, so the
  // extension's "noCache":false does not undo it.
  request->header.Set("Cache-Control", "no-cache");
  EXPECT_TRUE(Decode(*request)->Queries[0]->NoCache);
}

TEST(QueryBatch, SameHTTPMetadataSharesTheObjects) {
  auto request = MakeRequest("POST", "/graphql?debug=1", "application/json",
                             "[" + kSingle + "," + kSingle + "]");
  request->tls = true;
  auto batch = Decode(*request);
  ASSERT_TRUE(batch->Batched);
  // Takes the second query, so that a batch that wrongly kept the original's first one would be
  // noticed.
  auto one = batch->NewBatchWithSameHTTPMetadata({batch->Queries[1]});
  EXPECT_FALSE(one->Batched);
  ASSERT_EQ(one->Queries.size(), 1u);
  EXPECT_EQ(one->Queries[0], batch->Queries[1]);
  // Compares pointers: equal contents in a copied header map would not be enough.
  EXPECT_EQ(one->Header, batch->Header);
  EXPECT_EQ(one->FrontendURL, batch->FrontendURL);
  EXPECT_EQ(one->Parameters, batch->Parameters);
  EXPECT_TRUE(one->Secure);
}

// The include set a client asked for is what the answer writer filters with.
TEST(QueryBatch, IncludeSetFiltersTheAnswer) {
  auto request = MakeRequest("POST", "/graphql", "application/json",
                             R"({"query":"{a}","extensions":{"includeInResponse":["tracing"]}})");
  auto batch = Decode(*request);
  Query& q = *batch->Queries[0];
  // "tracing" is in both sets and "x" only in this one. Being asked for by the client outweighs
  // being stripped, so "tracing" stays, "x" goes, and "y", which is in neither set, stays.
  q.StripExtensions = std::make_shared<const ExtensionSet>(ExtensionSet{"tracing", "x"});
  Response answer;
  answer.Extensions.Set("tracing", Value(1));
  answer.Extensions.Set("x", Value(2));
  answer.Extensions.Set("y", Value(3));
  platform::json::Map form =
      answer.getResponseMap(ExtensionFilter{q.IncludeExtensions.get(), q.StripExtensions.get()});
  ASSERT_NE(form.Find("extensions"), nullptr);
  EXPECT_EQ(*form.Find("extensions"),
            Value(platform::json::Map{{"tracing", Value(1)}, {"y", Value(3)}}));
}

// Writes a batch into a string. A caller that passes `error` gets the outcome to check itself;
// otherwise a failure fails the test. The text is returned in both cases, so a caller can also see
// that a failed write left nothing behind.
std::string Write(const QueryBatch& b, transport::Protocol p, Error* error = nullptr) {
  std::string out;
  transport::StringWriter w(&out);
  Error e = b.WriteTo(p, w);
  if (error != nullptr) {
    *error = e;
  } else {
    EXPECT_FALSE(e) << e.Message();
  }
  return out;
}

TEST(QueryBatch, WriteTo) {
  auto request =
      MakeRequest("POST", "/graphql", "application/json", R"([{"query":"{ hero { name } }"}])");
  auto batch = Decode(*request);
  // A list also when it holds one query.
  EXPECT_EQ(Write(*batch, transport::kJSON), "[{\"query\":\"{hero{name}}\"}]\n");
  // The same single query, but in a batch that is not a list: the record is written without the
  // brackets.
  auto single = batch->NewBatchWithSameHTTPMetadata(batch->Queries);
  EXPECT_EQ(Write(*single, transport::kJSON), "{\"query\":\"{hero{name}}\"}\n");

  Error e;
  auto empty = batch->NewBatchWithSameHTTPMetadata({});
  EXPECT_EQ(Write(*empty, transport::kJSON, &e), "");
  EXPECT_TRUE(e);
  // Only the flag changes. An empty batch that is not a list has no record to write and fails,
  // while an empty list is a valid answer to write.
  empty->Batched = true;
  EXPECT_EQ(Write(*empty, transport::kJSON), "[]\n");
  // A value outside the protocols must be refused before any text reaches the writer.
  EXPECT_EQ(Write(*batch, static_cast<transport::Protocol>(-1), &e), "");
  EXPECT_EQ(e.Message(), "unsupported protocol");

  // Placed after the JSON checks, so that those run without cbor2 as well.
  SKIP_WITHOUT_CBOR2();
  // A default Query has an empty record. It must still take its place in the list, or the length
  // announced at the start would not match.
  auto two = batch->NewBatchWithSameHTTPMetadata({batch->Queries[0], std::make_shared<Query>()});
  two->Batched = true;
  EXPECT_EQ(Write(*two, transport::kCBOR), CBORBody("written_list"));
}

// Bodies changed at random (flipped, inserted, removed and repeated bytes, cut ends) go through
// every body decoder without a crash, and the outcome always keeps the decoder's promises.
TEST(QueryBatchFromRequest, MutatedBodiesKeepThePromises) {
  std::vector<std::string> seeds = {
      kSingle,
      "[" + kSingle + "," + kMismatch + ",null,{\"query\":\"{ a\"}]",
      R"({"query":"query Q($v: [Int] = [1]) { a(x: $v) @d { ...F } } fragment F on T { b }",)"
      R"("operationName":"Q","variables":{"v":[1,2.5,"x",{"k":null}]},)"
      R"("extensions":{"includeInResponse":["tracing"],"cacheControl":{"version":1,"noCache":true}}})",
      "query Q { a { b c } } mutation M { d }",
  };
  for (const auto& [name, body] : testing::CBORBodies()) {
    // Searching backwards from position 0 can match only at the very beginning, so this leaves out
    // the bodies whose name starts with "deep". Without cbor2 the loop adds nothing and the text
    // seeds are used alone.
    if (name.rfind("deep", 0) != 0) seeds.push_back(body);
  }
  // Each changed body goes through all three decoders, so they also meet input that was meant for
  // another format.
  const char* types[] = {"application/json", "application/cbor", "application/graphql"};
  // A fixed start value makes a run repeatable with the same seeds. It must not be 0, because the
  // shifts and XORs below would then give 0 for ever.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  int decoded = 0;
  for (int round = 0; round < 5000; ++round) {
    std::string body = seeds[next() % seeds.size()];
    int edits = 1 + static_cast<int>(next() % 4);
    // An edit may leave nothing behind, and `next() % body.size()` would then divide by zero, so
    // the edits stop at an empty body.
    for (int i = 0; i < edits && !body.empty(); ++i) {
      size_t at = next() % body.size();
      switch (next() % 5) {
        case 0:
          body[at] = static_cast<char>(body[at] ^ (1 << (next() % 8)));
          break;
        case 1:
          body.insert(body.begin() + static_cast<long>(at), static_cast<char>(next()));
          break;
        case 2:
          body.erase(at, 1 + next() % 3);
          break;
        case 3:
          // substr makes a copy first, so inserting a piece of the body into itself is well
          // defined. The piece is 1 to 8 bytes, or fewer near the end.
          body.insert(at, body.substr(at, 1 + next() % 8));
          break;
        default:
          // Keeps the first `at` bytes. With `at` 0 the body becomes empty, which the decoders
          // must handle too.
          body.resize(at);
      }
    }
    for (const char* type : types) {
      auto request = testing::MakeRequest("POST", "/graphql", type, body);
      QueryBatchResult r = testing::DecodeRequest(*request);
      ++decoded;
      // In hexadecimal, since a changed body may hold bytes that cannot be printed; a failing body
      // can be rebuilt from the message.
      SCOPED_TRACE(std::string(type) + " body " + HexLower(body));
      // These three content types are always treated as GraphQL, and a body without a query
      // becomes a "query not found" query, so ErrNoQuery must never leave the decoder here.
      EXPECT_FALSE(r.error.Is(ErrNoQuery()));
      if (r.parse_error) {
        EXPECT_EQ(r.error.Message(), "processing error");
      }
      if (!r.batch) {
        // A result with neither a batch nor an error would leave the caller with nothing to
        // answer.
        EXPECT_TRUE(r.error);
        continue;
      }
      if (r.batch->Batched) {
        // Once a list has been decoded, faults stay with their elements or drop them; the result
        // itself carries no error.
        EXPECT_FALSE(r.error) << r.error.Message();
      }
      for (const auto& q : r.batch->Queries) {
        ASSERT_NE(q, nullptr);
        if (q->Parsed) {
          // QueryHash holds the digest's 32 raw bytes, not the 64 hexadecimal digits used in
          // requests.
          EXPECT_EQ(q->QueryHash.size(), 32u);
          // The forwarded text is its own normal form.
          const std::string& text = q->Parsed->NormalizedQuery;
          if (!text.empty()) {
            auto again = parse::ParseQueryDocument(text);
            ASSERT_TRUE(again.ok()) << text;
            EXPECT_EQ(again.document->ToQueryString(q->Serialized.OperationName), text);
          }
        }
        // Without parsed texts a query is an error, or stands for a persisted-query hash.
        if (!q->Parsed) {
          // For a list element the error is on the query itself. For a single request it is in the
          // result, because SingleQuery moves it there and leaves the query without one, so both
          // places are looked at.
          EXPECT_TRUE(q->ParseError || r.parse_error || q->QueryHash.size() == 32);
        }
      }
    }
  }
  // 5000 rounds with three content types each. A smaller count would mean that some bodies were
  // never decoded.
  EXPECT_EQ(decoded, 15000);
}

}  // namespace
}  // namespace vorund::graphql
