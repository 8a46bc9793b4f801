#pragma once

// Helpers of the origin tests: configurations from JSON, query batches, a clean proxy
// environment.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "origin/origin.h"
#include "pb/config/reader.h"

namespace vorund::origin::testing {

using Config = zuv::vorund::config::proto::Config;

// The configuration document `json` (a failure of the test when it does not read).
inline Config ConfigOf(const std::string& json) {
  Result<Config> config = pb::config::ConfigFromJSON(json);
  EXPECT_TRUE(config.ok()) << json << ": " << config.error().Message();
  return config.ok() ? *config : Config();
}

// The one origin of {"origins": [origin_json]}.
inline OriginConfig OriginOf(const std::string& origin_json) {
  Config config = ConfigOf(R"({"origins": [)" + origin_json + "]}");
  return config.origins_size() == 1 ? config.origins(0) : OriginConfig();
}

inline Defaults DefaultsOf(const std::string& json) {
  Result<Defaults> defaults = pb::config::DefaultsFromJSON(json);
  EXPECT_TRUE(defaults.ok()) << json << ": " << defaults.error().Message();
  return defaults.ok() ? *defaults : Defaults();
}

// A batch of queries with these texts.
inline std::shared_ptr<graphql::QueryBatch> BatchOf(const std::vector<std::string>& texts,
                                                    bool batched) {
  auto batch = std::make_shared<graphql::QueryBatch>();
  for (const std::string& text : texts) {
    auto query = std::make_shared<graphql::Query>();
    query->Serialized.Query = text;
    batch->Queries.push_back(std::move(query));
  }
  batch->Batched = batched;
  return batch;
}

// The first error message of a batch's first answer, or "".
inline std::string FirstError(const graphql::ResponseBatch& batch) {
  if (batch.Responses.empty() || !batch.Responses[0] || batch.Responses[0]->ParsedErrors.empty()) {
    return "";
  }
  return batch.Responses[0]->ParsedErrors[0].Message;
}

// Clears the proxy variables before and after each test so that the environment never sends
// the tests' requests elsewhere.
class ProxyFreeTest : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    for (const char* v : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY",
                          "no_proxy", "ALL_PROXY", "all_proxy", "REQUEST_METHOD"}) {
      unsetenv(v);
    }
  }
};

}  // namespace vorund::origin::testing
