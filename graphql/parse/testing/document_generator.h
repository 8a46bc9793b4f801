#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Random valid GraphQL documents for property tests and differential fuzzing. Every document
// parses without error both here and in the reference implementation, so anything that differs
// between the two after parsing is a fault in one of them. The generator keeps to the texts
// both lexers agree on: no "+" in exponents, no U+2028/U+2029 in strings, no U+00A0 as a blank
// (the reference takes the first two and refuses the last).
namespace vorund::graphql::parse::testing {

struct GeneratorOptions {
  size_t maxDepth = 4;       // nesting of selection sets (values nest up to two levels more)
  size_t maxWidth = 4;       // selections per set, arguments per field, items per list
  size_t maxOperations = 3;  // at least one
  size_t maxFragments = 3;
  // Blanks, line breaks, commas and comments between tokens, where a plain form would have none
  // or one blank.
  bool insignificant = true;
  // Type-system definitions between the executable ones (ignored by the document model).
  bool typeSystem = false;
  // Operations and fragments that share a name, and variables defined twice. Off for
  // comparisons with printers that keep every definition as written.
  bool duplicates = false;
};

struct GeneratedDocument {
  std::string text;
  // The operation names a request could give: every distinct name used, and "".
  std::vector<std::string> operationNames;
};

class DocumentGenerator {
 public:
  explicit DocumentGenerator(uint64_t seed, GeneratorOptions options = {});

  GeneratedDocument Next();

 private:
  // Token output with random ignored text between tokens.
  void Tok(const std::string& token);
  void Gap(bool needed);

  size_t Below(size_t n);  // uniform in [0, n)
  bool Chance(unsigned percent);

  std::string Name();
  std::string TypeRef(size_t depth);
  std::string StringLiteral();
  std::string Number(bool isFloat);

  void Operation(const std::string& name, bool shorthand, const std::vector<std::string>& frags);
  void Fragment(const std::string& name, const std::vector<std::string>& frags);
  void SelectionSet(size_t depth, const std::vector<std::string>& frags);
  void Directives(size_t depth, bool constOnly);
  void Arguments(size_t depth, bool constOnly);
  void Value(size_t depth, bool constOnly);
  void TypeSystemDefinition();

  GeneratorOptions opt_;
  std::mt19937_64 rng_;
  std::string out_;
  std::vector<std::string> vars_;  // variables of the operation being written
};

}  // namespace vorund::graphql::parse::testing
