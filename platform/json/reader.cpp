#include "platform/json/reader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ascii/ascii.h"
#include "platform/json/number.h"
#include "platform/json/utf8.h"
#include "platform/json/writer.h"

namespace vorund::platform::json {

// One shared instance: Read and Parse return it bare for blank text, and Truncated wraps it with
// an offset.
const Error& ErrEndOfInput() {
  static const Error e = Error::New("unexpected end of input");
  return e;
}

namespace {

// Up to 2^53 a double holds every integer exactly; larger integer literals are kept as 64-bit
// integers when they fit.
constexpr uint64_t kExactFloatLimit = uint64_t{1} << 53;

class Parser {
 public:
  explicit Parser(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  const char* pos() const { return p_; }
  const Error& error() const { return error_; }

  void SkipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool AtEnd() const { return p_ >= end_; }

  // Containers alone test depth_left. With a limit of 3, "[[[1]]]" is accepted: the arrays see 3,
  // 2 and 1, and the number is read at 0.
  bool ParseValue(Value* out, int depth_left) {
    SkipSpace();
    if (p_ >= end_) return Truncated();
    size_t start = p_ - begin_;
    bool ok;
    switch (*p_) {
      case '{':
        ok = ParseObject(out, depth_left);
        break;
      case '[':
        ok = ParseArray(out, depth_left);
        break;
      case '"':
        ok = ParseString(&out->EmplaceString());
        break;
      case 't':
        ok = Literal("true", 4);
        if (ok) *out = Value(true);
        break;
      case 'f':
        ok = Literal("false", 5);
        if (ok) *out = Value(false);
        break;
      case 'n':
        ok = Literal("null", 4);
        if (ok) *out = Value();
        break;
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
          ok = ParseNumber(out);
        } else {
          return Fail("expected a value");
        }
    }
    // Set last, because the literal and number cases assign a whole new Value to out and would
    // overwrite a position stored earlier.
    if (ok) out->SetPosition(start);
    return ok;
  }

  [[gnu::noinline]] bool Fail(const char* what) {
    error_ = Error::New("invalid JSON at offset " + std::to_string(p_ - begin_) + ": " + what);
    return false;
  }

 private:
  [[gnu::noinline]] bool Truncated() {
    error_ = Error::Wrap("invalid JSON at offset " + std::to_string(p_ - begin_), ErrEndOfInput());
    return false;
  }

  // On failure the cursor moves to the first byte that differs, so "nul!" is reported at offset 3;
  // "tru" runs out at the same offset and counts as truncated.
  [[gnu::noinline]] bool Literal(const char* word, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (p_ + i >= end_) {
        p_ += i;
        return Truncated();
      }
      if (p_[i] != word[i]) {
        p_ += i;
        return Fail("invalid literal");
      }
    }
    p_ += n;
    return true;
  }

  // Members and elements are gathered on scratch stacks shared by every level
  // and moved into storage of the exact size once the container is complete.
  [[gnu::noinline]] bool ParseObject(Value* out, int depth_left) {
    if (depth_left <= 0) return TooDeep();
    ++p_;
    SkipSpace();
    // The empty object is handled before the loop, so a brace after a comma, as in {"a":1,}, fails
    // as a missing key.
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      out->EmplaceMap();
      return true;
    }
    // Entries below base belong to enclosing objects that are still open.
    size_t base = members_.size();
    for (;;) {
      SkipSpace();
      if (p_ >= end_) return Truncated();
      if (*p_ != '"') return Fail("expected a string key");
      members_.emplace_back();
      // The key can be read in place, since ParseString does not touch members_.
      if (!ParseString(&members_.back().key)) return false;
      SkipSpace();
      if (p_ >= end_) return Truncated();
      if (*p_ != ':') return Fail("expected ':' after object key");
      ++p_;
      // Parse into a local: the scratch stack may grow (and move) meanwhile.
      Value v;
      if (!ParseValue(&v, depth_left - 1)) return false;
      // Any object inside v has already cut the stack back to its own base, so the last entry is
      // this object's member again.
      members_[members_.size() - 1].value = std::move(v);
      SkipSpace();
      if (p_ >= end_) return Truncated();
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        break;
      }
      return Fail("expected ',' or '}' after object value");
    }
    FinishObject(out, base);
    return true;
  }

  // These stay out of line so that the frames that every nesting level adds to
  // the stack stay small.
  [[gnu::noinline]] bool TooDeep() {
    error_ = Error::Wrap("invalid JSON at offset " + std::to_string(p_ - begin_), ErrTooDeep());
    return false;
  }

  [[gnu::noinline]] void FinishObject(Value* out, size_t base) {
    std::vector<Member> members(std::make_move_iterator(members_.begin() + base),
                                std::make_move_iterator(members_.end()));
    // Drops the moved-from entries but keeps the capacity for later objects.
    members_.resize(base);
    // Members are handed over in the order of the text, with repeated keys still among them.
    out->EmplaceMap().Assign(std::move(members));
  }

  [[gnu::noinline]] void FinishArray(Value* out, size_t base) {
    List& list = out->EmplaceList();
    list.assign(std::make_move_iterator(elements_.begin() + base),
                std::make_move_iterator(elements_.end()));
    elements_.resize(base);
  }

  [[gnu::noinline]] bool ParseArray(Value* out, int depth_left) {
    if (depth_left <= 0) return TooDeep();
    ++p_;
    SkipSpace();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      out->EmplaceList();
      return true;
    }
    size_t base = elements_.size();
    for (;;) {
      // The slot is taken before the element is parsed, so nested arrays start their base above it
      // and back() is this slot again once they finish.
      elements_.emplace_back();
      // The element is parsed in a local because the scratch stack may grow
      // (and move) while it is parsed.
      Value v;
      if (!ParseValue(&v, depth_left - 1)) return false;
      elements_.back() = std::move(v);
      SkipSpace();
      if (p_ >= end_) return Truncated();
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        break;
      }
      return Fail("expected ',' or ']' after array element");
    }
    FinishArray(out, base);
    return true;
  }

  // Reads four hex digits at p_ (after "\u"); -1 when they are not.
  int ReadHex4(const char* p) {
    // Too few bytes also gives -1; ParseString checks the remaining length to tell truncated text
    // from a bad digit.
    if (end_ - p < 4) return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      int d = ascii::HexValue(p[i]);
      if (d < 0) return -1;
      v = v << 4 | d;
    }
    return v;
  }

  [[gnu::noinline]] bool ParseString(std::string* out) {
    ++p_;  // opening quote
    // Marks the first byte not yet copied to out. Plain text and valid multi-byte sequences are
    // only stepped over, then appended in one piece when a quote, an escape or a bad byte ends the
    // run.
    const char* run = p_;
    for (;;) {
      // Stops at a quote, a backslash, a control byte or a byte from 0x80 up; without one it
      // reaches end_, so the string is unterminated.
      p_ += ScanToSpecial<'"', '\\'>(p_, end_);
      if (p_ >= end_) return Truncated();
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out->append(run, p_ - run);
        ++p_;
        return true;
      }
      if (c >= 0x80) {
        size_t n = Utf8SequenceLength(p_, end_);
        if (n > 0) {
          p_ += n;
          continue;
        }
        // One U+FFFD stands for one bad byte, and reading resumes at the very next byte, which may
        // start a valid sequence.
        out->append(run, p_ - run);
        out->append("\xEF\xBF\xBD");
        ++p_;
        run = p_;
        continue;
      }
      if (c < 0x20) return Fail("control character in string");
      // Backslash escape.
      out->append(run, p_ - run);
      if (end_ - p_ < 2) {
        p_ = end_;
        return Truncated();
      }
      char e = p_[1];
      p_ += 2;
      switch (e) {
        case '"':
          out->push_back('"');
          break;
        case '\\':
          out->push_back('\\');
          break;
        case '/':
          out->push_back('/');
          break;
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'u': {
          int cp = ReadHex4(p_);
          if (cp < 0) {
            if (end_ - p_ < 4) {
              p_ = end_;
              return Truncated();
            }
            return Fail("invalid \\u escape");
          }
          p_ += 4;
          if (cp >= 0xD800 && cp < 0xE000) {
            int lo = -1;
            if (cp < 0xDC00 && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u')
              lo = ReadHex4(p_ + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
              p_ += 6;
            } else {
              cp = 0xFFFD;
            }
          }
          AppendUtf8(out, static_cast<unsigned>(cp));
          break;
        }
        default:
          // Steps back to the letter after the backslash, so that the offset names it.
          p_ -= 1;
          return Fail("invalid escape in string");
      }
      run = p_;
    }
  }

  [[gnu::noinline]] bool ParseNumber(Value* out) {
    const char* start = p_;
    bool negative = false;
    if (*p_ == '-') {
      negative = true;
      ++p_;
      if (p_ >= end_) return Truncated();
    }
    const char* digits = p_;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      return Fail("invalid number");
    }
    size_t int_digits = p_ - digits;
    bool integral = true;
    if (p_ < end_ && *p_ == '.') {
      integral = false;
      ++p_;
      if (p_ >= end_) return Truncated();
      if (!(*p_ >= '0' && *p_ <= '9')) return Fail("invalid number");
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    bool has_exponent = false;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      has_exponent = true;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ >= end_) return Truncated();
      if (!(*p_ >= '0' && *p_ <= '9')) return Fail("invalid number");
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    std::string_view literal(start, p_ - start);
    if (integral) {
      // Integer literals within +-2^53 are floats; beyond, they keep their exact
      // value and are written back as they came, unless the float's shortest text
      // is the same number (1e+23 for 100000000000000000000000).
      if (int_digits <= 19) {
        uint64_t v = 0;
        for (const char* q = digits; q < p_; ++q) v = v * 10 + static_cast<unsigned>(*q - '0');
        double d = static_cast<double>(v);
        if (negative) d = -d;
        if (v <= kExactFloatLimit) {
          *out = Value(d);
        } else {
          *out = Value::NumberWithLiteral(d, literal);
        }
        return true;
      }
    }
    double d = NearestDouble(literal);
    // A short literal without an exponent has at most 15 significant digits in
    // the normal range of floats: the float keeps its value (number.h).
    bool short_fraction = !integral && !has_exponent && literal.size() <= 16;
    if (short_fraction || FloatKeepsValue(literal, d)) {
      *out = Value(d);
    } else {
      *out = Value::NumberWithLiteral(d, literal);
    }
    return true;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  Error error_;
  std::vector<Member> members_;
  List elements_;
};

}  // namespace

Result<ReadResult> Read(std::string_view text, const ReadOptions& options) {
  Parser parser(text);
  parser.SkipSpace();
  if (parser.AtEnd()) return ErrEndOfInput();
  ReadResult result;
  if (!parser.ParseValue(&result.value, options.max_depth)) return parser.error();
  // Blanks after the value are not skipped, so a caller can continue from exactly where the value
  // ended.
  result.end = parser.pos() - text.data();
  return result;
}

Result<Value> Parse(std::string_view text, const ReadOptions& options) {
  Parser parser(text);
  parser.SkipSpace();
  if (parser.AtEnd()) return ErrEndOfInput();
  Value v;
  if (!parser.ParseValue(&v, options.max_depth)) return parser.error();
  parser.SkipSpace();
  if (!parser.AtEnd()) {
    // Called for the message alone; its offset is that of the first byte after the value that is
    // not blank.
    parser.Fail("unexpected text after the value");
    return parser.error();
  }
  return v;
}

}  // namespace vorund::platform::json
