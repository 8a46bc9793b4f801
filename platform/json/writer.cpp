/*
 * Turns values into JSON text appended to a caller's string. Writer offers two routes that share
 * the same helpers for strings, numbers and Base64: streaming calls, where need_comma_ carries the
 * separator state from call to call, and WriteValue, which recurses through a whole Value and
 * places commas itself. Both count nesting against depth_left_ and keep only the first error.
 * Write wraps the second route and cuts the output back to its old length on failure.
 */
#include "platform/json/writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/json/utf8.h"

namespace vorund::platform::json {

// A function-local static is built once, on first use, so each caller gets the same object to
// compare against.
const Error& ErrUnsupportedValue() {
  static const Error e = Error::New("value has no JSON form");
  return e;
}

const Error& ErrTooDeep() {
  static const Error e = Error::New("nesting too deep");
  return e;
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

// 1 for bytes that cannot be copied as they are: control characters, '"', '\\',
// '<', '>', '&' and every byte of a multi-byte sequence (validated separately).
struct EscapeTable {
  bool t[256];
  constexpr EscapeTable() : t() {
    for (int i = 0; i < 256; ++i) t[i] = i < 0x20 || i >= 0x80;
    t[static_cast<unsigned char>('"')] = true;
    t[static_cast<unsigned char>('\\')] = true;
    t[static_cast<unsigned char>('<')] = true;
    t[static_cast<unsigned char>('>')] = true;
    t[static_cast<unsigned char>('&')] = true;
  }
};
constexpr EscapeTable kEscape;

}  // namespace

namespace {

// Length of the leading part of `s` that is written as it is: no byte that needs
// an escape and only well-formed UTF-8 other than U+2028 and U+2029.
size_t PlainPrefix(std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  for (;;) {
    p += ScanToSpecial<'"', '\\', '<', '>', '&'>(p, end);
    if (p >= end) return s.size();
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) return p - s.data();
    size_t n = Utf8SequenceLength(p, end);
    if (n == 0 || (n == 3 && c == 0xE2 && static_cast<unsigned char>(p[1]) == 0x80 &&
                   (static_cast<unsigned char>(p[2]) & 0xFE) == 0xA8)) {
      return p - s.data();
    }
    p += n;
  }
}

}  // namespace

// `s` must not view the contents of *out, since the resize may move them. A string that needs no
// escape is finished with one resize and one copy; otherwise the loop continues from the first
// byte that stopped PlainPrefix.
void AppendQuoted(std::string* out, std::string_view s) {
  size_t plain = PlainPrefix(s);
  size_t at = out->size();
  out->resize(at + plain + 2);
  char* d = out->data() + at;
  d[0] = '"';
  std::memcpy(d + 1, s.data(), plain);
  if (plain == s.size()) {
    d[plain + 1] = '"';
    return;
  }
  // Gives back the byte held for the closing quote, so that later appends follow the plain prefix
  // directly.
  out->resize(at + plain + 1);
  const char* p = s.data() + plain;
  const char* end = s.data() + s.size();
  // `run` marks the first byte not yet written. Stretches between escapes are appended in one go,
  // so each branch that writes an escape must flush from `run` first and then move it past the
  // escaped input.
  const char* run = p;
  while (p < end) {
    p += ScanToSpecial<'"', '\\', '<', '>', '&'>(p, end);
    if (p >= end) break;
    unsigned char c = static_cast<unsigned char>(*p);
    if (!kEscape.t[c]) {
      ++p;
      continue;
    }
    if (c >= 0x80) {
      size_t n = Utf8SequenceLength(p, end);
      // Only one byte is consumed, so decoding resumes at the very next byte and a valid character
      // after a bad byte survives.
      if (n == 0) {
        out->append(run, p - run);
        out->append("\\ufffd");
        ++p;
        run = p;
        continue;
      }
      // U+2028 and U+2029 (E2 80 A8 / E2 80 A9) break JavaScript string literals.
      if (n == 3 && c == 0xE2 && static_cast<unsigned char>(p[1]) == 0x80 &&
          (static_cast<unsigned char>(p[2]) & 0xFE) == 0xA8) {
        out->append(run, p - run);
        out->append("\\u202");
        out->push_back(kHex[static_cast<unsigned char>(p[2]) & 0xF]);
        p += 3;
        run = p;
        continue;
      }
      p += n;
      continue;
    }
    out->append(run, p - run);
    switch (c) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\t':
        out->append("\\t");
        break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out->append(esc, 6);
      }
    }
    ++p;
    run = p;
  }
  out->append(run, p - run);
  out->push_back('"');
}

void AppendNumber(std::string* out, double d) {
  char buf[40];
  char* end;
  double a = std::fabs(d);
  // Below 1e15 the cast to int64_t further down is exact and cannot overflow.
  if (a < 1e15 && a == std::trunc(a)) {
    // Integral values print as plain integers; this is the common case.
    if (d == 0) {
      // Zero is handled apart because the integer cast would lose the sign of -0.
      out->append(std::signbit(d) ? "-0" : "0");
      return;
    }
    end = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(d)).ptr;
  } else if (a < 1e-6 || a >= 1e21) {
    end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific).ptr;
    // "e-07" becomes "e-7"; positive exponents here always have two digits or more.
    size_t n = end - buf;
    // Only a padded exponent matches: "1.5e-07" becomes "1.5e-7", while "1e-10" has '1' where the
    // zero is tested and stays as it is.
    if (n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
      buf[n - 2] = buf[n - 1];
      --end;
    }
  } else if (a >= 9007199254740992.0) {
    // From 2^53 on, fixed notation would print every digit of the exact integer;
    // the shortest digits are wanted, padded with zeros ("85608925342210450").
    end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific).ptr;
    char* e = static_cast<char*>(std::memchr(buf, 'e', end - buf));
    int exp = 0;
    // Skips "e+", as from_chars does not accept a plus sign.
    std::from_chars(e + 2, end, exp);  // always "e+NN" here
    std::string digits;
    for (char* p = buf; p < e; ++p) {
      if (*p != '.') digits.push_back(*p);
    }
    size_t sign = digits[0] == '-' ? 1 : 0;
    // An exponent of 16 means 17 integer digits. For 8.560892534221045e+16 the 16 collected digits
    // therefore get one zero appended. The sign is left out of the count.
    size_t want = static_cast<size_t>(exp) + 1;
    if (digits.size() - sign <= want) {
      digits.append(want - (digits.size() - sign), '0');
      out->append(digits);
      return;
    }
    end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed).ptr;
  } else {
    end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed).ptr;
  }
  out->append(buf, end);
}

void AppendBase64(std::string* out, std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  size_t start = out->size();
  // Each started group of three bytes takes four characters: 5 bytes give (5 + 2) / 3 * 4 = 8. The
  // loop then writes through `o` without further size checks.
  out->resize(start + (n + 2) / 3 * 4);
  char* o = out->data() + start;
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  // One or two bytes remain. They are placed at the top of the 24 bits so the same shifts apply:
  // the single byte "M" gives "TQ==", and two bytes give three characters and one "=".
  if (i < n) {
    uint32_t v = p[i] << 16;
    if (i + 1 < n) v |= p[i + 1] << 8;
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
    *o++ = '=';
  }
}

namespace {

template <typename T>
void AppendInteger(std::string* out, T v) {
  // The longest 64-bit integers take 20 characters, sign included, so the conversion cannot run
  // out of room.
  char buf[24];
  char* end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out->append(buf, end);
}

}  // namespace

void Writer::Null() {
  Sep();
  out_->append("null");
}

void Writer::Bool(bool b) {
  Sep();
  out_->append(b ? "true" : "false");
}

void Writer::Number(double d) {
  Sep();
  // The separator is already written when a value is refused, one reason why the text must be
  // discarded after an error.
  if (!std::isfinite(d)) {
    Fail(Error::Wrap(std::isnan(d) ? "cannot write NaN"
                     : d > 0       ? "cannot write +Inf"
                                   : "cannot write -Inf",
                     ErrUnsupportedValue()));
    return;
  }
  AppendNumber(out_, d);
}

void Writer::Int(int64_t i) {
  Sep();
  AppendInteger(out_, i);
}

void Writer::Uint(uint64_t u) {
  Sep();
  AppendInteger(out_, u);
}

void Writer::String(std::string_view s) {
  Sep();
  AppendQuoted(out_, s);
}

void Writer::Bytes(std::string_view b) {
  Sep();
  out_->push_back('"');
  AppendBase64(out_, b);
  out_->push_back('"');
}

void Writer::BeginList(size_t) {
  Sep();
  // With a limit of 2, the third nested opening takes the counter to -1 and fails. The bracket is
  // still written and the counter stays lowered, so the matching EndList restores it.
  if (--depth_left_ < 0) Fail(ErrTooDeep());
  out_->push_back('[');
  need_comma_ = false;
}

void Writer::EndList() {
  ++depth_left_;
  out_->push_back(']');
  // The closed list is itself an element of its parent, so the next sibling needs a comma.
  need_comma_ = true;
}

void Writer::BeginMap(size_t) {
  Sep();
  if (--depth_left_ < 0) Fail(ErrTooDeep());
  out_->push_back('{');
  need_comma_ = false;
}

void Writer::Key(std::string_view key) {
  Sep();
  AppendQuoted(out_, key);
  out_->push_back(':');
  // Sep in Key has set the flag, which would put a comma between the colon and the value.
  need_comma_ = false;
}

void Writer::EndMap() {
  ++depth_left_;
  out_->push_back('}');
  need_comma_ = true;
}

void Writer::WriteValue(const Value& v) {
  Sep();
  // Passing the remaining depth makes levels already opened by BeginList or BeginMap count towards
  // the same limit.
  ValueNoSep(v, depth_left_);
}

void Writer::ValueNoSep(const Value& v, int depth_left) {
  switch (v.kind()) {
    case Kind::kNull:
      out_->append("null");
      return;
    case Kind::kBool:
      out_->append(v.AsBool() ? "true" : "false");
      return;
    case Kind::kNumber:
      if (v.HasLiteral()) {
        // Copied unchecked, so the literal must already be valid JSON number text.
        out_->append(v.Literal());
      } else {
        // The separator has been placed by the caller; clearing the flag stops Sep inside Number
        // from adding another, and that Sep sets it again.
        need_comma_ = false;
        Number(v.AsNumber());
      }
      return;
    case Kind::kInt:
      AppendInteger(out_, v.AsInt());
      return;
    case Kind::kUint:
      AppendInteger(out_, v.AsUint());
      return;
    case Kind::kString:
      AppendQuoted(out_, v.AsString());
      return;
    case Kind::kBytes:
      out_->push_back('"');
      AppendBase64(out_, v.AsBytes());
      out_->push_back('"');
      return;
    case Kind::kList: {
      // Even an empty list uses up a level. The depth is passed by value, so early returns have
      // nothing to restore.
      if (depth_left <= 0) {
        Fail(ErrTooDeep());
        return;
      }
      out_->push_back('[');
      bool first = true;
      for (const Value& e : v.AsList()) {
        if (!first) out_->push_back(',');
        first = false;
        ValueNoSep(e, depth_left - 1);
        // Unwinds at once on an error and leaves the brackets open. An error recorded before this
        // call also ends the loop, after one element.
        if (error_) return;
      }
      out_->push_back(']');
      return;
    }
    case Kind::kMap: {
      if (depth_left <= 0) {
        Fail(ErrTooDeep());
        return;
      }
      out_->push_back('{');
      bool first = true;
      // Map keeps its keys sorted and unique, so plain iteration gives the ascending order.
      for (const Member& m : v.AsMap()) {
        if (!first) out_->push_back(',');
        first = false;
        AppendQuoted(out_, m.key);
        out_->push_back(':');
        ValueNoSep(m.value, depth_left - 1);
        if (error_) return;
      }
      out_->push_back('}');
      return;
    }
  }
}

Error Write(const Value& value, std::string* out, const WriteOptions& options) {
  // *out may already hold text; remembering its length lets a failure remove just what this call
  // added.
  size_t start = out->size();
  Writer w(out, options.max_depth);
  w.WriteValue(value);
  if (w.error()) {
    out->resize(start);
    return w.error();
  }
  if (options.trailing_newline) out->push_back('\n');
  return Error();
}

Result<std::string> ToJSON(const Value& value, const WriteOptions& options) {
  std::string out;
  if (Error e = Write(value, &out, options)) return e;
  return out;
}

}  // namespace vorund::platform::json
