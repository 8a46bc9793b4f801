/*
 * Checks quality parsing and level limits directly, and the middleware end to end through a local
 * test server and the curl command. BodyHandler builds each answer from the query string, so a
 * table row pairs a query and curl flags with the expected status and encoding. Bodies land in a
 * temporary directory and are compared by length or content, after decoding by curl or gunzip
 * where needed.
 */
#include "vorundhttp/gzip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "vorundhttp/test_util.h"

namespace vorund::vorundhttp {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::Shell;
using ::testing::StartsWith;
using testing::TempDir;
using testing::TestServer;

TEST(GzipTest, AcceptEncodingQualities) {
  struct Case {
    std::vector<std::string> values;
    double want;
  } cases[] = {
      {{"gzip"}, 1},
      {{"GZip"}, 1},
      {{"gzip;q=0"}, 0},
      {{"deflate, gzip;q=0.5"}, 0.5},
      {{"deflate", "gzip ; q=0.25"}, 0.25},
      {{"*;q=0.3"}, 0.3},
      {{"gzip;q=0, *"}, 0},  // the coding's own entry wins over "*"
      {{"gzip;q=abc"}, 0},
      {{"gzip;q=1.5"}, 0},
      {{"br, deflate"}, 0},
      {{""}, 0},
      {{}, 0},
  };
  // Each value becomes a header line of its own, so the two-value row covers entries spread over
  // lines, and the empty list covers a missing header.
  for (const auto& c : cases) {
    platform::Header h;
    for (const auto& v : c.values) h.Add("Accept-Encoding", v);
    EXPECT_DOUBLE_EQ(AcceptEncodingQuality(h, "gzip"), c.want)
        << ::testing::PrintToString(c.values);
  }
}

TEST(GzipTest, LevelsOutsideTheRangeAreRefused) {
  for (int level : {-2, -1, 0, 1, 9}) EXPECT_TRUE(NewGzipMiddleware({level, 1400}).ok()) << level;
  for (int level : {-3, 10}) EXPECT_FALSE(NewGzipMiddleware({level, 1400}).ok()) << level;
}

// A file that does not exist reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The handler behind the middleware: ?n=<bytes>&cl=1 (set Content-Length) &status=<code>
// &ce=1 (already encoded) &pieces=1 (100-byte writes with a flush after the first).
std::shared_ptr<Handler> BodyHandler() {
  return MakeHandler([](ResponseWriter& w, Request& r) -> Task<void> {
    // The added ampersands let the first and last parameters match like the rest: in &n=2000&cl=1&
    // the key cl is found at 7, its value starts at 7 + 2 + 2 = 11 and ends before 12.
    auto q = "&" + r.url.raw_query + "&";
    auto param = [&](const std::string& k) -> std::string {
      size_t p = q.find("&" + k + "=");
      if (p == std::string::npos) return "";
      p += k.size() + 2;
      return q.substr(p, q.find('&', p) - p);
    };
    // Every query needs n, as stoul throws on an empty string.
    size_t n = std::stoul(param("n"));
    std::string body;
    for (size_t i = 0; i < n; i++) body.push_back(static_cast<char>('a' + i % 7));
    w.Header().Set("Content-Type", "text/plain");
    if (param("cl") == "1") w.Header().Set("Content-Length", std::to_string(n));
    if (param("ce") == "1") w.Header().Set("Content-Encoding", "identity-ish");
    if (!param("status").empty()) w.WriteHeader(std::stoi(param("status")));
    if (param("pieces") == "1") {
      for (size_t i = 0; i < n; i += 100) {
        (void)co_await w.Write(std::string_view(body).substr(i, 100));
        // This flush comes while the first bytes are still held undecided, and must not force the
        // answer out uncompressed.
        if (i == 0) (void)co_await w.Flush();
      }
    } else {
      (void)co_await w.Write(body);
    }
  });
}

// 1399 and 1400 stand on either side of the default minimum. The pieces row reaches it on its
// fourteenth 100-byte write, and the 204 row has no body, so its status goes out only when the
// wrapper closes.
TEST(GzipTest, CompressesWhenAcceptedAndLongEnough) {
  TempDir dir;
  TestServer s(GzipHandler(BodyHandler()));
  struct Case {
    std::string query, curl_flags;
    bool gzip;
    std::string status;
  } cases[] = {
      {"n=2000", "--compressed", true, "200"},
      {"n=1400", "--compressed", true, "200"},
      {"n=1399", "--compressed", false, "200"},
      {"n=100&cl=1", "--compressed", false, "200"},
      {"n=2000&cl=1", "--compressed", true, "200"},
      {"n=3000&status=201&pieces=1", "--compressed", true, "201"},
      {"n=2000&ce=1", "-H 'Accept-Encoding: gzip'", false, "200"},
      {"n=2000", "", false, "200"},
      {"n=2000", "-H 'Accept-Encoding: gzip;q=0'", false, "200"},
      {"n=2000", "-H 'Accept-Encoding: br;q=1, *;q=0.1'", true, "200"},
      {"n=0&status=204", "--compressed", false, "204"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query + " " + c.curl_flags);
    std::string out = dir.path + "/body";
    std::string head =
        Shell("curl -s -D - -o " + out + " " + c.curl_flags + " '" + s.URL("/?" + c.query) + "'");
    EXPECT_THAT(head, StartsWith("HTTP/1.1 " + c.status));
    EXPECT_THAT(head, HasSubstr("Vary: Accept-Encoding\r\n"));
    std::string body = ReadFile(out);
    // Skips the leading n=, and stoul stops at the next ampersand, so n must come first in a row.
    size_t n = std::stoul(c.query.substr(2));
    if (c.gzip) {
      EXPECT_THAT(head, HasSubstr("Content-Encoding: gzip\r\n"));
      // The handler's length is gone (the server may state the compressed length).
      EXPECT_THAT(head, Not(HasSubstr("Content-Length: " + std::to_string(n) + "\r\n")));
      // With --compressed curl has already decoded the file; otherwise it holds the raw gzip
      // stream.
      if (c.curl_flags.find("compressed") == std::string::npos) {
        EXPECT_EQ(Shell("gunzip -c < " + out + " | wc -c"), std::to_string(n) + "\n");
      } else {
        EXPECT_EQ(body.size(), n);
      }
    } else {
      EXPECT_THAT(head, Not(HasSubstr("Content-Encoding: gzip")));
      EXPECT_EQ(body.size(), n);
    }
    if (n > 0 && body.size() == n) {
      EXPECT_EQ(body.substr(0, 7), "abcdefg");
    }
    // Keeps a body from one row from being read in the next if curl writes no file.
    std::remove(out.c_str());
  }
}

TEST(GzipTest, SettingsAndHTTP2) {
  TempDir dir;
  testing::KeyPair keys(dir);
  // The minimum of 10 makes the 20-byte body long enough; its 20 letters are two rounds of abcdefg
  // plus abcdef.
  auto mw = NewGzipMiddleware({kBestCompression, 10});
  ASSERT_TRUE(mw.ok());
  TestServer s((*mw)(BodyHandler()), keys.config);
  std::string head =
      Shell("curl -s -k --http2 -D - -o " + dir.path + "/b --compressed '" + s.URL("/?n=20") + "'");
  EXPECT_THAT(head, StartsWith("HTTP/2 200"));
  EXPECT_THAT(head, HasSubstr("content-encoding: gzip\r\n"));
  EXPECT_THAT(head, HasSubstr("vary: Accept-Encoding\r\n"));
  EXPECT_EQ(ReadFile(dir.path + "/b"), "abcdefgabcdefgabcdef");

  // Level 0 stores: the gzip stream is larger than the body, and still decodes.
  auto stored = NewGzipMiddleware({kNoCompression, 10});
  ASSERT_TRUE(stored.ok());
  TestServer s2((*stored)(BodyHandler()));
  Shell("curl -s -H 'Accept-Encoding: gzip' -o " + dir.path + "/c '" + s2.URL("/?n=5000") + "'");
  // Stored data keeps its 5000 bytes, and the gzip header and trailer add at least 18.
  EXPECT_GT(ReadFile(dir.path + "/c").size(), 5000u);
  EXPECT_EQ(Shell("gunzip -c < " + dir.path + "/c | wc -c"), "5000\n");
}

}  // namespace
}  // namespace vorund::vorundhttp
