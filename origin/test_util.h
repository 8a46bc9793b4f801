#pragma once

// Helpers of the origin tests: configurations from JSON, query batches, a clean proxy
// environment.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "origin/origin.h"
#include "platform/io/wait_until.h"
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

using platform::io::WaitUntil;

// A query batch sent through an origin from a test thread, on a worker. Each test thread keeps
// to one worker, as a client's connection does, so its exchanges find that worker's kept-alive
// connections.
inline graphql::ResponseBatch QueryOn(Origin& origin, std::shared_ptr<graphql::QueryBatch> batch) {
  thread_local const platform::io::Executor worker = platform::io::Workers::Get().Next();
  return platform::io::RunSync(worker, origin.Query(std::move(batch)));
}

// A response writer that takes everything and records nothing (pass-through calls only need
// one to exist).
class NullWriter final : public vorundhttp::ResponseWriter {
 public:
  platform::Header& Header() override { return header_; }
  void WriteHeader(int) override {}
  vorundhttp::Task<Result<size_t>> Write(std::string_view data) override { co_return data.size(); }
  vorundhttp::Task<Error> Flush() override { co_return Error(); }
  bool CanHijack() const override { return false; }
  vorundhttp::Task<Result<vorundhttp::Hijacked>> Hijack() override {
    co_return Error::New("not hijackable");
  }
  std::shared_ptr<vorundhttp::CloseNotifier> CloseNotify() override { return nullptr; }

 private:
  platform::Header header_;
};

// Records what a handler writes: the first status (200 once a body is written without one),
// the header and the body.
class RecordingWriter final : public vorundhttp::ResponseWriter {
 public:
  platform::Header& Header() override { return header; }
  void WriteHeader(int s) override {
    if (status == 0) status = s;
  }
  vorundhttp::Task<Result<size_t>> Write(std::string_view data) override {
    if (status == 0) status = 200;
    body.append(data);
    co_return data.size();
  }
  vorundhttp::Task<Error> Flush() override { co_return Error(); }
  bool CanHijack() const override { return false; }
  vorundhttp::Task<Result<vorundhttp::Hijacked>> Hijack() override {
    co_return Error::New("not hijackable");
  }
  std::shared_ptr<vorundhttp::CloseNotifier> CloseNotify() override {
    return std::make_shared<vorundhttp::CloseNotifier>();
  }

  platform::Header header;
  int status = 0;
  std::string body;
};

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
