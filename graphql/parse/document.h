#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The executable part of a parsed GraphQL document (operations and fragment definitions) as plain
// records, with every name, type and literal held as its source text. Nothing here points into a
// parse tree: a document can be built by the tree walker (walker.h) or by any other parser, and
// outlives the tree it came from. The model validates nothing: duplicate names, spreads of
// undefined fragments and undeclared variables stay as they come.
//
// Field names follow the names the rest of the system uses for these records.
namespace vorund::graphql::parse {

// The deepest nesting of selection sets, lists and objects a document may have: the parser's
// limit (query_string.h), repeated here so that this model and its printers need no parser.
// Builders refuse deeper documents; the printers write nothing for one.
inline constexpr size_t kMaxDocumentDepth = 128;

// The kind of an argument value.
enum class ArgType : uint8_t {
  kVariable = 0,
  kInt = 1,
  kFloat = 2,
  kString = 3,  // single-quoted or block string
  kBoolean = 4,
  kNull = 5,
  kEnum = 6,
  kList = 7,    // items in `Items`, each with an empty name
  kObject = 8,  // fields in `Items`, each named after the field
};

// An argument of a field or directive, an item of a list value or a field of an object value.
struct Argument {
  // The argument's or object field's name; empty for list items.
  std::string Name;
  // Kinds kVariable to kEnum: the value's source text ("$id", "-1.5e3", "\"a\\n\"", "RED").
  std::string Value;
  // Kinds kList and kObject: one entry per item or field, in source order.
  std::vector<Argument> Items;
  ArgType Type = ArgType::kNull;

  bool operator==(const Argument&) const = default;
};

struct Directive {
  std::string Name;  // without "@"
  std::vector<Argument> Arguments;

  bool operator==(const Directive&) const = default;
};

struct Field;
struct FragmentSpread;
struct InlineFragment;

// One selection; the printers branch on which alternative it holds.
using Selection = std::variant<Field, FragmentSpread, InlineFragment>;

struct SelectionSet {
  std::vector<Selection> selections;

  bool operator==(const SelectionSet&) const;
};

struct Field {
  std::string Alias;  // empty when none
  std::string Name;
  std::vector<Argument> Arguments;
  std::vector<Directive> Directives;
  // Absent for a leaf field.
  std::optional<parse::SelectionSet> SelectionSet;

  bool operator==(const Field&) const = default;
};

struct FragmentSpread {
  std::string name;
  std::vector<Directive> dirs;

  bool operator==(const FragmentSpread&) const = default;
};

struct InlineFragment {
  std::string typeCond;  // empty when the fragment has no type condition
  std::vector<Directive> dirs;
  SelectionSet sel;

  bool operator==(const InlineFragment&) const = default;
};

// A fragment definition.
struct Fragment {
  std::string name;
  std::string typeCond;
  std::vector<Directive> dirs;
  SelectionSet selSet;

  bool operator==(const Fragment&) const = default;
};

struct VariableDefinition {
  std::string Name;  // "$" included
  std::string Type;  // the type's text without blanks ("[Int!]!")
  // Empty when there is no default; otherwise "=" and the value written compactly ("=[1,2]").
  std::string DefaultValue;

  bool operator==(const VariableDefinition&) const = default;
};

struct Operation {
  // "query", "mutation" or "subscription"; absent for the shorthand form "{ ... }".
  std::optional<std::string> operationType;
  std::string Name;  // empty when unnamed
  std::vector<VariableDefinition> VariableDefinitions;
  std::vector<Directive> directives;
  SelectionSet sel;

  bool operator==(const Operation&) const = default;
};

class QueryDocument {
 public:
  std::vector<Operation> Operations;
  std::vector<Fragment> fragments;

  // The normalised query text: the operations named `opName` (every operation when it is empty)
  // followed by the fragment definitions the first of them reaches, written compactly. Empty
  // when no operation matches. This is the text forwarded to origins.
  std::string ToQueryString(std::string_view opName) const;

  // The statistics signature: the same operations and fragments in a canonical form that hides
  // literal values, aliases and the order of fields, arguments and variable definitions.
  std::string ToQuerySignature(std::string_view opName) const;

  bool operator==(const QueryDocument&) const = default;
};

inline bool SelectionSet::operator==(const SelectionSet& o) const {
  return selections == o.selections;
}

// Writes an argument value as the normalised text does ("[1,2]", "{a:1,b:RED}"); also the form
// of a variable's default value after its "=". False (with `out` partly written) when the value
// nests deeper than kMaxDocumentDepth.
bool AppendValue(std::string& out, const Argument& value);

}  // namespace vorund::graphql::parse
