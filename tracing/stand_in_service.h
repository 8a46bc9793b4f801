#pragma once

// A stand-in for the reporting service in tests: a loopback HTTP server that decodes each
// report with the schema's message classes and answers as the test scripts it (a status, a
// dropped connection, or no answer at all), 200 once the script is used up. It records what it
// received.

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pb/reports/decode.h"
#include "pb/reports/reports.pb.h"
#include "vorundtls/test_peer.h"

namespace vorund::tracing::testing {

class StandInService {
 public:
  // What the service does with one request.
  struct Reply {
    int status = 200;
    bool drop = false;  // closes the connection in the middle of the answer
    bool hang = false;  // never answers
  };
  static Reply Status(int status) { return {status, false, false}; }
  static Reply Drop() { return {0, true, false}; }
  static Reply Hang() { return {0, false, true}; }

  struct Received {
    std::string path;
    std::string api_key;
    std::string content_type;
    std::optional<zuv::vorund::proto::StatsReport> stats;
    std::optional<zuv::vorund::proto::TracesReport> traces;
    std::string decode_error;
    std::chrono::steady_clock::time_point at;
  };

  StandInService()
      : peer_([this](const vorundtls::testing::PeerRequest& r) { return answer(r); }) {}

  // The replies to the next requests, in order.
  void Script(std::vector<Reply> replies) {
    std::lock_guard lock(mu_);
    script_.assign(replies.begin(), replies.end());
  }
  // Every request from now on gets this reply (after the script).
  void Always(Reply r) {
    std::lock_guard lock(mu_);
    always_ = r;
  }

  std::string URL() const { return "http://127.0.0.1:" + std::to_string(peer_.port()); }
  int port() const { return peer_.port(); }

  std::vector<Received> received() const {
    std::lock_guard lock(mu_);
    return received_;
  }
  // Waits until `n` requests arrived or the time is up.
  std::vector<Received> WaitFor(size_t n, std::chrono::milliseconds timeout =
                                              std::chrono::seconds(10)) const {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard lock(mu_);
        if (received_.size() >= n) return received_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return received();
  }
  // Ends the held connections (a hanging reply then fails on the client's side).
  void Stop() { peer_.Stop(); }

 private:
  std::optional<std::string> answer(const vorundtls::testing::PeerRequest& r) {
    Received got;
    std::string line = r.RequestLine();
    size_t sp = line.find(' ');
    size_t sp2 = line.find(' ', sp + 1);
    got.path = line.substr(sp + 1, sp2 - sp - 1);
    got.api_key = r.Header("x-api-key");
    got.content_type = r.Header("Content-Type");
    got.at = std::chrono::steady_clock::now();
    if (got.path == "/api/ss/stats") {
      got.stats.emplace();
      if (Error e = pb::reports::Decode(r.body, *got.stats)) got.decode_error = e.Message();
    } else if (got.path == "/api/ss/traces") {
      got.traces.emplace();
      if (Error e = pb::reports::Decode(r.body, *got.traces)) got.decode_error = e.Message();
    }
    Reply reply;
    {
      std::lock_guard lock(mu_);
      received_.push_back(std::move(got));
      if (!script_.empty()) {
        reply = script_.front();
        script_.pop_front();
      } else {
        reply = always_;
      }
    }
    if (reply.hang) return std::nullopt;
    if (reply.drop) {
      return std::string("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 100\r\n\r\n");
    }
    return vorundtls::testing::TestPeer::Answer(reply.status, "Status", {}, "answer body");
  }

  mutable std::mutex mu_;
  std::deque<Reply> script_;
  Reply always_;
  std::vector<Received> received_;
  vorundtls::testing::TestPeer peer_;  // last: stopped before the rest goes
};

}  // namespace vorund::tracing::testing
