#pragma once

// An HTTP/2 client for the server tests, driven frame by frame through nghttp2 over a
// blocking TLS socket: it can send what ordinary clients never do (huge or odd header
// blocks, missing pseudo-headers, trailers, streams cancelled at once).

#include <nghttp2/nghttp2.h>
#include <openssl/ssl.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vorund::vorundhttp::testing {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct H2Client {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = nullptr;
  int fd = -1;
  nghttp2_session* session = nullptr;
  int refused = 0;
  bool goaway = false;  // the server sent GOAWAY
  uint32_t goaway_code = 0;
  std::map<int32_t, std::string> status;  // :status of each answered stream
  std::map<int32_t, std::string> body;    // answer body of each stream
  std::map<int32_t, uint32_t> closed;     // error code of each closed stream
  std::map<int32_t, std::string> upload;  // request body of each stream, sent in order
  std::map<int32_t, size_t> upload_off;
  std::map<int32_t, Fields> trailers;  // trailer fields sent after a stream's body

  ~H2Client();
  H2Client() = default;
  H2Client(const H2Client&) = delete;
  H2Client& operator=(const H2Client&) = delete;

  bool Connect(int port);
  bool Flush();
  void OpenAndCancel(int streams);
  // Opens a stream with the usual pseudo-headers plus `extra`; a non-empty body is sent
  // as DATA after the head, then `trailer` when it has fields.
  int32_t Submit(const std::string& method, const Fields& extra = {}, std::string body = "",
                 Fields trailer = {});
  // Opens a stream with exactly these fields (pseudo-headers included).
  int32_t SubmitFields(Fields fields, std::string body = "", Fields trailer = {});
  // Reads frames until the stream has closed or `ms` passed; true when it closed.
  bool WaitClosed(int32_t id, int ms);
  // Reads frames for a while.
  void Drain(int ms);
};

}  // namespace vorund::vorundhttp::testing
