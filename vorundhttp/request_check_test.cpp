// The same bad requests over HTTP/1.1 and HTTP/2 meet the same refusal: status and body.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "vorundhttp/h2_test_client.h"
#include "vorundhttp/server.h"
#include "vorundhttp/test_util.h"

namespace vorund::vorundhttp {
namespace {

using testing::Fields;
using testing::RawClient;
using testing::TestServer;

// `status` stays 0 when the reply does not begin with an HTTP/1.1 status line, so a missing answer
// cannot match an expected code.
struct Answer {
  int status = 0;
  std::string body;
};

// Status and body of the one answer on a connection that ends after it.
Answer ParseHTTP1(const std::string& raw) {
  Answer a;
  // "HTTP/1.1 " is 9 characters long, so offset 9 is the first digit of the code; atoi stops at
  // the space after it.
  if (raw.rfind("HTTP/1.1 ", 0) == 0) a.status = std::atoi(raw.c_str() + 9);
  // The body is taken as everything behind the blank line, without looking at Content-Length,
  // which is why the connection has to end after this one answer.
  size_t end = raw.find("\r\n\r\n");
  if (end != std::string::npos) a.body = raw.substr(end + 4);
  return a;
}

// Echoes the parts of the request that checking settles, so one expected string shows that both
// protocols gave the handler the same request. For CONNECT a:443 the target is an authority
// without a path, which gives "host=a:443 path= body=".
std::shared_ptr<Handler> ReachedHandler() {
  return MakeHandler([](ResponseWriter& w, Request& r) -> Task<void> {
    auto body = co_await r.body().ReadAll();
    std::string out = "reached " + r.method + " host=" + r.host + " path=" + r.url.path +
                      " body=" + (body.ok() ? *body : "ERR");
    (void)co_await w.Write(out);
  });
}

TEST(RequestCheckTest, BothProtocolsRefuseTheSameRequestsTheSameWay) {
  testing::TempDir dir;
  testing::KeyPair keys(dir);
  // Without a key pair the first server speaks plain HTTP/1.1; the second one gets the TLS
  // configuration that the HTTP/2 client connects with.
  TestServer h1(ReachedHandler());
  TestServer h2(ReachedHandler(), keys.config);

  // Each is one byte over its limit: values may have 65533 bytes and names 65535.
  const std::string big_value(65534, 'v');
  const std::string long_name(65536, 'n');
  // One request written twice, with a single expected status and body for both forms. The HTTP/2
  // form has to cause the same fault in its own terms: two Hosts become ":authority" a beside a
  // differing "host" b, since an equal one would not count as a second.
  struct Case {
    std::string name;
    std::string http1;  // the whole request
    // Pseudo-header fields are included, so a case can leave out ":authority" or, for CONNECT, the
    // scheme and path.
    Fields http2;       // the whole header block
    std::string http2_body;
    int status;
    std::string body;
    // HTTP/2 framing itself refuses the request (a stream reset) before it can be checked.
    bool http2_malformed = false;
  } cases[] = {
      {"no Host",
       "GET / HTTP/1.1\r\n\r\n",
       {{":method", "GET"}, {":scheme", "https"}, {":path", "/"}},
       "",
       400,
       "400 Bad Request: missing required Host header",
       true},
      {"two Hosts",
       "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",
       {{":method", "GET"},
        {":scheme", "https"},
        {":authority", "a"},
        {":path", "/"},
        {"host", "b"}},
       "",
       400,
       "400 Bad Request: too many Host headers"},
      {"malformed Host",
       "GET / HTTP/1.1\r\nHost: a@b\r\n\r\n",
       {{":method", "GET"}, {":scheme", "https"}, {":authority", "a@b"}, {":path", "/"}},
       "",
       400,
       "400 Bad Request: malformed Host header"},
      {"bad escape in the target",
       "GET /%zz HTTP/1.1\r\nHost: a\r\n\r\n",
       {{":method", "GET"}, {":scheme", "https"}, {":authority", "a"}, {":path", "/%zz"}},
       "",
       400,
       "400 Bad Request: invalid URI"},
      {"unknown expectation",
       "POST / HTTP/1.1\r\nHost: a\r\nExpect: something-else\r\nContent-Length: 2\r\n\r\nhi",
       {{":method", "POST"},
        {":scheme", "https"},
        {":authority", "a"},
        {":path", "/"},
        {"expect", "something-else"},
        {"content-length", "2"}},
       "hi",
       417,
       "417 Expectation Failed"},
      {"field value of 65534 bytes",
       "GET / HTTP/1.1\r\nHost: a\r\nX-Big: " + big_value + "\r\n\r\n",
       {{":method", "GET"},
        {":scheme", "https"},
        {":authority", "a"},
        {":path", "/"},
        {"x-big", big_value}},
       "",
       431,
       "431 Request Header Fields Too Large"},
      {"field name over 65535 bytes",
       "GET / HTTP/1.1\r\nHost: a\r\n" + long_name + ": v\r\n\r\n",
       {{":method", "GET"},
        {":scheme", "https"},
        {":authority", "a"},
        {":path", "/"},
        {long_name, "v"}},
       "",
       431,
       "431 Request Header Fields Too Large"},
      // What passes passes on both, with the same request parts.
      {"expected continue",
       "POST /p HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 2\r\n"
       "Connection: close\r\n\r\nhi",
       {{":method", "POST"},
        {":scheme", "https"},
        {":authority", "a"},
        {":path", "/p"},
        {"expect", "100-continue"},
        {"content-length", "2"}},
       "hi",
       200,
       "reached POST host=a path=/p body=hi"},
      {"CONNECT to an authority",
       "CONNECT a:443 HTTP/1.1\r\nHost: a:443\r\nConnection: close\r\n\r\n",
       {{":method", "CONNECT"}, {":authority", "a:443"}},
       "",
       200,
       "reached CONNECT host=a:443 path= body="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new connection for each case, because a refusal may end the one it was sent on.
    RawClient cl(h1.port);
    cl.Send(c.http1);
    // Reads up to the end of the connection. The cases that are served ask for "Connection: close"
    // themselves; the refused ones do not and leave the closing to the server.
    std::string raw = cl.ReadAll(3000);
    // The 100 Continue interim answer comes first where the client asked for it.
    if (raw.rfind("HTTP/1.1 100 Continue\r\n\r\n", 0) == 0) raw = raw.substr(25);
    // The interim answer cut off above is 25 bytes: 21 for "HTTP/1.1 100 Continue" and 4 for the
    // two line ends. Left in place, it would be parsed as status 100 with the real answer as its
    // body.
    Answer a = ParseHTTP1(raw);
    EXPECT_EQ(a.status, c.status) << "HTTP/1.1";
    EXPECT_EQ(a.body, c.body) << "HTTP/1.1";

    testing::H2Client h2c;
    ASSERT_TRUE(h2c.Connect(h2.port));
    int32_t id = h2c.SubmitFields(c.http2, c.http2_body);
    ASSERT_GT(id, 0);
    // Waits for the stream to close, by a complete answer or by a reset, so the maps read below
    // are final for this id.
    ASSERT_TRUE(h2c.WaitClosed(id, 5000)) << "HTTP/2";
    if (c.http2_malformed) {
      EXPECT_EQ(h2c.closed[id], static_cast<uint32_t>(NGHTTP2_PROTOCOL_ERROR));
      // count() looks without inserting; no status at all may have arrived, as the stream was
      // reset before any answer.
      EXPECT_EQ(h2c.status.count(id), 0u);
      continue;
    }
    // The client keeps the status as the text of the ":status" field, hence the conversion.
    EXPECT_EQ(h2c.status[id], std::to_string(c.status))
        << "HTTP/2, stream closed with " << h2c.closed[id];
    EXPECT_EQ(h2c.body[id], c.body) << "HTTP/2";
  }
}

}  // namespace
}  // namespace vorund::vorundhttp
