/*
 * Checks request signing against recorded signatures and hand-written expectations. The first test
 * loads a JSON document, takes one time and one key pair from it, then signs each case's headers
 * twice and compares the results with the recorded ones. The other tests need no file: they pin
 * the percent-encoding, the exact canonical request text and the UTC time format, so a mismatch in
 * a signature can be narrowed down to one of these stages.
 */
#include "platform/sigv4/sigv4.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/json/reader.h"

namespace vorund::platform::sigv4 {
namespace {

// Gives a reference to a shared null value for a missing key, so lookups can be chained without a
// pointer check. The null is static because the returned reference outlives the call.
const json::Value& At(const json::Value& v, std::string_view key) {
  static const json::Value null;
  const json::Value* found = v.AsMap().Find(key);
  return found != nullptr ? *found : null;
}

// Every case of testdata/vectors.json, signed by botocore at the same time with the same keys.
TEST(SigV4, MatchesBotocoreSignatures) {
  std::ifstream in(std::string(VORUND_SOURCE_DIR) + "/platform/sigv4/testdata/vectors.json");
  std::stringstream text;
  text << in.rdbuf();
  Result<json::Value> doc = json::Parse(text.str());
  ASSERT_TRUE(doc.ok()) << doc.error().Message();
  const auto now = static_cast<std::time_t>(At(*doc, "now").AsNumber());
  const json::List& cases = At(*doc, "cases").AsList();
  // Without this check, an empty case list would let the loop below pass without signing anything.
  ASSERT_GE(cases.size(), 4u);
  for (const json::Value& c : cases) {
    SCOPED_TRACE(At(c, "name").AsString());
    Header header;
    for (const auto& [name, value] : At(c, "headers").AsMap()) header.Set(name, value.AsString());
    header.Set("Authorization", "stale");  // a retry's old signature is replaced
    const Credentials creds{At(*doc, "accessKeyId").AsString(),
                            At(*doc, "secretAccessKey").AsString(),
                            At(c, "sessionToken").AsString()};
    const Request r{"POST", At(c, "host").AsString(), At(c, "path").AsString(),
                    At(c, "query").AsString(), At(c, "body").AsString()};
    Sign(r, header, creds, At(c, "region").AsString(), "lambda", now);
    EXPECT_EQ(header.Get("Authorization"), At(c, "authorization").AsString());
    EXPECT_EQ(header.Get("X-Amz-Date"), At(c, "amzDate").AsString());
    // For a case with an empty token this expects Get to give an empty string.
    EXPECT_EQ(header.Get("X-Amz-Security-Token"), creds.SessionToken);
    // Signing twice with the same inputs (the cached signing key) gives the same signature.
    Sign(r, header, creds, At(c, "region").AsString(), "lambda", now);
    EXPECT_EQ(header.Get("Authorization"), At(c, "authorization").AsString());
  }
}

TEST(SigV4, EncodesPathSegmentsTwiceAndQueryValuesOnce) {
  EXPECT_EQ(URIEncode("$LATEST", false), "%24LATEST");
  // The blank becomes %20, not "+", and a literal "+" becomes %2B.
  EXPECT_EQ(URIEncode("a b/c~d_e.f-g+h", true), "a%20b/c~d_e.f-g%2Bh");
  EXPECT_EQ(URIEncode("a/b", false), "a%2Fb");
  // Escaping works on bytes, so one two-byte UTF-8 character gives two escapes.
  EXPECT_EQ(URIEncode("\xc3\xa9", false), "%C3%A9");

  Header header;
  header.Set("X-Amz-Date", "20240501T123456Z");
  std::string signed_headers;
  // The "%" of the escaped path is escaped again, so %24 turns into %2524, while the query keeps
  // its %24. The closing hash is the SHA-256 of an empty body.
  const std::string canonical = CanonicalRequest(
      {"POST", "h", "/functions/%24LATEST/x", "Qualifier=%24LATEST", ""}, header, &signed_headers);
  EXPECT_EQ(canonical,
            "POST\n/functions/%2524LATEST/x\nQualifier=%24LATEST\nhost:h\n"
            "x-amz-date:20240501T123456Z\n\nhost;x-amz-date\n"
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(signed_headers, "host;x-amz-date");
}

TEST(SigV4, AmzDateIsUTC) {
  EXPECT_EQ(AmzDate(0), "19700101T000000Z");
  EXPECT_EQ(AmzDate(1714566896), "20240501T123456Z");
}

}  // namespace
}  // namespace vorund::platform::sigv4
