#pragma once

// Records: C++ structs written and read as maps through a list of field
// descriptors. A record type declares its fields once, in declaration order:
//
//   struct Hint {
//     std::vector<json::Value> path;
//     std::optional<int64_t> max_age;
//     std::string scope;
//     static constexpr auto Fields() {
//       return std::tuple{json::Field("path", &Hint::path),
//                         json::Field("maxAge", &Hint::max_age, json::kOmitEmpty),
//                         json::Field("scope", &Hint::scope)};
//     }
//   };
//
// JSON writes the fields in that order, CBOR in ascending byte order of their
// names; fields marked kOmitEmpty are left out when empty (false, zero, empty
// text, empty list or map, an empty optional, a null Value). Reading matches map
// keys to names exactly, then (when the options say so) in any letter case, and
// ignores keys that name no field. A value of the wrong kind is a type error: the
// field keeps its value, decoding goes on, and the first such error is returned.
//
// Field types: bool, integers, enums (as their integer), double, float,
// std::string, std::vector<uint8_t> (bytes: Base64 text in JSON), Value, Map,
// List, std::vector<T>, std::optional<T>, std::map<std::string, T> and records.
// Other types plug in by specialising Codec<T> with Empty, Write and Decode.

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/error/error.h"
#include "platform/json/number.h"
#include "platform/json/reader.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"

namespace vorund::platform::json {

enum FieldOptions : unsigned {
  kOmitEmpty = 1,
};

template <typename R, typename T>
struct FieldDesc {
  using Type = T;
  std::string_view name;
  T R::*member;
  unsigned options;
};

template <typename R, typename T>
constexpr FieldDesc<R, T> Field(std::string_view name, T R::*member, unsigned options = 0) {
  return {name, member, options};
}

template <typename T>
concept Record = requires {
  T::Fields();
};

template <typename R>
inline constexpr auto kFieldsOf = R::Fields();

struct DecodeOptions {
  // After an exact match, match keys to field names in any letter case.
  bool fold_case = true;
  // Accept floating-point numbers for integer fields, dropping the fraction and
  // saturating at the type's limits (NaN gives 0), and saturate integers out of
  // range. Without it such values are type errors.
  bool weak_numbers = false;
  int max_depth = kDefaultMaxDepth;
};

// State of one decoding: options, nesting depth, the first error.
class DecodeContext {
 public:
  explicit DecodeContext(const DecodeOptions& options) : options_(options) {}

  const DecodeOptions& options() const { return options_; }
  // Records a type error ("cannot decode <kind> into <type>", with the field and
  // the value's offset when known). Only the first error is kept.
  void TypeError(const Value& v, std::string_view expected);
  void Fail(Error e) {
    ++errors_;
    if (!error_) error_ = std::move(e);
  }
  int error_count() const { return errors_; }
  // Entering a list or map value; false (with an error) beyond the depth limit.
  bool Enter(const Value& v);
  void Leave() { ++depth_left_; }
  const Error& error() const { return error_; }

  std::string_view field;  // innermost field being decoded, for messages

 private:
  const DecodeOptions& options_;
  int depth_left_ = options_.max_depth;
  int errors_ = 0;
  Error error_;
};

// True when `key` equals the ASCII field name `name` in any letter case (with the
// Kelvin sign and long s folding to k and s, as Unicode simple folding does).
bool EqualFold(std::string_view key, std::string_view name);
// Decodes standard Base64 with padding (line breaks ignored).
bool DecodeBase64(std::string_view text, std::vector<uint8_t>* out);

template <typename T, typename Enable = void>
struct Codec;

// ---- scalar codecs -------------------------------------------------------

template <>
struct Codec<bool> {
  static bool Empty(bool b) { return !b; }
  template <class Sink>
  static void Write(bool b, Sink& s) {
    s.Bool(b);
  }
  static void Decode(const Value& v, bool* out, DecodeContext& cx) {
    if (v.IsBool()) {
      *out = v.AsBool();
    } else if (!v.IsNull()) {
      cx.TypeError(v, "boolean");
    }
  }
};

namespace internal {

template <typename I>
I SaturateDouble(double d) {
  if (std::isnan(d)) return 0;
  // The bounds as doubles: min is exact, max+1 is a power of two.
  constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<I>::max()) + 1.0;
  if (d <= lo) return std::numeric_limits<I>::min();
  if (d >= hi) return std::numeric_limits<I>::max();
  return static_cast<I>(d);
}

// Converts an integer value to I; false when it does not fit (out then holds the
// saturated value).
template <typename I, typename V>
bool FitInteger(V v, I* out) {
  if (std::in_range<I>(v)) {
    *out = static_cast<I>(v);
    return true;
  }
  *out = std::cmp_less(v, 0) ? std::numeric_limits<I>::min() : std::numeric_limits<I>::max();
  return false;
}

template <typename I>
void DecodeInteger(const Value& v, I* out, DecodeContext& cx, std::string_view type_name) {
  I result;
  bool fits;
  switch (v.kind()) {
    case Kind::kNull:
      return;
    case Kind::kInt:
      fits = FitInteger(v.AsInt(), &result);
      break;
    case Kind::kUint:
      fits = FitInteger(v.AsUint(), &result);
      break;
    case Kind::kNumber: {
      if (std::string_view lit = v.Literal(); !lit.empty() && IsIntegerLiteral(lit)) {
        // An exact integer: it fits, or it saturates towards its sign.
        fits = std::from_chars(lit.data(), lit.data() + lit.size(), result).ec == std::errc();
        if (!fits) {
          result = lit[0] == '-' ? std::numeric_limits<I>::min() : std::numeric_limits<I>::max();
        }
        break;
      }
      double d = v.AsNumber();
      result = SaturateDouble<I>(d);
      fits = std::isfinite(d) && d == std::trunc(d) && static_cast<double>(result) == d;
      break;
    }
    default:
      cx.TypeError(v, type_name);
      return;
  }
  if (fits || cx.options().weak_numbers) {
    *out = result;
  } else {
    cx.TypeError(v, type_name);
  }
}

}  // namespace internal

template <typename I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static bool Empty(I i) { return i == 0; }
  template <class Sink>
  static void Write(I i, Sink& s) {
    if constexpr (std::is_signed_v<I>) {
      s.Int(i);
    } else {
      s.Uint(i);
    }
  }
  static void Decode(const Value& v, I* out, DecodeContext& cx) {
    internal::DecodeInteger(v, out, cx, std::is_signed_v<I> ? "integer" : "unsigned integer");
  }
};

template <typename E>
struct Codec<E, std::enable_if_t<std::is_enum_v<E>>> {
  using U = std::underlying_type_t<E>;
  static bool Empty(E e) { return static_cast<U>(e) == 0; }
  template <class Sink>
  static void Write(E e, Sink& s) {
    Codec<U>::Write(static_cast<U>(e), s);
  }
  static void Decode(const Value& v, E* out, DecodeContext& cx) {
    U u = static_cast<U>(*out);
    Codec<U>::Decode(v, &u, cx);
    *out = static_cast<E>(u);
  }
};

template <typename F>
struct Codec<F, std::enable_if_t<std::is_floating_point_v<F>>> {
  static bool Empty(F f) { return f == 0; }
  template <class Sink>
  static void Write(F f, Sink& s) {
    s.Number(static_cast<double>(f));
  }
  static void Decode(const Value& v, F* out, DecodeContext& cx) {
    switch (v.kind()) {
      case Kind::kNull:
        return;
      case Kind::kNumber:
        *out = static_cast<F>(v.AsNumber());
        return;
      case Kind::kInt:
        *out = static_cast<F>(v.AsInt());
        return;
      case Kind::kUint:
        *out = static_cast<F>(v.AsUint());
        return;
      default:
        cx.TypeError(v, "number");
    }
  }
};

template <>
struct Codec<std::string> {
  static bool Empty(const std::string& s) { return s.empty(); }
  template <class Sink>
  static void Write(const std::string& str, Sink& s) {
    s.String(str);
  }
  static void Decode(const Value& v, std::string* out, DecodeContext& cx) {
    if (v.IsString()) {
      *out = v.AsString();
    } else if (!v.IsNull()) {
      cx.TypeError(v, "string");
    }
  }
};

// Byte lists: byte strings in CBOR, standard Base64 text in JSON.
template <>
struct Codec<std::vector<uint8_t>> {
  static bool Empty(const std::vector<uint8_t>& b) { return b.empty(); }
  template <class Sink>
  static void Write(const std::vector<uint8_t>& b, Sink& s) {
    s.Bytes(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  }
  static void Decode(const Value& v, std::vector<uint8_t>* out, DecodeContext& cx) {
    if (v.IsBytes()) {
      out->assign(v.AsBytes().begin(), v.AsBytes().end());
    } else if (v.IsString()) {
      std::vector<uint8_t> decoded;
      if (DecodeBase64(v.AsString(), &decoded)) {
        *out = std::move(decoded);
      } else {
        cx.TypeError(v, "Base64 text");
      }
    } else if (v.IsNull()) {
      out->clear();
    } else {
      cx.TypeError(v, "bytes");
    }
  }
};

template <>
struct Codec<Value> {
  static bool Empty(const Value& v) { return v.IsNull(); }
  template <class Sink>
  static void Write(const Value& v, Sink& s) {
    s.WriteValue(v);
  }
  static void Decode(const Value& v, Value* out, DecodeContext&) { *out = v; }
};

template <>
struct Codec<Map> {
  static bool Empty(const Map& m) { return m.empty(); }
  template <class Sink>
  static void Write(const Map& m, Sink& s) {
    s.BeginMap(m.size());
    for (const Member& e : m) {
      s.Key(e.key);
      s.WriteValue(e.value);
    }
    s.EndMap();
  }
  static void Decode(const Value& v, Map* out, DecodeContext& cx) {
    if (v.IsMap()) {
      *out = v.AsMap();
    } else if (v.IsNull()) {
      out->clear();
    } else {
      cx.TypeError(v, "object");
    }
  }
};

// ---- containers ----------------------------------------------------------

template <typename T>
struct Codec<std::vector<T>, std::enable_if_t<!std::is_same_v<T, uint8_t>>> {
  static bool Empty(const std::vector<T>& v) { return v.empty(); }
  template <class Sink>
  static void Write(const std::vector<T>& v, Sink& s) {
    s.BeginList(v.size());
    for (const T& e : v) Codec<T>::Write(e, s);
    s.EndList();
  }
  static void Decode(const Value& v, std::vector<T>* out, DecodeContext& cx) {
    if (v.IsNull()) {
      out->clear();
      return;
    }
    if (!v.IsList()) {
      cx.TypeError(v, "array");
      return;
    }
    if (!cx.Enter(v)) return;
    const List& list = v.AsList();
    out->clear();
    out->resize(list.size());
    for (size_t i = 0; i < list.size(); ++i) Codec<T>::Decode(list[i], &(*out)[i], cx);
    cx.Leave();
  }
};

template <typename T>
struct Codec<std::optional<T>> {
  static bool Empty(const std::optional<T>& o) { return !o.has_value(); }
  template <class Sink>
  static void Write(const std::optional<T>& o, Sink& s) {
    if (o) {
      Codec<T>::Write(*o, s);
    } else {
      s.Null();
    }
  }
  static void Decode(const Value& v, std::optional<T>* out, DecodeContext& cx) {
    if (v.IsNull()) {
      out->reset();
      return;
    }
    // The optional is set only when the value decoded, so a value of the wrong
    // kind never turns "absent" into a default.
    T decoded = out->has_value() ? **out : T{};
    int before = cx.error_count();
    Codec<T>::Decode(v, &decoded, cx);
    if (cx.error_count() == before) *out = std::move(decoded);
  }
};

template <typename T, typename Cmp, typename Alloc>
struct Codec<std::map<std::string, T, Cmp, Alloc>> {
  using M = std::map<std::string, T, Cmp, Alloc>;
  static bool Empty(const M& m) { return m.empty(); }
  template <class Sink>
  static void Write(const M& m, Sink& s) {
    s.BeginMap(m.size());
    for (const auto& [k, v] : m) {
      s.Key(k);
      Codec<T>::Write(v, s);
    }
    s.EndMap();
  }
  static void Decode(const Value& v, M* out, DecodeContext& cx) {
    if (v.IsNull()) {
      out->clear();
      return;
    }
    if (!v.IsMap()) {
      cx.TypeError(v, "object");
      return;
    }
    if (!cx.Enter(v)) return;
    for (const Member& e : v.AsMap()) Codec<T>::Decode(e.value, &(*out)[e.key], cx);
    cx.Leave();
  }
};

// ---- records -------------------------------------------------------------

namespace internal {

template <typename R, size_t... I>
size_t CountPresent(const R& r, std::index_sequence<I...>) {
  constexpr auto& fields = kFieldsOf<R>;
  size_t n = 0;
  (
      [&] {
        const auto& f = std::get<I>(fields);
        using T = typename std::remove_cvref_t<decltype(f)>::Type;
        if (!((f.options & kOmitEmpty) && Codec<T>::Empty(r.*(f.member)))) ++n;
      }(),
      ...);
  return n;
}

template <typename R, class Sink, size_t I>
void WriteField(const R& r, Sink& s) {
  const auto& f = std::get<I>(kFieldsOf<R>);
  using T = typename std::remove_cvref_t<decltype(f)>::Type;
  if ((f.options & kOmitEmpty) && Codec<T>::Empty(r.*(f.member))) return;
  s.Key(f.name);
  Codec<T>::Write(r.*(f.member), s);
}

template <typename R, size_t... I>
constexpr auto SortedFieldOrder(std::index_sequence<I...>) {
  constexpr auto& fields = kFieldsOf<R>;
  std::array<std::string_view, sizeof...(I)> names{std::get<I>(fields).name...};
  std::array<size_t, sizeof...(I)> order{I...};
  // Insertion sort: records have a handful of fields.
  for (size_t i = 1; i < order.size(); ++i) {
    for (size_t j = i; j > 0 && names[order[j]] < names[order[j - 1]]; --j) {
      std::swap(order[j], order[j - 1]);
    }
  }
  return order;
}

template <typename R, class Sink, size_t... I>
void WriteFields(const R& r, Sink& s, std::index_sequence<I...> seq) {
  if constexpr (Sink::kSortedRecordKeys) {
    static constexpr auto order = SortedFieldOrder<R>(seq);
    using Fn = void (*)(const R&, Sink&);
    static constexpr Fn fns[] = {&WriteField<R, Sink, I>...};
    for (size_t i : order) fns[i](r, s);
  } else {
    (WriteField<R, Sink, I>(r, s), ...);
  }
}

const Value* FindFolded(const Map& m, std::string_view name);

template <typename R, size_t I>
void DecodeField(const Map& m, R* r, DecodeContext& cx) {
  const auto& f = std::get<I>(kFieldsOf<R>);
  using T = typename std::remove_cvref_t<decltype(f)>::Type;
  const Value* v = m.Find(f.name);
  if (v == nullptr && cx.options().fold_case) v = FindFolded(m, f.name);
  if (v == nullptr) return;
  std::string_view outer = cx.field;
  cx.field = f.name;
  Codec<T>::Decode(*v, &(r->*(f.member)), cx);
  cx.field = outer;
}

template <typename R, size_t... I>
void DecodeFields(const Map& m, R* r, DecodeContext& cx, std::index_sequence<I...>) {
  (DecodeField<R, I>(m, r, cx), ...);
}

}  // namespace internal

template <Record R>
struct Codec<R> {
  static constexpr auto kSeq = std::make_index_sequence<std::tuple_size_v<decltype(R::Fields())>>();
  static bool Empty(const R&) { return false; }
  template <class Sink>
  static void Write(const R& r, Sink& s) {
    s.BeginMap(internal::CountPresent(r, kSeq));
    internal::WriteFields(r, s, kSeq);
    s.EndMap();
  }
  static void Decode(const Value& v, R* out, DecodeContext& cx) {
    if (v.IsNull()) return;
    if (!v.IsMap()) {
      cx.TypeError(v, "object");
      return;
    }
    if (!cx.Enter(v)) return;
    internal::DecodeFields(v.AsMap(), out, cx, kSeq);
    cx.Leave();
  }
};

// ---- entry points --------------------------------------------------------

// Appends the JSON text of `value` (a record or any type with a Codec). On an
// error nothing is appended.
template <typename T>
Error WriteTyped(const T& value, std::string* out, const WriteOptions& options = {}) {
  size_t start = out->size();
  Writer w(out, options.max_depth);
  Codec<T>::Write(value, w);
  if (w.error()) {
    out->resize(start);
    return w.error();
  }
  if (options.trailing_newline) out->push_back('\n');
  return Error();
}

// The map-to-record decoder: fills `*out` from a generic value. Fields that
// decoded are kept when another one fails; the first error is returned.
template <typename T>
Error Decode(const Value& value, T* out, const DecodeOptions& options = {}) {
  DecodeContext cx(options);
  Codec<T>::Decode(value, out, cx);
  return cx.error();
}

// The decoder from generic maps into records: keys exactly, then in any letter
// case; unknown keys ignored; floating-point numbers accepted for integer fields
// with the fraction dropped (saturating; NaN gives 0); null leaves a field empty;
// fields that fitted are kept when another one fails.
template <typename T>
Error MapToRecord(const Value& value, T* out, int max_depth = kDefaultMaxDepth) {
  DecodeOptions options;
  options.weak_numbers = true;
  options.max_depth = max_depth;
  return Decode(value, out, options);
}

// Reads one JSON value from the start of `text` into `*out` (keys exactly, then
// in any letter case; unknown keys ignored; null leaves a field empty). `*end`,
// when given, receives the offset just after the value.
template <typename T>
Error ReadTyped(std::string_view text, T* out, size_t* end = nullptr,
                const ReadOptions& options = {}) {
  auto r = Read(text, options);
  if (!r.ok()) return r.error();
  if (end != nullptr) *end = r->end;
  DecodeOptions d;
  d.max_depth = options.max_depth;
  return Decode(r->value, out, d);
}

}  // namespace vorund::platform::json
