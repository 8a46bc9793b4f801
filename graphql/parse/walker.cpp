#include "graphql/parse/walker.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "graphql/parse/query_string.h"

namespace vorund::graphql::parse {

static_assert(kMaxDocumentDepth == kMaxNestingDepth,
              "the document model and the parser share one nesting limit");

namespace {

using P = grammar::GraphQLParser;
using antlr4::ParserRuleContext;
using antlr4::tree::ParseTree;

// The nodes are read by one pass over each node's children, dispatching on the rule index,
// instead of through the generated accessors, which scan all children with a dynamic cast for
// every accessor called. Only rule nodes have children, so a child with children is a rule node.
ParserRuleContext* AsRule(ParseTree* t) {
  return t->children.empty() ? nullptr : static_cast<ParserRuleContext*>(t);
}

// The text of a node: the texts of the tokens beneath it, without separators.
void AppendText(ParseTree* t, std::string& out) {
  if (t->children.empty()) {
    out += t->getText();
    return;
  }
  for (ParseTree* c : t->children) AppendText(c, out);
}

std::string Text(ParseTree* t) {
  std::string out;
  AppendText(t, out);
  return out;
}

// Converts the nodes of one definition. Recursion follows the nesting of selection sets, lists
// and objects; past kMaxDocumentDepth the conversion stops and `tooDeep` is set.
class Converter {
 public:
  bool tooDeep = false;
  bool malformed = false;

  // The conversion's failure, or no error.
  Error Failure() const {
    if (tooDeep) return Error::New(NestingTooDeepMessage());
    if (malformed) return Error::New("walking the query document: unexpected node");
    return Error();
  }

  Operation ConvertOperation(ParserRuleContext* ctx) {
    Operation op;
    for (ParseTree* c : ctx->children) {
      ParserRuleContext* r = AsRule(c);
      if (r == nullptr) continue;
      switch (r->getRuleIndex()) {
        case P::RuleOperationType:
          op.operationType = Text(r);
          break;
        case P::RuleName:
          op.Name = Text(r);
          break;
        case P::RuleVariableDefinitions:
          for (ParseTree* v : r->children) {
            if (ParserRuleContext* vr = AsRule(v)) {
              op.VariableDefinitions.push_back(ConvertVariable(vr));
            }
          }
          break;
        case P::RuleDirectives:
          op.directives = ConvertDirectives(r, 0);
          break;
        case P::RuleSelectionSet:
          op.sel = ConvertSelectionSet(r, 1);
          break;
      }
    }
    return op;
  }

  Fragment ConvertFragment(ParserRuleContext* ctx) {
    Fragment f;
    for (ParseTree* c : ctx->children) {
      ParserRuleContext* r = AsRule(c);
      if (r == nullptr) continue;
      switch (r->getRuleIndex()) {
        case P::RuleFragmentName:
          f.name = Text(r);
          break;
        case P::RuleTypeCondition:
          f.typeCond = TypeConditionName(r);
          break;
        case P::RuleDirectives:
          f.dirs = ConvertDirectives(r, 0);
          break;
        case P::RuleSelectionSet:
          f.selSet = ConvertSelectionSet(r, 1);
          break;
      }
    }
    return f;
  }

 private:
  bool Enter(size_t depth) {
    if (depth > kMaxDocumentDepth) tooDeep = true;
    return !tooDeep;
  }

  // The type name of a type condition ("on" and the name).
  static std::string TypeConditionName(ParserRuleContext* ctx) {
    for (ParseTree* c : ctx->children) {
      if (ParserRuleContext* r = AsRule(c); r != nullptr && r->getRuleIndex() == P::RuleTypeName) {
        return Text(r);
      }
    }
    return std::string();
  }

  VariableDefinition ConvertVariable(ParserRuleContext* ctx) {
    VariableDefinition v;
    for (ParseTree* c : ctx->children) {
      ParserRuleContext* r = AsRule(c);
      if (r == nullptr) continue;
      switch (r->getRuleIndex()) {
        case P::RuleVariable:
          v.Name = Text(r);
          break;
        case P::RuleType:
          v.Type = Text(r);
          break;
        case P::RuleDefaultValue:
          for (ParseTree* dc : r->children) {
            ParserRuleContext* value = AsRule(dc);
            if (value == nullptr) continue;
            const Argument converted = ConvertValue(value, 1);
            v.DefaultValue.push_back('=');
            if (!tooDeep && !AppendValue(v.DefaultValue, converted)) tooDeep = true;
          }
          break;
      }
    }
    return v;
  }

  SelectionSet ConvertSelectionSet(ParserRuleContext* ctx, size_t depth) {
    SelectionSet set;
    if (!Enter(depth)) return set;
    set.selections.reserve(ctx->children.size());
    for (ParseTree* c : ctx->children) {
      ParserRuleContext* sel =
          AsRule(c);  // a selection node, holding one field, spread or fragment
      if (sel == nullptr || sel->children.size() != 1) continue;
      ParserRuleContext* r = AsRule(sel->children[0]);
      if (r == nullptr) continue;
      switch (r->getRuleIndex()) {
        case P::RuleField:
          set.selections.emplace_back(ConvertField(r, depth));
          break;
        case P::RuleFragmentSpread:
          set.selections.emplace_back(ConvertSpread(r, depth));
          break;
        case P::RuleInlineFragment:
          set.selections.emplace_back(ConvertInline(r, depth));
          break;
      }
      if (tooDeep) break;
    }
    return set;
  }

  Field ConvertField(ParserRuleContext* ctx, size_t depth) {
    Field f;
    for (ParseTree* c : ctx->children) {
      ParserRuleContext* r = AsRule(c);
      if (r == nullptr) continue;
      switch (r->getRuleIndex()) {
        case P::RuleAlias:  // name ":"
          if (ParserRuleContext* n = AsRule(r->children[0])) f.Alias = Text(n);
          break;
        case P::RuleName:
          f.Name = Text(r);
          break;
        case P::RuleArguments:
          f.Arguments = ConvertArguments(r, depth);
          break;
        case P::RuleDirectives:
          f.Directives = ConvertDirectives(r, depth);
          break;
        case P::RuleSelectionSet:
          f.SelectionSet = ConvertSelectionSet(r, depth + 1);
          break;
      }
    }
    return f;
  }

  FragmentSpread ConvertSpread(ParserRuleContext* ctx, size_t depth) {
    FragmentSpread sp;
    for (ParseTree* c : ctx->children) {
      ParserRuleContext* r = AsRule(c);
      if (r == nullptr) continue;
      if (r->getRuleIndex() == P::RuleFragmentName) {
        sp.name = Text(r);
      } else if (r->getRuleIndex() == P::RuleDirectives) {
        sp.dirs = ConvertDirectives(r, depth);
      }
    }
    return sp;
  }

  InlineFragment ConvertInline(ParserRuleContext* ctx, size_t depth) {
    InlineFragment in;
    for (ParseTree* c : ctx->children) {
      ParserRuleContext* r = AsRule(c);
      if (r == nullptr) continue;
      switch (r->getRuleIndex()) {
        case P::RuleTypeCondition:
          in.typeCond = TypeConditionName(r);
          break;
        case P::RuleDirectives:
          in.dirs = ConvertDirectives(r, depth);
          break;
        case P::RuleSelectionSet:
          in.sel = ConvertSelectionSet(r, depth + 1);
          break;
      }
    }
    return in;
  }

  // An arguments node: "(", argument nodes (name ":" value), ")".
  std::vector<Argument> ConvertArguments(ParserRuleContext* ctx, size_t depth) {
    std::vector<Argument> out;
    for (ParseTree* c : ctx->children) {
      if (ParserRuleContext* a = AsRule(c)) out.push_back(ConvertNamedValue(a, depth + 1));
    }
    return out;
  }

  // An argument or object field node: name ":" value.
  Argument ConvertNamedValue(ParserRuleContext* ctx, size_t depth) {
    ParserRuleContext* name = nullptr;
    ParserRuleContext* value = nullptr;
    for (ParseTree* c : ctx->children) {
      ParserRuleContext* r = AsRule(c);
      if (r == nullptr) continue;
      (r->getRuleIndex() == P::RuleName ? name : value) = r;
    }
    Argument a;
    if (value == nullptr) {
      malformed = true;
    } else {
      a = ConvertValue(value, depth);
    }
    if (name != nullptr) a.Name = Text(name);
    return a;
  }

  // A directives node: directive nodes of "@" name arguments?.
  std::vector<Directive> ConvertDirectives(ParserRuleContext* ctx, size_t depth) {
    std::vector<Directive> out;
    for (ParseTree* c : ctx->children) {
      ParserRuleContext* d = AsRule(c);
      if (d == nullptr) continue;
      Directive dir;
      for (ParseTree* dc : d->children) {
        ParserRuleContext* r = AsRule(dc);
        if (r == nullptr) continue;
        if (r->getRuleIndex() == P::RuleName) {
          dir.Name = Text(r);
        } else if (r->getRuleIndex() == P::RuleArguments) {
          dir.Arguments = ConvertArguments(r, depth);
        }
      }
      out.push_back(std::move(dir));
    }
    return out;
  }

  // A value node, with variables (arguments) or without (default values). It has exactly one
  // child, which decides the kind; testing it in the order variable, integer, float, string,
  // boolean, null, enumeration, list, object therefore takes the first kind that holds.
  // `depth` counts this value itself when it is a list or an object.
  Argument ConvertValue(ParserRuleContext* ctx, size_t depth) {
    Argument v;
    if (ctx->children.size() != 1) {
      malformed = true;
      return v;
    }
    ParseTree* child = ctx->children[0];
    ParserRuleContext* r = AsRule(child);
    if (r == nullptr) {
      auto* t = dynamic_cast<antlr4::tree::TerminalNode*>(child);
      switch (t == nullptr ? 0 : t->getSymbol()->getType()) {
        case P::IntValue:
          v.Type = ArgType::kInt;
          break;
        case P::FloatValue:
          v.Type = ArgType::kFloat;
          break;
        case P::StringValue:
          v.Type = ArgType::kString;
          break;
        case P::BooleanValue:
          v.Type = ArgType::kBoolean;
          break;
        case P::NullValue:
          v.Type = ArgType::kNull;
          break;
        default:
          malformed = true;
          return v;
      }
      v.Value = child->getText();
      return v;
    }
    switch (r->getRuleIndex()) {
      case P::RuleVariable:
        v.Type = ArgType::kVariable;
        v.Value = Text(r);
        return v;
      case P::RuleEnumValue:
        v.Type = ArgType::kEnum;
        v.Value = Text(r);
        return v;
      case P::RuleArrayValue:
      case P::RuleArrayValueWithVariable:
        v.Type = ArgType::kList;
        if (!Enter(depth)) return v;
        for (ParseTree* c : r->children) {
          if (ParserRuleContext* item = AsRule(c)) v.Items.push_back(ConvertValue(item, depth + 1));
          if (tooDeep) break;
        }
        return v;
      case P::RuleObjectValue:
      case P::RuleObjectValueWithVariable:
        v.Type = ArgType::kObject;
        if (!Enter(depth)) return v;
        for (ParseTree* c : r->children) {
          if (ParserRuleContext* field = AsRule(c)) {
            v.Items.push_back(ConvertNamedValue(field, depth + 1));
          }
          if (tooDeep) break;
        }
        return v;
      default:
        malformed = true;
        return v;
    }
  }
};

}  // namespace

std::string NestingTooDeepMessage() {
  return "nesting too deep: more than " + std::to_string(kMaxDocumentDepth) +
         " levels of selection sets, objects, lists and types";
}

void Walker::enterOperationDefinition(P::OperationDefinitionContext* ctx) {
  if (error_) return;
  Converter c;
  Operation op = c.ConvertOperation(ctx);
  if (Error e = c.Failure()) {
    error_ = std::move(e);
    return;
  }
  doc_.Operations.push_back(std::move(op));
}

void Walker::enterFragmentDefinition(P::FragmentDefinitionContext* ctx) {
  if (error_) return;
  Converter c;
  Fragment f = c.ConvertFragment(ctx);
  if (Error e = c.Failure()) {
    error_ = std::move(e);
    return;
  }
  doc_.fragments.push_back(std::move(f));
}

Result<QueryDocument> WalkDocument(P::DocumentContext* tree) {
  Walker walker;
  try {
    // Depth first in document order. The two hooks that do anything sit on the children of the
    // document's definitions and convert whole subtrees, so the walk stops at that level instead
    // of visiting every node beneath (which would also recurse once per tree level).
    for (auto* def : tree->definition()) {
      if (auto* op = def->operationDefinition()) {
        walker.enterOperationDefinition(op);
      } else if (auto* frag = def->fragmentDefinition()) {
        walker.enterFragmentDefinition(frag);
      }
      if (walker.error()) return walker.error();
    }
  } catch (const std::exception& e) {
    return Error::New(std::string("walking the query document: ") + e.what());
  }
  return std::move(walker.document());
}

}  // namespace vorund::graphql::parse
