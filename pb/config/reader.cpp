/*
 * Reads a JSON document over an existing protobuf message by reflection, so it works for any
 * schema built from the supported field types. ReadJSON parses the text, lets a Walker fill a copy
 * of the message and swaps the copy in on success. The Walker goes down the document and the
 * descriptors together and stops at the first error, naming the field path. An empty repeated
 * field looks the same as an absent one in protobuf, so lists given as [] leave a mark among the
 * unknown fields; ListGiven reads the marks and DocumentsEqual ignores them.
 */
#include "pb/config/reader.h"

#include <google/protobuf/duration.pb.h>
#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/util/message_differencer.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "pb/config/defaults.h"
#include "platform/gotext/gotext.h"
#include "platform/json/reader.h"
#include "platform/json/value.h"

namespace vorund::pb::config {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::EnumValueDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using google::protobuf::UnknownFieldSet;
using platform::json::Kind;
using platform::json::KindName;
using platform::json::Value;

// Nesting of the schema is shallow (four message levels); this bounds the walk for any schema
// handed to ReadJSON, well inside the JSON reader's own limit.
constexpr int kMaxMessageDepth = 64;
// Keys and enumeration names longer than this are cut when quoted in an error (no name of the
// schema comes close), so that an error never carries a long stretch of the document.
constexpr size_t kMaxQuotedName = 64;

// The part of a descriptor's full name after its file's package ("Config.Frontend.TLS").
std::string_view NestingPath(std::string_view full_name, std::string_view package) {
  // The point after the package must match too, so a package "a.b" is not cut from "a.bc.X". The
  // size check comes first and keeps that index inside the name.
  if (!package.empty() && full_name.size() > package.size() &&
      full_name.substr(0, package.size()) == package && full_name[package.size()] == '.') {
    return full_name.substr(package.size() + 1);
  }
  return full_name;
}

// Turns nesting levels into one word: "Config.Frontend.TLS" becomes "Config_Frontend_TLS".
std::string Underscored(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '.') c = '_';
  }
  return out;
}

// Go's %q of `text`, cut to at most kMaxQuotedName bytes at a UTF-8 boundary ("..." marks
// a cut).
std::string QuoteCapped(std::string_view text) {
  if (text.size() <= kMaxQuotedName) return platform::Quote(text);
  // The text is longer than the limit here, so text[n] exists. The loop steps back while that byte
  // is a UTF-8 continuation byte: with a three-byte character at 63 to 65, byte 64 is a
  // continuation and the cut moves to 63, dropping the character whole.
  size_t n = kMaxQuotedName;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return platform::Quote(text.substr(0, n)) + "...";
}

// The duration parser's message without the document's text, which it quotes: everything
// before the first double quote.
std::string DurationMessage(const Error& e) {
  std::string message = e.Message();
  size_t q = message.find('"');
  // The parser's message quotes its input, so a message like: bad value "5x" is cut to: bad value.
  // A message without quotes is kept, and the loop below drops the space left before the quote.
  if (q != std::string::npos) message.resize(q);
  while (!message.empty() && message.back() == ' ') message.pop_back();
  return message;
}

// JSON's integer syntax: -?(0|[1-9][0-9]*).
bool IsIntegerLiteral(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  // Refuses both the empty text and a lone minus sign, and makes the next index valid.
  if (i == s.size()) return false;
  // A leading zero must be the whole number: "0" and "-0" pass, "01" does not.
  if (s[i] == '0') return i + 1 == s.size();
  for (; i < s.size(); ++i) {
    // Points and exponents end up here too, so "1.0" and "1e3" are refused although their values
    // are whole.
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// Names the C++ type of a field for error messages only. Lists and maps put their own words in
// front, as in "list of object".
const char* TypeName(const FieldDescriptor* f) {
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return "int32";
    case FieldDescriptor::CPPTYPE_INT64:
      return "int64";
    case FieldDescriptor::CPPTYPE_UINT32:
      return "uint32";
    case FieldDescriptor::CPPTYPE_UINT64:
      return "uint64";
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return "double";
    case FieldDescriptor::CPPTYPE_FLOAT:
      return "float";
    case FieldDescriptor::CPPTYPE_BOOL:
      return "bool";
    case FieldDescriptor::CPPTYPE_ENUM:
      return "enum";
    case FieldDescriptor::CPPTYPE_STRING:
      return "string";
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return "object";
  }
  return "value";
}

// A mark is an unknown varint whose field number is kListGivenMarker and whose value is the number
// of the empty list's field. An equal mark already there is kept as the only one, so reading a
// second document over the message does not pile them up.
void SetListMark(Message* m, int number) {
  UnknownFieldSet* u = m->GetReflection()->MutableUnknownFields(m);
  for (int i = 0; i < u->field_count(); ++i) {
    const auto& f = u->field(i);
    if (f.number() == kListGivenMarker && f.type() == google::protobuf::UnknownField::TYPE_VARINT &&
        f.varint() == static_cast<uint64_t>(number)) {
      return;
    }
  }
  u->AddVarint(kListGivenMarker, static_cast<uint64_t>(number));
}

void ClearListMark(Message* m, int number) {
  const Reflection* r = m->GetReflection();
  // Leaves early so that a message without unknown fields is not asked for a mutable set.
  if (r->GetUnknownFields(*m).empty()) return;
  UnknownFieldSet* u = r->MutableUnknownFields(m);
  // Runs backwards because DeleteSubrange moves later entries down; the indexes still to be
  // visited stay valid.
  for (int i = u->field_count() - 1; i >= 0; --i) {
    const auto& f = u->field(i);
    if (f.number() == kListGivenMarker && f.type() == google::protobuf::UnknownField::TYPE_VARINT &&
        f.varint() == static_cast<uint64_t>(number)) {
      u->DeleteSubrange(i, 1);
    }
  }
}

// One walk of a document over a message, with the text for number literals.
class Walker {
 public:
  // Keeps only a view, so the text must outlive the walker. It must also be the text the values
  // were parsed from, as their positions are used as indexes into it.
  explicit Walker(std::string_view text) : text_(text) {}

  // Reads one object into *m. An empty path means the document itself. On an error *m may be
  // partly filled, which is why ReadJSON passes a copy.
  Error ReadMessage(const Value& v, Message* m, const std::string& path, int depth) {
    // The document is depth 0, so 64 is still accepted and 65 is refused before any deeper
    // recursion.
    if (depth > kMaxMessageDepth) {
      return Error::New("configuration nested too deeply at " + Where(path, v));
    }
    if (!v.IsMap()) return TypeError(v, path, "object");
    const Descriptor* d = m->GetDescriptor();
    const auto& members = v.AsMap();
    // Every key must name a field before anything is read.
    for (const auto& member : members) {
      // The match is exact, including case. The check covers this object only; keys of nested
      // objects are checked when the walk reaches them.
      if (d->FindFieldByName(member.key) == nullptr) {
        return Error::New("unknown field " + QuoteCapped(member.key) + " in " + MessageTypeName(d));
      }
    }
    for (const auto& member : members) {
      // A null member counts as not given and leaves the field as it was, whereas null inside a
      // list or map stands for the empty value.
      if (member.value.IsNull()) continue;
      // Cannot be null, because the first loop has refused every key without a field.
      const FieldDescriptor* f = d->FindFieldByName(member.key);
      std::string field_path = path.empty() ? member.key : path + "." + member.key;
      Error e;
      // Has to come before the repeated case, since protobuf reports a map field as repeated too.
      if (f->is_map()) {
        e = ReadMap(member.value, m, f, field_path, depth);
      } else if (f->is_repeated()) {
        e = ReadList(member.value, m, f, field_path, depth);
      } else {
        e = ReadSingular(member.value, m, f, field_path, depth);
      }
      if (e) return e;
    }
    return Error();
  }

 private:
  std::string Where(const std::string& path, const Value& v) const {
    std::string out = path.empty() ? "the document" : "field \"" + path + "\"";
    if (v.Position() != Value::kNoPosition) out += " at offset " + std::to_string(v.Position());
    return out;
  }

  // Builds texts of the form: cannot read KIND into field "a.b" of type int32 at offset 12: not an
  // integer. The offset and the detail are left out when there is none.
  Error TypeError(const Value& v, const std::string& path, std::string_view expected,
                  std::string_view detail = {}) const {
    std::string out = "cannot read ";
    out += KindName(v.kind());
    out += " into ";
    out += path.empty() ? "the document" : "field \"" + path + "\"";
    out += " of type ";
    out += expected;
    if (v.Position() != Value::kNoPosition) out += " at offset " + std::to_string(v.Position());
    if (!detail.empty()) {
      out += ": ";
      out += detail;
    }
    return Error::New(std::move(out));
  }

  // The literal of a number value as written in the text.
  std::string_view NumberLiteral(const Value& v) const {
    // Integers are taken from the text because a double cannot hold all 64-bit values:
    // 9007199254740993 would come back as 9007199254740992.
    size_t pos = v.Position();
    // The empty view returned here is refused later by IsIntegerLiteral, so a number without a
    // known position gives an error and not a wrong value.
    if (v.Position() == Value::kNoPosition || pos >= text_.size()) return {};
    size_t end = pos;
    while (end < text_.size()) {
      char c = text_[end];
      // Collects the characters a JSON number can contain. The parser has accepted the number
      // already, so the comma, bracket or space after it ends the scan.
      if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E') {
        ++end;
      } else {
        break;
      }
    }
    return text_.substr(pos, end - pos);
  }

  // Reads an integer of type I from an unquoted number, or (when `quoted_ok`) from a string.
  template <typename I>
  Error ReadInteger(const Value& v, const FieldDescriptor* f, const std::string& path,
                    bool quoted_ok, I* out) const {
    std::string_view literal;
    if (v.IsNumber()) {
      literal = NumberLiteral(v);
    } else if (v.IsString() && quoted_ok) {
      // A quoted number must be the whole string; "12" passes while " 12" fails the syntax check
      // below.
      literal = v.AsString();
    } else {
      return TypeError(v, path, TypeName(f));
    }
    // Also rules out the empty literal, so literal[0] on the next line exists.
    if (!IsIntegerLiteral(literal)) return TypeError(v, path, TypeName(f), "not an integer");
    // Unsigned types need this branch because from_chars takes no minus sign for them and would
    // refuse "-0" as well.
    if (std::is_unsigned_v<I> && literal[0] == '-') {
      // "-0" is zero; any other negative value is out of range.
      if (literal != "-0") return TypeError(v, path, TypeName(f), "out of range");
      *out = 0;
      return Error();
    }
    I result{};
    // The syntax is known to be right at this point, so a failure means that the value does not
    // fit: 2147483648 is refused for int32 but read for int64.
    auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), result);
    if (ec != std::errc() || end != literal.data() + literal.size()) {
      return TypeError(v, path, TypeName(f), "out of range");
    }
    *out = result;
    return Error();
  }

  // Accepts a member's name or a number. An unknown name is an error, but a number is checked only
  // for fitting int32, in line with proto3 enumerations, which may hold values without a member.
  Error ReadEnum(const Value& v, const FieldDescriptor* f, const std::string& path,
                 int* out) const {
    const EnumDescriptor* ed = f->enum_type();
    if (v.IsString()) {
      const EnumValueDescriptor* ev = ed->FindValueByName(v.AsString());
      if (ev == nullptr) {
        return Error::New("unknown value " + QuoteCapped(v.AsString()) + " for enum " +
                          EnumRegisteredName(ed));
      }
      *out = ev->number();
      return Error();
    }
    if (!v.IsNumber()) return TypeError(v, path, "enum " + EnumRegisteredName(ed));
    int32_t n = 0;
    // Quoted numbers are switched off because a string has already been treated as a name above.
    if (Error e = ReadInteger<int32_t>(v, f, path, false, &n)) return e;
    *out = n;
    return Error();
  }

  Error ReadDuration(const Value& v, const std::string& path, Message* m) const {
    if (!v.IsString()) return Error::New("invalid syntax");
    auto d = platform::ParseDuration(v.AsString());
    if (!d.ok()) {
      return Error::New("bad Duration: " + DurationMessage(d.error()) + " (" + Where(path, v) +
                        ")");
    }
    int64_t nanos = d->count();
    google::protobuf::Duration parsed;
    // The count is split into whole seconds and the rest: 1500000000 gives 1 and 500000000. C++
    // division rounds toward zero, so -1500000000 gives -1 and -500000000, and both parts share a
    // sign as the Duration type requires.
    parsed.set_seconds(nanos / 1000000000);
    parsed.set_nanos(static_cast<int32_t>(nanos % 1000000000));
    m->CopyFrom(parsed);
    return Error();
  }

  // Reads a message-typed value into *sub, which the caller has emptied.
  Error ReadSubMessage(const Value& v, Message* sub, const std::string& path, int depth) {
    // Durations are written as text in the document, not as an object with seconds and nanos, so
    // they must be caught before ReadMessage sees them.
    if (sub->GetDescriptor()->full_name() == "google.protobuf.Duration") {
      return ReadDuration(v, path, sub);
    }
    // The only place where the depth grows; lists and maps pass their own depth on, so the limit
    // counts messages and not brackets.
    return ReadMessage(v, sub, path, depth + 1);
  }

  // The setters and adders of Reflection have the same signature for a given integer type, so one
  // pointer type fits both.
  template <typename I>
  using Store = void (Reflection::*)(Message*, const FieldDescriptor*, I) const;

  // An integer field value (null is zero), set or added.
  template <typename I>
  Error StoreInteger(const Value& v, Message* m, const FieldDescriptor* f, const std::string& path,
                     bool add, bool quoted_ok, Store<I> set, Store<I> append) const {
    // Remains zero for null, which can arrive only from a list element or a map value, as
    // ReadMessage skips null members.
    I x = 0;
    if (!v.IsNull()) {
      if (Error e = ReadInteger(v, f, path, quoted_ok, &x)) return e;
    }
    (m->GetReflection()->*(add ? append : set))(m, f, x);
    return Error();
  }

  // A scalar (non-message) field value, stored by `set` for a singular field or `add` for a
  // list element. Null (inside lists and maps) stands for the zero value.
  Error ReadScalar(const Value& v, Message* m, const FieldDescriptor* f, const std::string& path,
                   bool add) const {
    // Every branch works the same way: start from the zero value, overwrite it unless the value is
    // null, then add or set. A wrong type returns before anything is stored.
    const Reflection* r = m->GetReflection();
    switch (f->cpp_type()) {
      // Only the 64-bit integers also take quoted numbers.
      case FieldDescriptor::CPPTYPE_INT32:
        return StoreInteger<int32_t>(v, m, f, path, add, false, &Reflection::SetInt32,
                                     &Reflection::AddInt32);
      case FieldDescriptor::CPPTYPE_UINT32:
        return StoreInteger<uint32_t>(v, m, f, path, add, false, &Reflection::SetUInt32,
                                      &Reflection::AddUInt32);
      case FieldDescriptor::CPPTYPE_INT64:
        return StoreInteger<int64_t>(v, m, f, path, add, true, &Reflection::SetInt64,
                                     &Reflection::AddInt64);
      case FieldDescriptor::CPPTYPE_UINT64:
        return StoreInteger<uint64_t>(v, m, f, path, add, true, &Reflection::SetUInt64,
                                      &Reflection::AddUInt64);
      case FieldDescriptor::CPPTYPE_DOUBLE:
      case FieldDescriptor::CPPTYPE_FLOAT: {
        double x = 0;
        if (!v.IsNull()) {
          if (!v.IsNumber()) return TypeError(v, path, TypeName(f));
          x = v.AsNumber();
        }
        if (f->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE) {
          add ? r->AddDouble(m, f, x) : r->SetDouble(m, f, x);
        } else {
          float y = static_cast<float>(x);
          add ? r->AddFloat(m, f, y) : r->SetFloat(m, f, y);
        }
        return Error();
      }
      case FieldDescriptor::CPPTYPE_BOOL: {
        bool x = false;
        if (!v.IsNull()) {
          if (!v.IsBool()) return TypeError(v, path, "bool");
          x = v.AsBool();
        }
        add ? r->AddBool(m, f, x) : r->SetBool(m, f, x);
        return Error();
      }
      case FieldDescriptor::CPPTYPE_ENUM: {
        int x = 0;
        if (!v.IsNull()) {
          if (Error e = ReadEnum(v, f, path, &x)) return e;
        }
        add ? r->AddEnumValue(m, f, x) : r->SetEnumValue(m, f, x);
        return Error();
      }
      case FieldDescriptor::CPPTYPE_STRING: {
        // Bytes fields share the C++ type of strings, so they are told apart by the declared type
        // and refused even when the value is null.
        if (f->type() == FieldDescriptor::TYPE_BYTES) {
          return Error::New("field \"" + path + "\": bytes fields are not supported");
        }
        std::string x;
        if (!v.IsNull()) {
          if (!v.IsString()) return TypeError(v, path, "string");
          x = v.AsString();
        }
        add ? r->AddString(m, f, std::move(x)) : r->SetString(m, f, std::move(x));
        return Error();
      }
      case FieldDescriptor::CPPTYPE_MESSAGE:
        // Message values go through ReadSubMessage in all callers; one that came here would get
        // the error below.
        break;
    }
    return Error::New("field \"" + path + "\": unsupported field type");
  }

  Error ReadSingular(const Value& v, Message* m, const FieldDescriptor* f, const std::string& path,
                     int depth) {
    if (f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
      return ReadScalar(v, m, f, path, false);
    }
    // A message that is given replaces the previous one whole; giving a oneof member drops
    // the member that was set before.
    const Reflection* r = m->GetReflection();
    // GetMessage serves only to find the type, and New gives an empty message of it. Nothing is
    // merged: fields that the old message had and the document leaves out are gone afterwards.
    std::unique_ptr<Message> sub(r->GetMessage(*m, f).New());
    if (Error e = ReadSubMessage(v, sub.get(), path, depth)) return e;
    // Ownership passes to `m` only after the read has succeeded; on an error the unique_ptr frees
    // the half-filled message.
    r->SetAllocatedMessage(m, sub.release(), f);
    return Error();
  }

  Error ReadList(const Value& v, Message* m, const FieldDescriptor* f, const std::string& path,
                 int depth) {
    if (!v.IsList()) return TypeError(v, path, std::string("list of ") + TypeName(f));
    const Reflection* r = m->GetReflection();
    // A list in the document replaces the one in the record. With ["/graphql"] in place, reading
    // ["/api"] leaves just "/api".
    r->ClearField(m, f);
    const auto& list = v.AsList();
    for (size_t i = 0; i < list.size(); ++i) {
      std::string element_path = path + "[" + std::to_string(i) + "]";
      Error e;
      if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        // The element is added before its value is looked at, so null still gives an empty message
        // and later elements keep their positions.
        Message* sub = r->AddMessage(m, f);
        if (!list[i].IsNull()) e = ReadSubMessage(list[i], sub, element_path, depth);
      } else {
        e = ReadScalar(list[i], m, f, element_path, true);
      }
      if (e) return e;
    }
    // An empty list is marked as given; a filled one needs no mark and removes any left from an
    // earlier document, so mark and elements do not stand side by side.
    if (list.empty()) {
      SetListMark(m, f->number());
    } else {
      ClearListMark(m, f->number());
    }
    return Error();
  }

  Error ReadMap(const Value& v, Message* m, const FieldDescriptor* f, const std::string& path,
                int depth) {
    // Reflection shows a map as a repeated field of entry messages, so each member of the object
    // becomes one entry with a key and a value field.
    const Descriptor* entry = f->message_type();
    const FieldDescriptor* key_field = entry->map_key();
    const FieldDescriptor* value_field = entry->map_value();
    if (key_field->cpp_type() != FieldDescriptor::CPPTYPE_STRING) {
      return Error::New("field \"" + path + "\": maps with non-text keys are not supported");
    }
    if (!v.IsMap()) {
      std::string expected = "map of ";
      expected += TypeName(value_field);
      return TypeError(v, path, expected);
    }
    const Reflection* r = m->GetReflection();
    // Like a list, a map is replaced as a whole. No mark is set for an empty one.
    r->ClearField(m, f);
    // Map keys are the document's own text (header names, paths): errors name the map only.
    std::string value_path = path + "{}";
    for (const auto& member : v.AsMap()) {
      Message* e = r->AddMessage(m, f);
      e->GetReflection()->SetString(e, key_field, member.key);
      Error err;
      if (value_field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        // A null message value is left unset and reads as an empty message. For scalars,
        // ReadScalar stores the zero value instead.
        if (!member.value.IsNull()) {
          Message* sub = e->GetReflection()->MutableMessage(e, value_field);
          err = ReadSubMessage(member.value, sub, value_path, depth);
        }
      } else {
        err = ReadScalar(member.value, e, value_field, value_path, false);
      }
      if (err) return err;
    }
    return Error();
  }

  std::string_view text_;
};

// Makes the comparison skip list marks, which are bookkeeping and not document content. Other
// unknown fields still count as differences.
class IgnoreListMarks : public google::protobuf::util::MessageDifferencer::IgnoreCriteria {
 public:
  bool IsIgnored(
      const Message&, const Message&, const FieldDescriptor*,
      const std::vector<google::protobuf::util::MessageDifferencer::SpecificField>&) override {
    return false;
  }
  bool IsUnknownFieldIgnored(
      const Message&, const Message&,
      const google::protobuf::util::MessageDifferencer::SpecificField& field,
      const std::vector<google::protobuf::util::MessageDifferencer::SpecificField>&) override {
    return field.unknown_field_number == kListGivenMarker;
  }
};

}  // namespace

// Hands out one shared object that is built on first use, so the reference stays valid for callers
// that keep it or compare with it.
const Error& ErrEOF() {
  static const Error e = Error::New("EOF");
  return e;
}

// Puts underscores in the package as well as in the nesting path:
// "zuv.vorund.config.proto.Config.Frontend.TLS" becomes
// "zuv_vorund_config_proto.Config_Frontend_TLS".
std::string MessageTypeName(const Descriptor* descriptor) {
  std::string_view package = descriptor->file()->package();
  return Underscored(package) + "." + Underscored(NestingPath(descriptor->full_name(), package));
}

// Differs from MessageTypeName in keeping the points of the package, as in
// "zuv.vorund.config.proto.Config_Logging_LogFormat". Without a package there is no leading point.
std::string EnumRegisteredName(const EnumDescriptor* descriptor) {
  std::string_view package = descriptor->file()->package();
  std::string out(package);
  if (!out.empty()) out += '.';
  return out + Underscored(NestingPath(descriptor->full_name(), package));
}

Error ReadJSON(std::string_view text, Message* message) {
  // The whole text is parsed before the message is touched, so a syntax error anywhere in it
  // changes nothing.
  auto read = platform::json::Read(text);
  if (!read.ok()) {
    // A text with no value at all is the plain end of input.
    if (read.error().SameAs(platform::json::ErrEndOfInput())) return ErrEOF();
    return read.error();
  }
  const Value& doc = read->value;
  // A document that is just null succeeds and leaves the message alone, like a null member further
  // down.
  if (doc.IsNull()) return Error();
  // Read into a copy so that a failing document leaves the record as it was.
  std::unique_ptr<Message> copy(message->New());
  copy->CopyFrom(*message);
  Walker walker(text);
  if (Error e = walker.ReadMessage(doc, copy.get(), "", 0)) return e;
  // The swap carries the unknown fields along, so list marks set on the copy reach the caller's
  // message. The old content is freed with the copy.
  message->GetReflection()->Swap(message, copy.get());
  return Error();
}

Result<zuv::vorund::config::proto::Config> ConfigFromJSON(std::string_view text) {
  zuv::vorund::config::proto::Config config;
  if (Error e = ReadJSON(text, &config)) return e;
  return config;
}

Result<zuv::vorund::config::proto::Defaults> DefaultsFromJSON(std::string_view text) {
  // Starts from the filled record, so a document without graphqlPaths keeps ["/graphql"], while
  // one that gives [] ends up with an empty, marked list.
  zuv::vorund::config::proto::Defaults defaults = BuiltInDefaults();
  if (Error e = ReadJSON(text, &defaults)) return e;
  return defaults;
}

bool ListGiven(const Message& message, int field_number) {
  const FieldDescriptor* f = message.GetDescriptor()->FindFieldByNumber(field_number);
  // An unknown number or a field that is not repeated counts as not given.
  if (f == nullptr || !f->is_repeated()) return false;
  const Reflection* r = message.GetReflection();
  // Elements are proof enough, and this includes the ones from built-in defaults. A map also
  // counts as repeated, but an empty map has no mark and gives false.
  if (r->FieldSize(message, f) > 0) return true;
  const UnknownFieldSet& u = r->GetUnknownFields(message);
  for (int i = 0; i < u.field_count(); ++i) {
    const auto& uf = u.field(i);
    if (uf.number() == kListGivenMarker &&
        uf.type() == google::protobuf::UnknownField::TYPE_VARINT &&
        uf.varint() == static_cast<uint64_t>(field_number)) {
      return true;
    }
  }
  return false;
}

// Treats a list given as [] and one left out as equal, since the two differ only by the mark.
bool DocumentsEqual(const Message& a, const Message& b) {
  google::protobuf::util::MessageDifferencer differencer;
  // The differencer takes ownership of the criteria object and deletes it.
  differencer.AddIgnoreCriteria(new IgnoreListMarks());
  return differencer.Compare(a, b);
}

}  // namespace vorund::pb::config
