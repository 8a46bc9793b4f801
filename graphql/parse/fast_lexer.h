#pragma once

#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <string>
#include <string_view>
#include <vector>

// A hand-written GraphQL lexer that yields exactly the tokens of the generated one
// (grammar/GraphQL.g4): the same types, texts, channels, character indexes and line/column
// positions, and the same "token recognition error" reports at the same places with the same
// recovery. It needs no parser runtime and shares nothing between instances, so lexers on
// different threads never touch common memory.
namespace vorund::graphql::parse {

// Token types, numbered as in the grammar.
namespace tok {
enum : int {
  kEof = -1,
  kLParen = 1,     // (
  kRParen = 2,     // )
  kColon = 3,      // :
  kDollar = 4,     // $
  kEquals = 5,     // =
  kLBrace = 6,     // {
  kRBrace = 7,     // }
  kSpread = 8,     // ...
  kOn = 9,         // on
  kLBracket = 10,  // [
  kRBracket = 11,  // ]
  kAt = 12,        // @
  kBang = 13,      // !
  kPipe = 14,      // |
  kBoolean = 15,
  kNull = 16,
  kFragment = 17,
  kQuery = 18,
  kMutation = 19,
  kSubscription = 20,
  kSchema = 21,
  kScalar = 22,
  kType = 23,
  kInterface = 24,
  kImplements = 25,
  kEnum = 26,
  kUnion = 27,
  kInput = 28,
  kExtend = 29,
  kDirective = 30,
  kName = 31,
  kInt = 32,
  kFloat = 33,
  kSign = 34,
  kExponentPart = 37,
  kString = 39,
  kComment = 42,
};
}  // namespace tok

// The channel of comments; every other token is on channel 0.
inline constexpr size_t kCommentChannel = 2;

struct FastToken {
  int type = tok::kEof;
  size_t channel = 0;
  size_t start = 0;   // code-point index of the first character
  size_t stop = 0;    // code-point index of the last character (start - 1 for end of input)
  size_t line = 1;    // from 1
  size_t column = 0;  // from 0, in code points
  // The matched source text as UTF-8 (a bad byte of the source reads as U+FFFD); empty for the
  // end of input. Valid as long as the lexer lives.
  std::string_view text;
};

// One lexical error: "token recognition error at: '...'" at the start of the attempted token.
struct FastLexError {
  std::string message;
  size_t line = 1;
  size_t column = 0;  // from 0
};

class FastLexer {
 public:
  // `text` must outlive the lexer.
  explicit FastLexer(std::string_view text) : s_(text) {}
  FastLexer(const FastLexer&) = delete;
  FastLexer& operator=(const FastLexer&) = delete;

  // The next token of any channel, comments included; the end-of-input token once the text is
  // used up, and again on every later call. Errors met on the way are appended to errors().
  FastToken Next();

  // What a parser needs of the next token of channel 0 (comments are skipped): its type, and
  // its text in `data` and `size`. Moves through the text exactly as Next() calls do and reports
  // the same errors, but keeps no line, column or code-point positions: a lexer read this way
  // is not to be read through Next(), line() or column(), nor its errors' positions trusted.
  int NextSignificant(const char*& data, size_t& size);

  const std::vector<FastLexError>& errors() const { return errors_; }

  size_t line() const { return line_; }
  size_t column() const { return col_; }

 private:
  struct Cp {
    char32_t cp;
    uint8_t len;  // bytes taken; 1 for a bad byte, which reads as U+FFFD
    bool bad;
  };
  Cp At(size_t byte) const;

  // The body of Next(). Other() reads the tokens other than names and punctuators, and the
  // characters that begin none (type 0: try again); NextSignificant() shares it.
  [[gnu::always_inline]] inline FastToken Scan();
  [[gnu::noinline]] FastToken Other(uint8_t cls);

  [[gnu::always_inline]] inline FastToken Make(int type, size_t bytes, size_t cps);
  FastToken Comment();
  FastToken Number();
  [[gnu::always_inline]] inline FastToken Word();
  // The type and the end of the name or keyword (or exponent part) starting at byte `p`.
  [[gnu::always_inline]] inline int WordAt(size_t p, size_t& end) const;
  FastToken String();
  // Reports a failed attempt that examined the characters from the token start up to `failByte`
  // (the failing character, or the end), drops them and that character, and moves on.
  void Fail(size_t failByte);
  void Advance(size_t bytes);  // consumes whole characters, counting lines and columns
  std::string_view TextOf(size_t from, size_t to, bool reencode);

  std::string_view s_;
  size_t p_ = 0;   // byte offset
  size_t cp_ = 0;  // code-point index
  size_t line_ = 1;
  size_t col_ = 0;
  // Start of the token being matched.
  size_t tp_ = 0, tcp_ = 0, tline_ = 1, tcol_ = 0;
  std::vector<FastLexError> errors_;
  std::forward_list<std::string> owned_;  // texts that differ from the source bytes
};

}  // namespace vorund::graphql::parse
