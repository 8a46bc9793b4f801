/*
 * Turns the ANTLR parse tree of a GraphQL document into the document model. WalkDocument() passes
 * each operation and fragment to a Walker hook, which converts it with a fresh Converter and
 * appends the result to the document. The converter recurses through selections, arguments and
 * values while counting depth, and gives up through its tooDeep flag. The hook turns that flag
 * into an error, and the first error ends the walk, so a caller gets either the whole document or
 * an error.
 */
#include "graphql/parse/walker.h"

#include <exception>
#include <utility>

#include "graphql/parse/query_string.h"

namespace vorund::graphql::parse {

static_assert(kMaxDocumentDepth == kMaxNestingDepth,
              "the document model and the parser share one nesting limit");

namespace {

using P = grammar::GraphQLParser;

// Converts the nodes of one definition. Recursion follows the nesting of selection sets, lists
// and objects; past kMaxDocumentDepth the conversion stops and `tooDeep` is set.
class Converter {
 public:
  // Never reset, so one Converter serves one definition. Once it is set, the converted value is
  // incomplete and must be dropped.
  bool tooDeep = false;

  Operation ConvertOperation(P::OperationDefinitionContext* ctx) {
    Operation op;
    // ANTLR accessors return null for an absent optional part. The shorthand form "{ a }" has no
    // type, name, variables or directives, so those fields keep their initial values.
    if (auto* t = ctx->operationType()) op.operationType = t->getText();
    if (auto* n = ctx->name()) op.Name = n->getText();
    if (auto* vars = ctx->variableDefinitions()) {
      for (auto* v : vars->variableDefinition()) {
        op.VariableDefinitions.push_back(ConvertVariable(v));
      }
    }
    // Directives here lie outside any selection set, hence depth 0; a list in their arguments is
    // then at level 1, like the outermost selection set.
    if (auto* d = ctx->directives()) op.directives = ConvertDirectives(d, 0);
    op.sel = ConvertSelectionSet(ctx->selectionSet(), 1);
    return op;
  }

  Fragment ConvertFragment(P::FragmentDefinitionContext* ctx) {
    Fragment f;
    f.name = ctx->fragmentName()->getText();
    f.typeCond = ctx->typeCondition()->typeName()->getText();
    if (auto* d = ctx->directives()) f.dirs = ConvertDirectives(d, 0);
    f.selSet = ConvertSelectionSet(ctx->selectionSet(), 1);
    return f;
  }

 private:
  // A depth equal to the limit still passes. After the first failure each later call fails as
  // well, whatever its depth, so the remaining lists, objects and sets come back unfilled.
  bool Enter(size_t depth) {
    if (depth > kMaxDocumentDepth) tooDeep = true;
    return !tooDeep;
  }

  VariableDefinition ConvertVariable(P::VariableDefinitionContext* ctx) {
    VariableDefinition v;
    v.Name = ctx->variable()->getText();
    // getText() joins the tokens under a node without the ignored text between them, so "[ Int !
    // ]" becomes "[Int!]".
    v.Type = ctx->type()->getText();
    if (auto* dv = ctx->defaultValue()) {
      // The default is converted to a value and then printed as text after a leading "=". A
      // partial value is not printed, and a false result from AppendValue() counts as too deep,
      // the only failure a Converter can report.
      const Argument value = ConvertConstValue(dv->value(), 1);
      v.DefaultValue = "=";
      if (!tooDeep && !AppendValue(v.DefaultValue, value)) tooDeep = true;
    }
    return v;
  }

  SelectionSet ConvertSelectionSet(P::SelectionSetContext* ctx, size_t depth) {
    SelectionSet set;
    if (!Enter(depth)) return set;
    auto children = ctx->selection();
    set.selections.reserve(children.size());
    for (auto* s : children) {
      if (auto* f = s->field()) {
        set.selections.emplace_back(ConvertField(f, depth));
      } else if (auto* sp = s->fragmentSpread()) {
        FragmentSpread spread;
        spread.name = sp->fragmentName()->getText();
        if (auto* d = sp->directives()) spread.dirs = ConvertDirectives(d, depth);
        set.selections.emplace_back(std::move(spread));
      } else if (auto* in = s->inlineFragment()) {
        InlineFragment frag;
        if (auto* tc = in->typeCondition()) frag.typeCond = tc->typeName()->getText();
        if (auto* d = in->directives()) frag.dirs = ConvertDirectives(d, depth);
        // An inline fragment costs a level just as a field's own selections do. A named spread
        // costs none, since only its name is kept and the fragment is not followed.
        frag.sel = ConvertSelectionSet(in->selectionSet(), depth + 1);
        set.selections.emplace_back(std::move(frag));
      }
      // Leaves the loop at each enclosing level in turn, so the recursion unwinds without
      // converting further siblings.
      if (tooDeep) break;
    }
    return set;
  }

  Field ConvertField(P::FieldContext* ctx, size_t depth) {
    Field f;
    if (auto* a = ctx->alias()) f.Alias = a->name()->getText();
    f.Name = ctx->name()->getText();
    // Arguments take the depth of the set that holds the field. For f(a: [[1]]) in the outermost
    // set, at depth 1, the outer list is at 2 and the inner one at 3; the scalar 1 is not checked.
    if (auto* args = ctx->arguments()) f.Arguments = ConvertArguments(args, depth);
    if (auto* d = ctx->directives()) f.Directives = ConvertDirectives(d, depth);
    if (auto* s = ctx->selectionSet()) f.SelectionSet = ConvertSelectionSet(s, depth + 1);
    return f;
  }

  std::vector<Argument> ConvertArguments(P::ArgumentsContext* ctx, size_t depth) {
    std::vector<Argument> out;
    // No test of tooDeep is needed to stop here: once it is set, Enter() refuses each further list
    // or object at its top, so the rest costs little.
    for (auto* a : ctx->argument()) {
      Argument arg = ConvertValue(a->valueWithVariable(), depth + 1);
      // ConvertValue() leaves Name alone, so the caller fills it in. Arguments and object fields
      // get one, list items do not.
      arg.Name = a->name()->getText();
      out.push_back(std::move(arg));
    }
    return out;
  }

  std::vector<Directive> ConvertDirectives(P::DirectivesContext* ctx, size_t depth) {
    std::vector<Directive> out;
    for (auto* d : ctx->directive()) {
      Directive dir;
      dir.Name = d->name()->getText();
      if (auto* args = d->arguments()) dir.Arguments = ConvertArguments(args, depth);
      out.push_back(std::move(dir));
    }
    return out;
  }

  // A value with variables, classified in this order: variable, integer, float, string, boolean,
  // null, enumeration, list, object. `depth` counts this value itself when it is a list or object.
  Argument ConvertValue(P::ValueWithVariableContext* ctx, size_t depth) {
    Argument v;
    // The node has a child for the alternative that matched, and the accessors of the others
    // return null. If no test matches, Type stays as Argument initialises it.
    if (ctx->variable() != nullptr) {
      Scalar(v, ArgType::kVariable, ctx);
    } else if (ctx->IntValue() != nullptr) {
      Scalar(v, ArgType::kInt, ctx);
    } else if (ctx->FloatValue() != nullptr) {
      Scalar(v, ArgType::kFloat, ctx);
    } else if (ctx->StringValue() != nullptr) {
      Scalar(v, ArgType::kString, ctx);
    } else if (ctx->BooleanValue() != nullptr) {
      Scalar(v, ArgType::kBoolean, ctx);
    } else if (ctx->NullValue() != nullptr) {
      Scalar(v, ArgType::kNull, ctx);
    } else if (ctx->enumValue() != nullptr) {
      Scalar(v, ArgType::kEnum, ctx);
    } else if (auto* list = ctx->arrayValueWithVariable()) {
      v.Type = ArgType::kList;
      if (!Enter(depth)) return v;
      for (auto* item : list->valueWithVariable()) {
        // The item is added before the test, so a list cut short may end in an unfinished item;
        // the hooks discard the whole definition in that case.
        v.Items.push_back(ConvertValue(item, depth + 1));
        if (tooDeep) break;
      }
    } else if (auto* obj = ctx->objectValueWithVariable()) {
      v.Type = ArgType::kObject;
      if (!Enter(depth)) return v;
      for (auto* field : obj->objectFieldWithVariable()) {
        Argument item = ConvertValue(field->valueWithVariable(), depth + 1);
        item.Name = field->name()->getText();
        v.Items.push_back(std::move(item));
        if (tooDeep) break;
      }
    }
    return v;
  }

  // The constant form used by default values, classified the same way.
  Argument ConvertConstValue(P::ValueContext* ctx, size_t depth) {
    Argument v;
    // There is no variable branch, as a default value must be constant. Changes to the other
    // branches need to be made in ConvertValue() too.
    if (ctx->IntValue() != nullptr) {
      Scalar(v, ArgType::kInt, ctx);
    } else if (ctx->FloatValue() != nullptr) {
      Scalar(v, ArgType::kFloat, ctx);
    } else if (ctx->StringValue() != nullptr) {
      Scalar(v, ArgType::kString, ctx);
    } else if (ctx->BooleanValue() != nullptr) {
      Scalar(v, ArgType::kBoolean, ctx);
    } else if (ctx->NullValue() != nullptr) {
      Scalar(v, ArgType::kNull, ctx);
    } else if (ctx->enumValue() != nullptr) {
      Scalar(v, ArgType::kEnum, ctx);
    } else if (auto* list = ctx->arrayValue()) {
      v.Type = ArgType::kList;
      if (!Enter(depth)) return v;
      for (auto* item : list->value()) {
        v.Items.push_back(ConvertConstValue(item, depth + 1));
        if (tooDeep) break;
      }
    } else if (auto* obj = ctx->objectValue()) {
      v.Type = ArgType::kObject;
      if (!Enter(depth)) return v;
      for (auto* field : obj->objectField()) {
        Argument item = ConvertConstValue(field->value(), depth + 1);
        item.Name = field->name()->getText();
        v.Items.push_back(std::move(item));
        if (tooDeep) break;
      }
    }
    return v;
  }

  // Keeps the source text instead of a parsed value: 1e3 stays "1e3", and an integer of any length
  // is stored without overflow.
  static void Scalar(Argument& v, ArgType type, antlr4::ParserRuleContext* ctx) {
    v.Type = type;
    v.Value = ctx->getText();
  }
};

}  // namespace

std::string NestingTooDeepMessage() {
  return "nesting too deep: more than " + std::to_string(kMaxDocumentDepth) +
         " levels of selection sets, objects, lists and types";
}

void Walker::enterOperationDefinition(P::OperationDefinitionContext* ctx) {
  // Keeps the first error: later definitions are neither converted nor added.
  if (error_) return;
  Converter c;
  Operation op = c.ConvertOperation(ctx);
  if (c.tooDeep) {
    error_ = Error::New(NestingTooDeepMessage());
    return;
  }
  doc_.Operations.push_back(std::move(op));
}

void Walker::enterFragmentDefinition(P::FragmentDefinitionContext* ctx) {
  if (error_) return;
  Converter c;
  Fragment f = c.ConvertFragment(ctx);
  if (c.tooDeep) {
    error_ = Error::New(NestingTooDeepMessage());
    return;
  }
  // Fragments and operations go to separate lists, each in document order; how the two kinds were
  // interleaved is not recorded.
  doc_.fragments.push_back(std::move(f));
}

// Expects the tree of a parse without syntax errors. Required children, such as a fragment's type
// condition, are used without a null test, and ANTLR may leave them out when it recovers from an
// error.
Result<QueryDocument> WalkDocument(P::DocumentContext* tree) {
  Walker walker;
  try {
    // Depth first in document order. The two hooks that do anything sit on the children of the
    // document's definitions and convert whole subtrees, so the walk stops at that level instead
    // of visiting every node beneath (which would also recurse once per tree level).
    for (auto* def : tree->definition()) {
      // A definition of another kind, such as a type-system one, matches neither branch and is
      // skipped without an error.
      if (auto* op = def->operationDefinition()) {
        walker.enterOperationDefinition(op);
      } else if (auto* frag = def->fragmentDefinition()) {
        walker.enterFragmentDefinition(frag);
      }
      if (walker.error()) return walker.error();
    }
  } catch (const std::exception& e) {
    // Failures thrown during conversion, such as std::bad_alloc, reach the caller as an ordinary
    // error result.
    return Error::New(std::string("walking the query document: ") + e.what());
  }
  return std::move(walker.document());
}

}  // namespace vorund::graphql::parse
