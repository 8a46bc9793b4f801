/*
 * Checks the JSON reader by feeding it literal documents and comparing the messages that come
 * back, in protobuf's compact text form, or the exact error text. Most rules are covered by a
 * table of rows that a single test runs through ConfigFromJSON. The other tests cover what one
 * string comparison cannot: errors free of document values, defaults lying under the text read, a
 * failed read leaving its target alone, and empty-list marks that survive copying while equality
 * ignores them. Tests share only constants and build their own messages, so their order does not
 * matter.
 */
#include "pb/config/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pb/config/config.pb.h"
#include "pb/config/defaults.h"

namespace vorund::pb::config {
namespace {

using zuv::vorund::config::proto::Config;
using zuv::vorund::config::proto::Defaults;

// One row of the table. The same string serves both outcomes, so the flag decides whether it is
// compared with the message's text form or with the error's message.
struct Case {
  const char* name;
  // Owns its text because some rows are put together at run time, such as the one whose key is 70
  // repeated letters.
  std::string doc;
  // The compact text form of the Config read, or the exact error when `error` is set.
  std::string want;
  // Rows that read successfully leave this out. An error row that forgets it fails at the check
  // that the read succeeded, so the slip cannot go unnoticed.
  bool error = false;
};

// The mark of a list given as [] shows in the text form as an unknown field.
const std::string kMark = std::to_string(kListGivenMarker);

// Offsets in the expected errors count bytes from zero up to the first byte of the refused value,
// its opening quote included. In {"frontends":[{"port":"3000"}]} there are 22 bytes before the
// value, hence offset 22. The truncated {"apiKey":"k" is 13 bytes long, and the missing brace is
// reported at 13. Renaming a key or adding a space ahead of a value in a row therefore changes the
// number it must expect.
std::vector<Case> ConfigCases() {
  // Fields print in field-number order, not document order. Marks follow sorted key order instead:
  // with strip (field 1) and blacklist (field 2) both given as [], the row expects 2 before 1.
  // Number rows sit on limits: 2147483648 is one above the int32 maximum, 18446744073709551615 is
  // the uint64 maximum, and 9007199254740993 is 2^53 + 1, which a double cannot hold, so reading
  // through floating point would fail. The duration 1m30.5s is 60 + 30.5 = 90.5 seconds, split
  // into 90 seconds and 500000000 nanos; a negative duration carries the sign in both parts.
  return {
      // The first value only; empty text.
      {"empty_text", "", "EOF", true},
      {"blank_text", " \n\t ", "EOF", true},
      {"trailing_object_ignored", R"({"apiKey":"k"} {"apiKey":"other"})", R"(apiKey: "k")"},
      {"trailing_bracket_ignored", R"({"apiKey":"k"}])", R"(apiKey: "k")"},
      {"trailing_garbage_ignored", R"({"apiKey":"k"} not json)", R"(apiKey: "k")"},
      {"truncated_document", R"({"apiKey":"k")",
       "invalid JSON at offset 13: unexpected end of input", true},
      // Object or null; exact keys.
      {"null_document", "null", ""},
      {"empty_object", "{}", ""},
      {"array_document", "[]", "cannot read array into the document of type object at offset 0",
       true},
      {"unknown_top_key", R"({"apikey":"k"})",
       R"(unknown field "apikey" in zuv_vorund_config_proto.Config)", true},
      {"unknown_tls_key", R"({"frontends":[{"tls":{"certFile":"x"}}]})",
       R"(unknown field "certFile" in zuv_vorund_config_proto.Config_Frontend_TLS)", true},
      {"unknown_key_in_map_entry_level", R"({"origins":[{"http":{"URL":"u"}}]})",
       R"(unknown field "URL" in zuv_vorund_config_proto.Config_Origin_HTTP)", true},
      {"long_unknown_key_cut", R"({")" + std::string(70, 'k') + R"(":1})",
       "unknown field \"" + std::string(64, 'k') + "\"... in zuv_vorund_config_proto.Config", true},
      {"oneof_name_is_not_a_key", R"({"stores":[{"config":{}}]})",
       R"(unknown field "config" in zuv_vorund_config_proto.Config_Store)", true},
      // Null keeps.
      {"null_fields",
       R"({"apiKey":null,"logging":null,"origins":null,"frontends":[{"port":null}]})",
       "frontends { }"},
      // Sections: present and empty differs from absent.
      {"empty_logging_section", R"({"logging":{}})", "logging { }"},
      // Text and bool.
      {"string_for_bool", R"({"reporting":{"disabled":"true"}})",
       R"(cannot read string into field "reporting.disabled" of type bool at offset 25)", true},
      {"number_for_string", R"({"apiKey":12})",
       R"(cannot read number into field "apiKey" of type string at offset 10)", true},
      {"bool_true", R"({"reporting":{"disabled":true}})", "reporting { disabled: true }"},
      // Integers.
      {"port_number", R"({"frontends":[{"port":3000}]})", "frontends { port: 3000 }"},
      {"port_quoted", R"({"frontends":[{"port":"3000"}]})",
       R"(cannot read string into field "frontends[0].port" of type int32 at offset 22)", true},
      {"port_fraction", R"({"frontends":[{"port":3000.5}]})",
       R"(cannot read number into field "frontends[0].port" of type int32 at offset 22: not an integer)",
       true},
      {"port_exponent", R"({"frontends":[{"port":3e3}]})",
       R"(cannot read number into field "frontends[0].port" of type int32 at offset 22: not an integer)",
       true},
      {"port_zero_fraction", R"({"frontends":[{"port":1.0}]})",
       R"(cannot read number into field "frontends[0].port" of type int32 at offset 22: not an integer)",
       true},
      {"port_out_of_range", R"({"frontends":[{"port":2147483648}]})",
       R"(cannot read number into field "frontends[0].port" of type int32 at offset 22: out of range)",
       true},
      {"int32_min", R"({"debugServer":{"port":-2147483648}})", "debugServer { port: -2147483648 }"},
      {"uint64_quoted", R"({"origins":[{"maxConcurrentRequests":"100"}]})",
       "origins { maxConcurrentRequests: 100 }"},
      {"uint64_number", R"({"origins":[{"maxConcurrentRequests":100}]})",
       "origins { maxConcurrentRequests: 100 }"},
      {"uint64_max_exact", R"({"origins":[{"maxConcurrentRequests":18446744073709551615}]})",
       "origins { maxConcurrentRequests: 18446744073709551615 }"},
      {"uint64_negative", R"({"origins":[{"maxConcurrentRequests":-1}]})",
       R"(cannot read number into field "origins[0].maxConcurrentRequests" of type uint64 at offset 37: out of range)",
       true},
      {"uint64_quoted_negative", R"({"origins":[{"maxConcurrentRequests":"-1"}]})",
       R"(cannot read string into field "origins[0].maxConcurrentRequests" of type uint64 at offset 37: out of range)",
       true},
      {"uint64_too_big", R"({"origins":[{"maxConcurrentRequests":18446744073709551616}]})",
       R"(cannot read number into field "origins[0].maxConcurrentRequests" of type uint64 at offset 37: out of range)",
       true},
      {"int64_exact_beyond_float", R"({"stores":[{"inMemory":{"cacheSize":9007199254740993}}]})",
       "stores { inMemory { cacheSize: 9007199254740993 } }"},
      {"int64_quoted_negative", R"({"persistedQueries":{"compressionThreshold":"-5"}})",
       "persistedQueries { compressionThreshold: -5 }"},
      {"int64_quoted_not_integer", R"({"persistedQueries":{"compressionThreshold":"1e3"}})",
       R"(cannot read string into field "persistedQueries.compressionThreshold" of type int64 at offset 44: not an integer)",
       true},
      {"int64_quoted_blank", R"({"persistedQueries":{"compressionThreshold":" 5"}})",
       R"(cannot read string into field "persistedQueries.compressionThreshold" of type int64 at offset 44: not an integer)",
       true},
      {"int64_bool", R"({"persistedQueries":{"compressionThreshold":true}})",
       R"(cannot read boolean into field "persistedQueries.compressionThreshold" of type int64 at offset 44)",
       true},
      // Enumerations.
      {"enum_name", R"({"logging":{"format":"JSON"}})", "logging { format: JSON }"},
      {"enum_number", R"({"logging":{"format":1}})", "logging { format: JSON }"},
      {"enum_unknown_number", R"({"logging":{"format":7}})", "logging { format: 7 }"},
      {"enum_lower_case", R"({"logging":{"format":"json"}})",
       R"(unknown value "json" for enum zuv.vorund.config.proto.Config_Logging_LogFormat)", true},
      {"enum_quoted_number", R"({"origins":[{"requestType":"1"}]})",
       R"(unknown value "1" for enum zuv.vorund.config.proto.Config_Protocol)", true},
      {"enum_long_name_cut", R"({"logging":{"format":")" + std::string(100, 'A') + R"("}})",
       "unknown value \"" + std::string(64, 'A') +
           "\"... for enum zuv.vorund.config.proto.Config_Logging_LogFormat",
       true},
      {"enum_fraction", R"({"logging":{"format":1.5}})",
       R"(cannot read number into field "logging.format" of type enum at offset 21: not an integer)",
       true},
      {"enum_bool", R"({"logging":{"format":false}})",
       R"(cannot read boolean into field "logging.format" of type enum zuv.vorund.config.proto.Config_Logging_LogFormat at offset 21)",
       true},
      {"protocol_cbor", R"({"origins":[{"requestType":"CBOR"}]})", "origins { requestType: CBOR }"},
      // Durations.
      {"duration_missing_unit", R"({"origins":[{"requestTimeout":"30"}]})",
       R"(bad Duration: time: missing unit in duration (field "origins[0].requestTimeout" at offset 30))",
       true},
      {"duration_bad_syntax", R"({"origins":[{"requestTimeout":"secret-value"}]})",
       R"(bad Duration: time: invalid duration (field "origins[0].requestTimeout" at offset 30))",
       true},
      {"duration_unknown_unit", R"({"origins":[{"requestTimeout":"3d"}]})",
       R"(bad Duration: time: unknown unit (field "origins[0].requestTimeout" at offset 30))",
       true},
      {"duration_number", R"({"origins":[{"requestTimeout":30}]})", "invalid syntax", true},
      {"duration_object", R"({"origins":[{"requestTimeout":{"seconds":3}}]})", "invalid syntax",
       true},
      {"duration_zero", R"({"origins":[{"requestTimeout":"0"}]})",
       "origins { requestTimeout { } }"},
      {"duration_minutes", R"({"origins":[{"requestTimeout":"1m30.5s"}]})",
       "origins { requestTimeout { seconds: 90 nanos: 500000000 } }"},
      {"duration_negative", R"({"reporting":{"retryMinimum":"-1.5s"}})",
       "reporting { retryMinimum { seconds: -1 nanos: -500000000 } }"},
      {"duration_micro_sign", R"({"stores":[{"memcache":{"timeout":"300µs"}}]})",
       "stores { memcache { timeout { nanos: 300000 } } }"},
      // Lists.
      {"empty_list_marked", R"({"frontends":[{"extensions":{"strip":[]}}]})",
       "frontends { extensions { " + kMark + ": 1 } }"},
      {"both_lists_empty", R"({"frontends":[{"extensions":{"strip":[],"blacklist":[]}}]})",
       "frontends { extensions { " + kMark + ": 2 " + kMark + ": 1 } }"},
      {"non_empty_list_unmarked", R"({"frontends":[{"extensions":{"blacklist":["tracing"]}}]})",
       R"(frontends { extensions { blacklist: "tracing" } })"},
      {"list_not_array", R"({"frontends":[{"endpoints":"/graphql"}]})",
       R"(cannot read string into field "frontends[0].endpoints" of type list of string at offset 27)",
       true},
      {"list_element_type", R"({"frontends":[{"endpoints":["/a",1]}]})",
       R"(cannot read number into field "frontends[0].endpoints[1]" of type string at offset 33)",
       true},
      {"int32_list", R"({"frontends":[{"tls":{"redirectFromUnencryptedPorts":[80,8080]}}]})",
       "frontends { tls { redirectFromUnencryptedPorts: 80 redirectFromUnencryptedPorts: 8080 } }"},
      {"int32_list_quoted", R"({"frontends":[{"tls":{"redirectFromUnencryptedPorts":["80"]}}]})",
       R"(cannot read string into field "frontends[0].tls.redirectFromUnencryptedPorts[0]" of type int32 at offset 54)",
       true},
      {"null_list_element_is_zero", R"({"origins":[null,{"name":"b"}]})",
       R"(origins { } origins { name: "b" })"},
      // Maps.
      {"map_of_strings", R"({"frontends":[{"endpointMap":{"/b":"B","/a":"A","/a":"A2"}}]})",
       R"(frontends { endpointMap { key: "/a" value: "A2" } endpointMap { key: "/b" value: "B" } })"},
      {"map_value_not_string",
       R"({"origins":[{"http":{"overrideRequestHeaders":{"Authorization":7}}}]})",
       R"(cannot read number into field "origins[0].http.overrideRequestHeaders{}" of type string at offset 63)",
       true},
      {"map_not_object", R"({"frontends":[{"endpointMap":["/a"]}]})",
       R"(cannot read array into field "frontends[0].endpointMap" of type map of string at offset 29)",
       true},
      // Message fields take objects.
      {"section_not_object", R"({"logging":"debug"})",
       R"(cannot read string into field "logging" of type object at offset 11)", true},
      {"list_element_not_object", R"({"origins":[1]})",
       R"(cannot read number into field "origins[0]" of type object at offset 12)", true},
      // Oneof keeps one member (the key that sorts last).
      {"oneof_two_members",
       R"({"stores":[{"memcache":{"keyPrefix":"p"},"inMemory":{"cacheSize":5}}]})",
       R"(stores { memcache { keyPrefix: "p" } })"},
      {"oneof_http", R"({"origins":[{"http":{"url":"http://o"},"name":"o"}]})",
       R"(origins { http { url: "http://o" } name: "o" })"},
      {"oneof_null_member", R"({"origins":[{"http":null,"lambda":{"functionArn":"f"}}]})",
       R"(origins { lambda { functionArn: "f" } })"},
      // Repeated keys, last wins, earlier occurrences are not read at all.
      {"repeated_key", R"({"apiKey":"a","apiKey":"b"})", R"(apiKey: "b")"},
      {"repeated_section", R"({"logging":{"level":"x","bad":1},"logging":{"format":"JSON"}})",
       "logging { format: JSON }"},
  };
}

// Runs the whole table. Comparisons are exact, so rewording an error message or renaming a schema
// field means updating the rows that spell it.
TEST(ConfigReaderTest, DocumentsReadToMessagesOrExactErrors) {
  for (const Case& c : ConfigCases()) {
    // Adds the row's name to a failure reported in this iteration; without it the loop would not
    // tell which document went wrong. Names should stay distinct for that reason.
    SCOPED_TRACE(c.name);
    auto r = ConfigFromJSON(c.doc);
    if (c.error) {
      // The streamed text is evaluated only when the assertion fails, that is when a message
      // exists, so the dereference never touches a failed result. An ASSERT also leaves the test
      // at once, so later rows do not run after a wrong kind of outcome, whereas a mismatch in the
      // EXPECT below lets the loop go on.
      ASSERT_FALSE(r.ok()) << r->ShortDebugString();
      EXPECT_EQ(r.error().Message(), c.want);
    } else {
      // The mirror of the branch above: the error is asked for its message only when the read has
      // failed.
      ASSERT_TRUE(r.ok()) << r.error().Message();
      EXPECT_EQ(r->ShortDebugString(), c.want);
    }
  }
}

// Places one marker value where a value could leak into a message: under a wrong type, as a map
// key, in a duration or integer, and in malformed JSON. Unknown message keys and enumeration names
// are quoted by design, so a document with the marker in either of those places does not belong in
// this list.
TEST(ConfigReaderTest, ErrorsNeverQuoteDocumentValues) {
  // Must stay identical to the text spelled out in the documents below. If only one side changed,
  // the search would find nothing and the test would pass without checking anything.
  const std::string secret = "AKIAVERYSECRET";
  const std::vector<std::string> docs = {
      R"({"origins":[{"lambda":{"awsSecretAccessKey":["AKIAVERYSECRET"]}}]})",
      R"({"apiKey":{"AKIAVERYSECRET":1}})",
      R"({"origins":[{"requestTimeout":"AKIAVERYSECRET"}]})",
      R"({"origins":[{"maxConcurrentRequests":"AKIAVERYSECRET"}]})",
      R"({"frontends":[{"endpointMap":{"AKIAVERYSECRET":1}}]})",
      R"({"apiKey":"AKIAVERYSECRET",)",
      R"({"apiKey":"AKIAVERYSECRET" x)",
      R"({"apiKey":AKIAVERYSECRET})",
      "{\"apiKey\":\"AKIAVERYSECRET\x01\"}",
      "{\"apiKey\":\"AKIAVERYSECRET\\q\"}",
      R"({"apiKey":"AKIAVERYSECRET\uZZZZ"})",
      R"({"reporting":{"maxAttempts":1AKIAVERYSECRET}})",
  };
  for (const auto& doc : docs) {
    auto r = ConfigFromJSON(doc);
    // Each document has to fail, since a successful read would have no message to search.
    ASSERT_FALSE(r.ok()) << doc;
    // npos means that the marker occurs nowhere in the message.
    EXPECT_EQ(r.error().Message().find(secret), std::string::npos) << r.error().Message();
  }
}

// Shows how the text is laid over the built-in values: a key that is null or left out keeps the
// built-in path list, while a list that is given replaces it entirely instead of adding to it.
TEST(ConfigReaderTest, DefaultsReadOverBuiltInValues) {
  struct DefaultsCase {
    const char* doc;
    std::string want;
  };
  // An empty array removes the built-in "/graphql" and leaves only the mark, whose value 3 is the
  // field number of graphqlPaths. In the row with two paths, frontendPort prints first although
  // the document gives it second, because the text form follows field numbers.
  const std::vector<DefaultsCase> cases = {
      {"null", R"(graphqlPaths: "/graphql")"},
      {"{}", R"(graphqlPaths: "/graphql")"},
      {R"({"graphqlPaths":null,"frontendPort":null})", R"(graphqlPaths: "/graphql")"},
      {R"({"graphqlPaths":[]})", kMark + ": 3"},
      {R"({"graphqlPaths":["/a","/b"],"frontendPort":8080})",
       R"(frontendPort: 8080 graphqlPaths: "/a" graphqlPaths: "/b")"},
      {R"({"originUrl":"http://o","useFrontendPathForDefaultOrigin":true})",
       R"(graphqlPaths: "/graphql" originUrl: "http://o" useFrontendPathForDefaultOrigin: true)"},
  };
  for (const auto& c : cases) {
    auto r = DefaultsFromJSON(c.doc);
    // These rows all expect success, so the document is streamed to identify the row in place of a
    // case name.
    ASSERT_TRUE(r.ok()) << c.doc << ": " << r.error().Message();
    EXPECT_EQ(r->ShortDebugString(), c.want) << c.doc;
  }
  // The key lacks the final s of graphqlPaths. A near miss is an error and is not skipped, and the
  // message names Defaults, the type being read, not Config.
  auto bad = DefaultsFromJSON(R"({"graphqlPath":["/a"]})");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Message(),
            R"(unknown field "graphqlPath" in zuv_vorund_config_proto.Defaults)");
}

// Covers the all-or-nothing rule of ReadJSON, on which callers that reread into a live message
// depend.
TEST(ConfigReaderTest, FailedReadLeavesTheRecordUnchanged) {
  Defaults d = BuiltInDefaults();
  // The path list is valid by itself, but the port is a quoted integer, which this field refuses.
  // One bad field must reject the whole document.
  Error e = ReadJSON(R"({"graphqlPaths":["/x"],"frontendPort":"1"})", &d);
  // An Error converts to true when it holds an error, so this line requires the read to fail.
  ASSERT_TRUE(e);
  // The built-in path is still there and "/x" is not, so nothing of the refused document was kept.
  EXPECT_EQ(d.ShortDebugString(), R"(graphqlPaths: "/graphql")");
  // Compares with SameAs, not by text, so callers can recognise empty input without matching the
  // word EOF.
  EXPECT_TRUE(ErrEOF().SameAs(ReadJSON("", &d)));
}

// Follows the empty-list mark through its life: set by the reader, carried along by copies and
// moves, ignored by equality, and gone once a later document fills the list.
TEST(ConfigReaderTest, ListGivenSurvivesCopiesAndIgnoresEquality) {
  // Three documents that differ only in strip: given as [], left out, and filled. The first two
  // hold equal data and are told apart by the mark alone.
  auto given = ConfigFromJSON(R"({"frontends":[{"extensions":{"strip":[]}}]})");
  auto absent = ConfigFromJSON(R"({"frontends":[{"extensions":{}}]})");
  auto filled = ConfigFromJSON(R"({"frontends":[{"extensions":{"strip":["tracing"]}}]})");
  ASSERT_TRUE(given.ok() && absent.ok() && filled.ok());
  using Extensions = Config::Frontend::Extensions;

  // Refers into the message held by the first result, so that result must stay alive and unchanged
  // while the reference is in use.
  const Extensions& g = given->frontends(0).extensions();
  EXPECT_TRUE(ListGiven(g, Extensions::kStripFieldNumber));
  // The same section carries a mark, but its value is 1, for strip. Finding some mark is not
  // enough; its value has to match the field number asked about.
  EXPECT_FALSE(ListGiven(g, Extensions::kBlacklistFieldNumber));
  EXPECT_FALSE(ListGiven(absent->frontends(0).extensions(), Extensions::kStripFieldNumber));
  // A filled list carries no mark; having elements is what makes it count as given.
  EXPECT_TRUE(ListGiven(filled->frontends(0).extensions(), Extensions::kStripFieldNumber));
  // 99 names no repeated field here, so the answer is false and not a failure.
  EXPECT_FALSE(ListGiven(g, 99));

  // Deep copies of a section and of the whole document keep the mark.
  Config::Frontend copied = given->frontends(0);
  EXPECT_TRUE(ListGiven(copied.extensions(), Extensions::kStripFieldNumber));
  Config whole;
  whole.CopyFrom(*given);
  EXPECT_TRUE(ListGiven(whole.frontends(0).extensions(), Extensions::kStripFieldNumber));
  // A move has to bring the unknown fields along as well, since the mark is stored among them. The
  // source is not read again afterwards.
  Config moved(std::move(whole));
  EXPECT_TRUE(ListGiven(moved.frontends(0).extensions(), Extensions::kStripFieldNumber));

  // The change filter's equality: [] equals absent; a present section differs from an absent
  // one; contents and list order count.
  EXPECT_TRUE(DocumentsEqual(*given, *absent));
  // The mark is ignored but elements are not: an empty list differs from one holding "tracing".
  EXPECT_FALSE(DocumentsEqual(*given, *filled));
  auto no_extensions = ConfigFromJSON(R"({"frontends":[{}]})");
  ASSERT_TRUE(no_extensions.ok());
  // Both sides carry no data under extensions, yet one has the section and the other lacks it, and
  // that presence alone makes them unequal.
  EXPECT_FALSE(DocumentsEqual(*absent, *no_extensions));
  auto ab = ConfigFromJSON(R"({"reporting":{"privateHeaders":["a","b"]}})");
  auto ba = ConfigFromJSON(R"({"reporting":{"privateHeaders":["b","a"]}})");
  EXPECT_FALSE(DocumentsEqual(*ab, *ba));
  EXPECT_TRUE(DocumentsEqual(*ab, *ab));

  // Map entries compare as maps, whatever order they were added in.
  Config m1, m2;
  // Points at the map inside the first message, so writing through it edits the message itself.
  // The accessor is lower case because protobuf lowercases field names in generated C++.
  auto* e1 = m1.add_frontends()->mutable_endpointmap();
  (*e1)["/a"] = "A";
  (*e1)["/b"] = "B";
  auto* e2 = m2.add_frontends()->mutable_endpointmap();
  (*e2)["/b"] = "B";
  (*e2)["/a"] = "A";
  EXPECT_TRUE(DocumentsEqual(m1, m2));
  (*e2)["/a"] = "other";
  // One changed value under an equal set of keys is enough to make the messages differ.
  EXPECT_FALSE(DocumentsEqual(m1, m2));

  // A later document that fills the list drops the mark.
  Config over = *given;
  // False from ReadJSON means that no error occurred. The document gives frontends, so that list
  // is replaced whole, and the old element goes away together with the marked section inside it.
  ASSERT_FALSE(ReadJSON(R"({"frontends":[{"extensions":{"strip":["x"]}}]})", &over));
  // A leftover mark would print as an extra unknown field after strip, so the exact text also
  // proves that it is gone.
  EXPECT_EQ(over.ShortDebugString(), R"(frontends { extensions { strip: "x" } })");
}

// The two name forms differ in the package part. For messages its dots become underscores, giving
// zuv_vorund_config_proto; for enumerations they stay. In both, nested types are joined with
// underscores, so Config::Frontend::TLS ends as Config_Frontend_TLS.
TEST(ConfigReaderTest, NamesFromDescriptors) {
  EXPECT_EQ(MessageTypeName(Config::Frontend::TLS::descriptor()),
            "zuv_vorund_config_proto.Config_Frontend_TLS");
  EXPECT_EQ(MessageTypeName(Defaults::descriptor()), "zuv_vorund_config_proto.Defaults");
  EXPECT_EQ(EnumRegisteredName(Config::Logging::LogFormat_descriptor()),
            "zuv.vorund.config.proto.Config_Logging_LogFormat");
  EXPECT_EQ(EnumRegisteredName(Config::Protocol_descriptor()),
            "zuv.vorund.config.proto.Config_Protocol");
}

// Guards against running out of stack on extreme nesting.
TEST(ConfigReaderTest, DeepNestingIsAnErrorNotACrash) {
  // The brackets balance, so this is well-formed JSON, 100000 arrays deep. An array is also the
  // wrong type for apiKey, so an error is due whether the depth or the type is refused first, and
  // the test therefore does not pin the message.
  std::string doc = R"({"apiKey":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  auto r = ConfigFromJSON(doc);
  EXPECT_FALSE(r.ok());
}

}  // namespace
}  // namespace vorund::pb::config
