#pragma once

// For tests: a token service on 127.0.0.1. It answers each check with the next answer of its
// script (then with a fixed one), records the tokens it was sent and counts the calls; it can
// go down (connections refused) and come back on the same port.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vorundtls/test_peer.h"

namespace vorund::auth::testing {

class TokenService {
 public:
  // A raw HTTP answer; none keeps the connection open without answering (a hung service).
  using Answer = std::optional<std::string>;

  static Answer Body(int status, const std::string& body) {
    return vorundtls::testing::TestPeer::Answer(status, "X", {{"Content-Type", "application/json"}},
                                                body);
  }
  // 200 with the session ID and, when given, the lifetime.
  static Answer Valid(const std::string& id, std::optional<uint64_t> ttl) {
    std::string body = "{\"id\":\"" + id + "\"";
    if (ttl) body += ",\"ttl\":" + std::to_string(*ttl);
    return Body(200, body + "}");
  }
  static Answer Status(int status) { return Body(status, "{}"); }
  static Answer Hang() { return std::nullopt; }
  // Promises a body, sends part of it and closes the connection.
  static Answer CloseMidAnswer() {
    return std::string(
        "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 40\r\n\r\n{\"id\":\"cut");
  }

  TokenService() { Start(); }

  // The answers for the next calls, in turn; every call after them gets `then`.
  void Script(std::vector<Answer> answers, Answer then) {
    std::lock_guard lock(state_->mu);
    state_->script.assign(answers.begin(), answers.end());
    state_->then = std::move(then);
  }
  int calls() const {
    std::lock_guard lock(state_->mu);
    return static_cast<int>(state_->bodies.size());
  }
  // The request bodies received, in order.
  std::vector<std::string> bodies() const {
    std::lock_guard lock(state_->mu);
    return state_->bodies;
  }
  // The last request as received (head and body).
  vorundtls::testing::PeerRequest last() const {
    std::lock_guard lock(state_->mu);
    return state_->last;
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/check"; }

  // Down: the port refuses connections until Start.
  void Stop() { peer_.reset(); }
  void Start() {
    std::shared_ptr<State> state = state_;
    peer_ = std::make_unique<vorundtls::testing::TestPeer>(
        [state](const vorundtls::testing::PeerRequest& r) -> Answer {
          std::lock_guard lock(state->mu);
          state->bodies.push_back(r.body);
          state->last = r;
          if (state->script.empty()) return state->then;
          Answer a = std::move(state->script.front());
          state->script.pop_front();
          return a;
        },
        "", "", port_);
    port_ = peer_->port();
  }

 private:
  struct State {
    std::mutex mu;
    std::deque<Answer> script;
    Answer then = Valid("", std::nullopt);
    std::vector<std::string> bodies;
    vorundtls::testing::PeerRequest last;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  int port_ = 0;
  std::unique_ptr<vorundtls::testing::TestPeer> peer_;
};

}  // namespace vorund::auth::testing
