#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/json/value.h"

namespace vorund::platform::json {

// Identities of writing errors (compare with Error::Is).
// A NaN or infinite number, which has no JSON form.
const Error& ErrUnsupportedValue();
// Nesting beyond the writer's depth limit (also used by the readers).
const Error& ErrTooDeep();

struct WriteOptions {
  // End the value with a line feed.
  bool trailing_newline = false;
  int max_depth = kDefaultMaxDepth;
};

// Appends the JSON text of `value` to *out: map keys in ascending byte order,
// "<", ">", "&", U+2028 and U+2029 escaped, invalid UTF-8 written as \ufffd,
// numbers in the shortest form that reads back to the same float, or as their
// literal when they keep one (Value::Literal). On an error nothing is appended.
Error Write(const Value& value, std::string* out, const WriteOptions& options = {});
// The same into a new string.
Result<std::string> ToJSON(const Value& value, const WriteOptions& options = {});

// Appends the shortest text that reads back to `d`: plain notation for magnitudes
// in [1e-6, 1e21), exponent notation otherwise ("1e+21", "1.5e-7"). `d` must be
// finite.
void AppendNumber(std::string* out, double d);
// Appends `s` as a quoted JSON string with the escaping rules above.
void AppendQuoted(std::string* out, std::string_view s);
// Appends standard Base64 (with padding) of `bytes`.
void AppendBase64(std::string* out, std::string_view bytes);

// A streaming writer, the sink that records and values are written through.
// Separators are placed automatically: a Key is followed by exactly one value;
// values inside a list or map are separated by commas. The first error is kept
// and the text written so far must then be discarded (Write and the record
// writers do that).
class Writer {
 public:
  // Records are written with fields in declaration order.
  static constexpr bool kSortedRecordKeys = false;

  Writer(std::string* out, int max_depth) : out_(out), depth_left_(max_depth) {}

  void Null();
  void Bool(bool b);
  void Number(double d);
  void Int(int64_t i);
  void Uint(uint64_t u);
  void String(std::string_view s);
  void Bytes(std::string_view b);
  // `n` is the element count (unused in JSON, needed by the CBOR writer).
  void BeginList(size_t n);
  void EndList();
  void BeginMap(size_t n);
  void Key(std::string_view key);
  void EndMap();
  void WriteValue(const Value& v);

  void Fail(Error e) {
    if (!error_) error_ = std::move(e);
  }
  const Error& error() const { return error_; }

 private:
  void Sep() {
    if (need_comma_) out_->push_back(',');
    need_comma_ = true;
  }
  void ValueNoSep(const Value& v, int depth_left);

  std::string* out_;
  int depth_left_;
  bool need_comma_ = false;
  Error error_;
};

}  // namespace vorund::platform::json
