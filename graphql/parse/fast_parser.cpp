#include "graphql/parse/fast_parser.h"

#include <iterator>
#include <string>
#include <utility>

#include "graphql/parse/fast_lexer.h"
#include "graphql/parse/scratch.h"

namespace vorund::graphql::parse {

namespace {

// Thrown inside the parser when the text is not one it can settle; caught at the entry.
struct GiveUp {};

bool IsName(int type) {
  return type == tok::kName || (type >= tok::kFragment && type <= tok::kDirective);
}

bool StartsExecutableDefinition(int type) {
  return type == tok::kLBrace || type == tok::kQuery || type == tok::kMutation ||
         type == tok::kSubscription || type == tok::kFragment;
}

bool StartsTypeSystemDefinition(int type) {
  return type == tok::kSchema || type == tok::kScalar || type == tok::kType ||
         type == tok::kInterface || type == tok::kEnum || type == tok::kUnion ||
         type == tok::kInput || type == tok::kExtend || type == tok::kDirective;
}

// Converts to a default-initialised T. Emplacing one builds the T in place without the zero fill
// that value initialisation (emplacing with no arguments) does before constructing.
template <typename T>
struct Fresh {
  operator T() const {
    T t;
    return t;
  }
};

// What the parser keeps of a token. The text is kept as two words, each read and written on
// its own: copying it whole right after the lexer stored it stalls on store forwarding.
struct Token {
  int type = tok::kEof;
  const char* data = nullptr;
  size_t size = 0;

  std::string_view text() const { return std::string_view(data, size); }
};

class Parser {
 public:
  explicit Parser(std::string_view text) : lex_(text) { Fetch(*cur_); }

  QueryDocument Document() {
    QueryDocument doc;
    // One or more definitions; parsing ends at the first token that cannot begin another.
    do {
      Definition(doc);
    } while (StartsExecutableDefinition(cur_->type) || StartsTypeSystemDefinition(cur_->type));
    return doc;
  }

 private:
  // The next token of channel 0, with the nesting check of the generated path's token stream:
  // open selection sets, objects, lists and list types, plus the length of a running "|" chain.
  void Fetch(Token& t) {
    t.type = lex_.NextSignificant(t.data, t.size);
    if (!lex_.errors().empty()) throw GiveUp{};
    size_t depth = brackets_;
    if (t.type == tok::kLBrace || t.type == tok::kLBracket) {
      depth = ++brackets_;
      barChain_ = 0;
    } else if (t.type == tok::kRBrace || t.type == tok::kRBracket) {
      if (brackets_ > 0) --brackets_;
      barChain_ = 0;
    } else if (t.type == tok::kPipe) {
      ++barChain_;
    } else if (t.type < tok::kFragment || t.type > tok::kName) {
      barChain_ = 0;
    }
    if (depth + barChain_ > kMaxDocumentDepth) throw GiveUp{};
  }

  void Advance() {
    if (hasNext_) {
      std::swap(cur_, next_);
      hasNext_ = false;
    } else {
      Fetch(*cur_);
    }
  }

  const Token& Peek() {
    if (!hasNext_) {
      Fetch(*next_);
      hasNext_ = true;
    }
    return *next_;
  }

  void Expect(int type) {
    if (cur_->type != type) throw GiveUp{};
    Advance();
  }

  // Appends the current token's text to `out` (a new, empty string; appending skips the
  // overlap checks of an assignment) and consumes the token; gives up unless it is a name.
  void Name(std::string& out) {
    if (!IsName(cur_->type)) throw GiveUp{};
    out.append(cur_->data, cur_->size);
    Advance();
  }
  void Name() {
    if (!IsName(cur_->type)) throw GiveUp{};
    Advance();
  }

  // "$" and the current name token, which is consumed.
  std::string Variable() {
    std::string s(cur_->text().size() + 1, '$');
    cur_->text().copy(s.data() + 1, cur_->text().size());
    Advance();
    return s;
  }

  void Definition(QueryDocument& doc) {
    switch (cur_->type) {
      case tok::kLBrace:
      case tok::kQuery:
      case tok::kMutation:
      case tok::kSubscription:
        doc.Operations.push_back(OperationDefinition());
        return;
      case tok::kFragment:
        doc.fragments.push_back(FragmentDefinition());
        return;
      default:
        TypeSystemDefinition();
        return;
    }
  }

  // Type-system definitions are checked against the grammar and left out of the document.
  void TypeSystemDefinition() {
    switch (cur_->type) {
      case tok::kSchema:
        Advance();
        if (cur_->type == tok::kAt) SkipDirectives();
        Expect(tok::kLBrace);
        do {
          if (cur_->type != tok::kQuery && cur_->type != tok::kMutation &&
              cur_->type != tok::kSubscription) {
            throw GiveUp{};
          }
          Advance();
          Expect(tok::kColon);
          Name();
        } while (cur_->type != tok::kRBrace);
        Advance();
        return;
      case tok::kScalar:
        Advance();
        Name();
        if (cur_->type == tok::kAt) SkipDirectives();
        return;
      case tok::kExtend:
        Advance();
        if (cur_->type != tok::kType) throw GiveUp{};
        ObjectTypeDefinition();
        return;
      case tok::kType:
        ObjectTypeDefinition();
        return;
      case tok::kInterface:
        Advance();
        Name();
        if (cur_->type == tok::kAt) SkipDirectives();
        FieldDefinitions();
        return;
      case tok::kUnion:
        Advance();
        Name();
        if (cur_->type == tok::kAt) SkipDirectives();
        Expect(tok::kEquals);
        Name();
        while (cur_->type == tok::kPipe) {
          Advance();
          Name();
        }
        return;
      case tok::kEnum:
        Advance();
        Name();
        if (cur_->type == tok::kAt) SkipDirectives();
        Expect(tok::kLBrace);
        do {
          Name();
          if (cur_->type == tok::kAt) SkipDirectives();
        } while (cur_->type != tok::kRBrace);
        Advance();
        return;
      case tok::kInput:
        Advance();
        Name();
        if (cur_->type == tok::kAt) SkipDirectives();
        Expect(tok::kLBrace);
        do {
          InputValueDefinition();
        } while (cur_->type != tok::kRBrace);
        Advance();
        return;
      case tok::kDirective:
        Advance();
        Expect(tok::kAt);
        Name();
        if (cur_->type == tok::kLParen) ArgumentsDefinition();
        Expect(tok::kOn);
        Name();
        while (cur_->type == tok::kPipe) {
          Advance();
          Name();
        }
        return;
      default:
        throw GiveUp{};
    }
  }

  void ObjectTypeDefinition() {
    Advance();  // "type"
    Name();
    if (cur_->type == tok::kImplements) {
      Advance();
      do {
        Name();
      } while (IsName(cur_->type));
    }
    if (cur_->type == tok::kAt) SkipDirectives();
    FieldDefinitions();
  }

  void FieldDefinitions() {
    Expect(tok::kLBrace);
    do {
      Name();
      if (cur_->type == tok::kLParen) ArgumentsDefinition();
      Expect(tok::kColon);
      SkipType();
      if (cur_->type == tok::kAt) SkipDirectives();
    } while (cur_->type != tok::kRBrace);
    Advance();
  }

  void ArgumentsDefinition() {
    Expect(tok::kLParen);
    do {
      InputValueDefinition();
    } while (cur_->type != tok::kRParen);
    Advance();
  }

  void InputValueDefinition() {
    Name();
    Expect(tok::kColon);
    SkipType();
    if (cur_->type == tok::kEquals) {
      Advance();
      const size_t i = arguments_.size();
      arguments_.emplace_back(Fresh<Argument>{});
      Value(i, false);
      arguments_.resize(i);
    }
    if (cur_->type == tok::kAt) SkipDirectives();
  }

  void SkipType() {
    std::string type;
    Type(type);
  }

  void SkipDirectives() {
    std::vector<Directive> dirs;
    Directives(dirs);
  }

  Operation OperationDefinition() {
    Operation op;
    if (cur_->type == tok::kLBrace) {
      SelectionSet(op.sel);
      return op;
    }
    op.operationType = std::string(cur_->text());
    Advance();
    if (IsName(cur_->type)) Name(op.Name);
    if (cur_->type == tok::kLParen) {
      Advance();
      Scratch<VariableDefinition> defs;
      do {
        VariableDefinitionOf(defs.v.emplace_back(Fresh<VariableDefinition>{}));
      } while (cur_->type == tok::kDollar);
      Expect(tok::kRParen);
      MoveFrom(defs.v, 0, op.VariableDefinitions);
    }
    if (cur_->type == tok::kAt) Directives(op.directives);
    SelectionSet(op.sel);
    return op;
  }

  void VariableDefinitionOf(VariableDefinition& v) {
    Expect(tok::kDollar);
    if (!IsName(cur_->type)) throw GiveUp{};
    v.Name = Variable();
    Expect(tok::kColon);
    Type(v.Type);
    if (cur_->type == tok::kEquals) {
      Advance();
      const size_t i = arguments_.size();
      arguments_.emplace_back(Fresh<Argument>{});
      Value(i, false);
      v.DefaultValue.push_back('=');
      if (!AppendValue(v.DefaultValue, arguments_[i])) throw GiveUp{};
      arguments_.resize(i);
    }
  }

  void Type(std::string& out) {
    if (cur_->type == tok::kLBracket) {
      Advance();
      out += '[';
      Type(out);
      Expect(tok::kRBracket);
      out += ']';
    } else {
      if (!IsName(cur_->type)) throw GiveUp{};
      out += cur_->text();
      Advance();
    }
    if (cur_->type == tok::kBang) {
      out += '!';
      Advance();
    }
  }

  // Lists are gathered on scratch stacks first and then moved into vectors of their exact size,
  // which saves the reallocations of growing each list one element at a time. Each element is
  // built in place on its stack; an element that nests a list of its own kind is found again by
  // its index once the nested list is done, as the nested elements may move the stack.
  template <typename T>
  static void MoveFrom(std::vector<T>& stack, size_t base, std::vector<T>& out) {
    out.assign(std::make_move_iterator(stack.begin() + static_cast<std::ptrdiff_t>(base)),
               std::make_move_iterator(stack.end()));
    stack.resize(base);
  }

  void SelectionSet(parse::SelectionSet& set) {
    Expect(tok::kLBrace);
    const size_t base = selections_.size();
    do {
      Selection();
    } while (IsName(cur_->type) || cur_->type == tok::kSpread);
    Expect(tok::kRBrace);
    MoveFrom(selections_, base, set.selections);
  }

  void Selection() {
    const size_t i = selections_.size();
    if (cur_->type == tok::kSpread) {
      if (IsName(Peek().type)) {
        Advance();
        auto& spread = std::get<FragmentSpread>(
            selections_.emplace_back(std::in_place_type<FragmentSpread>, Fresh<FragmentSpread>{}));
        Name(spread.name);
        if (cur_->type == tok::kAt) Directives(spread.dirs);
        return;
      }
      Advance();
      auto& frag = std::get<InlineFragment>(
          selections_.emplace_back(std::in_place_type<InlineFragment>, Fresh<InlineFragment>{}));
      if (cur_->type == tok::kOn) {
        Advance();
        Name(frag.typeCond);
      }
      if (cur_->type == tok::kAt) Directives(frag.dirs);
      parse::SelectionSet nested;
      SelectionSet(nested);
      std::get<InlineFragment>(selections_[i]).sel = std::move(nested);
      return;
    }
    if (!IsName(cur_->type)) throw GiveUp{};
    auto& f = std::get<Field>(selections_.emplace_back(std::in_place_type<Field>, Fresh<Field>{}));
    if (Peek().type == tok::kColon) {
      Name(f.Alias);
      Advance();
    }
    Name(f.Name);
    if (cur_->type == tok::kLParen) Arguments(f.Arguments);
    if (cur_->type == tok::kAt) Directives(f.Directives);
    if (cur_->type == tok::kLBrace) {
      parse::SelectionSet nested;
      SelectionSet(nested);
      std::get<Field>(selections_[i]).SelectionSet.emplace(std::move(nested));
    }
  }

  void Arguments(std::vector<Argument>& out) {
    Expect(tok::kLParen);
    const size_t base = arguments_.size();
    do {
      const size_t i = arguments_.size();
      Name(arguments_.emplace_back(Fresh<Argument>{}).Name);
      Expect(tok::kColon);
      Value(i, true);
    } while (IsName(cur_->type));
    Expect(tok::kRParen);
    MoveFrom(arguments_, base, out);
  }

  void Directives(std::vector<Directive>& out) {
    const size_t base = directives_.size();
    do {
      Advance();  // "@"
      Directive& d = directives_.emplace_back(Fresh<Directive>{});
      Name(d.Name);
      if (cur_->type == tok::kLParen) Arguments(d.Arguments);
    } while (cur_->type == tok::kAt);
    MoveFrom(directives_, base, out);
  }

  void Scalar(Argument& v, ArgType type) {
    v.Type = type;
    v.Value.append(cur_->data, cur_->size);
    Advance();
  }

  // The value of entry `i` of the argument stack; `variables` tells whether variables are
  // allowed (arguments) or not (defaults).
  void Value(size_t i, bool variables) {
    switch (cur_->type) {
      case tok::kDollar: {
        if (!variables) throw GiveUp{};
        Advance();
        Argument& v = arguments_[i];
        v.Type = ArgType::kVariable;
        if (!IsName(cur_->type)) throw GiveUp{};
        v.Value = Variable();
        return;
      }
      case tok::kInt:
        return Scalar(arguments_[i], ArgType::kInt);
      case tok::kFloat:
        return Scalar(arguments_[i], ArgType::kFloat);
      case tok::kString:
        return Scalar(arguments_[i], ArgType::kString);
      case tok::kBoolean:
        return Scalar(arguments_[i], ArgType::kBoolean);
      case tok::kNull:
        return Scalar(arguments_[i], ArgType::kNull);
      case tok::kLBracket: {
        arguments_[i].Type = ArgType::kList;
        Advance();
        const size_t base = arguments_.size();
        while (cur_->type != tok::kRBracket) {
          const size_t item = arguments_.size();
          arguments_.emplace_back(Fresh<Argument>{});
          Value(item, variables);
        }
        Advance();
        MoveFrom(arguments_, base, arguments_[i].Items);
        return;
      }
      case tok::kLBrace: {
        arguments_[i].Type = ArgType::kObject;
        Advance();
        const size_t base = arguments_.size();
        while (cur_->type != tok::kRBrace) {
          const size_t field = arguments_.size();
          Name(arguments_.emplace_back(Fresh<Argument>{}).Name);
          Expect(tok::kColon);
          Value(field, variables);
        }
        Advance();
        MoveFrom(arguments_, base, arguments_[i].Items);
        return;
      }
      default:
        if (!IsName(cur_->type)) throw GiveUp{};
        return Scalar(arguments_[i], ArgType::kEnum);
    }
  }

  Fragment FragmentDefinition() {
    Fragment f;
    Advance();  // "fragment"
    Name(f.name);
    Expect(tok::kOn);
    Name(f.typeCond);
    if (cur_->type == tok::kAt) Directives(f.dirs);
    SelectionSet(f.selSet);
    return f;
  }

  FastLexer lex_;
  // The current token and the one after it (valid when hasNext_), swapped as the parser moves.
  Token tokens_[2];
  Token* cur_ = &tokens_[0];
  Token* next_ = &tokens_[1];
  bool hasNext_ = false;
  size_t brackets_ = 0;
  size_t barChain_ = 0;
  // The stacks lists are gathered on (see MoveFrom).
  Scratch<parse::Selection> selectionStack_;
  Scratch<Argument> argumentStack_;
  Scratch<Directive> directiveStack_;
  std::vector<parse::Selection>& selections_ = selectionStack_.v;
  std::vector<Argument>& arguments_ = argumentStack_.v;
  std::vector<Directive>& directives_ = directiveStack_.v;
};

}  // namespace

std::optional<QueryDocument> FastParseDocument(std::string_view text) {
  try {
    Parser parser(text);
    return parser.Document();
  } catch (const GiveUp&) {
    return std::nullopt;
  }
}

}  // namespace vorund::graphql::parse
