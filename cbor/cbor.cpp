/*
 * Turns Value trees into CBOR bytes appended to a string, and CBOR bytes back into Value trees. On
 * the way out, Encode gives the value to a Writer, whose ValueAt recurses through lists and maps
 * and emits heads and payloads as it goes; the first failure stays in the writer, and Encode then
 * cuts the output back to its old length. On the way in, Decode runs a Parser whose Item reads a
 * head and hands over to list, map, scalar or bignum helpers, the containers calling back into
 * Item. Both directions count depth down to bound the recursion.
 */
#include "cbor/cbor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/json/number.h"

namespace vorund::cbor {

// The function-local static is built on first use, so code that runs during static initialization
// can call this too, and later calls return the same object.
const Error& ErrIntegerRange() {
  static const Error e = Error::New("integer beyond 8192 bits");
  return e;
}

namespace {

// Bignums are read and written up to this many bytes of magnitude (8192 bits);
// converting one to or from decimal digits takes time quadratic in its length.
constexpr size_t kMaxBignumBytes = 1024;
// The most decimal digits an integer of kMaxBignumBytes bytes can need.
constexpr size_t kMaxBignumDigits = 2467;

// Adds or subtracts one to a big-endian magnitude in place (no leading zero bytes
// before or after; subtracting from zero is never asked for).
void Increment(std::string* bytes) {
  // A byte that wraps from FF to 00 passes the carry to its left: 01 FF becomes 02 00 and returns.
  // FF FF wraps completely, leaves the loop and gets a new top byte, giving 01 00 00. An empty
  // magnitude, which is zero, becomes 01.
  for (size_t k = bytes->size(); k-- > 0;) {
    auto& b = reinterpret_cast<unsigned char&>((*bytes)[k]);
    if (++b != 0) return;
  }
  bytes->insert(bytes->begin(), '\x01');
}

void Decrement(std::string* bytes) {
  for (size_t k = bytes->size(); k-- > 0;) {
    auto& b = reinterpret_cast<unsigned char&>((*bytes)[k]);
    // The test sees the byte as it was before the decrement: a 00 turns into FF and the loop goes
    // on to borrow from the byte to its left.
    if (b-- != 0) break;
  }
  // Restores the form without leading zeros: 01 00 has become 00 FF and is trimmed to FF, while 01
  // is trimmed to the empty string.
  if (!bytes->empty() && (*bytes)[0] == 0) bytes->erase(bytes->begin());
}

// Callers pass at most 8 bytes; with more, the top bytes would be shifted out unnoticed. Empty
// input gives 0.
uint64_t ToUint64(std::string_view bytes) {
  uint64_t v = 0;
  for (char c : bytes) v = v << 8 | static_cast<unsigned char>(c);
  return v;
}

// The value of a negative integer -1-n, n given as its big-endian magnitude.
Value NegativeFromMagnitude(std::string n) {
  // The size can stand for the magnitude because n has no leading zero bytes. Up to 7F followed by
  // seven FF bytes, -1-n fits int64_t, that last one giving INT64_MIN; from 80 followed by seven
  // 00 bytes it no longer does.
  if (n.size() < 8 || (n.size() == 8 && static_cast<unsigned char>(n[0]) < 0x80)) {
    return Value::Int(-1 - static_cast<int64_t>(ToUint64(n)));
  }
  // -1-n equals -(n+1), so the digits after the minus sign are those of n+1. For n = 2^63 the
  // literal is -9223372036854775809.
  Increment(&n);
  std::string literal = "-" + platform::json::BigEndianToDigits(n);
  return Value::NumberWithLiteral(platform::json::NearestDouble(literal), literal);
}

}  // namespace

// ---- writing -------------------------------------------------------------

void Writer::Head(unsigned major, uint64_t v) {
  char buf[9];
  size_t n;
  unsigned m = major << 5;
  if (v < 24) {
    buf[0] = static_cast<char>(m | v);
    n = 1;
  } else if (v <= 0xFF) {
    buf[0] = static_cast<char>(m | 24);
    buf[1] = static_cast<char>(v);
    n = 2;
  } else if (v <= 0xFFFF) {
    buf[0] = static_cast<char>(m | 25);
    buf[1] = static_cast<char>(v >> 8);
    buf[2] = static_cast<char>(v);
    n = 3;
  } else if (v <= 0xFFFFFFFF) {
    buf[0] = static_cast<char>(m | 26);
    for (int i = 0; i < 4; ++i) buf[1 + i] = static_cast<char>(v >> (24 - 8 * i));
    n = 5;
  } else {
    buf[0] = static_cast<char>(m | 27);
    for (int i = 0; i < 8; ++i) buf[1 + i] = static_cast<char>(v >> (56 - 8 * i));
    n = 9;
  }
  out_->append(buf, n);
}

void Writer::Number(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  char buf[9];
  buf[0] = static_cast<char>(0xFB);
  // Shifting from the top byte down gives big-endian order on any host: 1.0 is written as FB 3F F0
  // and six zero bytes.
  for (int i = 0; i < 8; ++i) buf[1 + i] = static_cast<char>(bits >> (56 - 8 * i));
  out_->append(buf, 9);
}

void Writer::Int(int64_t i) {
  if (i >= 0) {
    Head(0, static_cast<uint64_t>(i));
  } else {
    // -1 - i cannot overflow, even for INT64_MIN, where -i would. -500 is sent as 499 and gives 39
    // 01 F3.
    Head(1, static_cast<uint64_t>(-1 - i));
  }
}

void Writer::IntegerLiteral(std::string_view literal) {
  // Needs a non-empty literal, as its first character is read at once; ValueAt tests with
  // IsIntegerLiteral before calling.
  bool negative = literal[0] == '-';
  std::string_view digits = literal.substr(negative ? 1 : 0);
  // Testing the length first refuses an overlong literal without paying for its conversion.
  if (digits.size() > kMaxBignumDigits) return Fail(ErrIntegerRange());
  // The head's argument (or the bignum's content) is n for n >= 0, and -1-n below.
  std::string n = platform::json::DigitsToBigEndian(digits);
  if (n.size() > kMaxBignumBytes) return Fail(ErrIntegerRange());
  if (negative && !n.empty()) Decrement(&n);
  unsigned major = negative && !n.empty() ? 1 : 0;
  // Up to 8 bytes fit the argument of a plain integer head. A longer magnitude becomes a tag head,
  // 2 or 3 by sign, followed by a byte string.
  if (n.size() <= 8) return Head(major, ToUint64(n));
  Head(6, major == 1 ? 3 : 2);
  Bytes(n);
}

void Writer::String(std::string_view s) {
  Head(3, s.size());
  out_->append(s);
}

void Writer::Bytes(std::string_view b) {
  Head(2, b.size());
  out_->append(b);
}

void Writer::BeginList(size_t n) {
  // Fail only records the error, so the head is still written and the caller has to check error()
  // at the end. A limit of 1 allows one container and fails on a second one inside it; EndList
  // gives the level back.
  if (--depth_left_ < 0) Fail(ErrTooDeep());
  Head(4, n);
}

void Writer::BeginMap(size_t n) {
  if (--depth_left_ < 0) Fail(ErrTooDeep());
  Head(5, n);
}

void Writer::WriteValue(const Value& v) { ValueAt(v, depth_left_); }

// Depth travels as a parameter, so returning from a nested value restores it without a matching
// End call, and depth_left_ itself stays unchanged.
void Writer::ValueAt(const Value& v, int depth_left) {
  switch (v.kind()) {
    case Kind::kNull:
      Null();
      return;
    case Kind::kBool:
      Bool(v.AsBool());
      return;
    case Kind::kNumber:
      // A kept integer literal is preferred to the double beside it, which cannot hold every large
      // integer: 2^53 + 1 would round to 2^53.
      if (v.HasLiteral() && platform::json::IsIntegerLiteral(v.Literal())) {
        IntegerLiteral(v.Literal());
      } else {
        Number(v.AsNumber());
      }
      return;
    case Kind::kInt:
      Int(v.AsInt());
      return;
    case Kind::kUint:
      Uint(v.AsUint());
      return;
    case Kind::kString:
      String(v.AsString());
      return;
    case Kind::kBytes:
      Bytes(v.AsBytes());
      return;
    case Kind::kList:
      if (depth_left <= 0) {
        Fail(ErrTooDeep());
        return;
      }
      Head(4, v.AsList().size());
      for (const Value& e : v.AsList()) {
        ValueAt(e, depth_left - 1);
        if (error_) return;
      }
      return;
    case Kind::kMap:
      if (depth_left <= 0) {
        Fail(ErrTooDeep());
        return;
      }
      Head(5, v.AsMap().size());
      // Entries go out in the order the Map yields them; nothing is sorted here.
      for (const Member& m : v.AsMap()) {
        String(m.key);
        ValueAt(m.value, depth_left - 1);
        if (error_) return;
      }
      return;
  }
}

Error Encode(const Value& value, std::string* out, int max_depth) {
  size_t start = out->size();
  Writer w(out, max_depth);
  w.WriteValue(value);
  if (w.error()) {
    out->resize(start);
    return w.error();
  }
  return Error();
}

Result<std::string> ToCBOR(const Value& value, int max_depth) {
  std::string out;
  if (Error e = Encode(value, &out, max_depth)) return e;
  return out;
}

// ---- reading -------------------------------------------------------------

namespace {

// Largest element count reserved up front from a length head.
constexpr uint64_t kMaxReserve = 1024;

double HalfToDouble(uint16_t h) {
  int exp = (h >> 10) & 0x1F;
  int mant = h & 0x3FF;
  double v;
  if (exp == 0) {
    // Exponent 0 means no implicit leading bit, so the value counts in steps of 2^-24. Zero takes
    // this branch too.
    v = std::ldexp(mant, -24);
  } else if (exp != 31) {
    // 1024 is the implicit leading bit, and 25 is the exponent bias of 15 plus the 10 mantissa
    // bits. 0x3C00 has exp 15 and mant 0, giving 1024 * 2^-10 = 1.
    v = std::ldexp(mant + 1024, exp - 25);
  } else {
    v = mant == 0 ? INFINITY : NAN;
  }
  return (h & 0x8000) ? -v : v;
}

// Borrows the input bytes, which must outlive it, and keeps p_ between begin_ and end_. A method
// that returns false has set error_ and may leave p_ in the middle of an item, so parsing cannot
// resume after a failure.
class Parser {
 public:
  explicit Parser(std::string_view data)
      : begin_(reinterpret_cast<const uint8_t*>(data.data())),
        p_(begin_),
        end_(begin_ + data.size()) {}

  size_t offset() const { return p_ - begin_; }
  const Error& error() const { return error_; }

  bool Item(Value* out, int depth_left) {
    size_t start = offset();
    if (p_ >= end_) return Truncated();
    // Taken before ReadHead, which moves p_ past this byte.
    unsigned major = *p_ >> 5;
    uint64_t arg = 0;
    bool indefinite = false;
    if (!ReadHead(&arg, &indefinite)) return false;
    bool ok;
    if (major == 4 || major == 5 || major == 6) {
      // Tags use up a level just as lists and maps do, because a chain of tags recurses through
      // Item and would otherwise be bounded only by the input length.
      if (depth_left <= 0) return TooDeep(start);
      if (major == 4) {
        ok = ListBody(out, arg, indefinite, depth_left);
      } else if (major == 5) {
        ok = MapBody(out, arg, indefinite, depth_left);
      } else {
        if (indefinite) return FailAt(start, "indefinite length on a tag");
        if (arg == 2 || arg == 3) {
          ok = Bignum(out, arg == 3, start);
          if (ok) out->SetPosition(start);
          return ok;
        }
        // Other tags are read through to the item they mark.
        ok = Item(out, depth_left - 1);
      }
    } else {
      ok = Scalar(out, major, arg, indefinite, start);
    }
    // Set after the body is read: for a tagged item the inner call has already stored its own
    // offset, and this replaces it with that of the tag.
    if (ok) out->SetPosition(start);
    return ok;
  }

 private:
  [[gnu::noinline]] bool Scalar(Value* out, unsigned major, uint64_t arg, bool indefinite,
                                size_t start) {
    switch (major) {
      case 0:
        if (indefinite) return FailAt(start, "indefinite length on an integer");
        *out = Value::Uint(arg);
        break;
      case 1:
        if (indefinite) return FailAt(start, "indefinite length on an integer");
        // Beyond INT64_MAX, -1 - arg would not fit int64_t, so the argument is spelled out as 8
        // big-endian bytes and takes the literal path.
        if (arg > static_cast<uint64_t>(INT64_MAX)) {
          std::string n(8, '\0');
          for (int i = 0; i < 8; ++i) n[i] = static_cast<char>(arg >> (56 - 8 * i));
          *out = NegativeFromMagnitude(std::move(n));
        } else {
          *out = Value::Int(-1 - static_cast<int64_t>(arg));
        }
        break;
      case 2:
        if (!StringBody(major, arg, indefinite, &out->EmplaceBytes())) return false;
        break;
      case 3:
        if (!StringBody(major, arg, indefinite, &out->EmplaceString())) return false;
        break;
      default:  // 7
        // The first byte is looked at again because arg alone is ambiguous: 20 may be the simple
        // value false or the bits of a tiny half float.
        switch (begin_[start] & 0x1F) {
          case 20:
            *out = Value(false);
            break;
          case 21:
            *out = Value(true);
            break;
          case 22:
          case 23:  // undefined reads as null
            *out = Value();
            break;
          case 25:
            *out = Value(HalfToDouble(static_cast<uint16_t>(arg)));
            break;
          case 26: {
            uint32_t bits = static_cast<uint32_t>(arg);
            float f;
            std::memcpy(&f, &bits, 4);
            *out = Value(static_cast<double>(f));
            break;
          }
          case 27: {
            double d;
            std::memcpy(&d, &arg, 8);
            *out = Value(d);
            break;
          }
          case 31:
            // Lists, maps and strings consume their own break byte, so one that arrives here
            // stands where an item was due.
            return FailAt(start, "unexpected break");
          default:
            return FailAt(start, "unsupported simple value");
        }
    }
    return true;
  }

  // A bignum (tag 2, or tag 3 for a negative one) at p_, just after its tag: an
  // integer within 64 bits reads as one, a larger one as a number that keeps its
  // decimal literal.
  [[gnu::noinline]] bool Bignum(Value* out, bool negative, size_t start) {
    size_t at = offset();
    if (p_ >= end_) return Truncated();
    if ((*p_ >> 5) != 2) return FailAt(at, "bignum content is not a byte string");
    uint64_t arg = 0;
    bool indefinite = false;
    if (!ReadHead(&arg, &indefinite)) return false;
    std::string n;
    if (!StringBody(2, arg, indefinite, &n)) return false;
    // Leading zeros must go before the size tests below and in NegativeFromMagnitude, which take
    // length for magnitude. Content that is empty or all zeros ends up empty, and reads as 0 under
    // tag 2 and -1 under tag 3.
    size_t zeros = 0;
    while (zeros < n.size() && n[zeros] == 0) ++zeros;
    n.erase(0, zeros);
    if (n.size() > kMaxBignumBytes) return IntegerRange(start);
    if (negative) {
      *out = NegativeFromMagnitude(std::move(n));
    } else if (n.size() <= 8) {
      *out = Value::Uint(ToUint64(n));
    } else {
      std::string literal = platform::json::BigEndianToDigits(n);
      *out = Value::NumberWithLiteral(platform::json::NearestDouble(literal), literal);
    }
    return true;
  }

  [[gnu::noinline]] bool IntegerRange(size_t off) {
    error_ = Error::Wrap("invalid CBOR at offset " + std::to_string(off), ErrIntegerRange());
    return false;
  }

  // The helpers below stay out of line so that the frame of Item, which every
  // nesting level adds to the stack, stays small.
  [[gnu::noinline]] bool ListBody(Value* out, uint64_t arg, bool indefinite, int depth_left) {
    List& list = out->EmplaceList();
    if (indefinite) {
      for (;;) {
        if (p_ >= end_) return Truncated();
        // The break has to be caught before calling Item, which would reject it.
        if (*p_ == 0xFF) {
          ++p_;
          return true;
        }
        list.emplace_back();
        if (!Item(&list.back(), depth_left - 1)) return false;
      }
    }
    // Every element takes at least one byte; storage grows with the elements
    // actually read, not with what the head claims.
    if (arg > static_cast<uint64_t>(end_ - p_)) return TruncatedAt(end_);
    // A Value takes more memory than the single byte an element may occupy, so a count that passed
    // the check above could still reserve many times the input size.
    list.reserve(std::min<uint64_t>(arg, kMaxReserve));
    for (uint64_t i = 0; i < arg; ++i) {
      list.emplace_back();
      if (!Item(&list.back(), depth_left - 1)) return false;
    }
    return true;
  }

  [[gnu::noinline]] bool MapBody(Value* out, uint64_t arg, bool indefinite, int depth_left) {
    // Entries are gathered apart from the value, so *out becomes a map only once they have all
    // been read.
    std::vector<Member> members;
    if (indefinite) {
      for (;;) {
        if (p_ >= end_) return Truncated();
        // A break is accepted only where a key could start. After a key, Item meets it and fails,
        // so a key without a value is an error.
        if (*p_ == 0xFF) {
          ++p_;
          break;
        }
        members.emplace_back();
        if (!Entry(&members.back(), depth_left)) return false;
      }
    } else {
      // Every entry takes at least two bytes.
      if (arg > static_cast<uint64_t>(end_ - p_) / 2) return TruncatedAt(end_);
      members.reserve(std::min<uint64_t>(arg, kMaxReserve));
      for (uint64_t i = 0; i < arg; ++i) {
        members.emplace_back();
        if (!Entry(&members.back(), depth_left)) return false;
      }
    }
    out->EmplaceMap().Assign(std::move(members));
    return true;
  }

  bool Entry(Member* m, int depth_left) {
    size_t start = offset();
    if (p_ >= end_) return Truncated();
    unsigned major = *p_ >> 5;
    // Text and byte-string keys both end up as plain bytes in m->key, with no record of which they
    // were.
    if (major != 2 && major != 3) return FailAt(start, "map key is not a string");
    uint64_t arg = 0;
    bool indefinite = false;
    if (!ReadHead(&arg, &indefinite)) return false;
    if (!StringBody(major, arg, indefinite, &m->key)) return false;
    return Item(&m->value, depth_left - 1);
  }

  // Reads the head at p_: the argument, or the indefinite marker for
  // additional information 31.
  bool ReadHead(uint64_t* arg, bool* indefinite) {
    size_t start = offset();
    unsigned ai = *p_ & 0x1F;
    ++p_;
    *indefinite = false;
    if (ai < 24) {
      *arg = ai;
      return true;
    }
    if (ai == 31) {
      unsigned major = begin_[start] >> 5;
      if (major == 7) {
        *arg = 0;
        return true;  // break, handled by the caller
      }
      if (major == 0 || major == 1 || major == 6)
        return FailAt(start, "indefinite length not allowed");
      *indefinite = true;
      *arg = 0;
      return true;
    }
    if (ai > 27) return FailAt(start, "reserved additional information");
    // Additional information 24, 25, 26 and 27 gives 1, 2, 4 and 8 bytes. Longer forms than needed
    // are accepted: 18 05 reads as 5, just like 05.
    size_t n = size_t{1} << (ai - 24);
    if (static_cast<size_t>(end_ - p_) < n) return TruncatedAt(end_);
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | p_[i];
    p_ += n;
    *arg = v;
    return true;
  }

  [[gnu::noinline]] bool StringBody(unsigned major, uint64_t len, bool indefinite,
                                    std::string* out) {
    if (!indefinite) {
      // Comparing with the bytes left, instead of computing p_ + len, keeps a huge length from
      // overflowing the pointer.
      if (len > static_cast<uint64_t>(end_ - p_)) return TruncatedAt(end_);
      out->assign(reinterpret_cast<const char*>(p_), len);
      p_ += len;
      return true;
    }
    // Chunks are appended from here on, so 7F 61 61 62 62 63 FF collects "a" and "bc" into "abc".
    out->clear();
    for (;;) {
      if (p_ >= end_) return Truncated();
      if (*p_ == 0xFF) {
        ++p_;
        return true;
      }
      size_t start = offset();
      if ((*p_ >> 5) != major)
        return FailAt(start, "chunk of another type in an indefinite string");
      uint64_t n = 0;
      bool inner_indefinite = false;
      if (!ReadHead(&n, &inner_indefinite)) return false;
      if (inner_indefinite) return FailAt(start, "nested indefinite string");
      if (n > static_cast<uint64_t>(end_ - p_)) return TruncatedAt(end_);
      out->append(reinterpret_cast<const char*>(p_), n);
      p_ += n;
    }
  }

  [[gnu::noinline]] bool FailAt(size_t off, const char* what) {
    error_ = Error::New("invalid CBOR at offset " + std::to_string(off) + ": " + what);
    return false;
  }
  [[gnu::noinline]] bool TooDeep(size_t off) {
    error_ = Error::Wrap("invalid CBOR at offset " + std::to_string(off), ErrTooDeep());
    return false;
  }
  // Reports the offset where the next byte was expected, while callers passing end_ report the end
  // of the input, when a length runs past it.
  bool Truncated() { return TruncatedAt(p_); }
  [[gnu::noinline]] bool TruncatedAt(const uint8_t* at) {
    error_ = Error::Wrap("invalid CBOR at offset " + std::to_string(at - begin_), ErrEndOfInput());
    return false;
  }

  const uint8_t* begin_;
  const uint8_t* p_;
  const uint8_t* end_;
  Error error_;
};

}  // namespace

Result<DecodeResult> Decode(std::string_view data, int max_depth) {
  if (data.empty()) return ErrEndOfInput();
  Parser parser(data);
  DecodeResult result;
  // On failure the partly filled result is dropped and only the error is returned.
  if (!parser.Item(&result.value, max_depth)) return parser.error();
  result.end = parser.offset();
  return result;
}

}  // namespace vorund::cbor
