#pragma once

// CBOR reading and writing over the generic value model of platform/json.
//
// Writing: heads in their shortest form, definite lengths, text as text strings,
// byte lists as byte strings, floats always as 8-byte doubles (0xFB), integers
// (Int, Uint, and the integer literals a JSON reader keeps) as unsigned or
// negative integers, or beyond those as bignums (tags 2 and 3). Other kept
// literals are written as their nearest float. Maps are written in ascending byte
// order of their keys; records likewise (not length-first).
//
// Reading: maps keyed by text (text or byte-string keys) at every depth, arrays
// as lists, non-negative integers as Uint, negative ones as Int, half, single and
// double floats as numbers, byte strings as bytes, definite or indefinite
// lengths. Bignums within 64 bits read as Uint or Int, larger ones and negative
// integers below the range of Int as numbers that keep their decimal literal
// (Value::Literal). Other tags are read through to their content. A length is
// never trusted beyond the bytes that remain.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/json/reader.h"
#include "platform/json/record.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"

namespace vorund::cbor {

using platform::json::Kind;
using platform::json::List;
using platform::json::Map;
using platform::json::Member;
using platform::json::Value;

inline constexpr int kDefaultMaxDepth = platform::json::kDefaultMaxDepth;

// Identities of errors (compare with Error::Is).
// The input ended inside an item (an empty input gives this error itself).
inline const Error& ErrEndOfInput() { return platform::json::ErrEndOfInput(); }
// Nesting beyond the depth limit.
inline const Error& ErrTooDeep() { return platform::json::ErrTooDeep(); }
// A bignum, or an integer literal to be written as one, beyond 8192 bits.
const Error& ErrIntegerRange();

// A streaming writer, the sink that values and records are written through.
class Writer {
 public:
  // Records are written with their keys in ascending byte order.
  static constexpr bool kSortedRecordKeys = true;

  Writer(std::string* out, int max_depth) : out_(out), depth_left_(max_depth) {}

  void Null() { out_->push_back(static_cast<char>(0xF6)); }
  void Bool(bool b) { out_->push_back(static_cast<char>(b ? 0xF5 : 0xF4)); }
  void Number(double d);
  void Int(int64_t i);
  void Uint(uint64_t u) { Head(0, u); }
  void String(std::string_view s);
  void Bytes(std::string_view b);
  void BeginList(size_t n);
  void EndList() { ++depth_left_; }
  void BeginMap(size_t n);
  void Key(std::string_view key) { String(key); }
  void EndMap() { ++depth_left_; }
  void WriteValue(const Value& v);

  void Fail(Error e) {
    if (!error_) error_ = std::move(e);
  }
  const Error& error() const { return error_; }

 private:
  void Head(unsigned major, uint64_t v);
  void IntegerLiteral(std::string_view literal);
  void ValueAt(const Value& v, int depth_left);

  std::string* out_;
  int depth_left_;
  Error error_;
};

// Appends the CBOR form of `value` to *out; on an error nothing is appended.
Error Encode(const Value& value, std::string* out, int max_depth = kDefaultMaxDepth);
Result<std::string> ToCBOR(const Value& value, int max_depth = kDefaultMaxDepth);

struct DecodeResult {
  Value value;
  // Offset just after the item; whatever follows is left for the caller.
  size_t end = 0;
};

// Reads one CBOR item from the start of `data`.
Result<DecodeResult> Decode(std::string_view data, int max_depth = kDefaultMaxDepth);

// Appends the CBOR form of a record (or any type with a json::Codec).
template <typename T>
Error EncodeTyped(const T& value, std::string* out, int max_depth = kDefaultMaxDepth) {
  size_t start = out->size();
  Writer w(out, max_depth);
  platform::json::Codec<T>::Write(value, w);
  if (w.error()) {
    out->resize(start);
    return w.error();
  }
  return Error();
}

// Reads one CBOR item into `*out`: map keys match field names exactly, keys that
// name no field are skipped. `*end`, when given, receives the offset after it.
template <typename T>
Error DecodeTyped(std::string_view data, T* out, size_t* end = nullptr,
                  int max_depth = kDefaultMaxDepth) {
  auto r = Decode(data, max_depth);
  if (!r.ok()) return r.error();
  if (end != nullptr) *end = r->end;
  platform::json::DecodeOptions options;
  options.fold_case = false;
  options.max_depth = max_depth;
  return platform::json::Decode(r->value, out, options);
}

}  // namespace vorund::cbor
