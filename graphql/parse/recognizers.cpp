#include "graphql/parse/recognizers.h"

#include <array>
#include <atomic>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace vorund::graphql::parse {

namespace {

// Guards the edge tables of the shared DFA states. The runtime guards them with one process-wide
// lock whose every read takes a mutex, once per character in the lexer and once per token in the
// parser, so parses on different threads queue on it. Here a reader locks only the slot of its
// own thread and a writer (a new edge, rare once the caches are warm) locks every slot, so
// readers on different threads do not touch each other's cache lines.
class EdgeLock {
 public:
  class Reader {
   public:
    explicit Reader(EdgeLock& lock) : slot_(lock.slots_[SlotOfThisThread()].mu) { slot_.lock(); }
    ~Reader() { slot_.unlock(); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

   private:
    std::mutex& slot_;
  };

  class Writer {
   public:
    explicit Writer(EdgeLock& lock) : lock_(lock) {
      for (auto& s : lock_.slots_) s.mu.lock();
    }
    ~Writer() {
      for (auto& s : lock_.slots_) s.mu.unlock();
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

   private:
    EdgeLock& lock_;
  };

 private:
  // A writer holds every slot at once; ThreadSanitizer tracks at most 64 locks held by one
  // thread, so the count stays well below that.
  static constexpr size_t kSlots = 16;
  struct alignas(64) Slot {
    std::mutex mu;
  };

  // Threads take slots round-robin on their first use, so threads started one after another
  // share a slot only when there are more than kSlots of them.
  static size_t SlotOfThisThread() {
    static std::atomic<size_t> next{0};
    thread_local const size_t slot = next.fetch_add(1, std::memory_order_relaxed) % kSlots;
    return slot;
  }

  std::array<Slot, kSlots> slots_;
};

EdgeLock& SharedEdgeLock() {
  static EdgeLock lock;
  return lock;
}

// Publication of the shared DFAs' start states. The runtime reads a DFA's start state (dfa.s0,
// and for a precedence decision the per-precedence start states in s0->edges) without a lock
// while the first prediction of the decision on another thread is setting it, and two threads
// that both find it missing both set it (the parser's second one deletes the first one's state).
// Per decision (per mode in the lexer) one thread at a time runs the base code while the start
// state is missing, under the decision's mutex; once it is set a release flag publishes it and
// later calls read it with no lock. Precedence start states live in a map shared by every
// precedence level, which a new level changes, so precedence decisions always take the mutex.
class StartStateGates {
 public:
  struct Gate {
    std::atomic<bool> published{false};
    std::mutex mu;
  };

  explicit StartStateGates(size_t count) : gates_(count) {}

  // A decision the table does not have gets a gate that is never published.
  Gate& Of(size_t decision) { return decision < gates_.size() ? gates_[decision] : overflow_; }

 private:
  std::vector<Gate> gates_;
  Gate overflow_;  // never published
};

// Sets the gate's flag on the way out when the DFA (null: never publish) has its start state,
// whether the base call returned or threw.
struct PublishIfSet {
  StartStateGates::Gate& gate;
  const antlr4::dfa::DFA* dfa;
  ~PublishIfSet() {
    if (dfa != nullptr && dfa->s0 != nullptr) {
      gate.published.store(true, std::memory_order_release);
    }
  }
};

// The runtime's lexer simulator with edge lookups and insertions under EdgeLock (every access to
// a DFA state's edge table goes through getExistingTargetState and addDFAEdge). Accepting a token
// runs the token's actions without copying the shared pointers to each of them, as the runtime
// does: those copies write the reference counts of actions that every lexer of the process
// shares, on every skipped character and comment, and bounce their cache lines between cores.
class LexerSimulator : public antlr4::atn::LexerATNSimulator {
 public:
  using antlr4::atn::LexerATNSimulator::LexerATNSimulator;

  // The runtime's match, less its count of calls in a global that every lexer writes per token.
  size_t match(antlr4::CharStream* input, size_t mode) override {
    const size_t line = _line;
    const size_t charPositionInLine = _charPositionInLine;
    antlr4::atn::LexerATNSimulator::reset();  // forgets the previous token's accept state
    _line = line;
    _charPositionInLine = charPositionInLine;
    _mode = mode;
    const ssize_t mark = input->mark();
    struct Release {
      antlr4::CharStream* input;
      ssize_t mark;
      ~Release() { input->release(mark); }
    } release{input, mark};
    _startIndex = input->index();
    antlr4::dfa::DFA& dfa = _decisionToDFA[mode];
    StartStateGates::Gate& gate = Gates(_decisionToDFA.size()).Of(mode);
    if (gate.published.load(std::memory_order_acquire)) return execATN(input, dfa.s0);
    std::lock_guard<std::mutex> lock(gate.mu);
    PublishIfSet publish{gate, mode < _decisionToDFA.size() ? &dfa : nullptr};
    return dfa.s0 == nullptr ? matchATN(input) : execATN(input, dfa.s0);
  }

 protected:
  using antlr4::atn::LexerATNSimulator::addDFAEdge;

  void accept(antlr4::CharStream* input, const Ref<antlr4::atn::LexerActionExecutor>& executor,
              size_t startIndex, size_t index, size_t line, size_t charPos) override {
    if (executor == nullptr || _recog == nullptr) {
      antlr4::atn::LexerATNSimulator::accept(input, executor, startIndex, index, line, charPos);
      return;
    }
    const std::vector<antlr4::atn::LexerAction*>& actions = ActionsOf(executor.get());
    if (actions.empty()) {  // position-dependent or custom actions: the runtime's own way
      antlr4::atn::LexerATNSimulator::accept(input, executor, startIndex, index, line, charPos);
      return;
    }
    input->seek(index);
    _line = line;
    _charPositionInLine = charPos;
    for (antlr4::atn::LexerAction* action : actions) action->execute(_recog);
  }

 private:
  // One gate per mode, shared by every lexer of the process as the DFAs are.
  static StartStateGates& Gates(size_t modes) {
    static StartStateGates gates(modes);
    return gates;
  }

  // The actions of an executor as plain pointers, looked up once per thread. Executors belong to
  // DFA states, which live as long as the process, so the pointers stay valid. Empty when any
  // action depends on the position or is custom.
  static const std::vector<antlr4::atn::LexerAction*>& ActionsOf(
      const antlr4::atn::LexerActionExecutor* executor) {
    thread_local std::unordered_map<const antlr4::atn::LexerActionExecutor*,
                                    std::vector<antlr4::atn::LexerAction*>>
        known;
    auto it = known.find(executor);
    if (it != known.end()) return it->second;
    std::vector<antlr4::atn::LexerAction*> plain;
    for (const auto& action : executor->getLexerActions()) {
      if (action->isPositionDependent() ||
          action->getActionType() == antlr4::atn::LexerActionType::CUSTOM) {
        plain.clear();
        break;
      }
      plain.push_back(action.get());
    }
    return known.emplace(executor, std::move(plain)).first->second;
  }

  antlr4::dfa::DFAState* getExistingTargetState(antlr4::dfa::DFAState* s, size_t t) override {
    if (t > MAX_DFA_EDGE) return nullptr;
    EdgeLock::Reader lock(SharedEdgeLock());
    auto it = s->edges.find(t - MIN_DFA_EDGE);
    return it == s->edges.end() ? nullptr : it->second;
  }

  void addDFAEdge(antlr4::dfa::DFAState* p, size_t t, antlr4::dfa::DFAState* q) override {
    if (t > MAX_DFA_EDGE) return;  // characters above the table stay in the automaton
    EdgeLock::Writer lock(SharedEdgeLock());
    p->edges[t - MIN_DFA_EDGE] = q;
  }
};

// The runtime's parser simulator, likewise.
class ParserSimulator : public antlr4::atn::ParserATNSimulator {
 public:
  using antlr4::atn::ParserATNSimulator::ParserATNSimulator;

  size_t adaptivePredict(antlr4::TokenStream* input, size_t decision,
                         antlr4::ParserRuleContext* outerContext) override {
    StartStateGates::Gate& gate = Gates(decisionToDFA.size()).Of(decision);
    if (gate.published.load(std::memory_order_acquire)) {
      return antlr4::atn::ParserATNSimulator::adaptivePredict(input, decision, outerContext);
    }
    std::lock_guard<std::mutex> lock(gate.mu);
    const bool regular =
        decision < decisionToDFA.size() && !decisionToDFA[decision].isPrecedenceDfa();
    PublishIfSet publish{gate, regular ? &decisionToDFA[decision] : nullptr};
    return antlr4::atn::ParserATNSimulator::adaptivePredict(input, decision, outerContext);
  }

 protected:
  antlr4::dfa::DFAState* getExistingTargetState(antlr4::dfa::DFAState* previousD,
                                                size_t t) override {
    EdgeLock::Reader lock(SharedEdgeLock());
    auto it = previousD->edges.find(t);
    return it == previousD->edges.end() ? nullptr : it->second;
  }

  antlr4::dfa::DFAState* addDFAEdge(antlr4::dfa::DFA& dfa, antlr4::dfa::DFAState* from, ssize_t t,
                                    antlr4::dfa::DFAState* to) override {
    if (to == nullptr) return nullptr;
    // The table of states keeps the runtime's own lock, as everywhere else it is used.
    _stateLock.writeLock();
    try {
      to = addDFAState(dfa, to);  // an equal existing state, if there is one
    } catch (...) {
      _stateLock.writeUnlock();
      throw;
    }
    _stateLock.writeUnlock();
    if (from == nullptr || t > static_cast<ssize_t>(atn.maxTokenType)) return to;
    EdgeLock::Writer lock(SharedEdgeLock());
    from->edges[static_cast<size_t>(t)] = to;
    return to;
  }

 private:
  // One gate per decision, shared by every parser of the process as the DFAs are.
  static StartStateGates& Gates(size_t decisions) {
    static StartStateGates gates(decisions);
    return gates;
  }
};

}  // namespace

Lexer::Lexer(antlr4::CharStream* input) : grammar::GraphQLLexer(input) {
  replaceInterpreter(new LexerSimulator(this, sharedATN(), sharedDecisionToDFA(), contextCache_));
}

// The simulator refers to contextCache_, so it goes first.
Lexer::~Lexer() { replaceInterpreter(nullptr); }

Parser::Parser(antlr4::TokenStream* input) : grammar::GraphQLParser(input) {
  auto* simulator = new ParserSimulator(this, sharedATN(), sharedDecisionToDFA(), contextCache_);
  simulator->setPredictionMode(antlr4::atn::PredictionMode::LL);
  replaceInterpreter(simulator);
}

Parser::~Parser() { replaceInterpreter(nullptr); }

bool Parser::sempred(antlr4::RuleContext* context, size_t ruleIndex, size_t predicateIndex) {
  switch (ruleIndex) {
    case RuleUnionMembers:
      if (predicateIndex != 0) {
        throw InternalError("No predicate with index: " + std::to_string(predicateIndex));
      }
      return unionMembersSempred(dynamic_cast<UnionMembersContext*>(context), predicateIndex);
    case RuleDirectiveLocations:
      if (predicateIndex != 1) {
        throw InternalError("No predicate with index: " + std::to_string(predicateIndex));
      }
      return directiveLocationsSempred(dynamic_cast<DirectiveLocationsContext*>(context),
                                       predicateIndex);
    default:
      throw InternalError("No predicate with index: " + std::to_string(ruleIndex));
  }
}

std::unique_ptr<Lexer> NewGraphQLLexer(antlr4::CharStream* input) {
  return std::make_unique<Lexer>(input);
}

std::unique_ptr<Parser> NewGraphQLParser(antlr4::TokenStream* input) {
  return std::make_unique<Parser>(input);
}

namespace {

uint32_t ClampToU32(size_t v) {
  return v > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                  : static_cast<uint32_t>(v);
}

}  // namespace

graphqlerr::ErrorLocation LocationAt(size_t line, size_t charPositionInLine) {
  return {ClampToU32(line), ClampToU32(charPositionInLine + 1)};
}

void ErrorListener::syntaxError(antlr4::Recognizer*, antlr4::Token*, size_t line,
                                size_t charPositionInLine, const std::string& msg,
                                std::exception_ptr) {
  errors.push_back(graphqlerr::Error{msg, {LocationAt(line, charPositionInLine)}, {}});
}

size_t TokenStream::fetch(size_t n) {
  const size_t got = antlr4::CommonTokenStream::fetch(n);
  using P = grammar::GraphQLParser;
  for (; scanned_ < _tokens.size(); ++scanned_) {
    antlr4::Token* t = _tokens[scanned_].get();
    if (t->getChannel() != antlr4::Token::DEFAULT_CHANNEL) continue;
    const size_t type = t->getType();
    size_t depth = brackets_;
    if (type == P::T__5 || type == P::T__9) {  // "{" or "["
      depth = ++brackets_;
      barChain_ = 0;
    } else if (type == P::T__6 || type == P::T__10) {  // "}" or "]"
      if (brackets_ > 0) --brackets_;
      barChain_ = 0;
    } else if (type == P::T__13) {  // "|": one more link in a member chain
      ++barChain_;
    } else if (type < P::FRAGMENT || type > P::NAME) {
      barChain_ = 0;  // members are names; anything else ends a chain
    }
    depth += barChain_;
    if (depth > maxDepth_ && tooDeepIndex_ == static_cast<size_t>(-1)) {
      tooDeepIndex_ = t->getTokenIndex();
    }
  }
  return got;
}

antlr4::Token* TokenStream::LT(ssize_t k) {
  antlr4::Token* t = antlr4::CommonTokenStream::LT(k);
  if (k > 0 && t != nullptr && t->getTokenIndex() >= tooDeepIndex_) {
    throw NestingTooDeep("nesting too deep: more than " + std::to_string(maxDepth_) +
                             " levels of selection sets, objects, lists and types",
                         LocationAt(t->getLine(), t->getCharPositionInLine()));
  }
  return t;
}

size_t TokenStream::LA(ssize_t i) {
  antlr4::Token* t = LT(i);
  return t == nullptr ? antlr4::Token::INVALID_TYPE : t->getType();
}

std::string TokenStream::getText() {
  fill();
  return antlr4::CommonTokenStream::getText();
}

std::string TokenStream::getText(const antlr4::misc::Interval& interval) {
  fill();
  return antlr4::CommonTokenStream::getText(interval);
}

std::string TokenStream::getText(antlr4::RuleContext* ctx) {
  fill();
  return antlr4::CommonTokenStream::getText(ctx);
}

std::string TokenStream::getText(antlr4::Token* start, antlr4::Token* stop) {
  fill();
  return antlr4::CommonTokenStream::getText(start, stop);
}

}  // namespace vorund::graphql::parse
