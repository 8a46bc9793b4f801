#pragma once

#include <google/protobuf/message.h>

#include <string_view>

#include "pb/reports/reports.pb.h"
#include "platform/error/error.h"

namespace vorund::pb::reports {

// Decodes a report message (or any message of the report schema) from the wire form into `out`,
// replacing its contents. Unlike the plain runtime parse, a field that the schema declares but
// that arrives under another wire type (for example a Trace.Node index sent as length-delimited
// data) is an error rather than a silently kept unknown field. Nesting deeper than the runtime's
// recursion limit is an error as well. Fields with undeclared numbers are kept as unknown fields.
Error Decode(std::string_view bytes, google::protobuf::Message& out);

}  // namespace vorund::pb::reports
