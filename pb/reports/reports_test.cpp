/*
 * Pins the report schema and its encoded form, so that a change which would break exchange with
 * other users of the schema fails here. The schema tests read the generated descriptors and
 * compare names, numbers, types and labels with tables. The wire tests fill messages and compare
 * their exact bytes, built with Bytes and shown through Hex so that a mismatch is readable. The
 * decode tests run Decode on malformed input and check both the error and the state of the output
 * message, and the last test fixes the JSON form.
 */
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "pb/reports/decode.h"
#include "pb/reports/reports.pb.h"

namespace vorund::pb::reports {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using zuv::vorund::proto::ClientNameStats;
using zuv::vorund::proto::MemStats;
using zuv::vorund::proto::StatsReport;
using zuv::vorund::proto::Trace;
using zuv::vorund::proto::Trace_CachePolicy;
using zuv::vorund::proto::Trace_HTTP;
using zuv::vorund::proto::Trace_Node;

// Taking unsigned values lets callers write 0xAC or 'T' in one list without casts, and zero bytes
// survive, which they would not in a string built from a plain C literal.
std::string Bytes(std::initializer_list<unsigned> bytes) {
  std::string out;
  for (unsigned b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // The loop variable must be unsigned: as a signed char, 0xAC would be negative and c >> 4 would
  // index before the table. Here it gives 10 and 12, so "AC".
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

const FileDescriptor* ReportsFile() { return Trace::descriptor()->file(); }

// Appends d before its nested types, at any depth. Map fields add a generated entry type to the
// message that declares them, so those entries are collected too and the caller has to tell them
// apart.
void CollectMessages(const Descriptor* d, std::vector<const Descriptor*>* out) {
  out->push_back(d);
  for (int i = 0; i < d->nested_type_count(); ++i) CollectMessages(d->nested_type(i), out);
}

TEST(ReportSchemaTest, FileIsRegisteredAsReportsProto) {
  const FileDescriptor* file = ReportsFile();
  EXPECT_EQ(file->name(), "reports.proto");
  EXPECT_EQ(file->package(), "zuv.vorund.proto");
  EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3);
  // An assertion rather than an expectation, because the next line reads dependency 0 and must not
  // run without one.
  ASSERT_EQ(file->dependency_count(), 1);
  EXPECT_EQ(file->dependency(0)->name(), "google/protobuf/timestamp.proto");
  EXPECT_EQ(file->options().optimize_for(), google::protobuf::FileOptions::SPEED);
  // Compares pointers: the pool holds one descriptor for each registered file, so the same address
  // means that the lookup by name reaches the very file that Trace belongs to.
  EXPECT_EQ(DescriptorPool::generated_pool()->FindFileByName("reports.proto"), file);

  std::vector<std::string> top;
  for (int i = 0; i < file->message_type_count(); ++i) top.push_back(file->message_type(i)->name());
  // Descriptors list messages in the order of declaration, so moving a message within the schema
  // fails here as well as adding or renaming one.
  EXPECT_EQ(top, (std::vector<std::string>{"Trace", "ReportHeader", "PathErrorStats",
                                           "ClientNameStats", "FieldStat", "TypeStat", "QueryStats",
                                           "TracesReport", "Field", "Type", "MemStats", "TimeStats",
                                           "StatsReport", "FullTracesReport", "Traces"}));

  std::vector<const Descriptor*> all;
  for (int i = 0; i < file->message_type_count(); ++i) CollectMessages(file->message_type(i), &all);
  std::set<std::string> messages, entries;
  // Both sets hold short names, so two types that share a short name under different parents count
  // once. Keep this in mind when adjusting the totals after a schema change.
  for (const Descriptor* d : all) (d->options().map_entry() ? entries : messages).insert(d->name());
  // The 22 are the 15 top-level messages above plus seven nested under Trace: CachePolicy,
  // Details, Error, HTTP, HTTP.Values, Location and Node.
  EXPECT_EQ(messages.size(), 22u);
  EXPECT_EQ(entries.size(), 15u);
  // Entry types are named after their field in camel case with "Entry" added, so the map field
  // variables gives VariablesEntry.
  EXPECT_NE(DescriptorPool::generated_pool()->FindMessageTypeByName(
                "zuv.vorund.proto.Trace.Details.VariablesEntry"),
            nullptr);
}

// Fields whose numbers, types or labels are easy to get wrong when copying the schema.
TEST(ReportSchemaTest, TrickyFieldsHaveTheirNumbersTypesAndLabels) {
  // One expected field. A map row has repeated set, since a map is a repeated entry message on the
  // wire, and packed is true for the repeated int64 rows because proto3 packs repeated numbers by
  // default.
  struct Row {
    const Descriptor* message;
    const char* field;
    int number;
    FieldDescriptor::Type type;
    bool repeated;
    const char* type_name;  // message/enum full name, or map "key->value" types, or ""
    bool packed;
  };
  constexpr auto kMsg = FieldDescriptor::TYPE_MESSAGE;
  constexpr auto kU64 = FieldDescriptor::TYPE_UINT64;
  constexpr auto kI64 = FieldDescriptor::TYPE_INT64;
  const Descriptor* trace = Trace::descriptor();
  const Descriptor* node = Trace_Node::descriptor();
  const Descriptor* cns = ClientNameStats::descriptor();
  const Descriptor* stats = StatsReport::descriptor();
  const auto* pool = DescriptorPool::generated_pool();
  // An unknown name gives null here, which the loop over the rows turns into a test failure before
  // the descriptor is used.
  auto msg = [pool](const char* name) {
    return pool->FindMessageTypeByName(std::string("zuv.vorund.proto.") + name);
  };
  const Row rows[] = {
      {trace, "start_time", 4, kMsg, false, "google.protobuf.Timestamp", false},
      {trace, "end_time", 3, kMsg, false, "google.protobuf.Timestamp", false},
      {trace, "duration_ns", 11, kU64, false, "", false},
      {trace, "origin_reported_duration_ns", 17, kU64, false, "", false},
      {trace, "signature", 19, FieldDescriptor::TYPE_STRING, false, "", false},
      {trace, "legacy_signature_needs_resigning", 5, FieldDescriptor::TYPE_STRING, false, "",
       false},
      {trace, "cache_policy", 18, kMsg, false, "zuv.vorund.proto.Trace.CachePolicy", false},
      {trace, "root", 14, kMsg, false, "zuv.vorund.proto.Trace.Node", false},
      {trace, "persisted_query_register", 22, FieldDescriptor::TYPE_BOOL, false, "", false},
      {node, "type", 3, FieldDescriptor::TYPE_STRING, false, "", false},
      {node, "parent_type", 13, FieldDescriptor::TYPE_STRING, false, "", false},
      {node, "cache_policy", 5, kMsg, false, "zuv.vorund.proto.Trace.CachePolicy", false},
      {node, "start_time", 8, kU64, false, "", false},
      {node, "end_time", 9, kU64, false, "", false},
      {node, "error", 11, kMsg, true, "zuv.vorund.proto.Trace.Error", false},
      {node, "child", 12, kMsg, true, "zuv.vorund.proto.Trace.Node", false},
      {msg("Trace.CachePolicy"), "scope", 1, FieldDescriptor::TYPE_ENUM, false,
       "zuv.vorund.proto.Trace.CachePolicy.Scope", false},
      {msg("Trace.CachePolicy"), "max_age_ns", 2, kI64, false, "", false},
      {msg("Trace.Details"), "variables_json", 4, kMsg, true, "string->string", false},
      {msg("Trace.Details"), "variables", 1, kMsg, true, "string->bytes", false},
      {msg("Trace.Error"), "time_ns", 3, kU64, false, "", false},
      {msg("Trace.Error"), "location", 2, kMsg, true, "zuv.vorund.proto.Trace.Location", false},
      {msg("Trace.HTTP"), "method", 1, FieldDescriptor::TYPE_ENUM, false,
       "zuv.vorund.proto.Trace.HTTP.Method", false},
      {msg("Trace.HTTP"), "request_headers", 4, kMsg, true,
       "string->zuv.vorund.proto.Trace.HTTP.Values", false},
      {msg("Trace.HTTP"), "status_code", 6, FieldDescriptor::TYPE_UINT32, false, "", false},
      {msg("Trace.HTTP"), "secure", 8, FieldDescriptor::TYPE_BOOL, false, "", false},
      {msg("Trace.HTTP"), "protocol", 9, FieldDescriptor::TYPE_STRING, false, "", false},
      {msg("Trace.Location"), "column", 2, FieldDescriptor::TYPE_UINT32, false, "", false},
      {msg("PathErrorStats"), "children", 1, kMsg, true, "string->zuv.vorund.proto.PathErrorStats",
       false},
      {msg("PathErrorStats"), "errors_count", 4, kU64, false, "", false},
      {cns, "latency_count", 1, kI64, true, "", true},
      {cns, "requests_count_per_version", 3, kMsg, true, "string->uint64", false},
      {cns, "persisted_query_misses_per_version", 11, kMsg, true, "string->uint64", false},
      {cns, "cache_latency_count", 5, kI64, true, "", true},
      {cns, "root_error_stats", 6, kMsg, false, "zuv.vorund.proto.PathErrorStats", false},
      {cns, "public_cache_ttl_count", 8, kI64, true, "", true},
      {cns, "private_cache_ttl_count", 9, kI64, true, "", true},
      {msg("FieldStat"), "name", 2, FieldDescriptor::TYPE_STRING, false, "", false},
      {msg("FieldStat"), "latency_count", 8, kI64, true, "", true},
      {msg("TypeStat"), "per_field_stat", 3, kMsg, true, "string->zuv.vorund.proto.FieldStat",
       false},
      {msg("QueryStats"), "per_client_name", 1, kMsg, true,
       "string->zuv.vorund.proto.ClientNameStats", false},
      {msg("Field"), "name", 2, FieldDescriptor::TYPE_STRING, false, "", false},
      {msg("MemStats"), "heap_released_bytes", 13, kU64, false, "", false},
      {msg("MemStats"), "gc_overhead_bytes", 4, kU64, false, "", false},
      {msg("ReportHeader"), "service", 3, FieldDescriptor::TYPE_STRING, false, "", false},
      {msg("ReportHeader"), "uname", 9, FieldDescriptor::TYPE_STRING, false, "", false},
      {stats, "realtime_duration", 10, kU64, false, "", false},
      {stats, "per_query", 14, kMsg, true, "string->zuv.vorund.proto.QueryStats", false},
      {stats, "legacy_per_query_implicit_operation_name", 12, kMsg, true,
       "string->zuv.vorund.proto.QueryStats", false},
      {stats, "type", 13, kMsg, true, "zuv.vorund.proto.Type", false},
      {msg("FullTracesReport"), "traces_per_query", 5, kMsg, true,
       "string->zuv.vorund.proto.Traces", false},
  };
  for (const Row& row : rows) {
    // A failed ASSERT leaves the whole test, not just this row, so later rows and the oneof checks
    // below are then not reached.
    ASSERT_NE(row.message, nullptr);
    SCOPED_TRACE(row.message->full_name() + "." + row.field);
    const FieldDescriptor* field = row.message->FindFieldByName(row.field);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->number(), row.number);
    EXPECT_EQ(field->type(), row.type);
    EXPECT_EQ(field->is_repeated(), row.repeated);
    EXPECT_EQ(field->is_packed(), row.packed);
    // Rows are for fields outside a oneof; members of the node's id are checked separately after
    // the loop. The "real" variant ignores the synthetic oneof that proto3 creates for an optional
    // field.
    EXPECT_EQ(field->real_containing_oneof(), nullptr);
    std::string type_name;
    // Maps have to be tested first: a map field also has a message type, its entry, and the next
    // branch would report that entry's name. With this order variables gives "string->bytes" and
    // per_query gives "string->zuv.vorund.proto.QueryStats". Plain scalars fall through all
    // branches and leave the name empty, as their rows expect.
    if (field->is_map()) {
      const FieldDescriptor* value = field->message_type()->map_value();
      type_name = std::string(field->message_type()->map_key()->type_name()) + "->" +
                  (value->message_type() ? value->message_type()->full_name()
                                         : std::string(value->type_name()));
    } else if (field->message_type() != nullptr) {
      type_name = field->message_type()->full_name();
    } else if (field->enum_type() != nullptr) {
      type_name = field->enum_type()->full_name();
    }
    EXPECT_EQ(type_name, row.type_name);
  }

  // The oneof id of a node.
  const FieldDescriptor* field_name = node->FindFieldByName("field_name");
  const FieldDescriptor* index = node->FindFieldByName("index");
  ASSERT_NE(field_name, nullptr);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(field_name->number(), 1);
  EXPECT_EQ(field_name->type(), FieldDescriptor::TYPE_STRING);
  EXPECT_EQ(index->number(), 2);
  EXPECT_EQ(index->type(), FieldDescriptor::TYPE_UINT32);
  ASSERT_NE(field_name->real_containing_oneof(), nullptr);
  EXPECT_EQ(field_name->real_containing_oneof()->name(), "id");
  // Equal pointers mean that both fields belong to the same oneof, so setting one clears the
  // other.
  EXPECT_EQ(index->real_containing_oneof(), field_name->real_containing_oneof());
  EXPECT_EQ(node->real_oneof_decl_count(), 1);
}

// Neither kind of number has a field, but they differ in what the schema allows: protoc refuses a
// new field on a reserved number, while a free gap can still be taken. A row with reserved false
// therefore also fails if someone reserves the gap.
TEST(ReportSchemaTest, ReservedNumbersAndFreeGaps) {
  struct Gap {
    const char* message;
    int number;
    bool reserved;
  };
  const Gap gaps[] = {
      {"Trace", 1, true},       {"Trace", 2, true},         {"Trace", 12, true},
      {"Trace", 13, true},      {"Trace.Node", 4, true},    {"ClientNameStats", 2, true},
      {"Trace.HTTP", 7, false}, {"FieldStat", 1, false},    {"FieldStat", 7, false},
      {"Field", 1, false},      {"ReportHeader", 1, false},
  };
  for (const Gap& gap : gaps) {
    SCOPED_TRACE(std::string(gap.message) + " " + std::to_string(gap.number));
    const Descriptor* d = DescriptorPool::generated_pool()->FindMessageTypeByName(
        std::string("zuv.vorund.proto.") + gap.message);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->FindFieldByNumber(gap.number), nullptr);
    EXPECT_EQ(d->IsReservedNumber(gap.number), gap.reserved);
  }
}

TEST(ReportSchemaTest, EnumerationsHaveTheirMembersAndNumbers) {
  const EnumDescriptor* scope = Trace_CachePolicy::Scope_descriptor();
  EXPECT_EQ(scope->full_name(), "zuv.vorund.proto.Trace.CachePolicy.Scope");
  // The count together with the loop makes the check complete: three members, and one found at
  // each of the numbers 0 to 2, leave no room for another. The array index is the enum number, so
  // the order of the names matters.
  ASSERT_EQ(scope->value_count(), 3);
  const char* scopes[] = {"UNKNOWN", "PUBLIC", "PRIVATE"};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(scope->FindValueByNumber(i)->name(), scopes[i]);

  const EnumDescriptor* method = Trace_HTTP::Method_descriptor();
  EXPECT_EQ(method->full_name(), "zuv.vorund.proto.Trace.HTTP.Method");
  const char* methods[] = {"UNKNOWN", "OPTIONS", "GET",   "HEAD",    "POST",
                           "PUT",     "DELETE",  "TRACE", "CONNECT", "PATCH"};
  // As above, ten members at the numbers 0 to 9, with the position in the array as the number.
  ASSERT_EQ(method->value_count(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(method->FindValueByNumber(i)->name(), methods[i]);

  // Name lookup is exact: a lower-case method is no member.
  Trace_HTTP::Method m = Trace_HTTP::UNKNOWN;
  EXPECT_TRUE(Trace_HTTP::Method_Parse("GET", &m));
  EXPECT_EQ(m, Trace_HTTP::GET);
  EXPECT_FALSE(Trace_HTTP::Method_Parse("get", &m));
}

// Members of a oneof track presence, so the chosen one is written even with its default value,
// whereas a plain proto3 scalar at zero is left out. A tag is the field number times 8 plus the
// wire type: index is field 2 as varint, giving 0x10, and field_name is field 1 with a length,
// giving 0x0A.
TEST(ReportWireTest, NodeIdIsWrittenWheneverSetEvenAtZero) {
  struct Case {
    const char* name;
    Trace_Node node;
    std::string bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"no id", Trace_Node(), ""});
  {
    Trace_Node n;
    n.set_index(0);
    cases.push_back({"index 0", n, Bytes({0x10, 0x00})});
  }
  {
    Trace_Node n;
    n.set_field_name("");
    cases.push_back({"empty field name", n, Bytes({0x0A, 0x00})});
  }
  {
    Trace_Node n;
    // 300 needs two varint bytes, low seven bits first: 300 is 2 * 128 + 44, so 44 with the
    // continuation bit is 0xAC, followed by 0x02.
    n.set_index(300);
    n.set_type("T");
    cases.push_back({"index 300 with type", n, Bytes({0x10, 0xAC, 0x02, 0x1A, 0x01, 'T'})});
  }
  {
    Trace_Node n;
    n.set_field_name("a");
    // The setters run in another order than the bytes: output follows field numbers, so
    // cache_policy (5, tag 0x2A) and the two times (8 and 9) come before child (12, tag 0x62),
    // although the child was added first.
    n.add_child()->set_index(1);
    n.mutable_cache_policy()->set_scope(Trace_CachePolicy::PRIVATE);
    n.set_start_time(7);
    n.set_end_time(9);
    cases.push_back({"field with child", n,
                     Bytes({0x0A, 0x01, 'a', 0x2A, 0x02, 0x08, 0x02, 0x40, 0x07, 0x48, 0x09, 0x62,
                            0x02, 0x10, 0x01})});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hex(c.node.SerializeAsString()), Hex(c.bytes));
    Trace_Node back;
    // Error converts to true on failure, hence ASSERT_FALSE for a successful decode.
    ASSERT_FALSE(Decode(c.bytes, back));
    // Comparing the case tells a node without id from one with index 0, which the index value
    // alone cannot do, as both read as zero.
    EXPECT_EQ(back.id_case(), c.node.id_case());
    EXPECT_EQ(back.SerializeAsString(), c.bytes);
  }
}

// The seconds differ, 1 for the start and 2 for the end, so that the bytes show which timestamp
// was written first.
TEST(ReportWireTest, TraceWritesEndTimeBeforeStartTimeAndKeepsEmptyRoot) {
  Trace trace;
  trace.mutable_start_time()->set_seconds(1);
  trace.mutable_end_time()->set_seconds(2);
  trace.set_duration_ns(5);
  // Calling the mutable accessor is enough to mark the submessage as present. It is then written
  // as tag 0x72 with length 0, which a reader can tell from a trace without root.
  trace.mutable_root();
  trace.set_legacy_signature_needs_resigning("q");
  // end_time (3), start_time (4), legacy signature (5), duration (11), root (14).
  EXPECT_EQ(Hex(trace.SerializeAsString()),
            Hex(Bytes({0x1A, 0x02, 0x08, 0x02, 0x22, 0x02, 0x08, 0x01, 0x2A, 0x01, 'q', 0x58, 0x05,
                       0x72, 0x00})));
}

// A message with nothing set encodes to no bytes at all. Each of the five submessages touched
// below costs two bytes, a tag and a zero length, and the duration closes the output as field 10,
// tag 0x50, with value 5.
TEST(ReportWireTest, StatsReportWithoutQueriesHoldsOnlyItsHeadFields) {
  EXPECT_EQ(StatsReport().SerializeAsString(), "");

  StatsReport report;
  report.mutable_header();
  report.mutable_mem_stats();
  report.mutable_time_stats();
  report.mutable_start_time();
  report.mutable_end_time();
  report.set_realtime_duration(5);
  EXPECT_EQ(Hex(report.SerializeAsString()),
            Hex(Bytes({0x0A, 0x00, 0x12, 0x00, 0x1A, 0x00, 0x42, 0x00, 0x4A, 0x00, 0x50, 0x05})));
}

TEST(ReportWireTest, HistogramsArePackedSigned64AndMapsKeepEmptyKeys) {
  ClientNameStats stats;
  stats.add_latency_count(-3);  // a run-length marker takes ten bytes
  stats.add_latency_count(1);
  (*stats.mutable_requests_count_per_version())[""] = 2;
  stats.set_requests_with_errors_count(1);
  // The packed list has length 0x0B: ten bytes for -3, sign-extended to 64 bits and cut into
  // groups of seven, and one for 1. The map entry follows as field 3 with length 4, where the
  // empty key is still written as 0A 00 before the value 2. The last pair is field 7 with value 1.
  EXPECT_EQ(Hex(stats.SerializeAsString()),
            Hex(Bytes({0x0A, 0x0B, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                       0x01, 0x01, 0x1A, 0x04, 0x0A, 0x00, 0x10, 0x02, 0x38, 0x01})));

  // Each map gets a single entry, because the order of several entries is not fixed and exact
  // bytes could not be compared. The lengths nest from the inside: the client entry takes 4 bytes,
  // the query value 6, and the query entry 0x11, made of 2 + 7 for the key and 2 + 6 for the
  // value.
  StatsReport report;
  (*report.mutable_legacy_per_query_implicit_operation_name())["# q\n{a}"]
      .mutable_per_client_name()
      ->insert({"", ClientNameStats()});
  MemStats mem;
  mem.set_total_bytes(1);
  mem.set_heap_released_bytes(2);
  *report.mutable_mem_stats() = mem;
  // mem_stats (2) {total 1, heap released (13) 2}; per-query map (12) {key, value {per client
  // name (1) {key "", value {}}}}.
  EXPECT_EQ(Hex(report.SerializeAsString()),
            Hex(Bytes({0x12, 0x04, 0x08, 0x01, 0x68, 0x02, 0x62, 0x11, 0x0A, 0x07, '#',  ' ', 'q',
                       '\n', '{',  'a',  '}',  0x12, 0x06, 0x0A, 0x04, 0x0A, 0x00, 0x12, 0x00})));
}

// The first byte of each case picks field and wire type: 0x08 is field 1 as varint though it is a
// string, 0x12 and 0x15 are field 2 with a length and as fixed32 though it is a varint. The child
// case proves that the check goes below the top level. Numbers 15 and 4 have no field, so they
// pass, and the truncated case promises five bytes but holds one, which the parser itself refuses.
TEST(ReportDecodeTest, RejectsDeclaredFieldsUnderAnotherWireType) {
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
  };
  const Case cases[] = {
      {"name as varint", Bytes({0x08, 0x05}), false},
      {"index as bytes", Bytes({0x12, 0x01, 'a'}), false},
      {"index as fixed32", Bytes({0x15, 0x01, 0x00, 0x00, 0x00}), false},
      {"child's index as bytes", Bytes({0x62, 0x03, 0x12, 0x01, 'a'}), false},
      {"undeclared number is kept", Bytes({0x78, 0x01}), true},
      {"reserved number is kept", Bytes({0x20, 0x01}), true},
      {"truncated", Bytes({0x0A, 0x05, 'a'}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trace_Node node;
    // Old content that has to be gone after a failure, which the size check below confirms.
    node.set_type("stale");
    Error err = Decode(c.bytes, node);
    // The message is printed on a mismatch to show why a case was refused.
    EXPECT_EQ(!err, c.ok) << err.Message();
    if (!c.ok) {
      EXPECT_EQ(node.ByteSizeLong(), 0u);
    }
  }
  Trace_Node node;
  Error err = Decode(Bytes({0x12, 0x01, 'a'}), node);
  // Fixes the full text: the prefix added by Decode, then the cause from the walk with number,
  // name and message of the field. The last word is the wire type found in the input, not the
  // declared one.
  EXPECT_EQ(err.Message(),
            "cannot decode zuv.vorund.proto.Trace.Node: field 2 (index) of "
            "zuv.vorund.proto.Trace.Node: invalid wire type bytes");
}

TEST(ReportDecodeTest, DeepNestingFailsInsteadOfOverflowing) {
  // A chain of child nodes far deeper than the parser's recursion limit.
  std::string bytes;
  // Builds the chain from the inside out: each round puts the child tag 0x62 and the length of
  // everything so far in front. The first round gives 62 00, the second 62 02 62 00.
  for (int i = 0; i < 1000; ++i) {
    std::string outer = Bytes({0x62});
    std::string len;
    size_t n = bytes.size();
    do {
      // Writes the length as a varint, with the high bit set while more bits follow: 128 becomes
      // 0x80 0x01. The loop tests at its end so that length 0 still yields one byte.
      len.push_back(static_cast<char>((n & 0x7F) | (n > 0x7F ? 0x80 : 0)));
      n >>= 7;
    } while (n != 0);
    bytes = outer + len + bytes;
  }
  Trace_Node node;
  // The parser gives up at its recursion limit, so the recursive walk does not run on this input.
  EXPECT_TRUE(Decode(bytes, node));
}

TEST(ReportJsonTest, DebugFormUsesLowerCamelNamesAndQuoted64BitIntegers) {
  Trace trace;
  trace.set_duration_ns(12);
  // Zero seconds is the default, yet the timestamp is present and therefore printed as the epoch,
  // while the unset start time does not appear.
  trace.mutable_end_time()->set_seconds(0);
  trace.mutable_http()->set_method(Trace_HTTP::POST);
  trace.mutable_root()->add_child()->set_field_name("a");
  std::string json;
  ASSERT_TRUE(google::protobuf::util::MessageToJsonString(trace, &json).ok());
  // 64-bit integers are strings in protobuf's JSON form because a JSON number read as a double
  // loses precision above 2^53. Enum values appear by name.
  EXPECT_EQ(json, R"({"endTime":"1970-01-01T00:00:00Z","http":{"method":"POST"},"durationNs":"12",)"
                  R"("root":{"child":[{"fieldName":"a"}]}})");
}

}  // namespace
}  // namespace vorund::pb::reports
