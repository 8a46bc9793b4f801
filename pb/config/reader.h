#pragma once

// Reading the configuration document and the -defaults document from JSON text into the
// generated messages, driven by the messages' descriptors.
//
// Rules: only the first JSON value of the text is read (an empty text fails with "EOF"); the
// document is an object or null; every key must name a field of the message at its level,
// letter case included, else "unknown field \"KEY\" in zuv_vorund_config_proto.Config_..."; a
// null value leaves the field as it was; text takes strings, bool true or false; integers take
// unquoted integer literals, 64-bit ones also quoted ones; enumerations take a member's name or
// an unquoted number (stored as given); durations take Go duration text in a string; a list or
// map that is given replaces the previous value whole; when a oneof gets several members, the
// one whose key sorts last is kept; when an object repeats a key, the last one counts.
//
// Errors never quote a value of the document (it can hold API keys and AWS secrets): they give
// the field's path of schema names, what was expected, and the byte offset of the value. The
// exceptions are the ones the messages above need: an unknown key and the name given for an
// enumeration are quoted, each cut to 64 bytes (followed by "...") when longer.
//
// Lists given as [] versus absent lists: proto3 messages cannot tell an empty list from an
// absent one, so the reader marks each list that the document gives as an empty array with an
// unknown varint field (number kListGivenMarker, value = the list's field number) in the
// message that holds the list. The mark travels with the message through copies (CopyFrom, copy
// constructors, MergeFrom) and is asked for with ListGiven. DocumentsEqual compares two
// documents field by field and ignores these marks, so [] and an absent list are equal there.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <string_view>

#include "pb/config/config.pb.h"
#include "platform/error/error.h"

namespace vorund::pb::config {

// The unknown-field number that marks a list given as an empty array (the highest field number
// the encoding allows, far from anything the schema will ever declare).
inline constexpr int kListGivenMarker = 536870911;

// The end-of-input error of an empty text (or one of only white space); its message is "EOF".
const Error& ErrEOF();

// Reads the first JSON value of `text` into *message, over what it already holds: fields that
// the text leaves out or gives as null keep their values. On an error *message is unchanged.
Error ReadJSON(std::string_view text, google::protobuf::Message* message);

// A new Config read from `text`.
Result<zuv::vorund::config::proto::Config> ConfigFromJSON(std::string_view text);
// The built-in defaults with `text` read over them.
Result<zuv::vorund::config::proto::Defaults> DefaultsFromJSON(std::string_view text);

// Whether the list field with this number of `message` was given: it has elements, or the
// document gave it as an empty array. False for a number that names no repeated field.
bool ListGiven(const google::protobuf::Message& message, int field_number);

// Field-by-field equality of two messages of the same type (lists of equal length with equal
// elements in order, maps with the same entries, message fields both absent or both present and
// equal, the same oneof member), with the list marks above ignored: an empty list given as []
// equals an absent one.
bool DocumentsEqual(const google::protobuf::Message& a, const google::protobuf::Message& b);

// The type name used in unknown-field errors: "zuv_vorund_config_proto.Config_Frontend_TLS".
std::string MessageTypeName(const google::protobuf::Descriptor* descriptor);
// The registered name of an enumeration: "zuv.vorund.config.proto.Config_Logging_LogFormat".
std::string EnumRegisteredName(const google::protobuf::EnumDescriptor* descriptor);

}  // namespace vorund::pb::config
