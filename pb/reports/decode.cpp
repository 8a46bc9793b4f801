/*
 * Turns wire bytes into a message in two passes: the protobuf runtime parses them, then a
 * recursive walk over the filled message looks for declared field numbers that ended up among the
 * unknown fields. The walk relies on the parse having succeeded. An Error tests true on failure,
 * and a failure in either pass clears the output before returning.
 */
#include "pb/reports/decode.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/unknown_field_set.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorund::pb::reports {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using google::protobuf::UnknownField;
using google::protobuf::UnknownFieldSet;

// The runtime parser refuses messages nested deeper than this; the walk below never goes further.
constexpr int kMaxDepth = 100;

const char* WireTypeName(UnknownField::Type type) {
  switch (type) {
    case UnknownField::TYPE_VARINT:
      return "varint";
    case UnknownField::TYPE_FIXED32:
      return "fixed32";
    case UnknownField::TYPE_FIXED64:
      return "fixed64";
    case UnknownField::TYPE_LENGTH_DELIMITED:
      return "bytes";
    case UnknownField::TYPE_GROUP:
      return "group";
  }
  return "unknown";
}

// A declared field only lands among the unknown fields when its wire type did not match.
Error CheckWireTypes(const Message& message, int depth) {
  const Descriptor* descriptor = message.GetDescriptor();
  if (depth > kMaxDepth) {
    return Error::New("message " + descriptor->full_name() + " nested too deeply");
  }
  const Reflection* reflection = message.GetReflection();
  const UnknownFieldSet& unknown = reflection->GetUnknownFields(message);
  for (int i = 0; i < unknown.field_count(); ++i) {
    const UnknownField& field = unknown.field(i);
    // The runtime accepts repeated numeric fields in packed and unpacked form alike, so neither
    // form shows up here. A number without a declaration gives null and stays in the message.
    if (const FieldDescriptor* declared = descriptor->FindFieldByNumber(field.number())) {
      return Error::New("field " + std::to_string(field.number()) + " (" + declared->name() +
                        ") of " + descriptor->full_name() + ": invalid wire type " +
                        WireTypeName(field.type()));
    }
  }
  std::vector<const FieldDescriptor*> fields;
  // ListFields gives just the fields that are present, so an unset submessage is not entered and
  // the recursion ends even for a type that contains itself, as Trace.Node does through child.
  reflection->ListFields(message, &fields);
  for (const FieldDescriptor* field : fields) {
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
    // Map fields count as repeated too, with one message per entry, so map values are walked as
    // well.
    if (field->is_repeated()) {
      const int size = reflection->FieldSize(message, field);
      for (int j = 0; j < size; ++j) {
        if (Error err =
                CheckWireTypes(reflection->GetRepeatedMessage(message, field, j), depth + 1))
          return err;
      }
    } else if (Error err = CheckWireTypes(reflection->GetMessage(message, field), depth + 1)) {
      return err;
    }
  }
  return Error();
}

}  // namespace

Error Decode(std::string_view bytes, Message& out) {
  // ParseFromArray takes an int length.
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
    return Error::New("cannot decode " + out.GetDescriptor()->full_name() + ": message too large");
  }
  if (!out.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    // A failed parse can leave the fields read so far in out.
    out.Clear();
    return Error::New("cannot decode " + out.GetDescriptor()->full_name() +
                      ": invalid wire-format data");
  }
  if (Error err = CheckWireTypes(out, 0)) {
    out.Clear();
    return Error::Wrap("cannot decode " + out.GetDescriptor()->full_name(), err);
  }
  return Error();
}

}  // namespace vorund::pb::reports
