/*
 * Checks the Lambda origin from the inside out: first the plain payload functions, then SetConfig
 * on a bare lambdaOrigin with a recording client factory, then whole exchanges through
 * newLambdaOrigin. The exchanges run against an InvokePeer, to which the fixture steers calls by
 * an environment variable set before a test makes its origin. The function name put into the ARN
 * picks how the peer answers, and the peer keeps the payloads it received so that tests can
 * compare them. Failures are checked twice, in the client's answer and in the log, because the
 * client is told less than the log.
 */
#include "origin/lambda_origin.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <atomic>
#include <string>
#include <vector>

#include "graphql/test_log.h"
#include "origin/test_util.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "tests/lambda/invoke_peer.h"

namespace vorund::origin {
namespace {

namespace json = platform::json;
using graphql::testing::LogCapture;
using testing::BatchOf;
using testing::FirstError;
using testing::OriginOf;
using testing::RecordingWriter;
using vorund::testing::InvokePeer;
using vorund::testing::Text;

// ---- Payloads ----

TEST(LambdaPayload, RequestMembersInOrderEmptyOnesLeftOut) {
  // An empty `redacted` means that the log form must equal `json`, so only rows with credentials
  // spell it out.
  struct Case {
    apiGatewayRequest r;
    std::string json;
    std::string redacted;
  };
  // Headers and parameters are given out of order on purpose: the maps sort them by bytes, so
  // "Accept" comes before "Content-Type", and "COOKIE" before "authorization" because capitals
  // sort first.
  const Case cases[] = {
      {{"", "POST", {{"Content-Type", "application/json"}, {"Accept", "*/*"}}, {}, "{\"q\":1}", false},
       R"({"httpMethod":"POST","headers":{"Accept":"*/*","Content-Type":"application/json"},)"
       R"("body":"{\"q\":1}","isBase64Encoded":false})",
       ""},
      {{"/items", "GET", {}, {{"b", "<&>"}, {"a", "2"}}, "", true},
       R"({"path":"/items","httpMethod":"GET","queryStringParameters":{"a":"2","b":"\u003c\u0026\u003e"},)"
       R"("isBase64Encoded":true})",
       ""},
      {{},
       "{\"isBase64Encoded\":false}",
       ""},
      // Credentials of any letter case are blanked in the log form only.
      {{"", "POST", {{"authorization", "Bearer t"}, {"Proxy-Authorization", "p"}, {"COOKIE", "c"},
                     {"Set-Cookie", "kept in requests"}}, {}, "", false},
       R"({"httpMethod":"POST","headers":{"COOKIE":"c","Proxy-Authorization":"p",)"
       R"("Set-Cookie":"kept in requests","authorization":"Bearer t"},"isBase64Encoded":false})",
       R"({"httpMethod":"POST","headers":{"COOKIE":"","Proxy-Authorization":"",)"
       R"("Set-Cookie":"kept in requests","authorization":""},"isBase64Encoded":false})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(writeAPIGatewayRequest(c.r), c.json);
    // For the rows without credential headers this shows that redaction leaves the rest of the
    // payload untouched.
    EXPECT_EQ(writeAPIGatewayRequest(c.r, true), c.redacted.empty() ? c.json : c.redacted);
  }
  std::map<std::string, std::string> h;
  addXForwardedProto(h);
  EXPECT_EQ(h["X-Forwarded-Proto"], "https");
  // The second call meets the value the first one left, so it takes the appending branch: "https"
  // becomes "https, https".
  addXForwardedProto(h);
  EXPECT_EQ(h["X-Forwarded-Proto"], "https, https");
}

// Compresses `s` in one call. `wbits` picks the container as zlib defines it: 16 + 15 writes a
// gzip header and trailer, -15 writes a raw deflate stream with neither, both with a 32 KB window.
std::string Gzip(const std::string& s, int wbits) {
  z_stream zs{};
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, wbits, 8, Z_DEFAULT_STRATEGY);
  // The 64 spare bytes hold the gzip framing and the growth of short inputs, so a single Z_FINISH
  // call completes the stream for the test strings.
  std::string out(s.size() + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
  zs.avail_in = static_cast<uInt>(s.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  // Cuts the unused tail, which would otherwise be encoded as zero bytes after the compressed
  // data.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Gives the appended text as a value, so that it can stand inside an expression or a case table.
std::string B64(const std::string& s) {
  std::string out;
  json::AppendBase64(&out, s);
  return out;
}

TEST(LambdaPayload, AnswersDecodeOrFail) {
  // One row covers both steps, decoding the payload and reading its body; `ok` is false when
  // either of them fails.
  struct Case {
    std::string payload;
    std::string body;   // decoded, or the start of the error
    bool ok;
    // Compared only on success; 0 is what statusCode keeps when the payload has no such member.
    int status;
  };
  const std::string gz = B64(Gzip("zipped", 16 + 15));
  const std::string raw = B64(Gzip("deflated", -15));
  // The compressed rows set isBase64Encoded, so Base64 must come off before the content encoding.
  // The "not gzip" row leaves the flag out, so its text goes to the gzip step as it stands and
  // fails there.
  const Case cases[] = {
      {R"({"statusCode": 201, "headers": {"Content-Type": "application/json"}, "body": "{}"})", "{}",
       true, 201},
      {R"({"STATUSCODE": 202, "Body": "folded", "other": [1]})", "folded", true, 202},
      {R"({"body": "x", "Body": "y"})", "x", true, 0},  // the exact name wins
      {R"({"isBase64Encoded": true, "body": "aGk="})", "hi", true, 0},
      {R"({"isBase64Encoded": true, "headers": {"Content-Encoding": "gzip"}, "body": ")" + gz + "\"}",
       "zipped", true, 0},
      {R"({"isBase64Encoded": true, "headers": {"Content-Encoding": "deflate"}, "body": ")" + raw +
           "\"}",
       "deflated", true, 0},
      {R"({"headers": {"Content-Encoding": "identity"}, "body": "plain"})", "plain", true, 0},
      {R"({"headers": {"Content-Encoding": "br"}, "body": "x"})", "Unsupported Content-Encoding br",
       false, 0},
      {R"({"headers": {"Content-Encoding": "gzip"}, "body": "not gzip"})", "gzip: ", false, 0},
      {R"({"isBase64Encoded": true, "body": "***"})", "illegal base64 data", false, 0},
      {R"([1, 2])", "decoding lambda response: not a JSON object", false, 0},
      {R"({"statusCode": "200"})", "decoding lambda response: statusCode is not an integer", false, 0},
      {R"({"statusCode": 200.5})", "decoding lambda response: statusCode is not an integer", false, 0},
      {R"({"headers": {"A": 1}})", "decoding lambda response: headers is not an object of strings",
       false, 0},
      {R"({"isBase64Encoded": "yes"})", "decoding lambda response: isBase64Encoded is not a boolean",
       false, 0},
      {"not json", "decoding lambda response: ", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    Result<apiGatewayResponse> r = decodeAPIGatewayResponse(c.payload);
    // getReader runs only on a decoded answer; otherwise the decoding error is carried over, so
    // one `body` result holds the outcome of both steps. It takes the answer by reference and
    // changes its headers, which is why the checks below look at `r` after this call.
    Result<std::string> body = r.ok() ? getReader(*r) : Result<std::string>(r.error());
    // Stops the test on a mismatch, because the branches below read either the value or the error
    // and the wrong one would not be there.
    ASSERT_EQ(body.ok(), c.ok) << (body.ok() ? *body : body.error().Message());
    if (c.ok) {
      EXPECT_EQ(*body, c.body);
      EXPECT_EQ(r->statusCode, c.status);
      EXPECT_EQ(r->headers.count("Content-Encoding"), 0u);  // no longer claimed
    } else {
      // rfind with position 0 matches only at the start, so a row can give a fixed prefix such as
      // "gzip: " and leave the library's own wording open.
      EXPECT_EQ(body.error().Message().rfind(c.body, 0), 0u) << body.error().Message();
    }
  }
  // The log form blanks credentials in any letter case; non-JSON has none.
  EXPECT_EQ(*redactedResponseText(
                " {\"headers\": {\"set-cookie\": \"s\", \"AUTHORIZATION\": \"a\", \"X\": \"kept\"}}\n"),
            R"({"headers":{"AUTHORIZATION":"","X":"kept","set-cookie":""}})");
  EXPECT_FALSE(redactedResponseText("{broken"));
}

TEST(LambdaPayload, ARNs) {
  struct Case {
    std::string arn;
    bool ok;
    std::string region, name, qualifier;
  };
  // Split at the colons, a good ARN has seven fields, or eight with a qualifier; the rows with six
  // and nine fail. An empty region is accepted, while another partition ("aws-cn") or service
  // ("s3") is not.
  const Case cases[] = {
      {"arn:aws:lambda:eu-west-1:123456789012:function:api", true, "eu-west-1", "api", ""},
      {"arn:aws:lambda:eu-west-1:1:function:api:live", true, "eu-west-1", "api", "live"},
      {"arn:aws:lambda::1:function:api", true, "", "api", ""},
      {"arn:aws-cn:lambda:cn-north-1:1:function:api", false, "", "", ""},
      {"arn:aws:lambda:eu-west-1:1:function", false, "", "", ""},
      {"arn:aws:lambda:eu-west-1:1:function:api:live:extra", false, "", "", ""},
      {"arn:aws:s3:eu-west-1:1:function:api", false, "", "", ""},
  };
  for (const Case& c : cases) {
    std::optional<lambdaARN> a = parseLambdaARN(c.arn);
    ASSERT_EQ(a.has_value(), c.ok) << c.arn;
    // A rejected ARN has no parts to compare.
    if (!a) continue;
    EXPECT_EQ(a->region, c.region);
    EXPECT_EQ(a->functionName, c.name);
    EXPECT_EQ(a->functionQualifier, c.qualifier);
  }
}

// ---- Configuration ----

TEST(LambdaOriginConfig, ClientRebuiltOnlyWhenRegionOrKeysChange) {
  // One entry for each call of the factory. Declared before the origin, whose factory refers to
  // it, so it outlives that reference.
  std::vector<std::string> built;
  lambdaOrigin origin(vorundtls::NewHTTPClient(), "1.0",
                      [&](const std::string& region, const platform::sigv4::Credentials& keys) {
                        // The secret is left out of the entry, so a rebuild caused by a new secret
                        // alone shows up as a repeated entry.
                        built.push_back(region + "/" + keys.AccessKeyID);
                        return std::make_shared<platform::awslambda::HTTPLambdaClient>(
                            region, keys, vorundtls::NewHTTPTransport());
                      });
  // `lambda` is the JSON object of that member. `extra` is pasted behind it as further top-level
  // members, so it has to begin with a comma.
  auto apply = [&](const std::string& lambda, const std::string& extra = "") {
    origin.SetConfig(OriginOf(R"({"lambda": )" + lambda + extra + "}"));
    return origin.settings();
  };
  auto s = apply(R"({"functionArn": "arn:aws:lambda:eu-west-1:1:function:api"})");
  EXPECT_EQ(s->localTimeout, std::chrono::seconds(30));
  EXPECT_EQ(s->functionName, "api");
  EXPECT_EQ(s->functionQualifier, "");
  // Holding the pointer keeps the first client alive, so a new client cannot get the same address
  // and the comparisons below mean what they say.
  const auto first = s->lambda;
  // The account also changes from 1 to 2 here, which must not cause a rebuild either.
  s = apply(R"({"functionArn": "arn:aws:lambda:eu-west-1:2:function:other:live"})",
            R"(, "requestTimeout": "2s", "requestType": "CBOR")");
  EXPECT_EQ(s->lambda, first);  // only the function changed
  EXPECT_EQ(s->functionName, "other");
  EXPECT_EQ(s->functionQualifier, "live");
  EXPECT_EQ(s->localTimeout, std::chrono::seconds(2));
  EXPECT_EQ(s->proto, transport::kCBOR);
  s = apply(R"({"functionArn": "arn:aws:lambda:us-east-1:1:function:api"})");
  EXPECT_NE(s->lambda, first);
  // The 2s of the previous configuration is gone: a setting that is left out returns to its
  // default instead of being carried over.
  EXPECT_EQ(s->localTimeout, std::chrono::seconds(30));
  const auto second = s->lambda;
  s = apply(R"({"functionArn": "arn:aws:lambda:us-east-1:1:function:api",
                "awsAccessKeyId": "K", "awsSecretAccessKey": "S"})");
  EXPECT_NE(s->lambda, second);
  // Only the secret differs from the call before, S2 for S.
  s = apply(R"({"functionArn": "arn:aws:lambda:us-east-1:1:function:api",
                "awsAccessKeyId": "K", "awsSecretAccessKey": "S2"})");
  // Five configurations, four clients: the second one reused the first client, and the last two
  // entries differ only in the secret, which is not recorded.
  EXPECT_EQ(built, (std::vector<std::string>{"eu-west-1/", "us-east-1/", "us-east-1/K", "us-east-1/K"}));
}

// ---- Both modes against the Invoke stand-in ----

class LambdaOriginTest : public testing::ProxyFreeTest {
 protected:
  void SetUp() override {
    ProxyFreeTest::SetUp();
    // These variables can hand an AWS client credentials, a profile or another endpoint. They are
    // cleared so that results do not depend on the machine running the tests.
    for (const char* v : {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN",
                          "AWS_SHARED_CREDENTIALS_FILE", "AWS_PROFILE", "AWS_ENDPOINT_URL",
                          "AWS_CONTAINER_CREDENTIALS_RELATIVE_URI",
                          "AWS_CONTAINER_CREDENTIALS_FULL_URI"}) {
      unsetenv(v);
    }
    // Turns off the lookup of credentials at the EC2 metadata address, which could otherwise stall
    // or succeed depending on the host.
    setenv("AWS_EC2_METADATA_DISABLED", "true", 1);
    // peer_ is a member and therefore built before SetUp runs, so its address is already known
    // here.
    setenv("AWS_ENDPOINT_URL_LAMBDA", peer_.Endpoint().c_str(), 1);
  }
  void TearDown() override {
    // The peer ends with the fixture, so later tests in the same process must not find its
    // address.
    unsetenv("AWS_ENDPOINT_URL_LAMBDA");
    ProxyFreeTest::TearDown();
  }
  // A Lambda origin (with its wrappers) for the function, signing with the stand-in's keys.
  std::shared_ptr<Origin> Make(const std::string& function, const std::string& extra = "",
                               const std::string& secret = InvokePeer::kSecret) {
    // `function` is the tail of the ARN, so "echo:live" means function "echo" with qualifier
    // "live". `extra` follows the closed "lambda" object and needs a leading comma to become a
    // top-level member.
    return newLambdaOrigin(
        OriginOf(R"({"lambda": {"functionArn": "arn:aws:lambda:eu-west-1:1:function:)" + function +
                 R"(", "awsAccessKeyId": ")" + InvokePeer::kAccessKey +
                 R"(", "awsSecretAccessKey": ")" + secret + R"("})" + extra + "}"),
        "1.0");
  }
  // The payload the stand-in received last, as a JSON map.
  json::Map LastPayload() {
    // Gives an empty map when nothing was received or the payload is not a JSON object, so a
    // failed exchange shows up as a mismatch in the caller.
    std::vector<json::Map> seen = peer_.Requests();
    if (seen.empty()) return {};
    Result<json::Value> v = json::Parse(Text(seen.back(), "payload"));
    return v.ok() && v->IsMap() ? v->AsMap() : json::Map();
  }
  InvokePeer peer_;
};

// Turns a map into text so that whole payloads compare in one go. The expected texts below have
// their members in order of name, not in the order in which the request was written.
std::string JSONOf(const json::Map& m) {
  Result<std::string> s = json::ToJSON(json::Value(m));
  return s.ok() ? *s : "";
}

TEST_F(LambdaOriginTest, GraphQLModeAnswersAndFailures) {
  LogCapture log;
  struct Case {
    std::string function;
    std::string extra;  // more origin keys
    // The expected status for rows with data. For error rows the client's status is 500 in any
    // case, and 403 only marks the row that signs with a wrong secret.
    int code;
    std::string data;   // the answer's data, or "" for an error answer
    std::string error;  // the client's error message
    std::string logged; // part of the logged reason
  };
  // "nostatus" leaves statusCode at 0 after decoding, yet the batch must carry 200. "hang"
  // shortens requestTimeout to 300ms so that the origin gives up quickly.
  const Case cases[] = {
      {"created", "", 201, R"({"created":true})", "", ""},
      {"nostatus", "", 200, R"({"ok":1})", "", ""},
      {"base64", "", 200, R"({"b64":true})", "", ""},
      {"gzip", "", 200, R"({"gz":true})", "", ""},
      {"deflate", "", 200, R"({"deflated":true})", "", ""},
      {"br", "", 500, "", "Internal error", "Unsupported Content-Encoding br"},
      {"nobody", "", 500, "", "Internal error", "lambda response did not include \"body\", expected "},
      {"notobject", "", 500, "", "Internal error", "not a JSON object"},
      {"wrongtype", "", 500, "", "Internal error", "statusCode is not an integer"},
      {"failing", "", 500, "", "Internal error", "unable to invoke lambda function: lambda: Invoke"},
      {"hang", R"(, "requestTimeout": "300ms")", 500, "", "Internal error", "timeout"},
      {"echo", "", 403, "", "Internal error", "InvalidSignatureException"},  // forged below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    const bool forged = c.code == 403;
    std::shared_ptr<Origin> origin =
        forged ? Make(c.function, c.extra, "wrong") : Make(c.function, c.extra);
    graphql::ResponseBatch got = testing::QueryOn(*origin, BatchOf({"{ ok }"}, false));
    if (c.data.empty()) {
      EXPECT_EQ(got.Code, 500);
      EXPECT_EQ(FirstError(got), c.error);
      // The capture spans all rows, so the last entry is the one that belongs to this row.
      const auto logged = log.With("Internal error response.");
      ASSERT_FALSE(logged.empty());
      // The reason is looked for in the log alone; the client's message, checked above, stays the
      // general one.
      EXPECT_NE(LogCapture::Text(logged.back(), "error").find(c.logged), std::string::npos)
          << LogCapture::Text(logged.back(), "error");
    } else {
      EXPECT_EQ(got.Code, c.code);
      ASSERT_EQ(got.Responses.size(), 1u);
      EXPECT_EQ(JSONOf(got.Responses[0]->Data), c.data);
      ASSERT_NE(got.Header, nullptr);
      // The body was decoded on the way, so a header that still named the encoding would describe
      // it wrongly.
      EXPECT_FALSE(got.Header->Has("Content-Encoding"));
    }
  }
  EXPECT_FALSE(log.With("Error invoking lambda function").empty());
}

TEST_F(LambdaOriginTest, GraphQLModePayloadAndLogs) {
  LogCapture log;
  std::shared_ptr<Origin> origin = Make("echo:live");
  auto batch = BatchOf({"{ hello }"}, false);
  auto header = std::make_shared<platform::Header>();
  // Accept gets two values on purpose: a payload header holds a single string, and GraphQL mode
  // sends the first value, "a".
  header->Add("Host", "client.example");
  header->Add("Accept", "a");
  header->Add("Accept", "b");
  header->Set("Authorization", "Bearer client-secret");
  header->Set("Cookie", "session=client-cookie");
  header->Set("X-Forwarded-Proto", "http");
  batch->Header = header;
  // Marks the client's connection as secure, next to the "http" set above; the payload must then
  // show "http, https".
  batch->Secure = true;
  // Neither this path nor the query string may show up in the payload: GraphQL mode leaves both
  // members out.
  auto url = std::make_shared<vorundhttp::URL>();
  url->path = "/graphql";
  url->raw_query = "x=1";
  batch->FrontendURL = url;
  graphql::ResponseBatch got = testing::QueryOn(*origin, batch);
  ASSERT_EQ(got.Code, 200) << FirstError(got);
  EXPECT_EQ(Text(peer_.Requests().back(), "qualifier"), "live");

  const json::Map payload = LastPayload();
  EXPECT_EQ(JSONOf(payload),
            R"({"body":"{\"query\":\"{ hello }\"}","headers":{"Accept":"a",)"
            R"("Authorization":"Bearer client-secret","Content-Type":"application/json",)"
            R"("Cookie":"session=client-cookie","Host":"client.example",)"
            R"("X-Forwarded-Proto":"http, https","X-Lorvan-Vorund":"graphql; proxyVersion=1.0"},)"
            R"("httpMethod":"POST","isBase64Encoded":false})");
  // The function's headers are the answer's, in canonical form.
  ASSERT_NE(got.Header, nullptr);
  // The function wrote the name as "set-cookie", as the log line below shows, and it is found here
  // under its canonical spelling.
  EXPECT_EQ(got.Header->Get("Set-Cookie"), "sid=from-function");

  const auto generated = log.With("Generated lambda request.");
  ASSERT_EQ(generated.size(), 1u);
  EXPECT_EQ(LogCapture::Text(generated[0], "level"), "debug");
  const std::string request = LogCapture::Text(generated[0], "request");
  // The header's name stays in the log with an empty value, so one can still see that the client
  // sent it.
  EXPECT_NE(request.find(R"("Authorization":"")"), std::string::npos) << request;
  EXPECT_NE(request.find(R"("Cookie":"")"), std::string::npos) << request;
  const auto received = log.With("Received lambda response.");
  ASSERT_EQ(received.size(), 1u);
  const std::string response = LogCapture::Text(received[0], "response");
  EXPECT_NE(response.find(R"("set-cookie":"")"), std::string::npos) << response;
  // Nothing secret reaches the log: the client's credentials in the request line, the
  // function's cookie and the secret key anywhere (the function's body echoes the payload).
  EXPECT_EQ(request.find("client-secret"), std::string::npos);
  EXPECT_EQ(request.find("client-cookie"), std::string::npos);
  for (const auto& e : log.Entries()) {
    const std::string line = JSONOf(e);
    EXPECT_EQ(line.find("sid=from-function"), std::string::npos) << line;
    EXPECT_EQ(line.find(InvokePeer::kSecret), std::string::npos) << line;
  }
}

TEST_F(LambdaOriginTest, GraphQLModeInCBORTravelsInBase64) {
  // With supportsBatch both queries go out in one invocation, so the last payload holds the whole
  // list.
  std::shared_ptr<Origin> origin = Make("echo", R"(, "requestType": "CBOR", "supportsBatch": true)");
  graphql::ResponseBatch got = testing::QueryOn(*origin, BatchOf({"{ a }", "{ b }"}, true));
  const json::Map payload = LastPayload();
  // Find gives null for a missing member, so this check has to come before the dereferences.
  ASSERT_NE(payload.Find("isBase64Encoded"), nullptr) << JSONOf(payload);
  EXPECT_TRUE(payload.Find("isBase64Encoded")->AsBool());
  EXPECT_EQ(payload.Find("headers")->AsMap().Find("Content-Type")->AsString(), "application/cbor");
  std::vector<uint8_t> cbor;
  ASSERT_TRUE(json::DecodeBase64(payload.Find("body")->AsString(), &cbor));
  ASSERT_FALSE(cbor.empty());
  // In CBOR the high three bits 100 mean an array and the low five bits its length: 0x80 + 2 =
  // 0x82.
  EXPECT_EQ(cbor[0], 0x82);  // a CBOR list of the two queries, intact
}

// The answer written to the client, together with the payload the peer had received by then.
struct Proxied {
  RecordingWriter w;
  json::Map payload;
};

TEST_F(LambdaOriginTest, HTTPModePassThrough) {
  LogCapture log;
  // Runs one request through a new origin and waits for it to finish. An empty `content_type`
  // leaves the header out altogether instead of sending it empty.
  auto proxy = [&](const std::string& function, const std::string& method,
                   const std::string& target, const std::string& content_type,
                   const std::string& body, const std::string& extra = "") {
    std::shared_ptr<Origin> origin = Make(function, extra);
    vorundhttp::Request r;
    r.method = method;
    r.url = *vorundhttp::URL::ParseRequestURI(target);
    r.header.Add("X-Multi", "first");
    r.header.Add("X-Multi", "last");
    if (!content_type.empty()) r.header.Set("Content-Type", content_type);
    r.SetBody(std::make_unique<vorundhttp::StringBody>(body));
    auto out = std::make_shared<Proxied>();
    platform::io::RunSync(platform::io::Workers::Get().At(0), origin->ProxyHTTP(out->w, r));
    // Read after RunSync returns, when the invocation is over and the peer has stored its payload.
    out->payload = LastPayload();
    return out;
  };

  // A GET without body: path and the last value of each parameter, Base64 flag and no body.
  auto got = proxy("echo", "GET", "/items?a=1&a=2", "", "");
  // HTTP mode sends the last of several values, for headers ("last") as for parameters ("2"),
  // unlike the first value in GraphQL mode. Without a Content-Type the body does not count as
  // text, hence the true flag even though there is no body.
  EXPECT_EQ(JSONOf(got->payload),
            R"({"headers":{"X-Lorvan-Vorund":"http-proxy; proxyVersion=1.0","X-Multi":"last"},)"
            R"("httpMethod":"GET","isBase64Encoded":true,"path":"/items",)"
            R"("queryStringParameters":{"a":"2"}})");
  EXPECT_EQ(got->w.status, 200);
  EXPECT_EQ(got->w.header.Get("Set-Cookie"), "sid=from-function");
  EXPECT_EQ(got->w.header.Get("X-Echo"), "1");
  EXPECT_NE(got->w.body.find("\"payload\""), std::string::npos);

  // JSON and XML bodies travel as text, anything else (CBOR included) in Base64.
  struct BodyCase {
    std::string type;
    bool base64;
  };
  // The first two rows show that parameters and letter case do not matter for the media type; a
  // type that cannot be parsed falls back to Base64.
  const BodyCase bodies[] = {{"application/json; charset=utf-8", false},
                             {"Application/XML", false},
                             {"application/cbor", true},
                             {"image/png", true},
                             {"not a type", true}};
  for (const BodyCase& b : bodies) {
    SCOPED_TRACE(b.type);
    // The byte 0xFF cannot occur in UTF-8. As text it arrives as the replacement character EF BF
    // BD, while Base64 brings it through unchanged, which is why other types are encoded.
    got = proxy("echo", "POST", "/p", b.type, "{\"k\":\"\xff\x01\"}");
    EXPECT_EQ(got->payload.Find("isBase64Encoded")->AsBool(), b.base64);
    EXPECT_EQ(got->payload.Find("body")->AsString(),
              b.base64 ? B64("{\"k\":\"\xff\x01\"}") : std::string("{\"k\":\"\xef\xbf\xbd\x01\"}"));
  }

  // The function's answer as it is, or the Part's failure answers.
  struct Case {
    std::string function;
    std::string extra;
    int status;
    std::string body;
    std::string header;  // one header that must be there
  };
  // "badbase64" keeps the function's status and headers and loses only the body, whereas an
  // undecodable answer or a failed invocation becomes a 502. The last row has to be a 502, because
  // a check after the loop looks at its answer.
  const Case cases[] = {
      {"created", "", 201, R"({"data": {"created": true}})", "Content-Type"},
      {"nostatus", "", 200, R"({"data": {"ok": 1}})", ""},
      {"base64", "", 200, R"({"data": {"b64": true}})", ""},
      {"br", "", 200, R"({"data": {"x": 1}})", "Content-Encoding"},  // passed on, not decoded
      {"html", "", 404, "<p>missing</p>", "Content-Type"},
      {"nobody", "", 200, "", "X-Empty"},
      {"badbase64", "", 202, "", "X-Kept"},
      {"notobject", "", 502, "Bad gateway\n", ""},
      {"failing", "", 502, "Bad gateway\n", ""},
      {"hang", R"(, "requestTimeout": "300ms")", 502, "Bad gateway\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    got = proxy(c.function, "GET", "/", "", "", c.extra);
    EXPECT_EQ(got->w.status, c.status);
    EXPECT_EQ(got->w.body, c.body);
    if (!c.header.empty()) {
      EXPECT_TRUE(got->w.header.Has(c.header));
    }
  }
  // `got` still holds the "hang" row here, so this is the Content-Type of the origin's own 502
  // answer.
  EXPECT_EQ(got->w.header.Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_FALSE(log.With("Invalid response from Lambda.").empty());  // badbase64

  // A request body that cannot be read: 400, and the function is not invoked.
  class BrokenBody final : public vorundhttp::Body {
   public:
    vorundhttp::Task<Result<size_t>> Read(char*, size_t) override {
      // Fails on the first read, before a single byte of the body is available.
      co_return Error::New("connection reset by peer");
    }
  };
  // Taken before the request, so that the equal count afterwards proves that nothing reached the
  // peer.
  const size_t invoked = peer_.Requests().size();
  vorundhttp::Request broken;
  broken.method = "POST";
  broken.url = *vorundhttp::URL::ParseRequestURI("/upload");
  broken.SetBody(std::make_unique<BrokenBody>());
  RecordingWriter w;
  std::shared_ptr<Origin> origin = Make("echo");
  platform::io::RunSync(platform::io::Workers::Get().At(0), origin->ProxyHTTP(w, broken));
  EXPECT_EQ(w.status, 400);
  EXPECT_EQ(w.body, "Bad request\n");
  EXPECT_EQ(peer_.Requests().size(), invoked);
  // The capture has been running since the start of the test, so entries from earlier requests
  // count too; hence a lower bound.
  EXPECT_GE(log.With("Invalid request.").size(), 3u);
}

}  // namespace
}  // namespace vorund::origin
