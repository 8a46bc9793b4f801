/*
 * Checks the compiled configuration schema through protobuf's descriptors, and then the built-in
 * defaults record. The schema tests look messages up in the generated pool or walk the whole
 * descriptor tree, and compare names, numbers, types and labels with tables written out here. Spot
 * checks by name are paired with totals over the tree, so that an added or lost item shows up even
 * when no table row names it. The tests share no mutable state and can run in any order.
 */
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "pb/config/config.pb.h"
#include "pb/config/defaults.h"

namespace vorund::pb::config {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using zuv::vorund::config::proto::Config;
using zuv::vorund::config::proto::Defaults;

constexpr char kPackage[] = "zuv.vorund.config.proto";

// Goes through a generated class, so the descriptor is the one linked into the program and not one
// parsed from a schema text at run time.
const FileDescriptor* ConfigFile() { return Config::descriptor()->file(); }

// Takes the nesting path with points, so "Config.Frontend.TLS" is looked up as
// "zuv.vorund.config.proto.Config.Frontend.TLS". An unknown path gives null, which callers must
// check before using the result.
const Descriptor* Message(const std::string& path) {
  return DescriptorPool::generated_pool()->FindMessageTypeByName(std::string(kPackage) + "." +
                                                                 path);
}

// Every message type of the file, nested ones included, in declaration order.
void CollectMessages(const Descriptor* d, std::vector<const Descriptor*>* out) {
  // The parent goes in before its nested types. Protobuf represents each map field by a generated
  // nested entry type, so those are collected too, and callers that want only declared messages
  // filter them by the map_entry option.
  out->push_back(d);
  for (int i = 0; i < d->nested_type_count(); ++i) CollectMessages(d->nested_type(i), out);
}

std::vector<const Descriptor*> AllMessages() {
  std::vector<const Descriptor*> out;
  for (int i = 0; i < ConfigFile()->message_type_count(); ++i) {
    CollectMessages(ConfigFile()->message_type(i), &out);
  }
  return out;
}

TEST(ConfigSchemaTest, FileIsRegisteredUnderItsNameWithPackageImportAndOption) {
  const FileDescriptor* file = ConfigFile();
  EXPECT_EQ(file->name(), "config.proto");
  EXPECT_EQ(file->package(), kPackage);
  EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3);
  // An assertion that stops the test, since the next line reads dependency 0.
  ASSERT_EQ(file->dependency_count(), 1);
  EXPECT_EQ(file->dependency(0)->name(), "google/protobuf/duration.proto");
  EXPECT_EQ(file->options().optimize_for(), google::protobuf::FileOptions::SPEED);
  // Compares pointers: the pool must return this very descriptor for the plain name, without any
  // directory in front.
  EXPECT_EQ(DescriptorPool::generated_pool()->FindFileByName("config.proto"), file);
}

// The tree holds 22 types, of which 19 are declared messages and 3 are entries generated for map
// fields. The map_entry option decides which of the two sets a name goes into.
TEST(ConfigSchemaTest, RegistersNineteenMessagesThreeMapEntriesAndTwoEnums) {
  std::set<std::string> messages, entries;
  for (const Descriptor* d : AllMessages()) {
    (d->options().map_entry() ? entries : messages).insert(d->full_name());
  }
  EXPECT_EQ(messages.size(), 19u);
  EXPECT_EQ(entries, (std::set<std::string>{
                         "zuv.vorund.config.proto.Config.Origin.HTTP.OverrideRequestHeadersEntry",
                         "zuv.vorund.config.proto.Config.Frontend.EndpointMapEntry",
                         "zuv.vorund.config.proto.Config.Frontend."
                         "OverrideGraphqlResponseHeadersEntry",
                     }));
  // A sample from different nesting levels; the total above covers the rest by number only.
  for (const char* name : {"Config", "Config.Frontend.TLS", "Config.Store.InMemory",
                           "Config.Logging.AccessLogging", "Config.DebugServer", "Defaults"}) {
    EXPECT_NE(Message(name), nullptr) << name;
  }
  // The enumerations' registered names put underscores between the nesting levels; the
  // runtime's own full names use points.
  EXPECT_EQ(Config::Protocol_descriptor()->full_name(), "zuv.vorund.config.proto.Config.Protocol");
  EXPECT_EQ(Config::Logging::LogFormat_descriptor()->full_name(),
            "zuv.vorund.config.proto.Config.Logging.LogFormat");
  // Enumerations can be nested in a message or stand at file level, so both places are added up.
  int enums = 0;
  for (const Descriptor* d : AllMessages()) enums += d->enum_type_count();
  EXPECT_EQ(enums + ConfigFile()->enum_type_count(), 2);
}

// The fields where a slip in copying the schema would go unnoticed elsewhere: out-of-order
// numbers, oneof members, maps, 64-bit and packed fields, enumeration and Duration types.
TEST(ConfigSchemaTest, TrickyFieldsHaveTheirNumbersTypesAndLabels) {
  // One expected field. The loop below compares every column, so a new row needs all of them, with
  // empty strings where a column does not apply.
  struct Row {
    const char* message;
    const char* field;
    int number;
    FieldDescriptor::Type type;
    FieldDescriptor::Label label;
    const char* type_name;  // message or enum full name without the package, or "" for scalars
    const char* oneof;      // "" when not in a oneof
    bool map;
  };
  constexpr auto kOpt = FieldDescriptor::LABEL_OPTIONAL;
  constexpr auto kRep = FieldDescriptor::LABEL_REPEATED;
  constexpr auto kMsg = FieldDescriptor::TYPE_MESSAGE;
  constexpr auto kStr = FieldDescriptor::TYPE_STRING;
  // Numbers do not follow declaration or meaning: in Config.Origin the oneof members http and
  // lambda have 4 and 5, while supportsBatch has 6 and requestType 3. A changed number would break
  // data already serialized with the old one.
  const Row rows[] = {
      {"Config", "apiKey", 1, kStr, kOpt, "", "", false},
      {"Config", "stores", 4, kMsg, kRep, "Config.Store", "", false},
      {"Config", "sessionAuth", 6, kMsg, kOpt, "Config.SessionAuth", "", false},
      {"Config", "queryCache", 9, kMsg, kOpt, "Config.QueryResponseCache", "", false},
      {"Config", "debugServer", 11, kMsg, kOpt, "Config.DebugServer", "", false},
      {"Config.Origin", "requestTimeout", 1, kMsg, kOpt, "google.protobuf.Duration", "", false},
      {"Config.Origin", "maxConcurrentRequests", 2, FieldDescriptor::TYPE_UINT64, kOpt, "", "",
       false},
      {"Config.Origin", "requestType", 3, FieldDescriptor::TYPE_ENUM, kOpt, "Config.Protocol", "",
       false},
      {"Config.Origin", "supportsBatch", 6, FieldDescriptor::TYPE_BOOL, kOpt, "", "", false},
      {"Config.Origin", "http", 4, kMsg, kOpt, "Config.Origin.HTTP", "origin", false},
      {"Config.Origin", "lambda", 5, kMsg, kOpt, "Config.Origin.Lambda", "origin", false},
      {"Config.Origin", "name", 7, kStr, kOpt, "", "", false},
      {"Config.Origin.HTTP", "useFrontendPath", 8, FieldDescriptor::TYPE_BOOL, kOpt, "", "", false},
      {"Config.Origin.HTTP", "maxIdleConnections", 4, FieldDescriptor::TYPE_UINT64, kOpt, "", "",
       false},
      {"Config.Origin.HTTP", "overrideRequestHeaders", 7, kMsg, kRep,
       "Config.Origin.HTTP.OverrideRequestHeadersEntry", "", true},
      {"Config.Origin.Lambda", "awsSecretAccessKey", 3, kStr, kOpt, "", "", false},
      {"Config.Frontend", "port", 2, FieldDescriptor::TYPE_INT32, kOpt, "", "", false},
      {"Config.Frontend", "pipePath", 12, kStr, kOpt, "", "", false},
      {"Config.Frontend", "portFromEnv", 8, kStr, kOpt, "", "", false},
      {"Config.Frontend", "endpoints", 5, kStr, kRep, "", "", false},
      {"Config.Frontend", "endpointMap", 7, kMsg, kRep, "Config.Frontend.EndpointMapEntry", "",
       true},
      {"Config.Frontend", "overrideGraphqlResponseHeaders", 9, kMsg, kRep,
       "Config.Frontend.OverrideGraphqlResponseHeadersEntry", "", true},
      {"Config.Frontend", "extensions", 4, kMsg, kOpt, "Config.Frontend.Extensions", "", false},
      {"Config.Frontend", "responseCompression", 10, kMsg, kOpt,
       "Config.Frontend.ResponseCompression", "", false},
      {"Config.Frontend", "tls", 11, kMsg, kOpt, "Config.Frontend.TLS", "", false},
      {"Config.Frontend.Extensions", "blacklist", 2, kStr, kRep, "", "", false},
      {"Config.Frontend.TLS", "redirectFromUnencryptedPorts", 3, FieldDescriptor::TYPE_INT32, kRep,
       "", "", false},
      {"Config.Store", "memcache", 2, kMsg, kOpt, "Config.Store.Memcache", "config", false},
      {"Config.Store", "inMemory", 3, kMsg, kOpt, "Config.Store.InMemory", "config", false},
      {"Config.Store.Memcache", "url", 1, kStr, kRep, "", "", false},
      {"Config.Store.Memcache", "timeout", 2, kMsg, kOpt, "google.protobuf.Duration", "", false},
      {"Config.Store.InMemory", "cacheSize", 1, FieldDescriptor::TYPE_INT64, kOpt, "", "", false},
      {"Config.SessionAuth", "header", 2, kStr, kOpt, "", "", false},
      {"Config.SessionAuth", "cookie", 4, kStr, kOpt, "", "", false},
      {"Config.SessionAuth", "tokenAuthUrl", 3, kStr, kOpt, "", "", false},
      {"Config.SessionAuth", "store", 1, kStr, kOpt, "", "", false},
      {"Config.Logging", "format", 4, FieldDescriptor::TYPE_ENUM, kOpt, "Config.Logging.LogFormat",
       "", false},
      {"Config.Logging", "destination", 5, kStr, kOpt, "", "", false},
      {"Config.Logging", "request", 2, kMsg, kOpt, "Config.Logging.AccessLogging", "", false},
      {"Config.Logging", "query", 3, kMsg, kOpt, "Config.Logging.AccessLogging", "", false},
      {"Config.Logging.AccessLogging", "requestHeaders", 3, kStr, kRep, "", "", false},
      {"Config.Logging.AccessLogging", "responseHeaders", 4, kStr, kRep, "", "", false},
      {"Config.Reporting", "maxAttempts", 2, FieldDescriptor::TYPE_INT32, kOpt, "", "", false},
      {"Config.Reporting", "retryMaximum", 4, kMsg, kOpt, "google.protobuf.Duration", "", false},
      {"Config.Reporting", "noTraceErrors", 12, FieldDescriptor::TYPE_BOOL, kOpt, "", "", false},
      {"Config.Reporting", "privateHeaders", 8, kStr, kRep, "", "", false},
      {"Config.Reporting", "privateVariables", 10, kStr, kRep, "", "", false},
      {"Config.Reporting", "disabled", 11, FieldDescriptor::TYPE_BOOL, kOpt, "", "", false},
      {"Config.PersistedQueries", "compressionThreshold", 2, FieldDescriptor::TYPE_INT64, kOpt, "",
       "", false},
      {"Config.DebugServer", "port", 2, FieldDescriptor::TYPE_INT32, kOpt, "", "", false},
      {"Defaults", "frontendPipePath", 6, kStr, kOpt, "", "", false},
      {"Defaults", "graphqlPaths", 3, kStr, kRep, "", "", false},
      {"Defaults", "useFrontendPathForDefaultOrigin", 5, FieldDescriptor::TYPE_BOOL, kOpt, "", "",
       false},
  };
  for (const Row& row : rows) {
    // Adds the message and field to each failure, as the checks in the loop do not name the row
    // themselves.
    SCOPED_TRACE(std::string(row.message) + "." + row.field);
    const Descriptor* message = Message(row.message);
    ASSERT_NE(message, nullptr);
    const FieldDescriptor* field = message->FindFieldByName(row.field);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->number(), row.number);
    EXPECT_EQ(field->type(), row.type);
    EXPECT_EQ(field->label(), row.label);
    // Stays empty for scalars. A field has a message type or an enum type but never both, so the
    // two assignments do not compete.
    std::string type_name;
    if (field->message_type() != nullptr) type_name = field->message_type()->full_name();
    if (field->enum_type() != nullptr) type_name = field->enum_type()->full_name();
    const std::string prefix = std::string(kPackage) + ".";
    // Only types of this package lose the prefix: "zuv.vorund.config.proto.Config.Store" becomes
    // "Config.Store", while "google.protobuf.Duration" is compared in full.
    if (type_name.rfind(prefix, 0) == 0) type_name = type_name.substr(prefix.size());
    EXPECT_EQ(type_name, row.type_name);
    // The "real" variant leaves out the one-member oneofs that protobuf makes for proto3 optional
    // fields, so only oneofs written in the schema count.
    EXPECT_EQ(field->real_containing_oneof() ? field->real_containing_oneof()->name() : "",
              row.oneof);
    EXPECT_EQ(field->is_map(), row.map);
    // A map is a repeated field of entry messages, which is why its rows carry the repeated label
    // and an entry type name. Key and value types are visible only on that entry.
    if (field->is_map()) {
      EXPECT_EQ(field->message_type()->map_key()->type(), FieldDescriptor::TYPE_STRING);
      EXPECT_EQ(field->message_type()->map_value()->type(), FieldDescriptor::TYPE_STRING);
    }
    // Proto3 packs repeated numbers by default. Of the rows above, redirectFromUnencryptedPorts is
    // the one that gets here.
    if (field->is_repeated() && field->cpp_type() == FieldDescriptor::CPPTYPE_INT32) {
      EXPECT_TRUE(field->is_packed());
    }
  }
}

TEST(ConfigSchemaTest, OnlyTheListedNumbersAreReservedAndTheOtherGapsStayFree) {
  struct Gap {
    const char* message;
    int number;
    bool reserved;
  };
  // None of these numbers has a field. The flag tells whether the schema also forbids using the
  // number later, or merely skips it.
  const Gap gaps[] = {
      {"Config", 5, false},
      {"Config.Origin.HTTP", 2, true},
      {"Config.Frontend", 3, true},
      {"Config.Logging.AccessLogging", 2, false},
  };
  for (const Gap& gap : gaps) {
    SCOPED_TRACE(std::string(gap.message) + " " + std::to_string(gap.number));
    const Descriptor* message = Message(gap.message);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->FindFieldByNumber(gap.number), nullptr);
    EXPECT_EQ(message->IsReservedNumber(gap.number), gap.reserved);
  }
  // Counts ranges over all messages. The two rows marked true already need one range each, so a
  // total of 2 means that no other message reserves anything.
  int reserved_ranges = 0;
  for (const Descriptor* d : AllMessages()) {
    reserved_ranges += d->reserved_range_count();
    EXPECT_EQ(d->reserved_name_count(), 0) << d->full_name();
  }
  EXPECT_EQ(reserved_ranges, 2);
}

// Both enumerations have a member JSON, but with number 0 in Protocol and 1 in LogFormat. Number 0
// is what an unset proto3 field reads as, so the defaults are JSON for the protocol and TEXT for
// the log format.
TEST(ConfigSchemaTest, EnumerationsHaveTheirMembersAndNumbers) {
  struct Member {
    const EnumDescriptor* type;
    const char* name;
    int number;
  };
  const Member members[] = {
      {Config::Protocol_descriptor(), "JSON", 0},
      {Config::Protocol_descriptor(), "CBOR", 1},
      {Config::Logging::LogFormat_descriptor(), "TEXT", 0},
      {Config::Logging::LogFormat_descriptor(), "JSON", 1},
  };
  for (const Member& m : members) {
    SCOPED_TRACE(m.type->full_name() + "." + m.name);
    // Stops before the next line would follow a null pointer.
    ASSERT_NE(m.type->FindValueByName(m.name), nullptr);
    EXPECT_EQ(m.type->FindValueByName(m.name)->number(), m.number);
  }
  // The table proves that the members exist; the totals prove that there are no others.
  EXPECT_EQ(Config::Protocol_descriptor()->value_count(), 2);
  EXPECT_EQ(Config::Logging::LogFormat_descriptor()->value_count(), 2);
  // Being nested affects the registered names, so the parent of each enumeration is checked as
  // well.
  EXPECT_EQ(Config::Protocol_descriptor()->containing_type(), Config::descriptor());
  EXPECT_EQ(Config::Logging::LogFormat_descriptor()->containing_type(),
            Config::Logging::descriptor());
}

// The configuration reader matches JSON keys against the field names, so every JSON name must be
// the field name itself.
TEST(ConfigSchemaTest, EveryJsonNameIsTheFieldName) {
  int fields = 0;
  for (const Descriptor* d : AllMessages()) {
    // The key and value fields of map entries are generated and never matched against document
    // keys as schema fields.
    if (d->options().map_entry()) continue;
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor* f = d->field(i);
      // Protobuf derives the JSON name by dropping underscores and capitalizing the next letter. A
      // field called graphql_paths would get graphqlPaths and fail here, so field names have to be
      // written in camel case already.
      EXPECT_EQ(f->json_name(), f->name()) << d->full_name();
      // True only when the schema sets json_name explicitly, so the equality above has to come
      // from the field name alone.
      EXPECT_FALSE(f->has_json_name()) << d->full_name() << "." << f->name();
      ++fields;
    }
  }
  // Guards against a walk that finds few or no fields, in which case the loop would pass without
  // checking much.
  EXPECT_GT(fields, 70);
}

TEST(ConfigSchemaTest, MessageFieldsTellAbsentFromPresentAndEmpty) {
  Config config;
  EXPECT_FALSE(config.has_logging());
  // Asking for the mutable message is enough to create it, even if nothing is set in it
  // afterwards.
  config.mutable_logging();
  EXPECT_TRUE(config.has_logging());
  // The message is present and still has no content, which is how an empty object in a document
  // differs from a missing key.
  EXPECT_EQ(config.logging().ByteSizeLong(), 0u);

  Config::Store store;
  EXPECT_EQ(store.config_case(), Config::Store::CONFIG_NOT_SET);
  store.mutable_inmemory();
  EXPECT_EQ(store.config_case(), Config::Store::kInMemory);
  // A oneof holds one member at a time, so creating memcache drops the inMemory message that was
  // set just before.
  store.mutable_memcache();
  EXPECT_EQ(store.config_case(), Config::Store::kMemcache);
  EXPECT_FALSE(store.has_inmemory());
}

TEST(BuiltInDefaultsTest, OnlyGraphqlPathsIsSet) {
  const Defaults defaults = BuiltInDefaults();
  ASSERT_EQ(defaults.graphqlpaths_size(), 1);
  EXPECT_EQ(defaults.graphqlpaths(0), "/graphql");

  std::vector<const FieldDescriptor*> set;
  // ListFields reports only fields that hold something: non-empty lists, scalars other than zero,
  // and present messages. A single entry therefore proves that every other field is still at its
  // empty value.
  defaults.GetReflection()->ListFields(defaults, &set);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0]->name(), "graphqlPaths");

  // Each call gives a fresh record: changing one does not change the next.
  Defaults changed = BuiltInDefaults();
  changed.clear_graphqlpaths();
  EXPECT_EQ(BuiltInDefaults().graphqlpaths_size(), 1);
}

}  // namespace
}  // namespace vorund::pb::config
