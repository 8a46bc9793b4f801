#pragma once

// Test support for the query tests: request bodies written by Python's cbor2, and requests
// with bodies held in memory.

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "graphql/query_batch.h"
#include "platform/error/error.h"
#include "vorundhttp/http.h"

namespace vorund::graphql::testing {

inline std::string Unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// The bodies of graphql/testdata/cbor_requests.py by name; empty when python3 or cbor2 is
// missing. The script runs once per test program.
inline const std::map<std::string, std::string>& CBORBodies() {
  static const std::map<std::string, std::string> bodies = [] {
    std::map<std::string, std::string> out;
    const char* python = "/usr/bin/python3";
    if (access(python, X_OK) != 0) return out;
    std::string cmd = std::string(python) + " " + VORUND_SOURCE_DIR +
                      "/graphql/testdata/cbor_requests.py 2>/dev/null";
    std::string text;
    if (FILE* f = popen(cmd.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
      if (pclose(f) != 0) return out;
    }
    std::istringstream lines(text);
    std::string name, hex;
    while (lines >> name >> hex) out[name] = Unhex(hex);
    return out;
  }();
  return bodies;
}

// The named cbor2 body (a failure when there is none).
inline std::string CBORBody(const std::string& name) {
  const auto& all = CBORBodies();
  auto it = all.find(name);
  if (it == all.end()) {
    ADD_FAILURE() << "no cbor2 body " << name;
    return std::string();
  }
  return it->second;
}
#define SKIP_WITHOUT_CBOR2()                                                                       \
  do {                                                                                             \
    if (::vorund::graphql::testing::CBORBodies().empty()) GTEST_SKIP() << "python3 cbor2 missing"; \
  } while (0)

// A body held in memory, handed out in small pieces; optionally failing after its bytes.
class StringBody : public vorundhttp::Body {
 public:
  explicit StringBody(std::string data, Error fail_after = Error())
      : data_(std::move(data)), fail_(std::move(fail_after)) {}
  vorundhttp::Task<Result<size_t>> Read(char* buf, size_t n) override {
    if (pos_ == data_.size()) {
      if (fail_) co_return fail_;
      co_return size_t{0};
    }
    n = std::min({n, data_.size() - pos_, size_t{7}});
    std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    co_return n;
  }

 private:
  std::string data_;
  size_t pos_ = 0;
  Error fail_;
};

// QueryBatchFromRequest run to its end on a worker.
inline QueryBatchResult DecodeRequest(vorundhttp::Request& request) {
  return platform::io::RunSync(QueryBatchFromRequest(request));
}

// A request as the server would hand it over.
inline std::unique_ptr<vorundhttp::Request> MakeRequest(std::string method, std::string_view target,
                                                        std::string content_type = "",
                                                        std::string body = "",
                                                        Error fail_after = Error()) {
  auto r = std::make_unique<vorundhttp::Request>();
  r->method = std::move(method);
  auto url = vorundhttp::URL::ParseRequestURI(target);
  EXPECT_TRUE(url.ok()) << target;
  if (url.ok()) r->url = *url;
  r->request_uri = std::string(target);
  r->proto = "HTTP/1.1";
  r->host = "gateway.test";
  r->remote_addr = "127.0.0.1:5555";
  if (!content_type.empty()) r->header.Set("Content-Type", std::move(content_type));
  r->content_length = static_cast<int64_t>(body.size());
  r->SetBody(std::make_unique<StringBody>(std::move(body), std::move(fail_after)));
  return r;
}

}  // namespace vorund::graphql::testing
