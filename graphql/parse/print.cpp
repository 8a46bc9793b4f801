// The two printers of a QueryDocument: the normalised query text and the statistics signature.
// Both are one walk with a signature switch. They recurse once per nested selection set, list or
// object; a document nested deeper than kMaxDocumentDepth (which no builder produces) prints as
// the empty text rather than exhausting the stack.
//
// The printers run for every request, so a walk allocates next to nothing: the text grows in one
// buffer written through a raw pointer, and the orderings of the signature are sorted on one
// scratch stack of pointers shared by all levels of the walk. Pointers into one list compare in
// list order, so sorting by (name, address) orders equal names as they come in the source
// without a stable sort's buffer, and the last of a run of equal names is the last occurrence.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graphql/parse/document.h"
#include "graphql/parse/scratch.h"

namespace vorund::graphql::parse {

namespace {

// True when a field written in either form ends in a name, so that a following field needs a
// blank to stay a separate token.
bool FieldEndsInName(const Field& f) {
  if (f.SelectionSet) return false;
  if (f.Arguments.empty() && f.Directives.empty()) return true;
  return !f.Directives.empty() && f.Directives.back().Arguments.empty();
}

// The order of std::string's compare(), with the first byte compared inline: names mostly differ
// there.
int CompareNames(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  if (n > 0) {
    const auto ca = static_cast<unsigned char>(a[0]), cb = static_cast<unsigned char>(b[0]);
    if (ca != cb) return ca < cb ? -1 : 1;
    const int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool NameLess(const std::string& a, const std::string& b) { return CompareNames(a, b) < 0; }

// Orders by name, then by address: source order within one list.
template <typename T>
bool NameThenPlace(const std::string& a, const std::string& b, const T* x, const T* y) {
  const int c = CompareNames(a, b);
  return c != 0 ? c < 0 : x < y;
}

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// Below this many entries a name is looked up by scanning instead of through a sorted index.
constexpr size_t kScanLimit = 16;

// The output text, written through a raw pointer into a buffer that each thread keeps between
// prints (so the text does not grow through a chain of reallocations every time) and copied
// into a string of its exact length at the end. A nested print on the same thread finds the
// spare buffer gone and starts its own; a buffer grown past kKeepBytes is not kept.
class Out {
 public:
  Out() { buf_.swap(Spare()); }
  ~Out() {
    Buffer& spare = Spare();
    if (buf_.cap <= kKeepBytes && buf_.cap > spare.cap) buf_.swap(spare);
  }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  std::string_view Text() const { return std::string_view(buf_.data.get(), n_); }
  std::string Take() const { return std::string(Text()); }

  void Put(char c) {
    if (n_ == buf_.cap) Grow(1);
    buf_.data[n_++] = c;
  }

  // Short texts (most names) are copied inline, without a call into the library.
  void Put(std::string_view v) {
    const size_t k = v.size();
    if (buf_.cap - n_ < k) Grow(k);
    char* d = buf_.data.get() + n_;
    const char* s = v.data();
    if (k >= 8 && k <= 16) {
      uint64_t a, b;
      std::memcpy(&a, s, 8);
      std::memcpy(&b, s + k - 8, 8);
      std::memcpy(d, &a, 8);
      std::memcpy(d + k - 8, &b, 8);
    } else if (k >= 4 && k < 8) {
      uint32_t a, b;
      std::memcpy(&a, s, 4);
      std::memcpy(&b, s + k - 4, 4);
      std::memcpy(d, &a, 4);
      std::memcpy(d + k - 4, &b, 4);
    } else if (k < 4) {
      for (size_t i = 0; i < k; ++i) d[i] = s[i];
    } else {
      std::memcpy(d, s, k);
    }
    n_ += k;
  }

 private:
  static constexpr size_t kKeepBytes = 8 * 1024;  // kept per thread between calls (see Scratch)

  struct Buffer {
    std::unique_ptr<char[]> data;
    size_t cap = 0;

    void swap(Buffer& o) {
      data.swap(o.data);
      std::swap(cap, o.cap);
    }
  };

  static Buffer& Spare() {
    thread_local Buffer spare;
    return spare;
  }

  [[gnu::noinline]] void Grow(size_t more) {
    const size_t cap = std::max({buf_.cap * 2, n_ + more, size_t{1024}});
    std::unique_ptr<char[]> data(new char[cap]);
    if (n_ > 0) std::memcpy(data.get(), buf_.data.get(), n_);
    buf_.data = std::move(data);
    buf_.cap = cap;
  }

  Buffer buf_;
  size_t n_ = 0;
};

class Printer {
 public:
  explicit Printer(bool signature) : sig_(signature) {}

  bool AppendNormalValue(std::string& out, const Argument& v, size_t depth) {
    NormalValue(v, depth);
    out += out_.Text();
    return !tooDeep_;
  }

  std::string Print(const QueryDocument& doc, std::string_view opName) {
    for (const Operation& op : doc.Operations) {
      if (opName.empty() || op.Name == opName) WriteOperation(op);
    }
    WriteUsedFragments(doc, opName);
    if (tooDeep_) return std::string();
    return out_.Take();
  }

 private:
  // Returns false (and remembers it) when `depth` is past the limit.
  bool Enter(size_t depth) {
    if (depth > kMaxDocumentDepth) tooDeep_ = true;
    return !tooDeep_;
  }

  // Pushes the addresses of `items` onto the scratch stack sorted by (name, address); returns
  // where they start.
  template <typename T>
  size_t PushSorted(const std::vector<T>& items) {
    const size_t base = stack_.size();
    for (const T& item : items) stack_.push_back(&item);
    if (items.size() > 1) {
      std::sort(stack_.begin() + base, stack_.end(), [](const void* a, const void* b) {
        const auto* x = static_cast<const T*>(a);
        const auto* y = static_cast<const T*>(b);
        return NameThenPlace(x->Name, y->Name, x, y);
      });
    }
    return base;
  }

  // End of the run of entries from `i` on the scratch stack that share the name of entry `i`.
  template <typename T>
  size_t RunEnd(size_t i) const {
    const std::string& name = static_cast<const T*>(stack_[i])->Name;
    size_t j = i + 1;
    while (j < stack_.size() && SameName(static_cast<const T*>(stack_[j])->Name, name)) ++j;
    return j;
  }

  void WriteOperation(const Operation& op) {
    if (!op.operationType) {
      WriteSelectionSet(op.sel, 1);
      return;
    }
    out_.Put(*op.operationType);
    if (!op.Name.empty()) {
      out_.Put(' ');
      out_.Put(op.Name);
    }
    if (!op.VariableDefinitions.empty()) WriteVariables(op.VariableDefinitions);
    WriteDirectives(op.directives, 0);
    WriteSelectionSet(op.sel, 1);
  }

  void WriteVariable(const VariableDefinition& d) {
    out_.Put(d.Name);
    out_.Put(':');
    out_.Put(d.Type);
    if (!d.DefaultValue.empty()) {
      out_.Put(' ');
      out_.Put(d.DefaultValue);
    }
  }

  // Each place of a name that occurs more than once is written with its last occurrence; the
  // signature writes the places sorted by name.
  void WriteVariables(const std::vector<VariableDefinition>& defs) {
    using V = VariableDefinition;
    out_.Put('(');
    if (!sig_ && defs.size() <= kScanLimit) {
      for (size_t i = 0; i < defs.size(); ++i) {
        if (i > 0) out_.Put(',');
        size_t last = defs.size() - 1;
        while (last > i && !SameName(defs[last].Name, defs[i].Name)) --last;
        WriteVariable(defs[last]);
      }
    } else {
      const size_t base = PushSorted(defs);
      if (sig_) {
        for (size_t i = base; i < stack_.size();) {
          const size_t end = RunEnd<V>(i);
          const V& last = *static_cast<const V*>(stack_[end - 1]);
          for (; i < end; ++i) WriteVariable(last);
        }
      } else {
        Scratch<const V*> lastScratch;
        std::vector<const V*>& lastOf = lastScratch.v;
        lastOf.resize(defs.size());
        for (size_t i = base; i < stack_.size();) {
          const size_t end = RunEnd<V>(i);
          const V* last = static_cast<const V*>(stack_[end - 1]);
          for (; i < end; ++i) lastOf[static_cast<const V*>(stack_[i]) - defs.data()] = last;
        }
        for (size_t i = 0; i < defs.size(); ++i) {
          if (i > 0) out_.Put(',');
          WriteVariable(*lastOf[i]);
        }
      }
      stack_.resize(base);
    }
    out_.Put(')');
  }

  // The search for the fragment definitions an operation reaches.
  struct Reach {
    explicit Reach(const std::vector<Fragment>& f) : frags(f) {}
    const std::vector<Fragment>& frags;
    // The definitions sorted by (name, address) when there are too many to scan.
    Scratch<const Fragment*> byNameScratch;
    std::vector<const Fragment*>& byName = byNameScratch.v;
    // Per definition: whether its name was reached (marked at the last definition).
    Scratch<uint8_t> usedScratch;
    std::vector<uint8_t>& used = usedScratch.v;
    // Definitions reached whose selections are still to be searched.
    Scratch<size_t> pendingScratch;
    std::vector<size_t>& pending = pendingScratch.v;
  };

  // Finds the last fragment definition named `name`: its index, or `npos`.
  static constexpr size_t npos = static_cast<size_t>(-1);
  static size_t LastFragment(const Reach& r, const std::string& name) {
    const std::vector<Fragment>& frags = r.frags;
    const std::vector<const Fragment*>& byName = r.byName;
    if (byName.empty()) {
      for (size_t i = frags.size(); i-- > 0;) {
        if (SameName(frags[i].name, name)) return i;
      }
      return npos;
    }
    // After the last entry of the name, then one back.
    auto it = std::upper_bound(
        byName.begin(), byName.end(), name,
        [](const std::string& n, const Fragment* f) { return NameLess(n, f->name); });
    if (it == byName.begin() || !SameName((*(it - 1))->name, name)) return npos;
    return static_cast<size_t>(*(it - 1) - frags.data());
  }

  // The fragment definitions reached from the first operation named `opName` (the first
  // operation when it is empty), closed over the definitions; the last definition of a name is
  // the one searched, and every definition of a reached name is written, in document order.
  // A name is marked reached at its last definition.
  void WriteUsedFragments(const QueryDocument& doc, std::string_view opName) {
    const Operation* first = nullptr;
    for (const Operation& op : doc.Operations) {
      if (opName.empty() || op.Name == opName) {
        first = &op;
        break;
      }
    }
    const std::vector<Fragment>& frags = doc.fragments;
    if (first == nullptr || frags.empty()) return;

    Reach r(frags);
    if (frags.size() > kScanLimit) {
      r.byName.reserve(frags.size());
      for (const Fragment& f : frags) r.byName.push_back(&f);
      std::sort(r.byName.begin(), r.byName.end(), [](const Fragment* a, const Fragment* b) {
        return NameThenPlace(a->name, b->name, a, b);
      });
    }
    r.used.assign(frags.size(), 0);
    CollectSpreads(r, first->sel, 1);
    while (!r.pending.empty() && !tooDeep_) {
      const size_t i = r.pending.back();
      r.pending.pop_back();
      CollectSpreads(r, frags[i].selSet, 1);
    }
    if (tooDeep_) return;

    for (const Fragment& f : frags) {
      if (!r.used[LastFragment(r, f.name)]) continue;
      out_.Put("fragment ");
      out_.Put(f.name);
      out_.Put(" on ");
      out_.Put(f.typeCond);
      WriteDirectives(f.dirs, 0);
      WriteSelectionSet(f.selSet, 1);
    }
  }

  void CollectSpreads(Reach& r, const SelectionSet& set, size_t depth) {
    if (!Enter(depth)) return;
    for (const Selection& s : set.selections) {
      if (const auto* f = std::get_if<Field>(&s)) {
        if (f->SelectionSet) CollectSpreads(r, *f->SelectionSet, depth + 1);
      } else if (const auto* sp = std::get_if<FragmentSpread>(&s)) {
        const size_t i = LastFragment(r, sp->name);
        if (i != npos && !r.used[i]) {
          r.used[i] = 1;
          r.pending.push_back(i);
        }
      } else {
        CollectSpreads(r, std::get<InlineFragment>(s).sel, depth + 1);
      }
    }
  }

  void WriteSelectionSet(const SelectionSet& set, size_t depth) {
    if (set.selections.empty() || !Enter(depth)) return;
    out_.Put('{');
    if (sig_) {
      WriteSignatureSelections(set, depth);
    } else {
      bool afterName = false;
      for (const Selection& s : set.selections) {
        if (const auto* f = std::get_if<Field>(&s)) {
          if (afterName) out_.Put(' ');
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
    out_.Put('}');
  }

  // Fields by name, then fragment spreads by fragment name, then inline fragments by type
  // condition. Equal keys keep their source order, so a document always prints the same way.
  void WriteSignatureSelections(const SelectionSet& set, size_t depth) {
    const size_t base = stack_.size();
    for (const Selection& s : set.selections) {
      if (const auto* f = std::get_if<Field>(&s)) stack_.push_back(f);
    }
    const size_t spreads = stack_.size();
    for (const Selection& s : set.selections) {
      if (const auto* sp = std::get_if<FragmentSpread>(&s)) stack_.push_back(sp);
    }
    const size_t inlines = stack_.size();
    for (const Selection& s : set.selections) {
      if (const auto* in = std::get_if<InlineFragment>(&s)) stack_.push_back(in);
    }
    const size_t end = stack_.size();
    SortRange<Field>(base, spreads, [](const Field* f) -> const std::string& { return f->Name; });
    SortRange<FragmentSpread>(
        spreads, inlines, [](const FragmentSpread* f) -> const std::string& { return f->name; });
    SortRange<InlineFragment>(
        inlines, end, [](const InlineFragment* f) -> const std::string& { return f->typeCond; });
    // Nested sets push above `end` and pop back to it, so indexes below it stay valid.
    for (size_t i = base; i < spreads; ++i) {
      const Field& f = *static_cast<const Field*>(stack_[i]);
      WriteField(f, depth);
      if (i + 1 < spreads && FieldEndsInName(f)) out_.Put(' ');
    }
    for (size_t i = spreads; i < inlines; ++i) {
      WriteSpread(*static_cast<const FragmentSpread*>(stack_[i]), depth);
    }
    for (size_t i = inlines; i < end; ++i) {
      WriteInline(*static_cast<const InlineFragment*>(stack_[i]), depth);
    }
    stack_.resize(base);
  }

  template <typename T, typename Key>
  void SortRange(size_t from, size_t to, Key key) {
    if (to - from < 2) return;
    std::sort(stack_.begin() + from, stack_.begin() + to, [&key](const void* a, const void* b) {
      const auto* x = static_cast<const T*>(a);
      const auto* y = static_cast<const T*>(b);
      return NameThenPlace(key(x), key(y), x, y);
    });
  }

  void WriteField(const Field& f, size_t depth) {
    if (!sig_ && !f.Alias.empty()) {
      out_.Put(f.Alias);
      out_.Put(':');
    }
    out_.Put(f.Name);
    if (!f.Arguments.empty()) {
      if (sig_) {
        WriteSortedArguments(f.Arguments, depth);
      } else {
        WriteArguments(f.Arguments, depth);
      }
    }
    if (!f.Directives.empty()) WriteDirectives(f.Directives, depth);
    if (f.SelectionSet) WriteSelectionSet(*f.SelectionSet, depth + 1);
  }

  void WriteSpread(const FragmentSpread& sp, size_t depth) {
    out_.Put("...");
    out_.Put(sp.name);
    if (!sp.dirs.empty()) {
      out_.Put(' ');
      WriteDirectives(sp.dirs, depth);
    }
  }

  void WriteInline(const InlineFragment& in, size_t depth) {
    out_.Put("...");
    if (!in.typeCond.empty()) {
      out_.Put("on ");
      out_.Put(in.typeCond);
    }
    if (!in.dirs.empty()) {
      out_.Put(' ');
      WriteDirectives(in.dirs, depth);
    }
    WriteSelectionSet(in.sel, depth + 1);
  }

  // Normal form: " @name(args)" each; signature: "@name(args)" with no blank before "@".
  // `depth` is the nesting of the selection set the directives stand in (0 outside any).
  void WriteDirectives(const std::vector<Directive>& dirs, size_t depth) {
    for (const Directive& d : dirs) {
      if (!sig_) out_.Put(' ');
      out_.Put('@');
      out_.Put(d.Name);
      if (!d.Arguments.empty()) WriteArguments(d.Arguments, depth);
    }
  }

  // "(", the arguments in source order, ")": separated by "," or, in a signature, by a blank.
  void WriteArguments(const std::vector<Argument>& args, size_t depth) {
    out_.Put('(');
    for (size_t i = 0; i < args.size(); ++i) {
      if (i > 0) out_.Put(sig_ ? ' ' : ',');
      WriteArgument(args[i], depth);
    }
    out_.Put(')');
  }

  // A field's arguments in a signature: sorted by name, each place written with the value of
  // the last argument of its name.
  void WriteSortedArguments(const std::vector<Argument>& args, size_t depth) {
    out_.Put('(');
    if (args.size() == 1) {
      WriteArgument(args[0], depth);
    } else {
      const size_t base = PushSorted(args);
      for (size_t i = base; i < stack_.size();) {
        const size_t end = RunEnd<Argument>(i);
        const Argument& last = *static_cast<const Argument*>(stack_[end - 1]);
        for (; i < end; ++i) {
          if (i > base) out_.Put(' ');
          WriteArgument(last, depth);
        }
      }
      stack_.resize(base);
    }
    out_.Put(')');
  }

  void WriteArgument(const Argument& a, size_t depth) {
    out_.Put(a.Name);
    out_.Put(':');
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
        out_.Put("null");
        return;
      case ArgType::kList:
      case ArgType::kObject: {
        if (!Enter(depth)) return;
        const bool list = v.Type == ArgType::kList;
        out_.Put(list ? '[' : '{');
        for (size_t i = 0; i < v.Items.size(); ++i) {
          if (i > 0) out_.Put(',');
          if (!list) {
            out_.Put(v.Items[i].Name);
            out_.Put(':');
          }
          NormalValue(v.Items[i], depth + 1);
        }
        out_.Put(list ? ']' : '}');
        return;
      }
      default:
        out_.Put(v.Value);
    }
  }

  // Numbers and strings become placeholders of their kind, lists and objects are hidden whole.
  void SignatureValue(const Argument& v) {
    switch (v.Type) {
      case ArgType::kInt:
      case ArgType::kFloat:
        out_.Put('0');
        return;
      case ArgType::kString:
        out_.Put("\"\"");
        return;
      case ArgType::kNull:
        out_.Put("null");
        return;
      case ArgType::kList:
        out_.Put("[]");
        return;
      case ArgType::kObject:
        out_.Put("{}");
        return;
      default:
        out_.Put(v.Value);
    }
  }

  const bool sig_;
  bool tooDeep_ = false;
  Out out_;
  // Sorted orderings in progress, innermost on top.
  Scratch<const void*> stackScratch_;
  std::vector<const void*>& stack_ = stackScratch_.v;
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
