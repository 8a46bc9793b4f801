#include "graphql/parse/fast_lexer.h"

#include <cstring>

#include "platform/gotext/utf8.h"

namespace vorund::graphql::parse {

namespace {

// What a byte can begin, for the first dispatch of Next().
enum ByteClass : uint8_t {
  kOther = 0,    // a lexical error, or a character above U+007F
  kBlank,        // ignored: blank, tab, vertical tab, form feed, carriage return, comma
  kNewline,      // ignored, starts a new line
  kPunct,        // a one-character token; its type is kPunctType[byte]
  kWordStart,    // a name or keyword
  kNumberStart,  // a digit or a minus sign
  kDot,
  kQuote,
  kHash,
};

struct Tables {
  uint8_t cls[256] = {};
  uint8_t punct[256] = {};
  bool nameChar[256] = {};
  constexpr Tables() {
    for (int c : {' ', '\t', '\v', '\f', '\r', ','}) cls[c] = kBlank;
    cls[int{'\n'}] = kNewline;
    const char puncts[] = "():$={}[]@!|";
    const int types[] = {tok::kLParen,   tok::kRParen, tok::kColon,  tok::kDollar,
                         tok::kEquals,   tok::kLBrace, tok::kRBrace, tok::kLBracket,
                         tok::kRBracket, tok::kAt,     tok::kBang,   tok::kPipe};
    for (int i = 0; i < 12; ++i) {
      cls[static_cast<unsigned char>(puncts[i])] = kPunct;
      punct[static_cast<unsigned char>(puncts[i])] = static_cast<uint8_t>(types[i]);
    }
    for (int c = 'a'; c <= 'z'; ++c) cls[c] = kWordStart;
    for (int c = 'A'; c <= 'Z'; ++c) cls[c] = kWordStart;
    cls[int{'_'}] = kWordStart;
    for (int c = 0; c < 256; ++c) {
      nameChar[c] = cls[c] == kWordStart || (c >= '0' && c <= '9');
    }
    for (int c = '0'; c <= '9'; ++c) cls[c] = kNumberStart;
    cls[int{'-'}] = kNumberStart;
    cls[int{'.'}] = kDot;
    cls[int{'"'}] = kQuote;
    cls[int{'#'}] = kHash;
  }
};

constexpr Tables kTables;

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHex(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// What a single-quoted string may hold unescaped: no double quote, no backslash, no line
// terminator and no other control character. Characters beyond U+FFFF (emoji, say) are fine.
// The decoder never yields more than U+10FFFF nor a surrogate.
bool IsStringChar(char32_t c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x21) || (c >= 0x23 && c <= 0x5B) ||
         (c >= 0x5D && c <= 0x2027) || c >= 0x2030;
}

// What a block string may hold: any character but the control characters other than tab, line
// feed and carriage return.
bool IsSourceChar(char32_t c) { return c == 0x09 || c == 0x0A || c == 0x0D || c >= 0x20; }

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

int KeywordType(std::string_view w) {
  switch (w.size()) {
    case 2:
      return w == "on" ? tok::kOn : tok::kName;
    case 4:
      if (w == "true") return tok::kBoolean;
      if (w == "null") return tok::kNull;
      if (w == "type") return tok::kType;
      if (w == "enum") return tok::kEnum;
      return tok::kName;
    case 5:
      if (w == "false") return tok::kBoolean;
      if (w == "query") return tok::kQuery;
      if (w == "union") return tok::kUnion;
      if (w == "input") return tok::kInput;
      return tok::kName;
    case 6:
      if (w == "schema") return tok::kSchema;
      if (w == "scalar") return tok::kScalar;
      if (w == "extend") return tok::kExtend;
      return tok::kName;
    case 8:
      if (w == "fragment") return tok::kFragment;
      if (w == "mutation") return tok::kMutation;
      return tok::kName;
    case 9:
      if (w == "interface") return tok::kInterface;
      if (w == "directive") return tok::kDirective;
      return tok::kName;
    case 10:
      return w == "implements" ? tok::kImplements : tok::kName;
    case 12:
      return w == "subscription" ? tok::kSubscription : tok::kName;
    default:
      return tok::kName;
  }
}

// The states of a block string's body, matched the way the generated lexer's automaton does:
// an ordered set of alternatives in which, once the closing delimiter completes, every
// alternative ordered after it is dropped (the body loop is non-greedy), while the ones ordered
// before it (an escaped delimiter in progress) keep going and may end the string later.
enum BlockState : uint8_t {
  kQ0,  // closing delimiter: expects its first quote
  kQ1,
  kQ2,
  kX0,  // escaped delimiter: expects the backslash
  kX1,  // ... then three quotes
  kX2,
  kX3,
  kS,  // any source character
};

// What String() returns when it reported an error instead of matching.
FastToken Failed() {
  FastToken t;
  t.type = 0;
  return t;
}

}  // namespace

// Bad bytes read as U+FFFD one at a time, as the generated path's character stream reads them.
FastLexer::Cp FastLexer::At(size_t i) const {
  const auto b0 = static_cast<unsigned char>(s_[i]);
  if (b0 < 0x80) return {b0, 1, false};
  const platform::gotext_detail::DecodedRune r = platform::gotext_detail::DecodeRune(s_.substr(i));
  return {r.rune, static_cast<uint8_t>(r.width), r.width == 1};
}

std::string_view FastLexer::TextOf(size_t from, size_t to, bool reencode) {
  if (!reencode) return s_.substr(from, to - from);
  std::string& out = owned_.emplace_front();
  out.reserve(to - from + 2);
  for (size_t i = from; i < to;) {
    const Cp c = At(i);
    AppendUtf8(out, c.cp);
    i += c.len;
  }
  return out;
}

void FastLexer::Advance(size_t bytes) {
  const size_t end = p_ + bytes;
  while (p_ < end) {
    const auto b = static_cast<unsigned char>(s_[p_]);
    if (b < 0x80) {
      ++p_;
      if (b == '\n') {
        ++line_;
        col_ = 0;
      } else {
        ++col_;
      }
    } else {
      p_ += At(p_).len;
      ++col_;
    }
    ++cp_;
  }
}

FastToken FastLexer::Make(int type, size_t bytes, size_t cps) {
  FastToken t;
  t.type = type;
  t.start = tcp_;
  t.stop = tcp_ + cps - 1;
  t.line = tline_;
  t.column = tcol_;
  t.text = std::string_view(s_.data() + tp_, bytes);
  p_ += bytes;
  cp_ += cps;
  col_ += cps;
  return t;
}

void FastLexer::Fail(size_t failByte) {
  const size_t end = failByte < s_.size() ? failByte + At(failByte).len : s_.size();
  std::string message = "token recognition error at: '";
  message += TextOf(tp_, end, true);
  owned_.pop_front();
  message += '\'';
  errors_.push_back(FastLexError{std::move(message), tline_, tcol_});
  Advance(end - p_);
}

FastToken FastLexer::Comment() {
  size_t i = p_ + 1, cps = 1;
  bool bad = false;
  while (i < s_.size()) {
    const auto b = static_cast<unsigned char>(s_[i]);
    if (b < 0x80) {
      if (b == '\n' || b == '\r') break;
      ++i;
    } else {
      const Cp c = At(i);
      if (c.cp == 0x2028 || c.cp == 0x2029) break;
      bad |= c.bad;
      i += c.len;
    }
    ++cps;
  }
  const size_t bytes = i - p_;
  FastToken t = Make(tok::kComment, bytes, cps);
  t.channel = kCommentChannel;
  if (bad) t.text = TextOf(p_ - bytes, p_, true);
  return t;
}

FastToken FastLexer::Number() {
  const size_t n = s_.size();
  size_t i = p_;
  if (s_[i] == '-') ++i;
  if (i >= n || !IsDigit(static_cast<unsigned char>(s_[i]))) return Make(tok::kSign, 1, 1);
  if (s_[i] == '0') {
    ++i;
  } else {
    while (i < n && IsDigit(static_cast<unsigned char>(s_[i]))) ++i;
  }
  int type = tok::kInt;
  size_t end = i;
  if (end < n && s_[end] == '.') {
    ++end;
    while (end < n && IsDigit(static_cast<unsigned char>(s_[end]))) ++end;
    type = tok::kFloat;
  }
  if (end < n && (s_[end] == 'e' || s_[end] == 'E')) {
    size_t k = end + 1;
    if (k < n && s_[k] == '-') ++k;
    const size_t digits = k;
    while (k < n && IsDigit(static_cast<unsigned char>(s_[k]))) ++k;
    if (k > digits) {
      end = k;
      type = tok::kFloat;
    }
  }
  return Make(type, end - p_, end - p_);
}

int FastLexer::WordAt(size_t p, size_t& end) const {
  const size_t n = s_.size();
  size_t i = p + 1;
  while (i < n && kTables.nameChar[static_cast<unsigned char>(s_[i])]) ++i;
  const size_t len = i - p;
  // "e-5" is longer as an exponent than as the name "e"; an exponent without the minus sign is
  // never longer than the name and loses the tie.
  if (len == 1 && (s_[p] == 'e' || s_[p] == 'E') && p + 2 < n && s_[p + 1] == '-' &&
      IsDigit(static_cast<unsigned char>(s_[p + 2]))) {
    size_t k = p + 2;
    while (k < n && IsDigit(static_cast<unsigned char>(s_[k]))) ++k;
    end = k;
    return tok::kExponentPart;
  }
  end = i;
  return KeywordType(s_.substr(p, len));
}

FastToken FastLexer::Word() {
  size_t end = 0;
  const int type = WordAt(p_, end);
  return Make(type, end - p_, end - p_);
}

FastToken FastLexer::String() {
  const size_t n = s_.size();
  size_t end = 0, cps = 0;
  bool bad = false;
  if (p_ + 2 < n && s_[p_ + 1] == '"' && s_[p_ + 2] == '"') {
    // "" is a complete (empty) string; a block string is tried for a longer match.
    end = p_ + 2;
    cps = 2;
    BlockState set[8] = {kQ0, kX0, kS};
    size_t size = 3;
    size_t i = p_ + 3, count = 3;
    bool badSoFar = false;
    while (size > 0 && i < n) {
      const Cp c = At(i);
      badSoFar |= c.bad;
      BlockState next[16];
      size_t nextSize = 0;
      bool present[8] = {};
      auto add = [&](BlockState st) {
        if (!present[st]) {
          present[st] = true;
          next[nextSize++] = st;
        }
      };
      auto addEntry = [&] {
        add(kQ0);
        add(kX0);
        add(kS);
      };
      for (size_t k = 0; k < size; ++k) {
        const BlockState st = set[k];
        bool accepted = false;
        switch (st) {
          case kQ0:
            if (c.cp == '"') add(kQ1);
            break;
          case kQ1:
            if (c.cp == '"') add(kQ2);
            break;
          case kQ2:
            if (c.cp == '"') accepted = true;
            break;
          case kX0:
            if (c.cp == '\\') add(kX1);
            break;
          case kX1:
            if (c.cp == '"') add(kX2);
            break;
          case kX2:
            if (c.cp == '"') add(kX3);
            break;
          case kX3:
            if (c.cp == '"') addEntry();
            break;
          case kS:
            if (IsSourceChar(c.cp)) addEntry();
            break;
        }
        if (accepted) {
          end = i + c.len;
          cps = count + 1;
          bad = badSoFar;
          break;
        }
      }
      for (size_t k = 0; k < nextSize; ++k) set[k] = next[k];
      size = nextSize;
      i += c.len;
      ++count;
    }
  } else {
    size_t i = p_ + 1;
    cps = 1;
    for (;;) {
      if (i >= n) {
        Fail(n);
        return Failed();
      }
      const Cp c = At(i);
      if (c.cp == '"') {
        end = i + 1;
        ++cps;
        break;
      }
      if (c.cp == '\\') {
        if (i + 1 >= n) {
          Fail(n);
          return Failed();
        }
        const Cp e = At(i + 1);
        if (e.cp == 'u') {
          for (size_t k = 2; k < 6; ++k) {
            if (i + k >= n) {
              Fail(n);
              return Failed();
            }
            if (!IsHex(At(i + k).cp)) {
              Fail(i + k);
              return Failed();
            }
          }
          i += 6;
          cps += 6;
          continue;
        }
        if (e.cp == '"' || e.cp == '\\' || e.cp == '/' || e.cp == 'b' || e.cp == 'f' ||
            e.cp == 'n' || e.cp == 'r' || e.cp == 't') {
          i += 2;
          cps += 2;
          continue;
        }
        Fail(i + 1);
        return Failed();
      }
      if (!IsStringChar(c.cp)) {
        Fail(i);
        return Failed();
      }
      bad |= c.bad;
      i += c.len;
      ++cps;
    }
  }
  FastToken t;
  t.type = tok::kString;
  t.start = tcp_;
  t.stop = tcp_ + cps - 1;
  t.line = tline_;
  t.column = tcol_;
  t.text = TextOf(p_, end, bad);
  Advance(end - p_);
  return t;
}

FastToken FastLexer::Next() { return Scan(); }

// Names, punctuators and blanks, the bulk of a query, are read here without the bookkeeping of
// positions; the other tokens go through the full scanner, whose positions are then off but
// whose moves through the text are the same.
int FastLexer::NextSignificant(const char*& data, size_t& size) {
  const size_t n = s_.size();
  const char* src = s_.data();
  for (;;) {
    size_t p = p_;
    uint8_t cls = kOther;
    while (p < n) {
      cls = kTables.cls[static_cast<unsigned char>(src[p])];
      if (cls != kBlank && cls != kNewline) break;
      ++p;
    }
    p_ = p;
    tp_ = p;
    if (p >= n) {
      data = src + n;
      size = 0;
      return tok::kEof;
    }
    if (cls == kPunct) {
      p_ = p + 1;
      data = src + p;
      size = 1;
      return kTables.punct[static_cast<unsigned char>(src[p])];
    }
    if (cls == kWordStart) {
      size_t end = 0;
      const int type = WordAt(p, end);
      p_ = end;
      data = src + p;
      size = end - p;
      return type;
    }
    const FastToken t = Other(cls);
    if (t.type != 0 && t.channel == 0) {
      data = t.text.data();
      size = t.text.size();
      return t.type;
    }
  }
}

// The tokens other than names, keywords and punctuators, and the characters that begin none: type
// 0 when the attempt only reported an error or skipped an ignored character, and the caller
// tries again. Out of line, so that the common tokens are read by code that keeps few
// registers busy.
FastToken FastLexer::Other(uint8_t cls) {
  const size_t n = s_.size();
  const auto b = static_cast<unsigned char>(s_[p_]);
  switch (cls) {
    case kNumberStart:
      return Number();
    case kHash:
      return Comment();
    case kDot:
      if (p_ + 1 < n && s_[p_ + 1] == '.') {
        if (p_ + 2 < n && s_[p_ + 2] == '.') return Make(tok::kSpread, 3, 3);
        Fail(p_ + 2);
      } else {
        Fail(p_ + 1);
      }
      return Failed();
    case kQuote:
      return String();
    default:
      break;
  }
  if (b >= 0x80) {
    const Cp c = At(p_);
    if (!c.bad && (c.cp == 0xFEFF || c.cp == 0xA0 || c.cp == 0x2028 || c.cp == 0x2029)) {
      p_ += c.len;
      ++cp_;
      ++col_;
      return Failed();
    }
  }
  Fail(p_);
  return Failed();
}

FastToken FastLexer::Scan() {
  const size_t n = s_.size();
  for (;;) {
    // Ignored characters, one at a time; the common blanks in a tight loop.
    // (Locals, not members: stores through the text's char pointer could alias the members.)
    uint8_t cls = 0;
    {
      const char* data = s_.data();
      size_t p = p_, line = line_, col = col_;
      const size_t from = p;
      while (p < n) {
        cls = kTables.cls[static_cast<unsigned char>(data[p])];
        if (cls == kBlank) {
          ++col;
        } else if (cls == kNewline) {
          ++line;
          col = 0;
        } else {
          break;
        }
        ++p;
      }
      cp_ += p - from;
      p_ = p;
      line_ = line;
      col_ = col;
    }
    tp_ = p_;
    tcp_ = cp_;
    tline_ = line_;
    tcol_ = col_;
    if (p_ >= n) {
      FastToken t;
      t.type = tok::kEof;
      t.start = cp_;
      t.stop = cp_ - 1;
      t.line = line_;
      t.column = col_;
      return t;
    }
    if (cls == kPunct) return Make(kTables.punct[static_cast<unsigned char>(s_[p_])], 1, 1);
    if (cls == kWordStart) return Word();
    FastToken t = Other(cls);
    if (t.type != 0) return t;
  }
}

}  // namespace vorund::graphql::parse
