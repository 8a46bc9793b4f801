/*
 * Checks the media type tables and the choice of the answer's protocol, mostly with lists of cases
 * run in a loop. ProtoFromMime is tested on single media types, GetResponseProto on combinations
 * of Accept and Content-Type, and GetResponseType also on the media type it names. One test
 * redirects the process-wide logger to a temporary file and puts it back afterwards, because other
 * tests in the same process share that logger.
 */
#include "transport/protocol.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "logging/logger.h"
#include "logging/output.h"
#include "logging/test_util.h"

namespace vorund::transport {
namespace {

TEST(ProtocolTest, MapsBothWays) {
  EXPECT_EQ(MimeMap().size(), 3u);
  EXPECT_EQ(MimeMap().at("application/json"), kJSON);
  EXPECT_EQ(MimeMap().at("application/cbor"), kCBOR);
  EXPECT_EQ(MimeMap().at("application/graphql-response+json"), kJSON);
  // One entry fewer than MimeMap: two media types lead to kJSON, but a protocol has a single type
  // of its own.
  EXPECT_EQ(ProtoMap().size(), 2u);
  EXPECT_EQ(ProtoMap().at(kJSON), "application/json");
  EXPECT_EQ(ProtoMap().at(kCBOR), "application/cbor");
  EXPECT_EQ(static_cast<int>(kNoProtocol), -1);
}

TEST(ProtocolTest, ProtoFromMime) {
  struct Case {
    std::string mime;
    Protocol want;
  };
  // Surrounding spaces, upper case and valid parameters are tolerated, and so is a trailing
  // semicolon, but a parameter with no value makes the whole text fail to parse.
  // "application/graphql" gives kNoProtocol here because only GetResponseType treats it as JSON.
  const std::vector<Case> cases = {
      {"", kJSON},
      {"application/json", kJSON},
      {"Application/JSON; charset=utf-8", kJSON},
      {"  application/cbor  ", kCBOR},
      {"application/cbor;q=0.1", kCBOR},
      {"application/graphql", kNoProtocol},
      {"text/html", kNoProtocol},
      {"application", kNoProtocol},
      {"application/json;", kJSON},
      {"application/json; charset", kNoProtocol},  // malformed parameter
      {"/json", kNoProtocol},
      {"*/*", kNoProtocol},
      {"application/graphql-response+json", kJSON},
      {"Application/GraphQL-Response+JSON; charset=utf-8", kJSON},
      {"application/graphql-response+cbor", kNoProtocol},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProtoFromMime(c.mime), c.want) << "\"" << c.mime << "\"";
  }
}

TEST(ProtocolTest, EmptyMimeLogsAtDebugLevel) {
  logging::TempDir dir;
  std::string path = dir.path() + "/log";
  auto out = logging::Output::OpenFile(path);
  // Asserted before the logger is touched, so a failure here leaves its settings as they were.
  ASSERT_TRUE(out.ok());
  logging::Logger& logger = logging::ProcessLogger();
  auto old_output = logger.GetOutput();
  auto old_level = logger.GetLevel();
  logger.SetOutput(*out);
  // The message is logged at debug level and needs this threshold to reach the file.
  logger.SetLevel(logging::Level::kDebug);
  EXPECT_EQ(ProtoFromMime(""), kJSON);
  // A named type must log nothing; the count of one line at the end relies on it.
  EXPECT_EQ(ProtoFromMime("application/json"), kJSON);
  // Restored before dir goes out of scope, so that later tests do not log to this temporary file.
  logger.SetOutput(old_output);
  logger.SetLevel(old_level);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string log = text.str();
  EXPECT_NE(log.find("level=debug msg=\"Mime is empty - defaulting to JSON\""), std::string::npos)
      << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST(ProtocolTest, GetResponseProto) {
  struct Case {
    const char* name;
    std::vector<std::string> accept;  // values of the Accept header, in order
    const char* content_type;         // nullptr: no Content-Type
    Protocol want;
  };
  // With no Accept the request's type decides, and a wildcard or empty item does the same unless a
  // listed type matches: "text/html,," splits into text/html and two empty items, so the CBOR
  // request gets CBOR. Order beats quality, so CBOR at q=0.1 wins over JSON at q=1 when listed
  // first. "only_first_accept_value" gives kNoProtocol because the second header value, which
  // would match, plays no part.
  const std::vector<Case> cases = {
      {"no_accept_json_request", {}, "application/json", kJSON},
      {"no_accept_cbor_request", {}, "application/cbor", kCBOR},
      {"no_accept_graphql_request", {}, "application/graphql", kJSON},
      {"no_accept_graphql_with_params", {}, "application/graphql; charset=utf-8", kJSON},
      {"no_accept_no_content_type", {}, nullptr, kJSON},
      {"no_accept_other_content_type", {}, "text/plain", kNoProtocol},
      {"no_accept_bad_content_type", {}, "not a type", kNoProtocol},
      {"html_then_cbor_quality", {"text/html, application/cbor;q=0.1"}, "application/json", kCBOR},
      {"json_then_cbor", {"application/json, application/cbor"}, "application/cbor", kJSON},
      {"cbor_low_quality_first", {"application/cbor;q=0.1, application/json;q=1"}, nullptr, kCBOR},
      {"only_html", {"text/html"}, "application/json", kNoProtocol},
      {"star_json_charset", {"*/*"}, "application/json; charset=utf-8", kJSON},
      {"application_star_cbor", {"application/*"}, "application/cbor", kCBOR},
      {"star_then_cbor", {"*/*, application/cbor"}, "application/json", kCBOR},
      {"html_then_star", {"text/html,*/*;q=0.8"}, "application/cbor", kCBOR},
      {"empty_accept", {""}, "application/cbor", kCBOR},
      {"empty_item", {"text/html,,"}, "application/cbor", kCBOR},
      {"blank_items", {" text/html ; q=1 ,  application/cbor "}, nullptr, kCBOR},
      {"upper_case_type", {"APPLICATION/CBOR"}, nullptr, kCBOR},
      {"only_first_accept_value",
       {"text/html", "application/cbor"},
       "application/json",
       kNoProtocol},
      {"star_with_graphql", {"*/*"}, "application/graphql", kJSON},
      {"graphql_response_json", {"application/graphql-response+json"}, "application/cbor", kJSON},
      {"html_then_graphql_response_json",
       {"text/html, application/graphql-response+json;q=0.5"},
       nullptr,
       kJSON},
  };
  for (const auto& c : cases) {
    platform::Header h;
    // Add keeps each text as a separate header value, which the case with two values needs.
    for (const auto& a : c.accept) h.Add("Accept", a);
    if (c.content_type != nullptr) h.Set("Content-Type", c.content_type);
    EXPECT_EQ(GetResponseProto(h), c.want) << c.name;
  }
}

// The answer's Content-Type: the listed type that won, or the protocol's own type when the
// answer takes the request's type.
TEST(ProtocolTest, GetResponseTypeNamesTheAnswersMediaType) {
  struct Case {
    const char* accept;  // nullptr: no Accept
    const char* content_type;
    Protocol protocol;
    std::string media_type;
  };
  // The expected name is the table's key, not the client's spelling, so mixed case and parameters
  // vanish from it. "Application/JSON" as Content-Type takes the shortcut that ignores case, while
  // "application/jsonx" matches neither that nor a table entry.
  const std::vector<Case> cases = {
      {"application/graphql-response+json", "application/json", kJSON,
       "application/graphql-response+json"},
      {"Application/GraphQL-Response+JSON; charset=utf-8", "application/json", kJSON,
       "application/graphql-response+json"},
      {"application/graphql-response+json, application/json", "application/json", kJSON,
       "application/graphql-response+json"},
      {"application/json, application/graphql-response+json", "application/json", kJSON,
       "application/json"},
      {"text/html, application/graphql-response+json", "application/cbor", kJSON,
       "application/graphql-response+json"},
      {"application/cbor, application/graphql-response+json", "application/json", kCBOR,
       "application/cbor"},
      {"APPLICATION/CBOR", "application/json", kCBOR, "application/cbor"},
      {"*/*", "application/json; charset=utf-8", kJSON, "application/json"},
      {nullptr, "application/graphql", kJSON, "application/json"},
      {nullptr, "application/cbor", kCBOR, "application/cbor"},
      {nullptr, "Application/JSON", kJSON, "application/json"},
      {nullptr, "application/jsonx", kNoProtocol, ""},
      {"text/html", "application/json", kNoProtocol, ""},
      {"*/*", "text/plain", kNoProtocol, ""},
  };
  for (const auto& c : cases) {
    platform::Header h;
    // Without Accept, the loop in GetResponseType sees one empty item and uses Content-Type.
    if (c.accept != nullptr) h.Set("Accept", c.accept);
    h.Set("Content-Type", c.content_type);
    const ResponseType t = GetResponseType(h);
    // A null accept is replaced in the message because streaming a null char pointer is undefined.
    EXPECT_EQ(t.protocol, c.protocol) << (c.accept ? c.accept : "no Accept");
    EXPECT_EQ(t.mediaType, c.media_type) << (c.accept ? c.accept : "no Accept");
  }
}

}  // namespace
}  // namespace vorund::transport
