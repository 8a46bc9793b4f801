// The two printers of a QueryDocument: the normalised query text and the statistics signature.
// Both are one walk with a signature switch. They recurse once per nested selection set, list or
// object; a document nested deeper than kMaxDocumentDepth (which no builder produces) prints as
// the empty text rather than exhausting the stack.

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "graphql/parse/document.h"

namespace vorund::graphql::parse {

namespace {

// True when a field written in either form ends in a name, so that a following field needs a
// blank to stay a separate token.
bool FieldEndsInName(const Field& f) {
  if (f.SelectionSet) return false;
  if (f.Arguments.empty() && f.Directives.empty()) return true;
  return !f.Directives.empty() && f.Directives.back().Arguments.empty();
}

// Each place of a name that occurs more than once is written with its last occurrence.
template <typename T>
std::unordered_map<std::string_view, const T*> LastByName(const std::vector<T>& items) {
  std::unordered_map<std::string_view, const T*> last;
  last.reserve(items.size());
  for (const T& item : items) last[item.Name] = &item;
  return last;
}

class Printer {
 public:
  explicit Printer(bool signature) : sig_(signature) {}

  bool AppendNormalValue(std::string& out, const Argument& v, size_t depth) {
    std::swap(out, out_);
    NormalValue(v, depth);
    std::swap(out, out_);
    return !tooDeep_;
  }

  std::string Print(const QueryDocument& doc, std::string_view opName) {
    for (const Operation& op : doc.Operations) {
      if (opName.empty() || op.Name == opName) WriteOperation(op);
    }
    WriteUsedFragments(doc, opName);
    if (tooDeep_) return std::string();
    return std::move(out_);
  }

 private:
  // Returns false (and remembers it) when `depth` is past the limit.
  bool Enter(size_t depth) {
    if (depth > kMaxDocumentDepth) tooDeep_ = true;
    return !tooDeep_;
  }

  void WriteOperation(const Operation& op) {
    if (!op.operationType) {
      WriteSelectionSet(op.sel, 1);
      return;
    }
    out_ += *op.operationType;
    if (!op.Name.empty()) {
      out_ += ' ';
      out_ += op.Name;
    }
    if (!op.VariableDefinitions.empty()) WriteVariables(op.VariableDefinitions);
    WriteDirectives(op.directives, 0);
    WriteSelectionSet(op.sel, 1);
  }

  void WriteVariables(const std::vector<VariableDefinition>& defs) {
    const auto last = LastByName(defs);
    std::vector<const VariableDefinition*> places;
    places.reserve(defs.size());
    for (const VariableDefinition& d : defs) places.push_back(&d);
    if (sig_) {
      // Places of one name are written alike, so the order among them does not matter.
      std::sort(places.begin(), places.end(),
                [](const auto* a, const auto* b) { return a->Name < b->Name; });
    }
    out_ += '(';
    for (size_t i = 0; i < places.size(); ++i) {
      if (i > 0 && !sig_) out_ += ',';
      const VariableDefinition& d = *last.at(places[i]->Name);
      out_ += d.Name;
      out_ += ':';
      out_ += d.Type;
      if (!d.DefaultValue.empty()) {
        out_ += ' ';
        out_ += d.DefaultValue;
      }
    }
    out_ += ')';
  }

  // The fragment definitions reached from the first operation named `opName` (the first
  // operation when it is empty), closed over the definitions; the last definition of a name is
  // the one searched, and every definition of a reached name is written, in document order.
  void WriteUsedFragments(const QueryDocument& doc, std::string_view opName) {
    const Operation* first = nullptr;
    for (const Operation& op : doc.Operations) {
      if (opName.empty() || op.Name == opName) {
        first = &op;
        break;
      }
    }
    if (first == nullptr || doc.fragments.empty()) return;

    std::unordered_map<std::string_view, const Fragment*> lastDef;
    for (const Fragment& f : doc.fragments) lastDef[f.name] = &f;

    std::unordered_set<std::string_view> used;
    std::vector<std::string_view> pending;
    CollectSpreads(first->sel, 1, used, pending);
    while (!pending.empty() && !tooDeep_) {
      const std::string_view name = pending.back();
      pending.pop_back();
      auto it = lastDef.find(name);
      if (it != lastDef.end()) CollectSpreads(it->second->selSet, 1, used, pending);
    }
    if (tooDeep_) return;

    for (const Fragment& f : doc.fragments) {
      if (!used.contains(f.name)) continue;
      out_ += "fragment ";
      out_ += f.name;
      out_ += " on ";
      out_ += f.typeCond;
      WriteDirectives(f.dirs, 0);
      WriteSelectionSet(f.selSet, 1);
    }
  }

  void CollectSpreads(const SelectionSet& set, size_t depth,
                      std::unordered_set<std::string_view>& used,
                      std::vector<std::string_view>& pending) {
    if (!Enter(depth)) return;
    for (const Selection& s : set.selections) {
      if (const auto* f = std::get_if<Field>(&s)) {
        if (f->SelectionSet) CollectSpreads(*f->SelectionSet, depth + 1, used, pending);
      } else if (const auto* sp = std::get_if<FragmentSpread>(&s)) {
        if (used.insert(sp->name).second) pending.push_back(sp->name);
      } else {
        CollectSpreads(std::get<InlineFragment>(s).sel, depth + 1, used, pending);
      }
    }
  }

  void WriteSelectionSet(const SelectionSet& set, size_t depth) {
    if (set.selections.empty() || !Enter(depth)) return;
    out_ += '{';
    if (sig_) {
      WriteSignatureSelections(set, depth);
    } else {
      bool afterName = false;
      for (const Selection& s : set.selections) {
        if (const auto* f = std::get_if<Field>(&s)) {
          if (afterName) out_ += ' ';
          WriteField(*f, depth);
          afterName = FieldEndsInName(*f);
        } else if (const auto* sp = std::get_if<FragmentSpread>(&s)) {
          WriteSpread(*sp, depth);
          afterName = true;
        } else {
          WriteInline(std::get<InlineFragment>(s), depth);
          afterName = false;
        }
      }
    }
    out_ += '}';
  }

  // Fields by name, then fragment spreads by fragment name, then inline fragments by type
  // condition. Equal keys keep their source order, so a document always prints the same way.
  void WriteSignatureSelections(const SelectionSet& set, size_t depth) {
    std::vector<const Field*> fields;
    std::vector<const FragmentSpread*> spreads;
    std::vector<const InlineFragment*> inlines;
    for (const Selection& s : set.selections) {
      if (const auto* f = std::get_if<Field>(&s)) {
        fields.push_back(f);
      } else if (const auto* sp = std::get_if<FragmentSpread>(&s)) {
        spreads.push_back(sp);
      } else {
        inlines.push_back(&std::get<InlineFragment>(s));
      }
    }
    std::stable_sort(fields.begin(), fields.end(),
                     [](const Field* a, const Field* b) { return a->Name < b->Name; });
    std::stable_sort(spreads.begin(), spreads.end(),
                     [](const auto* a, const auto* b) { return a->name < b->name; });
    std::stable_sort(inlines.begin(), inlines.end(),
                     [](const auto* a, const auto* b) { return a->typeCond < b->typeCond; });
    for (size_t i = 0; i < fields.size(); ++i) {
      WriteField(*fields[i], depth);
      if (i + 1 < fields.size() && FieldEndsInName(*fields[i])) out_ += ' ';
    }
    for (const FragmentSpread* sp : spreads) WriteSpread(*sp, depth);
    for (const InlineFragment* in : inlines) WriteInline(*in, depth);
  }

  void WriteField(const Field& f, size_t depth) {
    if (!sig_ && !f.Alias.empty()) {
      out_ += f.Alias;
      out_ += ':';
    }
    out_ += f.Name;
    if (!f.Arguments.empty()) {
      if (sig_) {
        WriteSortedArguments(f.Arguments, depth);
      } else {
        WriteArguments(f.Arguments, depth);
      }
    }
    WriteDirectives(f.Directives, depth);
    if (f.SelectionSet) WriteSelectionSet(*f.SelectionSet, depth + 1);
  }

  void WriteSpread(const FragmentSpread& sp, size_t depth) {
    out_ += "...";
    out_ += sp.name;
    if (!sp.dirs.empty()) {
      out_ += ' ';
      WriteDirectives(sp.dirs, depth);
    }
  }

  void WriteInline(const InlineFragment& in, size_t depth) {
    out_ += "...";
    if (!in.typeCond.empty()) {
      out_ += "on ";
      out_ += in.typeCond;
    }
    if (!in.dirs.empty()) {
      out_ += ' ';
      WriteDirectives(in.dirs, depth);
    }
    WriteSelectionSet(in.sel, depth + 1);
  }

  // Normal form: " @name(args)" each; signature: "@name(args)" with no blank before "@".
  // `depth` is the nesting of the selection set the directives stand in (0 outside any).
  void WriteDirectives(const std::vector<Directive>& dirs, size_t depth) {
    for (const Directive& d : dirs) {
      if (!sig_) out_ += ' ';
      out_ += '@';
      out_ += d.Name;
      if (!d.Arguments.empty()) WriteArguments(d.Arguments, depth);
    }
  }

  // "(", the arguments in source order, ")": separated by "," or, in a signature, by a blank.
  void WriteArguments(const std::vector<Argument>& args, size_t depth) {
    out_ += '(';
    for (size_t i = 0; i < args.size(); ++i) {
      if (i > 0) out_ += sig_ ? ' ' : ',';
      WriteArgument(args[i], depth);
    }
    out_ += ')';
  }

  // A field's arguments in a signature: sorted by name, each place written with the value of
  // the last argument of its name.
  void WriteSortedArguments(const std::vector<Argument>& args, size_t depth) {
    const auto last = LastByName(args);
    std::vector<const Argument*> places;
    places.reserve(args.size());
    for (const Argument& a : args) places.push_back(&a);
    std::sort(places.begin(), places.end(),
              [](const Argument* a, const Argument* b) { return a->Name < b->Name; });
    out_ += '(';
    for (size_t i = 0; i < places.size(); ++i) {
      if (i > 0) out_ += ' ';
      WriteArgument(*last.at(places[i]->Name), depth);
    }
    out_ += ')';
  }

  void WriteArgument(const Argument& a, size_t depth) {
    out_ += a.Name;
    out_ += ':';
    if (sig_) {
      SignatureValue(a);
    } else {
      NormalValue(a, depth + 1);
    }
  }

  // `depth` counts the enclosing selection sets, lists and objects, this value's own included
  // when it is a list or an object.
  void NormalValue(const Argument& v, size_t depth) {
    switch (v.Type) {
      case ArgType::kNull:
        out_ += "null";
        return;
      case ArgType::kList:
      case ArgType::kObject: {
        if (!Enter(depth)) return;
        const bool list = v.Type == ArgType::kList;
        out_ += list ? '[' : '{';
        for (size_t i = 0; i < v.Items.size(); ++i) {
          if (i > 0) out_ += ',';
          if (!list) {
            out_ += v.Items[i].Name;
            out_ += ':';
          }
          NormalValue(v.Items[i], depth + 1);
        }
        out_ += list ? ']' : '}';
        return;
      }
      default:
        out_ += v.Value;
    }
  }

  // Numbers and strings become placeholders of their kind, lists and objects are hidden whole.
  void SignatureValue(const Argument& v) {
    switch (v.Type) {
      case ArgType::kInt:
      case ArgType::kFloat:
        out_ += '0';
        return;
      case ArgType::kString:
        out_ += "\"\"";
        return;
      case ArgType::kNull:
        out_ += "null";
        return;
      case ArgType::kList:
        out_ += "[]";
        return;
      case ArgType::kObject:
        out_ += "{}";
        return;
      default:
        out_ += v.Value;
    }
  }

  const bool sig_;
  bool tooDeep_ = false;
  std::string out_;
};

}  // namespace

std::string QueryDocument::ToQueryString(std::string_view opName) const {
  return Printer(false).Print(*this, opName);
}

std::string QueryDocument::ToQuerySignature(std::string_view opName) const {
  return Printer(true).Print(*this, opName);
}

bool AppendValue(std::string& out, const Argument& value) {
  return Printer(false).AppendNormalValue(out, value, 1);
}

}  // namespace vorund::graphql::parse
