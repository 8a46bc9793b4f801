#pragma once

// Test support for the front ends: a fake origin registered in a real registry, a front-end
// handler on a loopback server, and curl.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "graphql/handler/handler.h"
#include "origin/origin.h"
#include "origin/origins.h"
#include "platform/ascii/ascii.h"
#include "vorundhttp/listener.h"
#include "vorundhttp/server.h"

namespace vorund::frontend::testing {

// Answers every query with {"data": {"n": <position>}}, the "tracing" and "cacheControl"
// extensions and the header "Connection: close"; passes other requests through by answering
// 299 with the body "proxied <method> <path>".
class FakeOrigin : public origin::Origin {
 public:
  vorundhttp::Task<void> ProxyHTTP(vorundhttp::ResponseWriter& w, vorundhttp::Request& r) override {
    proxied++;
    w.WriteHeader(299);
    std::string body = "proxied " + r.method + " " + r.url.path;
    (void)co_await w.Write(body);
  }
  vorundhttp::Task<graphql::ResponseBatch> Query(
      std::shared_ptr<const graphql::QueryBatch> batch) override {
    {
      std::lock_guard lock(mu);
      batches.push_back(batch);
    }
    if (delay.load().count() > 0) {
      platform::io::Timer timer(co_await boost::asio::this_coro::executor, delay.load());
      co_await timer.async_wait(platform::io::use_task);
    }
    graphql::ResponseBatch b;
    for (size_t i = 0; i < batch->Queries.size(); ++i) {
      auto r = std::make_shared<graphql::Response>();
      r->Data = platform::json::Map{{"n", static_cast<int>(i)}};
      r->Extensions = platform::json::Map{{"tracing", platform::json::Map{{"version", 1}}},
                                          {"cacheControl", platform::json::Map{{"version", 1}}},
                                          {"other", 1}};
      if (big) r->Data.Set("pad", std::string(4000, 'x'));
      b.Responses.push_back(r);
    }
    auto h = std::make_shared<platform::Header>();
    h->Set("Connection", "close");
    b.Header = h;
    co_return b;
  }
  void SetConfig(const origin::OriginConfig&) override {}
  Origin* unwrap() override { return this; }

  size_t batchCount() {
    std::lock_guard lock(mu);
    return batches.size();
  }

  std::mutex mu;
  std::vector<std::shared_ptr<const graphql::QueryBatch>> batches;
  std::atomic<int> proxied{0};
  std::atomic<std::chrono::milliseconds> delay{std::chrono::milliseconds(0)};
  std::atomic<bool> big{false};
};

// A fresh private directory (removed at the end).
struct TempDir {
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorund-frontend-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
    path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

// Runs a shell command; its standard output.
inline std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  int rc = pclose(f);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// A self-signed key pair for 127.0.0.1 made by openssl in `dir`.
struct KeyPair {
  explicit KeyPair(const TempDir& dir)
      : cert_file(dir.path + "/cert.pem"), key_file(dir.path + "/key.pem") {
    int status = 0;
    Shell(
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
            key_file + " -out " + cert_file + " 2>/dev/null",
        &status);
    EXPECT_EQ(status, 0);
  }
  std::string cert_file, key_file;
};

// A handler served on 127.0.0.1 at a free port.
struct LoopbackServer {
  explicit LoopbackServer(std::shared_ptr<vorundhttp::Handler> handler)
      : server(std::make_unique<vorundhttp::Server>(std::move(handler))) {
    auto l = vorundhttp::ListenTCP("127.0.0.1:0");
    EXPECT_TRUE(l.ok());
    port = l.value()->Port();
    auto waiting = std::make_shared<vorundhttp::WaitingListener>(std::move(l.value()));
    server->Serve(waiting, [this](Error) { served.set_value(); });
    waiting->WaitUntilReady();
  }
  ~LoopbackServer() {
    (void)server->Close();
    served.get_future().wait();
  }
  std::string URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }
  std::unique_ptr<vorundhttp::Server> server;
  std::promise<void> served;
  int port = 0;
};

// curl with the given arguments; prints the response head and body (-i), no proxy.
inline std::string Curl(const std::string& args, int* status = nullptr) {
  return Shell("curl -s -i --noproxy '*' --max-time 20 " + args, status);
}

// The status code of a curl -i output's last response head.
inline int StatusOf(const std::string& out) {
  size_t at = out.rfind("HTTP/");
  if (at == std::string::npos) return 0;
  size_t sp = out.find(' ', at);
  return std::atoi(out.c_str() + sp + 1);
}

inline std::string BodyOf(const std::string& out) {
  size_t at = out.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : out.substr(at + 4);
}

// Whether the head has this header line (case-insensitive name, exact value).
inline bool HasHeader(const std::string& out, const std::string& name, const std::string& value) {
  std::string head = out.substr(0, out.find("\r\n\r\n"));
  std::string lower_head;
  for (char c : head) lower_head.push_back(platform::ascii::ToLower(c));
  std::string want;
  for (char c : name + ": " + value) want.push_back(platform::ascii::ToLower(c));
  return lower_head.find("\n" + want + "\r") != std::string::npos;
}

}  // namespace vorund::frontend::testing
