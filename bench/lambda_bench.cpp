// The Lambda origin's own work per request, side by side with the HTTP origin's:
//   - BM_SignAndPayload: the API-Gateway payload of a query batch with a client's headers and a
//     1.3 KB body, written as JSON, then signed with SigV4 (target: at most 20 us);
//   - BM_HTTPRequestBuild: what the HTTP origin does in its place (the origin request);
//   - BM_LambdaQuery / BM_HTTPQuery: a whole GraphQL exchange through each origin's chain to a
//     local peer that answers at once (the Lambda peer with an API-Gateway answer).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <ctime>

#include "origin/http_origin.h"
#include "origin/lambda_origin.h"
#include "pb/config/reader.h"
#include "platform/io/io.h"
#include "platform/sigv4/sigv4.h"
#include "vorundtls/test_peer.h"

namespace {

using namespace vorund;
using vorundtls::testing::PeerRequest;
using vorundtls::testing::TestPeer;

TestPeer& GraphQLPeer() {
  static TestPeer* peer = new TestPeer([](const PeerRequest&) -> std::optional<std::string> {
    return TestPeer::Answer(200, "OK", {{"Content-Type", "application/json"}},
                            R"({"data":{"a":1}})");
  });
  return *peer;
}

TestPeer& LambdaPeer() {
  static TestPeer* peer = new TestPeer([](const PeerRequest&) -> std::optional<std::string> {
    return TestPeer::Answer(
        200, "OK", {{"Content-Type", "application/json"}},
        R"({"statusCode":200,"headers":{"Content-Type":"application/json"},"body":"{\"data\":{\"a\":1}}"})");
  });
  return *peer;
}

origin::OriginConfig Config(const std::string& origin_json) {
  auto config = pb::config::ConfigFromJSON(R"({"origins": [)" + origin_json + "]}");
  return config.ok() ? config->origins(0) : origin::OriginConfig();
}

origin::apiGatewayRequest Payload() {
  origin::apiGatewayRequest r;
  r.httpMethod = "POST";
  r.headers = {{"Accept", "application/json"},
               {"Accept-Encoding", "gzip, deflate, br"},
               {"Authorization", "Bearer eyJhbGciOiJIUzI1NiJ9.e30.ZRrHA1JJJW8opsbCGfG_HACGpVUMN_a9IV7pAx_Zmeo"},
               {"Content-Type", "application/json"},
               {"Host", "api.example.com"},
               {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36"},
               {"X-Forwarded-Proto", "https"},
               {"X-Lorvan-Vorund", "graphql; proxyVersion=1.0"}};
  r.body = R"({"query":"query Q($id: ID!) { node(id: $id) { id ... on User { name email )"
           R"(friends(first: 10) { edges { node { id name } } } } } }","variables":{"id":"1"}})";
  while (r.body.size() < 1300) r.body.insert(r.body.size() - 2, ",\"pad\":\"0123456789abcdef\"");
  return r;
}

void BM_SignAndPayload(benchmark::State& state) {
  const origin::apiGatewayRequest payload = Payload();
  const platform::sigv4::Credentials creds{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY",
                                           ""};
  const std::string host = "lambda.eu-west-1.amazonaws.com";
  const std::string path = "/2015-03-31/functions/api/invocations";
  for (auto _ : state) {
    std::string text = origin::writeAPIGatewayRequest(payload);
    platform::Header header;
    header.Set("Host", host);
    header.Set("X-Amz-Invocation-Type", "RequestResponse");
    platform::sigv4::Sign({"POST", host, path, "Qualifier=live", text}, header, creds, "eu-west-1",
                          "lambda", std::time(nullptr));
    benchmark::DoNotOptimize(header);
  }
}

void BM_HTTPRequestBuild(benchmark::State& state) {
  auto compiled = origin::compileHTTPOrigin(Config(R"({"http": {"url": "https://api.example.com/graphql"}})"), "1.0");
  const origin::apiGatewayRequest payload = Payload();
  graphql::QueryBatch batch;
  auto header = std::make_shared<platform::Header>();
  for (const auto& [k, v] : payload.headers) header->Set(k, v);
  batch.Header = header;
  for (auto _ : state) {
    vorundtls::Request r = origin::makeHTTPRequest(**compiled, payload.body, batch, nullptr);
    benchmark::DoNotOptimize(r);
  }
}

std::shared_ptr<graphql::QueryBatch> Batch() {
  auto batch = std::make_shared<graphql::QueryBatch>();
  auto q = std::make_shared<graphql::Query>();
  q->Serialized.Query = "{ a }";
  batch->Queries.push_back(q);
  auto header = std::make_shared<platform::Header>();
  header->Set("Host", "client.example");
  header->Set("Authorization", "Bearer token");
  batch->Header = header;
  return batch;
}

void Run(benchmark::State& state, origin::Origin& o) {
  auto batch = Batch();
  const platform::io::Executor worker = platform::io::Workers::Get().Next();
  for (auto _ : state) {
    graphql::ResponseBatch answer = platform::io::RunSync(worker, o.Query(batch));
    if (answer.Code != 200) state.SkipWithError("not answered");
    benchmark::DoNotOptimize(answer);
  }
}

void BM_LambdaQuery(benchmark::State& state) {
  setenv("AWS_EC2_METADATA_DISABLED", "true", 1);
  setenv("AWS_ENDPOINT_URL_LAMBDA",
         ("http://127.0.0.1:" + std::to_string(LambdaPeer().port())).c_str(), 1);
  auto chain = origin::newLambdaOrigin(
      Config(R"({"lambda": {"functionArn": "arn:aws:lambda:eu-west-1:1:function:api",
                            "awsAccessKeyId": "AK", "awsSecretAccessKey": "SK"}})"),
      "1.0");
  Run(state, *chain);
}

void BM_HTTPQuery(benchmark::State& state) {
  auto chain = origin::NewHTTPOrigin(
      Config(R"({"http": {"url": "http://127.0.0.1:)" + std::to_string(GraphQLPeer().port()) +
             R"(/graphql"}})"),
      "1.0");
  Run(state, *chain);
}

BENCHMARK(BM_SignAndPayload);
BENCHMARK(BM_HTTPRequestBuild);
BENCHMARK(BM_LambdaQuery)->UseRealTime();
BENCHMARK(BM_HTTPQuery)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
