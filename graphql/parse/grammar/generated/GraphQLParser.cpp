
// Generated from GraphQL.g4 by ANTLR 4.7.2


#include "GraphQLListener.h"

#include "GraphQLParser.h"


using namespace antlrcpp;
using namespace vorund::graphql::parse::grammar;
using namespace antlr4;

// The simulator made here belongs to this parser, while _atn, _decisionToDFA and
// _sharedContextCache are static, so prediction results learned by one parser are reused by the
// next. The token stream isn't deleted by the destructor; the caller keeps it alive for as long as
// the parser reads from it.
GraphQLParser::GraphQLParser(TokenStream *input) : Parser(input) {
  // The static tables are filled by the construction of _init during static initialization, so no
  // parser may be built before that, for instance from a static object in another translation unit
  // that happens to start earlier.
  _interpreter = new atn::ParserATNSimulator(this, _atn, _decisionToDFA, _sharedContextCache);
}

// The interpreter came from new in the constructor and is released here. Rule contexts are owned
// by _tracker instead, so a tree returned by a rule method goes away with the parser and must not
// be kept longer.
GraphQLParser::~GraphQLParser() {
  delete _interpreter;
}

std::string GraphQLParser::getGrammarFileName() const {
  return "GraphQL.g4";
}

// A name's position is its rule index: entry 10 is "field" and entry 47 is "unionMembers", the
// same 47 that sempred switches on.
const std::vector<std::string>& GraphQLParser::getRuleNames() const {
  return _ruleNames;
}

// Hands out a non-const reference from a const method, as the runtime's interface requires; the
// object is static, so each parser returns the same one.
dfa::Vocabulary& GraphQLParser::getVocabulary() const {
  return _vocabulary;
}


//----------------- DocumentContext ------------------------------------------------------------------

GraphQLParser::DocumentContext::DocumentContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// getRuleContexts goes through the direct children and keeps those of the asked type in source
// order. The vector is a new one on each call and may be empty; the pointers in it still belong to
// the parser.
std::vector<GraphQLParser::DefinitionContext *> GraphQLParser::DocumentContext::definition() {
  return getRuleContexts<GraphQLParser::DefinitionContext>();
}

// Counts from 0 among the children of that type alone and gives null past the end: with two
// definitions, i = 1 is the second and i = 2 is null.
GraphQLParser::DefinitionContext* GraphQLParser::DocumentContext::definition(size_t i) {
  return getRuleContext<GraphQLParser::DefinitionContext>(i);
}


// Tells which rule a node came from without a cast; the value also serves as an index into
// _ruleNames when a tree is printed.
size_t GraphQLParser::DocumentContext::getRuleIndex() const {
  return GraphQLParser::RuleDocument;
}

// The listener comes in by its base type, so the cast acts as a filter: one that doesn't implement
// GraphQLListener is passed over in silence. enterRule and exitRule of the other context classes
// follow the same scheme, differing in the callback they pick.
void GraphQLParser::DocumentContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterDocument(this);
}

// A tree walker calls this after the children were visited. For a listener attached to the parser
// itself the call comes from exitRule() at the end of the rule method, when the last token is
// known.
void GraphQLParser::DocumentContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitDocument(this);
}

// Matches definition+ and is the usual entry point. No end of input is matched here: the loop
// stops at the first token that can't begin a definition, and what follows stays unread in the
// stream. With `{ a } 5` the context holds one definition and the stream is left at 5.
GraphQLParser::DocumentContext* GraphQLParser::document() {
  // The context keeps the state it was invoked from, which prediction and error recovery use to
  // work out what may follow in the calling rule. getState() therefore has to be read before
  // enterRule moves the parser to a new state.
  DocumentContext *_localctx = _tracker.createInstance<DocumentContext>(_ctx, getState());
  // Makes the context current, records its first token and links it under its parent. The state
  // argument is twice the rule index in all the rule methods: 0 here, 20 for field, 108 for
  // directiveLocations.
  enterRule(_localctx, 0, GraphQLParser::RuleDocument);
  size_t _la = 0;

  // Runs on each way out of the method, an exception that the handler doesn't catch included, so
  // _ctx returns to the parent and the last token is recorded. Without it the caller would go on
  // adding children to this context.
  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    // The state number tells the runtime where in the automaton the parser stands. sync, match and
    // the error messages derive the expected tokens from it, so setState has to come before them.
    setState(111); 
    // Compares the next token with what the state allows. The default strategy may drop a single
    // stray token and go on, or throw, so an error is noticed at the spot where it occurs and not
    // some calls deeper.
    _errHandler->sync(this);
    _la = _input->LA(1);
    // The test comes after the body, so one definition is the minimum and empty input counts as a
    // syntax error.
    do {
      setState(110);
      definition();
      setState(113); 
      _errHandler->sync(this);
      // The loop test checks set membership with one 64-bit mask. `_la & ~0x3f` is zero for types
      // 0 to 63, which keeps the shift in range; EOF is the largest size_t, so it fails that part
      // and ends the loop. For QUERY, 18, bit 18 is in the mask and another definition is parsed.
      _la = _input->LA(1);
    } while ((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << GraphQLParser::T__5)
      | (1ULL << GraphQLParser::FRAGMENT)
      | (1ULL << GraphQLParser::QUERY)
      | (1ULL << GraphQLParser::MUTATION)
      | (1ULL << GraphQLParser::SUBSCRIPTION)
      | (1ULL << GraphQLParser::SCHEMA)
      | (1ULL << GraphQLParser::SCALAR)
      | (1ULL << GraphQLParser::TYPE)
      | (1ULL << GraphQLParser::INTERFACE)
      | (1ULL << GraphQLParser::ENUM)
      | (1ULL << GraphQLParser::UNION)
      | (1ULL << GraphQLParser::INPUT)
      | (1ULL << GraphQLParser::EXTEND)
      | (1ULL << GraphQLParser::DIRECTIVE))) != 0));
   
  }
  catch (RecognitionException &e) {
    // A syntax error inside this rule is handled here and doesn't unwind the caller. Further
    // errors are kept quiet until a token matches again, which avoids a chain of messages from one
    // mistake.
    _errHandler->reportError(this, e);
    // std::current_exception has a value only while the handler runs, so it is stored first. A
    // context whose exception is set may lack children that the grammar requires.
    _localctx->exception = std::current_exception();
    // Skips tokens until one that an enclosing rule can accept after this rule, so that the caller
    // finds input it can go on with.
    _errHandler->recover(this, _localctx->exception);
  }

  // Reached after an error too. The result isn't null in that case, so a caller that needs a
  // complete tree looks at the parser's syntax error count or at the exception field.
  return _localctx;
}

//----------------- DefinitionContext ------------------------------------------------------------------

GraphQLParser::DefinitionContext::DefinitionContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// Each alternative adds one child, so in a parse without errors one of the three accessors is
// non-null and the other two are null.
GraphQLParser::OperationDefinitionContext* GraphQLParser::DefinitionContext::operationDefinition() {
  return getRuleContext<GraphQLParser::OperationDefinitionContext>(0);
}

GraphQLParser::FragmentDefinitionContext* GraphQLParser::DefinitionContext::fragmentDefinition() {
  return getRuleContext<GraphQLParser::FragmentDefinitionContext>(0);
}

GraphQLParser::TypeSystemDefinitionContext* GraphQLParser::DefinitionContext::typeSystemDefinition() {
  return getRuleContext<GraphQLParser::TypeSystemDefinitionContext>(0);
}


size_t GraphQLParser::DefinitionContext::getRuleIndex() const {
  return GraphQLParser::RuleDefinition;
}

void GraphQLParser::DefinitionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterDefinition(this);
}

void GraphQLParser::DefinitionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitDefinition(this);
}

// Picks the kind of definition from one token of lookahead, which is enough because the three
// groups of first tokens have nothing in common. FRAGMENT, 17, goes to the second alternative and
// QUERY, 18, to the first, for example.
GraphQLParser::DefinitionContext* GraphQLParser::definition() {
  DefinitionContext *_localctx = _tracker.createInstance<DefinitionContext>(_ctx, getState());
  enterRule(_localctx, 2, GraphQLParser::RuleDefinition);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    setState(118);
    _errHandler->sync(this);
    switch (_input->LA(1)) {
      // T__5 is '{'. It opens an operation written without a keyword, so `{ me }` is sent to the
      // same method as `query { me }`, which then tells the two forms apart.
      case GraphQLParser::T__5:
      case GraphQLParser::QUERY:
      case GraphQLParser::MUTATION:
      case GraphQLParser::SUBSCRIPTION: {
        enterOuterAlt(_localctx, 1);
        setState(115);
        operationDefinition();
        break;
      }

      case GraphQLParser::FRAGMENT: {
        enterOuterAlt(_localctx, 2);
        setState(116);
        fragmentDefinition();
        break;
      }

      // All keywords that start a type system definition are gathered here and sorted out in
      // typeSystemDefinition(). IMPLEMENTS is left out since it appears inside a type definition
      // and begins none.
      case GraphQLParser::SCHEMA:
      case GraphQLParser::SCALAR:
      case GraphQLParser::TYPE:
      case GraphQLParser::INTERFACE:
      case GraphQLParser::ENUM:
      case GraphQLParser::UNION:
      case GraphQLParser::INPUT:
      case GraphQLParser::EXTEND:
      case GraphQLParser::DIRECTIVE: {
        enterOuterAlt(_localctx, 3);
        setState(117);
        typeSystemDefinition();
        break;
      }

    default:
      // The default strategy's sync rejects an unsuitable token before the switch in most cases,
      // but it does nothing while an earlier error is still being recovered. This throw then stops
      // the rule, and the handler just after it reports and resynchronizes.
      throw NoViableAltException(this);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- OperationDefinitionContext ------------------------------------------------------------------

GraphQLParser::OperationDefinitionContext::OperationDefinitionContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// Present in both forms of an operation, so null here points to a syntax error.
GraphQLParser::SelectionSetContext* GraphQLParser::OperationDefinitionContext::selectionSet() {
  return getRuleContext<GraphQLParser::SelectionSetContext>(0);
}

// Null for the short form, which has no keyword. GraphQL defines such an operation as a query, and
// a caller has to supply that meaning because the tree doesn't.
GraphQLParser::OperationTypeContext* GraphQLParser::OperationDefinitionContext::operationType() {
  return getRuleContext<GraphQLParser::OperationTypeContext>(0);
}

// Null for an anonymous operation. The NameContext can hold a keyword token, so read its text and
// don't look for a NAME token alone.
GraphQLParser::NameContext* GraphQLParser::OperationDefinitionContext::name() {
  return getRuleContext<GraphQLParser::NameContext>(0);
}

// Null when no '(' followed. An empty pair of parentheses isn't accepted, so a context that parsed
// without errors has at least one variable.
GraphQLParser::VariableDefinitionsContext* GraphQLParser::OperationDefinitionContext::variableDefinitions() {
  return getRuleContext<GraphQLParser::VariableDefinitionsContext>(0);
}

GraphQLParser::DirectivesContext* GraphQLParser::OperationDefinitionContext::directives() {
  return getRuleContext<GraphQLParser::DirectivesContext>(0);
}


size_t GraphQLParser::OperationDefinitionContext::getRuleIndex() const {
  return GraphQLParser::RuleOperationDefinition;
}

void GraphQLParser::OperationDefinitionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterOperationDefinition(this);
}

void GraphQLParser::OperationDefinitionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitOperationDefinition(this);
}

// Matches either a bare selection set or operationType name? variableDefinitions? directives?
// selectionSet. `query Q($a: Int) @d { f }` takes the second form with each optional part filled;
// `query { f }` takes it with none.
GraphQLParser::OperationDefinitionContext* GraphQLParser::operationDefinition() {
  OperationDefinitionContext *_localctx = _tracker.createInstance<OperationDefinitionContext>(_ctx, getState());
  enterRule(_localctx, 4, GraphQLParser::RuleOperationDefinition);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    setState(133);
    _errHandler->sync(this);
    switch (_input->LA(1)) {
      // The short form ends with its closing brace and allows neither name, variables nor
      // directives, since there is no keyword to attach them to.
      case GraphQLParser::T__5: {
        enterOuterAlt(_localctx, 1);
        setState(120);
        selectionSet();
        break;
      }

      case GraphQLParser::QUERY:
      case GraphQLParser::MUTATION:
      case GraphQLParser::SUBSCRIPTION: {
        enterOuterAlt(_localctx, 2);
        // One keyword has been seen but not consumed; operationType() consumes it and gives it a
        // context of its own, which a schema block uses as well.
        setState(121);
        operationType();
        setState(123);
        _errHandler->sync(this);

        _la = _input->LA(1);
        // Tests for the optional name. The mask covers bits 17 to 31, FRAGMENT through NAME, so a
        // keyword may serve as a name: in `query type { a }` the operation is called type. '(' is
        // 1, '{' is 6 and '@' is 12, and with those the name is skipped.
        if ((((_la & ~ 0x3fULL) == 0) &&
          ((1ULL << _la) & ((1ULL << GraphQLParser::FRAGMENT)
          | (1ULL << GraphQLParser::QUERY)
          | (1ULL << GraphQLParser::MUTATION)
          | (1ULL << GraphQLParser::SUBSCRIPTION)
          | (1ULL << GraphQLParser::SCHEMA)
          | (1ULL << GraphQLParser::SCALAR)
          | (1ULL << GraphQLParser::TYPE)
          | (1ULL << GraphQLParser::INTERFACE)
          | (1ULL << GraphQLParser::IMPLEMENTS)
          | (1ULL << GraphQLParser::ENUM)
          | (1ULL << GraphQLParser::UNION)
          | (1ULL << GraphQLParser::INPUT)
          | (1ULL << GraphQLParser::EXTEND)
          | (1ULL << GraphQLParser::DIRECTIVE)
          | (1ULL << GraphQLParser::NAME))) != 0)) {
          setState(122);
          name();
        }
        setState(126);
        _errHandler->sync(this);

        _la = _input->LA(1);
        // T__0 is '('. The order of the optional parts is fixed by the order of these tests, so
        // variables have to come before directives.
        if (_la == GraphQLParser::T__0) {
          setState(125);
          variableDefinitions();
        }
        setState(129);
        _errHandler->sync(this);

        _la = _input->LA(1);
        // T__11 is '@'. One call takes the whole run of directives, which is why this is a plain
        // test and not a loop.
        if (_la == GraphQLParser::T__11) {
          setState(128);
          directives();
        }
        setState(131);
        // Not optional: `query Q` without a body fails inside selectionSet(), which reports the
        // missing '{'.
        selectionSet();
        break;
      }

    default:
      throw NoViableAltException(this);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- OperationTypeContext ------------------------------------------------------------------

GraphQLParser::OperationTypeContext::OperationTypeContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// getToken looks among the terminal children for the asked type and returns null if it isn't
// there. One of the three accessors is non-null after a good match, so testing them in turn yields
// the kind of operation.
tree::TerminalNode* GraphQLParser::OperationTypeContext::SUBSCRIPTION() {
  return getToken(GraphQLParser::SUBSCRIPTION, 0);
}

tree::TerminalNode* GraphQLParser::OperationTypeContext::MUTATION() {
  return getToken(GraphQLParser::MUTATION, 0);
}

tree::TerminalNode* GraphQLParser::OperationTypeContext::QUERY() {
  return getToken(GraphQLParser::QUERY, 0);
}


size_t GraphQLParser::OperationTypeContext::getRuleIndex() const {
  return GraphQLParser::RuleOperationType;
}

void GraphQLParser::OperationTypeContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterOperationType(this);
}

void GraphQLParser::OperationTypeContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitOperationType(this);
}

// Takes exactly one token out of QUERY, MUTATION and SUBSCRIPTION. There is one alternative and no
// branch, so the token is tested against the set directly and no call to sync or the predictor is
// needed.
GraphQLParser::OperationTypeContext* GraphQLParser::operationType() {
  OperationTypeContext *_localctx = _tracker.createInstance<OperationTypeContext>(_ctx, getState());
  enterRule(_localctx, 6, GraphQLParser::RuleOperationType);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(135);
    // Only looks at the token. It is consumed further on, after the test, so the error path still
    // has it available as the offending token.
    _la = _input->LA(1);
    // The three types are 18, 19 and 20, so the mask has just these bits. The whole test is
    // negated: a NAME, 31, or EOF leads to the recovery branch.
    if (!((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << GraphQLParser::QUERY)
      | (1ULL << GraphQLParser::MUTATION)
      | (1ULL << GraphQLParser::SUBSCRIPTION))) != 0))) {
    // Tries to mend the mismatch by dropping one extra token or by acting as if the missing one
    // were present, and throws when neither works. The returned token isn't used, so a made-up one
    // doesn't become a child and all three accessors may then be null.
    _errHandler->recoverInline(this);
    }
    else {
      // Ends the quiet period that follows an error, so that the next mistake is reported again.
      // consume() then adds the token to the tree and moves on.
      _errHandler->reportMatch(this);
      consume();
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- VariableDefinitionsContext ------------------------------------------------------------------

GraphQLParser::VariableDefinitionsContext::VariableDefinitionsContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// The definitions in source order. The same variable name may occur twice, since the parser
// doesn't compare names.
std::vector<GraphQLParser::VariableDefinitionContext *> GraphQLParser::VariableDefinitionsContext::variableDefinition() {
  return getRuleContexts<GraphQLParser::VariableDefinitionContext>();
}

GraphQLParser::VariableDefinitionContext* GraphQLParser::VariableDefinitionsContext::variableDefinition(size_t i) {
  return getRuleContext<GraphQLParser::VariableDefinitionContext>(i);
}


size_t GraphQLParser::VariableDefinitionsContext::getRuleIndex() const {
  return GraphQLParser::RuleVariableDefinitions;
}

void GraphQLParser::VariableDefinitionsContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterVariableDefinitions(this);
}

void GraphQLParser::VariableDefinitionsContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitVariableDefinitions(this);
}

// Matches '(' variableDefinition+ ')'. operationDefinition() calls this once it has seen '(', so
// the first match succeeds on that path and the method's real work is the loop.
GraphQLParser::VariableDefinitionsContext* GraphQLParser::variableDefinitions() {
  VariableDefinitionsContext *_localctx = _tracker.createInstance<VariableDefinitionsContext>(_ctx, getState());
  enterRule(_localctx, 8, GraphQLParser::RuleVariableDefinitions);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(137);
    match(GraphQLParser::T__0);
    setState(139); 
    _errHandler->sync(this);
    _la = _input->LA(1);
    // Runs the body before testing, so `()` is refused: after '(' a '$' has to come.
    do {
      setState(138);
      variableDefinition();
      setState(141); 
      _errHandler->sync(this);
      // Goes on as long as the next token is '$', T__3, because a definition can start with
      // nothing else. In `($a: Int $b: Int)` the test holds once, at `$b`, and then fails at ')'.
      _la = _input->LA(1);
    } while (_la == GraphQLParser::T__3);
    setState(143);
    // T__1 is ')'. When it is missing and the current token would fit after it, the default
    // strategy reports the error and carries on as though it had been there.
    match(GraphQLParser::T__1);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- VariableDefinitionContext ------------------------------------------------------------------

GraphQLParser::VariableDefinitionContext::VariableDefinitionContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// Holds the '$' and the name together; the name alone is found through variable()->name().
GraphQLParser::VariableContext* GraphQLParser::VariableDefinitionContext::variable() {
  return getRuleContext<GraphQLParser::VariableContext>(0);
}

GraphQLParser::TypeContext* GraphQLParser::VariableDefinitionContext::type() {
  return getRuleContext<GraphQLParser::TypeContext>(0);
}

// Null when there is no '='. That is not the same as `= null`, which gives a context whose value
// holds a NullValue token.
GraphQLParser::DefaultValueContext* GraphQLParser::VariableDefinitionContext::defaultValue() {
  return getRuleContext<GraphQLParser::DefaultValueContext>(0);
}


size_t GraphQLParser::VariableDefinitionContext::getRuleIndex() const {
  return GraphQLParser::RuleVariableDefinition;
}

void GraphQLParser::VariableDefinitionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterVariableDefinition(this);
}

void GraphQLParser::VariableDefinitionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitVariableDefinition(this);
}

// Matches variable ':' type defaultValue?. For `$n: Int = 3` the calls are variable(), a match of
// ':', type() and defaultValue(). Directives after the default aren't part of this rule.
GraphQLParser::VariableDefinitionContext* GraphQLParser::variableDefinition() {
  VariableDefinitionContext *_localctx = _tracker.createInstance<VariableDefinitionContext>(_ctx, getState());
  enterRule(_localctx, 10, GraphQLParser::RuleVariableDefinition);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(145);
    variable();
    setState(146);
    match(GraphQLParser::T__2);
    setState(147);
    // type() reads ahead to decide between a plain, a list and a non-null type, and it consumes a
    // trailing '!', so what is left for this rule is '=' or the end.
    type();
    setState(149);
    _errHandler->sync(this);

    _la = _input->LA(1);
    // T__4 is '='. Other tokens, such as ')' or the '$' of the next definition, leave the default
    // out and end the rule.
    if (_la == GraphQLParser::T__4) {
      setState(148);
      defaultValue();
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- VariableContext ------------------------------------------------------------------

GraphQLParser::VariableContext::VariableContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// The name without the dollar sign. The text of the VariableContext as a whole includes it.
GraphQLParser::NameContext* GraphQLParser::VariableContext::name() {
  return getRuleContext<GraphQLParser::NameContext>(0);
}


size_t GraphQLParser::VariableContext::getRuleIndex() const {
  return GraphQLParser::RuleVariable;
}

void GraphQLParser::VariableContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterVariable(this);
}

void GraphQLParser::VariableContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitVariable(this);
}

// Matches '$' name and is shared by declarations and by uses within values. Nothing here checks
// that a used variable was declared.
GraphQLParser::VariableContext* GraphQLParser::variable() {
  VariableContext *_localctx = _tracker.createInstance<VariableContext>(_ctx, getState());
  enterRule(_localctx, 12, GraphQLParser::RuleVariable);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(151);
    // '$' is a token of its own, so the name after it goes through name() and may be a keyword:
    // `$type` is a valid variable. `$on` isn't, since T__8 lies outside the set that name()
    // accepts.
    match(GraphQLParser::T__3);
    setState(152);
    name();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- DefaultValueContext ------------------------------------------------------------------

GraphQLParser::DefaultValueContext::DefaultValueContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// A ValueContext and not a ValueWithVariableContext, so no VariableContext can occur anywhere
// beneath it.
GraphQLParser::ValueContext* GraphQLParser::DefaultValueContext::value() {
  return getRuleContext<GraphQLParser::ValueContext>(0);
}


size_t GraphQLParser::DefaultValueContext::getRuleIndex() const {
  return GraphQLParser::RuleDefaultValue;
}

void GraphQLParser::DefaultValueContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterDefaultValue(this);
}

void GraphQLParser::DefaultValueContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitDefaultValue(this);
}

// Matches '=' value for both variable definitions and input value definitions. The two callers
// test for '=' before they call, so an absent default leaves no context in the tree.
GraphQLParser::DefaultValueContext* GraphQLParser::defaultValue() {
  DefaultValueContext *_localctx = _tracker.createInstance<DefaultValueContext>(_ctx, getState());
  enterRule(_localctx, 14, GraphQLParser::RuleDefaultValue);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(154);
    match(GraphQLParser::T__4);
    setState(155);
    // Calls value() and not valueWithVariable(), which is how the grammar keeps defaults constant.
    // `= [1 2]` passes, while `= $x` and `= [$x]` are syntax errors.
    value();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- SelectionSetContext ------------------------------------------------------------------

GraphQLParser::SelectionSetContext::SelectionSetContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// Fields, spreads and inline fragments are mixed in this list in source order; the
// SelectionContext has to be opened to see which kind each one is.
std::vector<GraphQLParser::SelectionContext *> GraphQLParser::SelectionSetContext::selection() {
  return getRuleContexts<GraphQLParser::SelectionContext>();
}

GraphQLParser::SelectionContext* GraphQLParser::SelectionSetContext::selection(size_t i) {
  return getRuleContext<GraphQLParser::SelectionContext>(i);
}


size_t GraphQLParser::SelectionSetContext::getRuleIndex() const {
  return GraphQLParser::RuleSelectionSet;
}

void GraphQLParser::SelectionSetContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterSelectionSet(this);
}

void GraphQLParser::SelectionSetContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitSelectionSet(this);
}

// Matches '{' selection+ '}'. It is called for operations, fields and both kinds of fragments with
// a body, and it recurses through selection() and field(), so the depth of the braces in the input
// becomes depth of the call stack.
GraphQLParser::SelectionSetContext* GraphQLParser::selectionSet() {
  SelectionSetContext *_localctx = _tracker.createInstance<SelectionSetContext>(_ctx, getState());
  enterRule(_localctx, 16, GraphQLParser::RuleSelectionSet);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(157);
    // Also reached when no '{' is present, as in an operation whose body is missing; the mismatch
    // is then reported here, at the token found in its place.
    match(GraphQLParser::T__5);
    setState(159); 
    _errHandler->sync(this);
    _la = _input->LA(1);
    // The body runs first, so `{}` is a syntax error: a selection set needs at least one
    // selection.
    do {
      setState(158);
      selection();
      setState(161); 
      _errHandler->sync(this);
      // Another selection starts with '...' (bit 8) or with a name (bits 17 to 31). In `{ a ...F
      // }` the loop goes on at '...' and stops at '}', 7, whose bit isn't in the mask.
      _la = _input->LA(1);
    } while ((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << GraphQLParser::T__7)
      | (1ULL << GraphQLParser::FRAGMENT)
      | (1ULL << GraphQLParser::QUERY)
      | (1ULL << GraphQLParser::MUTATION)
      | (1ULL << GraphQLParser::SUBSCRIPTION)
      | (1ULL << GraphQLParser::SCHEMA)
      | (1ULL << GraphQLParser::SCALAR)
      | (1ULL << GraphQLParser::TYPE)
      | (1ULL << GraphQLParser::INTERFACE)
      | (1ULL << GraphQLParser::IMPLEMENTS)
      | (1ULL << GraphQLParser::ENUM)
      | (1ULL << GraphQLParser::UNION)
      | (1ULL << GraphQLParser::INPUT)
      | (1ULL << GraphQLParser::EXTEND)
      | (1ULL << GraphQLParser::DIRECTIVE)
      | (1ULL << GraphQLParser::NAME))) != 0));
    // The loop may also have stopped at a token that belongs neither to a selection nor here; this
    // match is then what notices it.
    setState(163);
    match(GraphQLParser::T__6);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- SelectionContext ------------------------------------------------------------------

GraphQLParser::SelectionContext::SelectionContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// The field, spread and inline fragment accessors exclude one another. A caller tests them for
// null in turn to learn which kind of selection it has.
GraphQLParser::FieldContext* GraphQLParser::SelectionContext::field() {
  return getRuleContext<GraphQLParser::FieldContext>(0);
}

GraphQLParser::FragmentSpreadContext* GraphQLParser::SelectionContext::fragmentSpread() {
  return getRuleContext<GraphQLParser::FragmentSpreadContext>(0);
}

GraphQLParser::InlineFragmentContext* GraphQLParser::SelectionContext::inlineFragment() {
  return getRuleContext<GraphQLParser::InlineFragmentContext>(0);
}


size_t GraphQLParser::SelectionContext::getRuleIndex() const {
  return GraphQLParser::RuleSelection;
}

void GraphQLParser::SelectionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterSelection(this);
}

void GraphQLParser::SelectionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitSelection(this);
}

// One token can't tell the alternatives apart, because a spread and an inline fragment both begin
// with '...'. The simulator reads ahead for decision 9 and returns the number of the alternative,
// without consuming anything.
GraphQLParser::SelectionContext* GraphQLParser::selection() {
  SelectionContext *_localctx = _tracker.createInstance<SelectionContext>(_ctx, getState());
  enterRule(_localctx, 18, GraphQLParser::RuleSelection);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    setState(168);
    _errHandler->sync(this);
    // `...F` gives 2, since a name follows. `... on T { a }`, `... @d { a }` and `... { a }` give
    // 3. 'on' can't be a fragment name because name() leaves out T__8, so the choice is clear
    // after the second token. If nothing fits, the call throws, which is why the switch has no
    // default.
    switch (getInterpreter<atn::ParserATNSimulator>()->adaptivePredict(_input, 9, _ctx)) {
    // Chosen when the selection starts with a name or a keyword used as one; whether that name is
    // an alias is left to field().
    case 1: {
      enterOuterAlt(_localctx, 1);
      setState(165);
      field();
      break;
    }

    // Covers `...F` and `...F @d`. A spread has no body, so a '{' after it isn't consumed by this
    // alternative.
    case 2: {
      enterOuterAlt(_localctx, 2);
      setState(166);
      fragmentSpread();
      break;
    }

    // Covers a fragment written in place. The '...' is still unread here and is matched by
    // inlineFragment() itself.
    case 3: {
      enterOuterAlt(_localctx, 3);
      setState(167);
      inlineFragment();
      break;
    }

    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- FieldContext ------------------------------------------------------------------

GraphQLParser::FieldContext::FieldContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// The search covers direct children alone, and an alias keeps its name inside an AliasContext. For
// `x: user` this therefore returns user, while alias()->name() returns x.
GraphQLParser::NameContext* GraphQLParser::FieldContext::name() {
  return getRuleContext<GraphQLParser::NameContext>(0);
}

// Null when the field has no alias, in which case the response key is the field's own name under
// GraphQL's rules.
GraphQLParser::AliasContext* GraphQLParser::FieldContext::alias() {
  return getRuleContext<GraphQLParser::AliasContext>(0);
}

GraphQLParser::ArgumentsContext* GraphQLParser::FieldContext::arguments() {
  return getRuleContext<GraphQLParser::ArgumentsContext>(0);
}

GraphQLParser::DirectivesContext* GraphQLParser::FieldContext::directives() {
  return getRuleContext<GraphQLParser::DirectivesContext>(0);
}

// Null for a field without a body. Whether its type needs one isn't known to the parser.
GraphQLParser::SelectionSetContext* GraphQLParser::FieldContext::selectionSet() {
  return getRuleContext<GraphQLParser::SelectionSetContext>(0);
}


size_t GraphQLParser::FieldContext::getRuleIndex() const {
  return GraphQLParser::RuleField;
}

void GraphQLParser::FieldContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterField(this);
}

void GraphQLParser::FieldContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitField(this);
}

// Matches alias? name arguments? directives? selectionSet?. For `x: user(id: 4) @d { name }` each
// of the five parts is present; for `name` alone the four optional ones are skipped and the
// context has a single child.
GraphQLParser::FieldContext* GraphQLParser::field() {
  FieldContext *_localctx = _tracker.createInstance<FieldContext>(_ctx, getState());
  enterRule(_localctx, 20, GraphQLParser::RuleField);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(171);
    _errHandler->sync(this);

    // An alias and a field name both start with a name, so the simulator looks one token further:
    // `x: user` has ':' in second place and gives 1, `user(` doesn't and gives 2. There is no case
    // for 2, which means the alias is left out.
    switch (getInterpreter<atn::ParserATNSimulator>()->adaptivePredict(_input, 10, _ctx)) {
    case 1: {
      setState(170);
      alias();
      break;
    }

    }
    setState(173);
    // The field's own name, parsed in either case. After an alias the ':' has already been
    // consumed by alias().
    name();
    setState(175);
    _errHandler->sync(this);

    _la = _input->LA(1);
    // '(' can only open arguments at this place, so one token decides. `user()` gets in here and
    // then fails in arguments(), which needs at least one.
    if (_la == GraphQLParser::T__0) {
      setState(174);
      arguments();
    }
    setState(178);
    _errHandler->sync(this);

    _la = _input->LA(1);
    // With '@' next, the whole run of directives is parsed. Arguments placed after a directive
    // belong to that directive, since directive() takes a '(' that follows its name.
    if (_la == GraphQLParser::T__11) {
      setState(177);
      directives();
    }
    setState(181);
    _errHandler->sync(this);

    _la = _input->LA(1);
    // '{' opens the nested selections, which leads back to selectionSet(). Without it the field
    // ends and the next token, perhaps the name of a sibling field, is left to the enclosing loop.
    if (_la == GraphQLParser::T__5) {
      setState(180);
      selectionSet();
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- AliasContext ------------------------------------------------------------------

GraphQLParser::AliasContext::AliasContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// The name to use as the response key; the ':' is a separate terminal child of this context.
GraphQLParser::NameContext* GraphQLParser::AliasContext::name() {
  return getRuleContext<GraphQLParser::NameContext>(0);
}


size_t GraphQLParser::AliasContext::getRuleIndex() const {
  return GraphQLParser::RuleAlias;
}

void GraphQLParser::AliasContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterAlias(this);
}

void GraphQLParser::AliasContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitAlias(this);
}

// Matches name ':'. field() calls it after the predictor has seen the colon, so on that path
// neither step fails. The name of the field itself isn't part of this context.
GraphQLParser::AliasContext* GraphQLParser::alias() {
  AliasContext *_localctx = _tracker.createInstance<AliasContext>(_ctx, getState());
  enterRule(_localctx, 22, GraphQLParser::RuleAlias);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(183);
    name();
    setState(184);
    // T__2 is ':'. It is consumed here so that field() can go straight on to the field's name.
    match(GraphQLParser::T__2);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ArgumentsContext ------------------------------------------------------------------

GraphQLParser::ArgumentsContext::ArgumentsContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// Arguments in source order, repeated names included; the parser builds no map from name to value.
std::vector<GraphQLParser::ArgumentContext *> GraphQLParser::ArgumentsContext::argument() {
  return getRuleContexts<GraphQLParser::ArgumentContext>();
}

GraphQLParser::ArgumentContext* GraphQLParser::ArgumentsContext::argument(size_t i) {
  return getRuleContext<GraphQLParser::ArgumentContext>(i);
}


size_t GraphQLParser::ArgumentsContext::getRuleIndex() const {
  return GraphQLParser::RuleArguments;
}

void GraphQLParser::ArgumentsContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterArguments(this);
}

void GraphQLParser::ArgumentsContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitArguments(this);
}

// Matches '(' argument+ ')' for fields and for directives. The callers test for '(' first, so an
// absent list shows up as a null arguments() accessor and not as an empty context.
GraphQLParser::ArgumentsContext* GraphQLParser::arguments() {
  ArgumentsContext *_localctx = _tracker.createInstance<ArgumentsContext>(_ctx, getState());
  enterRule(_localctx, 24, GraphQLParser::RuleArguments);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(186);
    match(GraphQLParser::T__0);
    setState(188); 
    _errHandler->sync(this);
    _la = _input->LA(1);
    // At least one argument is parsed before the test, so `f()` is refused while `f` without
    // parentheses is fine.
    do {
      setState(187);
      argument();
      setState(190); 
      _errHandler->sync(this);
      // Goes on while the next token can be an argument name, bits 17 to 31, keywords included: in
      // `(type: 1 input: 2)` the test passes at input, 28, and fails at ')', 2.
      _la = _input->LA(1);
    } while ((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << GraphQLParser::FRAGMENT)
      | (1ULL << GraphQLParser::QUERY)
      | (1ULL << GraphQLParser::MUTATION)
      | (1ULL << GraphQLParser::SUBSCRIPTION)
      | (1ULL << GraphQLParser::SCHEMA)
      | (1ULL << GraphQLParser::SCALAR)
      | (1ULL << GraphQLParser::TYPE)
      | (1ULL << GraphQLParser::INTERFACE)
      | (1ULL << GraphQLParser::IMPLEMENTS)
      | (1ULL << GraphQLParser::ENUM)
      | (1ULL << GraphQLParser::UNION)
      | (1ULL << GraphQLParser::INPUT)
      | (1ULL << GraphQLParser::EXTEND)
      | (1ULL << GraphQLParser::DIRECTIVE)
      | (1ULL << GraphQLParser::NAME))) != 0));
    setState(192);
    // Closes the list. A value in front of it has already been read to its end, so a ')' found
    // here belongs to this list.
    match(GraphQLParser::T__1);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ArgumentContext ------------------------------------------------------------------

GraphQLParser::ArgumentContext::ArgumentContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

GraphQLParser::NameContext* GraphQLParser::ArgumentContext::name() {
  return getRuleContext<GraphQLParser::NameContext>(0);
}

// The value may be or contain a variable. Values in definitions' defaults use ValueContext, a
// separate class, so code that handles both needs two paths.
GraphQLParser::ValueWithVariableContext* GraphQLParser::ArgumentContext::valueWithVariable() {
  return getRuleContext<GraphQLParser::ValueWithVariableContext>(0);
}


size_t GraphQLParser::ArgumentContext::getRuleIndex() const {
  return GraphQLParser::RuleArgument;
}

void GraphQLParser::ArgumentContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterArgument(this);
}

void GraphQLParser::ArgumentContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitArgument(this);
}

// Matches name ':' valueWithVariable. A field in an object literal has the same shape but its own
// rule, so `f(a: {b: 1})` gives one ArgumentContext with an object field inside it.
GraphQLParser::ArgumentContext* GraphQLParser::argument() {
  ArgumentContext *_localctx = _tracker.createInstance<ArgumentContext>(_ctx, getState());
  enterRule(_localctx, 26, GraphQLParser::RuleArgument);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(194);
    name();
    setState(195);
    // A missing colon, as in `f(a 1)`, is reported here. The default strategy can go on as if ':'
    // had been there, because 1 is a token that may follow it.
    match(GraphQLParser::T__2);
    setState(196);
    // Variables are allowed from here down, at each level of a nested list or object.
    valueWithVariable();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- FragmentSpreadContext ------------------------------------------------------------------

GraphQLParser::FragmentSpreadContext::FragmentSpreadContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// The bare name of the fragment; finding the matching definition is left to later stages, as the
// parser keeps no table of names.
GraphQLParser::FragmentNameContext* GraphQLParser::FragmentSpreadContext::fragmentName() {
  return getRuleContext<GraphQLParser::FragmentNameContext>(0);
}

GraphQLParser::DirectivesContext* GraphQLParser::FragmentSpreadContext::directives() {
  return getRuleContext<GraphQLParser::DirectivesContext>(0);
}


size_t GraphQLParser::FragmentSpreadContext::getRuleIndex() const {
  return GraphQLParser::RuleFragmentSpread;
}

void GraphQLParser::FragmentSpreadContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterFragmentSpread(this);
}

void GraphQLParser::FragmentSpreadContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitFragmentSpread(this);
}

// Matches '...' fragmentName directives?. selection() has made sure that a name follows the dots,
// so a mismatch on fragmentName() isn't expected when called from there.
GraphQLParser::FragmentSpreadContext* GraphQLParser::fragmentSpread() {
  FragmentSpreadContext *_localctx = _tracker.createInstance<FragmentSpreadContext>(_ctx, getState());
  enterRule(_localctx, 28, GraphQLParser::RuleFragmentSpread);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(198);
    // T__7 is '...', one token and not three dots, so spaces inside it are up to the lexer and not
    // to this rule.
    match(GraphQLParser::T__7);
    setState(199);
    fragmentName();
    setState(201);
    _errHandler->sync(this);

    _la = _input->LA(1);
    // Directives are the only part that may follow the name. Any other token ends the spread and
    // goes back to the loop in selectionSet().
    if (_la == GraphQLParser::T__11) {
      setState(200);
      directives();
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- InlineFragmentContext ------------------------------------------------------------------

GraphQLParser::InlineFragmentContext::InlineFragmentContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

GraphQLParser::SelectionSetContext* GraphQLParser::InlineFragmentContext::selectionSet() {
  return getRuleContext<GraphQLParser::SelectionSetContext>(0);
}

// Null for a fragment without 'on', which then applies to the type that encloses it.
GraphQLParser::TypeConditionContext* GraphQLParser::InlineFragmentContext::typeCondition() {
  return getRuleContext<GraphQLParser::TypeConditionContext>(0);
}

GraphQLParser::DirectivesContext* GraphQLParser::InlineFragmentContext::directives() {
  return getRuleContext<GraphQLParser::DirectivesContext>(0);
}


size_t GraphQLParser::InlineFragmentContext::getRuleIndex() const {
  return GraphQLParser::RuleInlineFragment;
}

void GraphQLParser::InlineFragmentContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterInlineFragment(this);
}

void GraphQLParser::InlineFragmentContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitInlineFragment(this);
}

// Matches '...' typeCondition? directives? selectionSet. The shortest form is `... { a }` and the
// longest `... on T @d { a }`; both optional parts are independent of each other.
GraphQLParser::InlineFragmentContext* GraphQLParser::inlineFragment() {
  InlineFragmentContext *_localctx = _tracker.createInstance<InlineFragmentContext>(_ctx, getState());
  enterRule(_localctx, 30, GraphQLParser::RuleInlineFragment);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(203);
    match(GraphQLParser::T__7);
    setState(205);
    _errHandler->sync(this);

    _la = _input->LA(1);
    // T__8 is 'on'. It is a token type of its own and not a NAME, so one token settles whether a
    // type condition is present.
    if (_la == GraphQLParser::T__8) {
      setState(204);
      typeCondition();
    }
    setState(208);
    _errHandler->sync(this);

    _la = _input->LA(1);
    // Tested after the type condition, so `... @d on T { a }` is a syntax error at 'on'.
    if (_la == GraphQLParser::T__11) {
      setState(207);
      directives();
    }
    setState(210);
    // The body is required. This is what sets an inline fragment apart from a spread, which ends
    // without one.
    selectionSet();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- FragmentDefinitionContext ------------------------------------------------------------------

GraphQLParser::FragmentDefinitionContext::FragmentDefinitionContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// The terminal for the keyword itself. If the fragment is also called fragment, that token sits
// inside the FragmentNameContext and isn't returned here.
tree::TerminalNode* GraphQLParser::FragmentDefinitionContext::FRAGMENT() {
  return getToken(GraphQLParser::FRAGMENT, 0);
}

GraphQLParser::FragmentNameContext* GraphQLParser::FragmentDefinitionContext::fragmentName() {
  return getRuleContext<GraphQLParser::FragmentNameContext>(0);
}

// Required here, unlike in an inline fragment, so null means a syntax error.
GraphQLParser::TypeConditionContext* GraphQLParser::FragmentDefinitionContext::typeCondition() {
  return getRuleContext<GraphQLParser::TypeConditionContext>(0);
}

GraphQLParser::SelectionSetContext* GraphQLParser::FragmentDefinitionContext::selectionSet() {
  return getRuleContext<GraphQLParser::SelectionSetContext>(0);
}

GraphQLParser::DirectivesContext* GraphQLParser::FragmentDefinitionContext::directives() {
  return getRuleContext<GraphQLParser::DirectivesContext>(0);
}


size_t GraphQLParser::FragmentDefinitionContext::getRuleIndex() const {
  return GraphQLParser::RuleFragmentDefinition;
}

void GraphQLParser::FragmentDefinitionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterFragmentDefinition(this);
}

void GraphQLParser::FragmentDefinitionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitFragmentDefinition(this);
}

// Matches 'fragment' fragmentName typeCondition directives? selectionSet. `fragment F on T { a }`
// passes; leaving out `on T` is an error, because typeCondition() is called without a test in
// front of it.
GraphQLParser::FragmentDefinitionContext* GraphQLParser::fragmentDefinition() {
  FragmentDefinitionContext *_localctx = _tracker.createInstance<FragmentDefinitionContext>(_ctx, getState());
  enterRule(_localctx, 32, GraphQLParser::RuleFragmentDefinition);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(212);
    // definition() comes here after seeing FRAGMENT without consuming it, so this match takes that
    // same token.
    match(GraphQLParser::FRAGMENT);
    setState(213);
    fragmentName();
    setState(214);
    // No test for 'on' is made before the call, so a missing condition is reported from inside
    // typeCondition() and this rule then goes on with the body.
    typeCondition();
    setState(216);
    _errHandler->sync(this);

    _la = _input->LA(1);
    // Directives sit between the type condition and the body. For a '{' the test fails and the
    // body follows directly.
    if (_la == GraphQLParser::T__11) {
      setState(215);
      directives();
    }
    setState(218);
    selectionSet();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- FragmentNameContext ------------------------------------------------------------------

GraphQLParser::FragmentNameContext::FragmentNameContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// The wrapper adds no token of its own, so the text of this context and that of the name are
// equal.
GraphQLParser::NameContext* GraphQLParser::FragmentNameContext::name() {
  return getRuleContext<GraphQLParser::NameContext>(0);
}


size_t GraphQLParser::FragmentNameContext::getRuleIndex() const {
  return GraphQLParser::RuleFragmentName;
}

void GraphQLParser::FragmentNameContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterFragmentName(this);
}

void GraphQLParser::FragmentNameContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitFragmentName(this);
}

// Passes straight through to name(). The context of its own lets listeners tell a fragment's name
// from other names, and the spread and the definition share it.
GraphQLParser::FragmentNameContext* GraphQLParser::fragmentName() {
  FragmentNameContext *_localctx = _tracker.createInstance<FragmentNameContext>(_ctx, getState());
  enterRule(_localctx, 34, GraphQLParser::RuleFragmentName);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(220);
    // `on` is refused as a name because T__8 isn't in name()'s set. selection() relies on that to
    // tell `...F` from `... on T`.
    name();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- TypeConditionContext ------------------------------------------------------------------

GraphQLParser::TypeConditionContext::TypeConditionContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// The type after 'on'. Neither a list nor a non-null type is possible here, as the child is a
// TypeNameContext and not a TypeContext.
GraphQLParser::TypeNameContext* GraphQLParser::TypeConditionContext::typeName() {
  return getRuleContext<GraphQLParser::TypeNameContext>(0);
}


size_t GraphQLParser::TypeConditionContext::getRuleIndex() const {
  return GraphQLParser::RuleTypeCondition;
}

void GraphQLParser::TypeConditionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterTypeCondition(this);
}

void GraphQLParser::TypeConditionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitTypeCondition(this);
}

// Matches 'on' typeName, shared by fragment definitions, where it is required, and inline
// fragments, where the caller tests for 'on' first.
GraphQLParser::TypeConditionContext* GraphQLParser::typeCondition() {
  TypeConditionContext *_localctx = _tracker.createInstance<TypeConditionContext>(_ctx, getState());
  enterRule(_localctx, 36, GraphQLParser::RuleTypeCondition);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(222);
    // directiveDefinition() matches this same token in front of its locations, but does so itself
    // and not through this rule.
    match(GraphQLParser::T__8);
    setState(223);
    // Takes one plain name; `on [T]` fails here, since '[' isn't a name.
    typeName();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- NameContext ------------------------------------------------------------------

GraphQLParser::NameContext::NameContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// Null if the name was spelled like a keyword. For `type` used as a field name TYPE() is the
// accessor that answers, so reading NAME() alone would miss valid names; getText() covers all
// cases.
tree::TerminalNode* GraphQLParser::NameContext::NAME() {
  return getToken(GraphQLParser::NAME, 0);
}

// The terminal accessors from here on exist because keywords are tokens in their own right
// wherever they appear; the grammar lists each of them as an allowed name.
tree::TerminalNode* GraphQLParser::NameContext::FRAGMENT() {
  return getToken(GraphQLParser::FRAGMENT, 0);
}

tree::TerminalNode* GraphQLParser::NameContext::QUERY() {
  return getToken(GraphQLParser::QUERY, 0);
}

tree::TerminalNode* GraphQLParser::NameContext::MUTATION() {
  return getToken(GraphQLParser::MUTATION, 0);
}

tree::TerminalNode* GraphQLParser::NameContext::SUBSCRIPTION() {
  return getToken(GraphQLParser::SUBSCRIPTION, 0);
}

tree::TerminalNode* GraphQLParser::NameContext::SCHEMA() {
  return getToken(GraphQLParser::SCHEMA, 0);
}

tree::TerminalNode* GraphQLParser::NameContext::SCALAR() {
  return getToken(GraphQLParser::SCALAR, 0);
}

tree::TerminalNode* GraphQLParser::NameContext::TYPE() {
  return getToken(GraphQLParser::TYPE, 0);
}

tree::TerminalNode* GraphQLParser::NameContext::INTERFACE() {
  return getToken(GraphQLParser::INTERFACE, 0);
}

tree::TerminalNode* GraphQLParser::NameContext::IMPLEMENTS() {
  return getToken(GraphQLParser::IMPLEMENTS, 0);
}

tree::TerminalNode* GraphQLParser::NameContext::ENUM() {
  return getToken(GraphQLParser::ENUM, 0);
}

tree::TerminalNode* GraphQLParser::NameContext::UNION() {
  return getToken(GraphQLParser::UNION, 0);
}

tree::TerminalNode* GraphQLParser::NameContext::INPUT() {
  return getToken(GraphQLParser::INPUT, 0);
}

tree::TerminalNode* GraphQLParser::NameContext::EXTEND() {
  return getToken(GraphQLParser::EXTEND, 0);
}

tree::TerminalNode* GraphQLParser::NameContext::DIRECTIVE() {
  return getToken(GraphQLParser::DIRECTIVE, 0);
}


size_t GraphQLParser::NameContext::getRuleIndex() const {
  return GraphQLParser::RuleName;
}

void GraphQLParser::NameContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterName(this);
}

void GraphQLParser::NameContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitName(this);
}

// Matches one token that may serve as an identifier: NAME or any of the fourteen keywords FRAGMENT
// to DIRECTIVE. 'on' and the BooleanValue and NullValue tokens are outside the set, so they can't
// name a field, a type or an enum value.
GraphQLParser::NameContext* GraphQLParser::name() {
  NameContext *_localctx = _tracker.createInstance<NameContext>(_ctx, getState());
  enterRule(_localctx, 38, GraphQLParser::RuleName);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(225);
    // No sync comes first, as there is no branch or loop in this rule. The check that follows does
    // the error handling by itself.
    _la = _input->LA(1);
    // The allowed types are 17 to 31 without a gap. The token type has to be below 64 before the
    // shift, and the mask then picks the bits: SCHEMA, 21, passes, NullValue, 16, doesn't. The
    // outcome is negated, so the branch is for tokens that don't fit.
    if (!((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << GraphQLParser::FRAGMENT)
      | (1ULL << GraphQLParser::QUERY)
      | (1ULL << GraphQLParser::MUTATION)
      | (1ULL << GraphQLParser::SUBSCRIPTION)
      | (1ULL << GraphQLParser::SCHEMA)
      | (1ULL << GraphQLParser::SCALAR)
      | (1ULL << GraphQLParser::TYPE)
      | (1ULL << GraphQLParser::INTERFACE)
      | (1ULL << GraphQLParser::IMPLEMENTS)
      | (1ULL << GraphQLParser::ENUM)
      | (1ULL << GraphQLParser::UNION)
      | (1ULL << GraphQLParser::INPUT)
      | (1ULL << GraphQLParser::EXTEND)
      | (1ULL << GraphQLParser::DIRECTIVE)
      | (1ULL << GraphQLParser::NAME))) != 0))) {
    // When a name is missing, the strategy may go on without one. The made-up token isn't attached
    // here, so a NameContext can be without children after an error and its text is then empty.
    _errHandler->recoverInline(this);
    }
    else {
      // A token from the set has been found, so the parser leaves error recovery mode before
      // consuming it as the only child of this context.
      _errHandler->reportMatch(this);
      consume();
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ValueContext ------------------------------------------------------------------

GraphQLParser::ValueContext::ValueContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// The five terminal accessors cover the scalar literals. One of the eight accessors in this class
// is set after a good parse, and for a scalar the raw token text still has to be converted by the
// caller.
tree::TerminalNode* GraphQLParser::ValueContext::IntValue() {
  return getToken(GraphQLParser::IntValue, 0);
}

tree::TerminalNode* GraphQLParser::ValueContext::FloatValue() {
  return getToken(GraphQLParser::FloatValue, 0);
}

// The text is what the lexer captured for the whole literal; this class neither removes quotes nor
// resolves escapes.
tree::TerminalNode* GraphQLParser::ValueContext::StringValue() {
  return getToken(GraphQLParser::StringValue, 0);
}

tree::TerminalNode* GraphQLParser::ValueContext::BooleanValue() {
  return getToken(GraphQLParser::BooleanValue, 0);
}

tree::TerminalNode* GraphQLParser::ValueContext::NullValue() {
  return getToken(GraphQLParser::NullValue, 0);
}

// Set for a bare name used as a value. Whether an enum really has such a value isn't checked here.
GraphQLParser::EnumValueContext* GraphQLParser::ValueContext::enumValue() {
  return getRuleContext<GraphQLParser::EnumValueContext>(0);
}

GraphQLParser::ArrayValueContext* GraphQLParser::ValueContext::arrayValue() {
  return getRuleContext<GraphQLParser::ArrayValueContext>(0);
}

GraphQLParser::ObjectValueContext* GraphQLParser::ValueContext::objectValue() {
  return getRuleContext<GraphQLParser::ObjectValueContext>(0);
}


size_t GraphQLParser::ValueContext::getRuleIndex() const {
  return GraphQLParser::RuleValue;
}

void GraphQLParser::ValueContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterValue(this);
}

void GraphQLParser::ValueContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitValue(this);
}

// Matches a constant value. Each alternative has its own first tokens, so the switch decides by
// one token. '$' isn't among the cases, and lists and objects recurse into the constant versions
// of their rules, so a variable is refused at any depth.
GraphQLParser::ValueContext* GraphQLParser::value() {
  ValueContext *_localctx = _tracker.createInstance<ValueContext>(_ctx, getState());
  enterRule(_localctx, 40, GraphQLParser::RuleValue);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    setState(235);
    _errHandler->sync(this);
    switch (_input->LA(1)) {
      // IntValue and FloatValue are separate token types, so the lexer has settled which of the
      // two a number is before this switch runs.
      case GraphQLParser::IntValue: {
        enterOuterAlt(_localctx, 1);
        setState(227);
        match(GraphQLParser::IntValue);
        break;
      }

      case GraphQLParser::FloatValue: {
        enterOuterAlt(_localctx, 2);
        setState(228);
        match(GraphQLParser::FloatValue);
        break;
      }

      case GraphQLParser::StringValue: {
        enterOuterAlt(_localctx, 3);
        setState(229);
        match(GraphQLParser::StringValue);
        break;
      }

      // One token type covers both truth values, so the text of the token is needed to know which
      // of them was written.
      case GraphQLParser::BooleanValue: {
        enterOuterAlt(_localctx, 4);
        setState(230);
        match(GraphQLParser::BooleanValue);
        break;
      }

      // A null literal is a token type of its own. That keeps it out of the name set and so from
      // being taken as an enum value.
      case GraphQLParser::NullValue: {
        enterOuterAlt(_localctx, 5);
        setState(231);
        match(GraphQLParser::NullValue);
        break;
      }

      // The same fifteen types that name() accepts. The lists have to agree: a type missing here
      // would never get to enumValue(), and an extra one would fail inside it.
      case GraphQLParser::FRAGMENT:
      case GraphQLParser::QUERY:
      case GraphQLParser::MUTATION:
      case GraphQLParser::SUBSCRIPTION:
      case GraphQLParser::SCHEMA:
      case GraphQLParser::SCALAR:
      case GraphQLParser::TYPE:
      case GraphQLParser::INTERFACE:
      case GraphQLParser::IMPLEMENTS:
      case GraphQLParser::ENUM:
      case GraphQLParser::UNION:
      case GraphQLParser::INPUT:
      case GraphQLParser::EXTEND:
      case GraphQLParser::DIRECTIVE:
      case GraphQLParser::NAME: {
        enterOuterAlt(_localctx, 6);
        setState(232);
        enumValue();
        break;
      }

      // T__9 is '['. The bracket is left for arrayValue() to match.
      case GraphQLParser::T__9: {
        enterOuterAlt(_localctx, 7);
        setState(233);
        arrayValue();
        break;
      }

      // '{' means an object literal here, while in an operation it opens a selection set. The
      // calling rule settles the meaning, so the two don't collide.
      case GraphQLParser::T__5: {
        enterOuterAlt(_localctx, 8);
        setState(234);
        objectValue();
        break;
      }

    default:
      // A '$' can end up here, for example in a default value, when sync lets it pass during
      // recovery from an earlier error.
      throw NoViableAltException(this);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ValueWithVariableContext ------------------------------------------------------------------

GraphQLParser::ValueWithVariableContext::ValueWithVariableContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// Set when the value itself is a variable. A variable deeper inside a list or object is found in
// the nested contexts.
GraphQLParser::VariableContext* GraphQLParser::ValueWithVariableContext::variable() {
  return getRuleContext<GraphQLParser::VariableContext>(0);
}

tree::TerminalNode* GraphQLParser::ValueWithVariableContext::IntValue() {
  return getToken(GraphQLParser::IntValue, 0);
}

tree::TerminalNode* GraphQLParser::ValueWithVariableContext::FloatValue() {
  return getToken(GraphQLParser::FloatValue, 0);
}

tree::TerminalNode* GraphQLParser::ValueWithVariableContext::StringValue() {
  return getToken(GraphQLParser::StringValue, 0);
}

tree::TerminalNode* GraphQLParser::ValueWithVariableContext::BooleanValue() {
  return getToken(GraphQLParser::BooleanValue, 0);
}

tree::TerminalNode* GraphQLParser::ValueWithVariableContext::NullValue() {
  return getToken(GraphQLParser::NullValue, 0);
}

GraphQLParser::EnumValueContext* GraphQLParser::ValueWithVariableContext::enumValue() {
  return getRuleContext<GraphQLParser::EnumValueContext>(0);
}

// The list accessor differs from the one in ValueContext: elements here may be variables, and the
// two context classes aren't related by inheritance.
GraphQLParser::ArrayValueWithVariableContext* GraphQLParser::ValueWithVariableContext::arrayValueWithVariable() {
  return getRuleContext<GraphQLParser::ArrayValueWithVariableContext>(0);
}

GraphQLParser::ObjectValueWithVariableContext* GraphQLParser::ValueWithVariableContext::objectValueWithVariable() {
  return getRuleContext<GraphQLParser::ObjectValueWithVariableContext>(0);
}


size_t GraphQLParser::ValueWithVariableContext::getRuleIndex() const {
  return GraphQLParser::RuleValueWithVariable;
}

void GraphQLParser::ValueWithVariableContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterValueWithVariable(this);
}

void GraphQLParser::ValueWithVariableContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitValueWithVariable(this);
}

// Same choice as value() with '$' added as the first alternative, which shifts the others by one:
// an IntValue is alternative 2 here and 1 there. Lists and objects go to the versions that accept
// variables as well.
GraphQLParser::ValueWithVariableContext* GraphQLParser::valueWithVariable() {
  ValueWithVariableContext *_localctx = _tracker.createInstance<ValueWithVariableContext>(_ctx, getState());
  enterRule(_localctx, 42, GraphQLParser::RuleValueWithVariable);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    setState(246);
    _errHandler->sync(this);
    switch (_input->LA(1)) {
      // T__3 is '$'. variable() consumes it together with the name.
      case GraphQLParser::T__3: {
        enterOuterAlt(_localctx, 1);
        setState(237);
        variable();
        break;
      }

      // Scalar literals are matched in place and become direct terminal children, with no wrapper
      // context around them.
      case GraphQLParser::IntValue: {
        enterOuterAlt(_localctx, 2);
        setState(238);
        match(GraphQLParser::IntValue);
        break;
      }

      case GraphQLParser::FloatValue: {
        enterOuterAlt(_localctx, 3);
        setState(239);
        match(GraphQLParser::FloatValue);
        break;
      }

      case GraphQLParser::StringValue: {
        enterOuterAlt(_localctx, 4);
        setState(240);
        match(GraphQLParser::StringValue);
        break;
      }

      // Neither this token nor NullValue belongs to the name cases further on, so their order in
      // the switch has no influence on the result.
      case GraphQLParser::BooleanValue: {
        enterOuterAlt(_localctx, 5);
        setState(241);
        match(GraphQLParser::BooleanValue);
        break;
      }

      case GraphQLParser::NullValue: {
        enterOuterAlt(_localctx, 6);
        setState(242);
        match(GraphQLParser::NullValue);
        break;
      }

      // Keywords are listed one by one since each has its own token type: in `f(order: type)` the
      // value is TYPE, 23, and becomes an enum value.
      case GraphQLParser::FRAGMENT:
      case GraphQLParser::QUERY:
      case GraphQLParser::MUTATION:
      case GraphQLParser::SUBSCRIPTION:
      case GraphQLParser::SCHEMA:
      case GraphQLParser::SCALAR:
      case GraphQLParser::TYPE:
      case GraphQLParser::INTERFACE:
      case GraphQLParser::IMPLEMENTS:
      case GraphQLParser::ENUM:
      case GraphQLParser::UNION:
      case GraphQLParser::INPUT:
      case GraphQLParser::EXTEND:
      case GraphQLParser::DIRECTIVE:
      case GraphQLParser::NAME: {
        enterOuterAlt(_localctx, 7);
        setState(243);
        enumValue();
        break;
      }

      // Leads to a list whose elements come back to this method, so `[[$x]]` is accepted through
      // two rounds of recursion.
      case GraphQLParser::T__9: {
        enterOuterAlt(_localctx, 8);
        setState(244);
        arrayValueWithVariable();
        break;
      }

      // Leads to an object whose field values come back here too. A call to objectValue() in this
      // place would refuse `{a: $x}`.
      case GraphQLParser::T__5: {
        enterOuterAlt(_localctx, 9);
        setState(245);
        objectValueWithVariable();
        break;
      }

    default:
      // Tokens such as ')' or ':' fit no alternative. `f(a: )` is an example of input without a
      // value, and the argument's context then stays incomplete.
      throw NoViableAltException(this);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- EnumValueContext ------------------------------------------------------------------

GraphQLParser::EnumValueContext::EnumValueContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// The enum value's name; its text is the value as written, with no quotes around it.
GraphQLParser::NameContext* GraphQLParser::EnumValueContext::name() {
  return getRuleContext<GraphQLParser::NameContext>(0);
}


size_t GraphQLParser::EnumValueContext::getRuleIndex() const {
  return GraphQLParser::RuleEnumValue;
}

void GraphQLParser::EnumValueContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterEnumValue(this);
}

void GraphQLParser::EnumValueContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitEnumValue(this);
}

// A name in the role of a value. It is used by both value rules and by enum definitions, so an
// enum can define just those names that can also be written as a value.
GraphQLParser::EnumValueContext* GraphQLParser::enumValue() {
  EnumValueContext *_localctx = _tracker.createInstance<EnumValueContext>(_ctx, getState());
  enterRule(_localctx, 44, GraphQLParser::RuleEnumValue);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(248);
    // name() refuses the BooleanValue and NullValue tokens, which keeps `null` from being defined
    // as or read as an enum value.
    name();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ArrayValueContext ------------------------------------------------------------------

GraphQLParser::ArrayValueContext::ArrayValueContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// Elements in source order; an empty vector stands for `[]` as well as for a list that failed
// before its first element.
std::vector<GraphQLParser::ValueContext *> GraphQLParser::ArrayValueContext::value() {
  return getRuleContexts<GraphQLParser::ValueContext>();
}

GraphQLParser::ValueContext* GraphQLParser::ArrayValueContext::value(size_t i) {
  return getRuleContext<GraphQLParser::ValueContext>(i);
}


size_t GraphQLParser::ArrayValueContext::getRuleIndex() const {
  return GraphQLParser::RuleArrayValue;
}

void GraphQLParser::ArrayValueContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterArrayValue(this);
}

void GraphQLParser::ArrayValueContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitArrayValue(this);
}

// Matches '[' value* ']' with constant elements. `[1 [2 3]]` gives two elements, the second a
// ValueContext that holds an inner list. The elements needn't be of one kind, since types aren't
// checked here.
GraphQLParser::ArrayValueContext* GraphQLParser::arrayValue() {
  ArrayValueContext *_localctx = _tracker.createInstance<ArrayValueContext>(_ctx, getState());
  enterRule(_localctx, 46, GraphQLParser::RuleArrayValue);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(250);
    match(GraphQLParser::T__9);
    setState(254);
    _errHandler->sync(this);
    // Read before the loop because the test comes first: with `[]` the token is ']', 11, the body
    // never runs and an empty list is accepted.
    _la = _input->LA(1);
    // The mask has a bit for each token that can start a constant value: '{', '[', the literals
    // and the names. The highest is StringValue, 39, still within the 64 bits. '$', 4, isn't in
    // it, so `[$x]` stops the loop and is an error.
    while ((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << GraphQLParser::T__5)
      | (1ULL << GraphQLParser::T__9)
      | (1ULL << GraphQLParser::BooleanValue)
      | (1ULL << GraphQLParser::NullValue)
      | (1ULL << GraphQLParser::FRAGMENT)
      | (1ULL << GraphQLParser::QUERY)
      | (1ULL << GraphQLParser::MUTATION)
      | (1ULL << GraphQLParser::SUBSCRIPTION)
      | (1ULL << GraphQLParser::SCHEMA)
      | (1ULL << GraphQLParser::SCALAR)
      | (1ULL << GraphQLParser::TYPE)
      | (1ULL << GraphQLParser::INTERFACE)
      | (1ULL << GraphQLParser::IMPLEMENTS)
      | (1ULL << GraphQLParser::ENUM)
      | (1ULL << GraphQLParser::UNION)
      | (1ULL << GraphQLParser::INPUT)
      | (1ULL << GraphQLParser::EXTEND)
      | (1ULL << GraphQLParser::DIRECTIVE)
      | (1ULL << GraphQLParser::NAME)
      | (1ULL << GraphQLParser::IntValue)
      | (1ULL << GraphQLParser::FloatValue)
      | (1ULL << GraphQLParser::StringValue))) != 0)) {
      setState(251);
      value();
      setState(256);
      _errHandler->sync(this);
      // Refreshed after each element, since the loop condition looks at _la and not at the stream.
      // Without this the loop would go on judging by the first token.
      _la = _input->LA(1);
    }
    setState(257);
    // T__10 is ']'. It belongs to this list even when lists are nested, because an inner one has
    // already consumed its own.
    match(GraphQLParser::T__10);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ArrayValueWithVariableContext ------------------------------------------------------------------

GraphQLParser::ArrayValueWithVariableContext::ArrayValueWithVariableContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// Elements that may each be a constant or a variable, in source order.
std::vector<GraphQLParser::ValueWithVariableContext *> GraphQLParser::ArrayValueWithVariableContext::valueWithVariable() {
  return getRuleContexts<GraphQLParser::ValueWithVariableContext>();
}

GraphQLParser::ValueWithVariableContext* GraphQLParser::ArrayValueWithVariableContext::valueWithVariable(size_t i) {
  return getRuleContext<GraphQLParser::ValueWithVariableContext>(i);
}


size_t GraphQLParser::ArrayValueWithVariableContext::getRuleIndex() const {
  return GraphQLParser::RuleArrayValueWithVariable;
}

void GraphQLParser::ArrayValueWithVariableContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterArrayValueWithVariable(this);
}

void GraphQLParser::ArrayValueWithVariableContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitArrayValueWithVariable(this);
}

// Matches '[' valueWithVariable* ']'. For `[1 $x]` the loop body runs twice and then ']' is
// matched; the first element holds an IntValue token and the second a VariableContext.
GraphQLParser::ArrayValueWithVariableContext* GraphQLParser::arrayValueWithVariable() {
  ArrayValueWithVariableContext *_localctx = _tracker.createInstance<ArrayValueWithVariableContext>(_ctx, getState());
  enterRule(_localctx, 48, GraphQLParser::RuleArrayValueWithVariable);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(259);
    match(GraphQLParser::T__9);
    setState(263);
    _errHandler->sync(this);
    _la = _input->LA(1);
    // The set for constant values plus '$', bit 4. The cases of valueWithVariable() and this mask
    // have to describe the same tokens, or valid elements would be cut off or bad ones let in.
    while ((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << GraphQLParser::T__3)
      | (1ULL << GraphQLParser::T__5)
      | (1ULL << GraphQLParser::T__9)
      | (1ULL << GraphQLParser::BooleanValue)
      | (1ULL << GraphQLParser::NullValue)
      | (1ULL << GraphQLParser::FRAGMENT)
      | (1ULL << GraphQLParser::QUERY)
      | (1ULL << GraphQLParser::MUTATION)
      | (1ULL << GraphQLParser::SUBSCRIPTION)
      | (1ULL << GraphQLParser::SCHEMA)
      | (1ULL << GraphQLParser::SCALAR)
      | (1ULL << GraphQLParser::TYPE)
      | (1ULL << GraphQLParser::INTERFACE)
      | (1ULL << GraphQLParser::IMPLEMENTS)
      | (1ULL << GraphQLParser::ENUM)
      | (1ULL << GraphQLParser::UNION)
      | (1ULL << GraphQLParser::INPUT)
      | (1ULL << GraphQLParser::EXTEND)
      | (1ULL << GraphQLParser::DIRECTIVE)
      | (1ULL << GraphQLParser::NAME)
      | (1ULL << GraphQLParser::IntValue)
      | (1ULL << GraphQLParser::FloatValue)
      | (1ULL << GraphQLParser::StringValue))) != 0)) {
      setState(260);
      valueWithVariable();
      setState(265);
      // Before the next round the token is checked against what may follow an element, so a stray
      // one can be reported and skipped without giving up the rest of the list.
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
    setState(266);
    // Also reached directly from the opening bracket, as an empty list is allowed in arguments
    // too.
    match(GraphQLParser::T__10);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ObjectValueContext ------------------------------------------------------------------

GraphQLParser::ObjectValueContext::ObjectValueContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// Fields of the literal in source order. `{a: 1 a: 2}` gives both, so detecting duplicates is up
// to the caller.
std::vector<GraphQLParser::ObjectFieldContext *> GraphQLParser::ObjectValueContext::objectField() {
  return getRuleContexts<GraphQLParser::ObjectFieldContext>();
}

GraphQLParser::ObjectFieldContext* GraphQLParser::ObjectValueContext::objectField(size_t i) {
  return getRuleContext<GraphQLParser::ObjectFieldContext>(i);
}


size_t GraphQLParser::ObjectValueContext::getRuleIndex() const {
  return GraphQLParser::RuleObjectValue;
}

void GraphQLParser::ObjectValueContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterObjectValue(this);
}

void GraphQLParser::ObjectValueContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitObjectValue(this);
}

// Matches '{' objectField* '}' with constant values. Unlike a selection set or a type body it may
// be empty: `{}` is a valid input object.
GraphQLParser::ObjectValueContext* GraphQLParser::objectValue() {
  ObjectValueContext *_localctx = _tracker.createInstance<ObjectValueContext>(_ctx, getState());
  enterRule(_localctx, 50, GraphQLParser::RuleObjectValue);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(268);
    match(GraphQLParser::T__5);
    setState(272);
    _errHandler->sync(this);
    _la = _input->LA(1);
    // A field begins with its name, so the mask is the name set, 17 to 31. A '}' is 7 and ends the
    // loop; so does a StringValue, 39, which means that quoted keys aren't accepted.
    while ((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << GraphQLParser::FRAGMENT)
      | (1ULL << GraphQLParser::QUERY)
      | (1ULL << GraphQLParser::MUTATION)
      | (1ULL << GraphQLParser::SUBSCRIPTION)
      | (1ULL << GraphQLParser::SCHEMA)
      | (1ULL << GraphQLParser::SCALAR)
      | (1ULL << GraphQLParser::TYPE)
      | (1ULL << GraphQLParser::INTERFACE)
      | (1ULL << GraphQLParser::IMPLEMENTS)
      | (1ULL << GraphQLParser::ENUM)
      | (1ULL << GraphQLParser::UNION)
      | (1ULL << GraphQLParser::INPUT)
      | (1ULL << GraphQLParser::EXTEND)
      | (1ULL << GraphQLParser::DIRECTIVE)
      | (1ULL << GraphQLParser::NAME))) != 0)) {
      setState(269);
      // Each round takes a whole `name: value` pair, with a nested object handled inside it, so
      // the loop is back at this level's own tokens afterwards.
      objectField();
      setState(274);
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
    setState(275);
    // T__6 is '}'. If the loop ended at some other token, the error is reported at this match.
    match(GraphQLParser::T__6);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ObjectValueWithVariableContext ------------------------------------------------------------------

GraphQLParser::ObjectValueWithVariableContext::ObjectValueWithVariableContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// A separate list type from the one of ObjectValueContext, since the field values in it may be
// variables.
std::vector<GraphQLParser::ObjectFieldWithVariableContext *> GraphQLParser::ObjectValueWithVariableContext::objectFieldWithVariable() {
  return getRuleContexts<GraphQLParser::ObjectFieldWithVariableContext>();
}

GraphQLParser::ObjectFieldWithVariableContext* GraphQLParser::ObjectValueWithVariableContext::objectFieldWithVariable(size_t i) {
  return getRuleContext<GraphQLParser::ObjectFieldWithVariableContext>(i);
}


size_t GraphQLParser::ObjectValueWithVariableContext::getRuleIndex() const {
  return GraphQLParser::RuleObjectValueWithVariable;
}

void GraphQLParser::ObjectValueWithVariableContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterObjectValueWithVariable(this);
}

void GraphQLParser::ObjectValueWithVariableContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitObjectValueWithVariable(this);
}

// Matches '{' objectFieldWithVariable* '}'. `{id: $x tags: []}` gives two fields: the first value
// is a variable and the second an empty list. It is reached through valueWithVariable() alone.
GraphQLParser::ObjectValueWithVariableContext* GraphQLParser::objectValueWithVariable() {
  ObjectValueWithVariableContext *_localctx = _tracker.createInstance<ObjectValueWithVariableContext>(_ctx, getState());
  enterRule(_localctx, 52, GraphQLParser::RuleObjectValueWithVariable);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(277);
    match(GraphQLParser::T__5);
    setState(281);
    _errHandler->sync(this);
    _la = _input->LA(1);
    // Only names start a field, so '$' isn't in this mask although variables are allowed as
    // values. `{$x: 1}` is refused at the key.
    while ((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << GraphQLParser::FRAGMENT)
      | (1ULL << GraphQLParser::QUERY)
      | (1ULL << GraphQLParser::MUTATION)
      | (1ULL << GraphQLParser::SUBSCRIPTION)
      | (1ULL << GraphQLParser::SCHEMA)
      | (1ULL << GraphQLParser::SCALAR)
      | (1ULL << GraphQLParser::TYPE)
      | (1ULL << GraphQLParser::INTERFACE)
      | (1ULL << GraphQLParser::IMPLEMENTS)
      | (1ULL << GraphQLParser::ENUM)
      | (1ULL << GraphQLParser::UNION)
      | (1ULL << GraphQLParser::INPUT)
      | (1ULL << GraphQLParser::EXTEND)
      | (1ULL << GraphQLParser::DIRECTIVE)
      | (1ULL << GraphQLParser::NAME))) != 0)) {
      setState(278);
      // The field rule for variables has to be called here. With objectField() the permission to
      // use them would be lost one level down.
      objectFieldWithVariable();
      setState(283);
      _errHandler->sync(this);
      _la = _input->LA(1);
    }
    setState(284);
    match(GraphQLParser::T__6);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ObjectFieldContext ------------------------------------------------------------------

GraphQLParser::ObjectFieldContext::ObjectFieldContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// The key as written. It may be a keyword, for instance `input`, so getText() is the way to read
// it.
GraphQLParser::NameContext* GraphQLParser::ObjectFieldContext::name() {
  return getRuleContext<GraphQLParser::NameContext>(0);
}

GraphQLParser::ValueContext* GraphQLParser::ObjectFieldContext::value() {
  return getRuleContext<GraphQLParser::ValueContext>(0);
}


size_t GraphQLParser::ObjectFieldContext::getRuleIndex() const {
  return GraphQLParser::RuleObjectField;
}

void GraphQLParser::ObjectFieldContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterObjectField(this);
}

void GraphQLParser::ObjectFieldContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitObjectField(this);
}

// Matches name ':' value for a constant object. value() may lead back to objectValue(), so `{a:
// {b: 1}}` goes through this method twice, the second call nested in the first.
GraphQLParser::ObjectFieldContext* GraphQLParser::objectField() {
  ObjectFieldContext *_localctx = _tracker.createInstance<ObjectFieldContext>(_ctx, getState());
  enterRule(_localctx, 54, GraphQLParser::RuleObjectField);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(286);
    name();
    setState(287);
    match(GraphQLParser::T__2);
    setState(288);
    // The key is already in the tree at this point. If the value is missing, value() records the
    // error in its own context and this field still has both children.
    value();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ObjectFieldWithVariableContext ------------------------------------------------------------------

GraphQLParser::ObjectFieldWithVariableContext::ObjectFieldWithVariableContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

GraphQLParser::NameContext* GraphQLParser::ObjectFieldWithVariableContext::name() {
  return getRuleContext<GraphQLParser::NameContext>(0);
}

// May be a variable, a literal or a list or object with variables inside; its accessors tell
// which.
GraphQLParser::ValueWithVariableContext* GraphQLParser::ObjectFieldWithVariableContext::valueWithVariable() {
  return getRuleContext<GraphQLParser::ValueWithVariableContext>(0);
}


size_t GraphQLParser::ObjectFieldWithVariableContext::getRuleIndex() const {
  return GraphQLParser::RuleObjectFieldWithVariable;
}

void GraphQLParser::ObjectFieldWithVariableContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterObjectFieldWithVariable(this);
}

void GraphQLParser::ObjectFieldWithVariableContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitObjectFieldWithVariable(this);
}

// Matches name ':' valueWithVariable. It has the same shape as argument() but a different parent:
// this one lies inside braces, argument() inside parentheses.
GraphQLParser::ObjectFieldWithVariableContext* GraphQLParser::objectFieldWithVariable() {
  ObjectFieldWithVariableContext *_localctx = _tracker.createInstance<ObjectFieldWithVariableContext>(_ctx, getState());
  enterRule(_localctx, 56, GraphQLParser::RuleObjectFieldWithVariable);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(290);
    name();
    setState(291);
    // ':' is needed between key and value, and there is no short form in which `{a}` would stand
    // for a key with a variable of that name.
    match(GraphQLParser::T__2);
    setState(292);
    valueWithVariable();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- DirectivesContext ------------------------------------------------------------------

GraphQLParser::DirectivesContext::DirectivesContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// The directives of one place in source order, an order that matters to callers that apply them
// one after the other.
std::vector<GraphQLParser::DirectiveContext *> GraphQLParser::DirectivesContext::directive() {
  return getRuleContexts<GraphQLParser::DirectiveContext>();
}

GraphQLParser::DirectiveContext* GraphQLParser::DirectivesContext::directive(size_t i) {
  return getRuleContext<GraphQLParser::DirectiveContext>(i);
}


size_t GraphQLParser::DirectivesContext::getRuleIndex() const {
  return GraphQLParser::RuleDirectives;
}

void GraphQLParser::DirectivesContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterDirectives(this);
}

void GraphQLParser::DirectivesContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitDirectives(this);
}

// Matches directive+. The callers test for '@' first, so a missing group appears as a null
// accessor, and a context produced without errors has at least one entry. The rule has no closing
// token.
GraphQLParser::DirectivesContext* GraphQLParser::directives() {
  DirectivesContext *_localctx = _tracker.createInstance<DirectivesContext>(_ctx, getState());
  enterRule(_localctx, 58, GraphQLParser::RuleDirectives);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(295); 
    _errHandler->sync(this);
    _la = _input->LA(1);
    // '@' is the only token that starts a directive, so the loop goes on as long as one follows:
    // `@a @b(x: 1) {` runs twice and stops at '{'.
    do {
      setState(294);
      directive();
      setState(297); 
      _errHandler->sync(this);
      _la = _input->LA(1);
    } while (_la == GraphQLParser::T__11);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- DirectiveContext ------------------------------------------------------------------

GraphQLParser::DirectiveContext::DirectiveContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// The name without the '@', which is a separate terminal child.
GraphQLParser::NameContext* GraphQLParser::DirectiveContext::name() {
  return getRuleContext<GraphQLParser::NameContext>(0);
}

// Null when the name isn't followed by '('. `@d` and `@d(x: 1)` are both valid, `@d()` isn't.
GraphQLParser::ArgumentsContext* GraphQLParser::DirectiveContext::arguments() {
  return getRuleContext<GraphQLParser::ArgumentsContext>(0);
}


size_t GraphQLParser::DirectiveContext::getRuleIndex() const {
  return GraphQLParser::RuleDirective;
}

void GraphQLParser::DirectiveContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterDirective(this);
}

void GraphQLParser::DirectiveContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitDirective(this);
}

// Matches '@' name arguments?. The same rule is used in operations and in type definitions, and
// its arguments use the value rule that accepts variables, so a variable in a type definition's
// directive isn't refused by the parser.
GraphQLParser::DirectiveContext* GraphQLParser::directive() {
  DirectiveContext *_localctx = _tracker.createInstance<DirectiveContext>(_ctx, getState());
  enterRule(_localctx, 60, GraphQLParser::RuleDirective);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(299);
    match(GraphQLParser::T__11);
    setState(300);
    name();
    setState(302);
    _errHandler->sync(this);

    _la = _input->LA(1);
    // A '(' after the name is always read as the directive's arguments, because nothing else that
    // begins with '(' may follow a directive.
    if (_la == GraphQLParser::T__0) {
      setState(301);
      arguments();
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- TypeContext ------------------------------------------------------------------

GraphQLParser::TypeContext::TypeContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// Set only for a bare name. For `Int!` it is null and the name is found under nonNullType().
GraphQLParser::TypeNameContext* GraphQLParser::TypeContext::typeName() {
  return getRuleContext<GraphQLParser::TypeNameContext>(0);
}

GraphQLParser::ListTypeContext* GraphQLParser::TypeContext::listType() {
  return getRuleContext<GraphQLParser::ListTypeContext>(0);
}

// Set when the outermost part of the type is marked with '!'. A '!' inside the brackets belongs to
// an inner TypeContext.
GraphQLParser::NonNullTypeContext* GraphQLParser::TypeContext::nonNullType() {
  return getRuleContext<GraphQLParser::NonNullTypeContext>(0);
}


size_t GraphQLParser::TypeContext::getRuleIndex() const {
  return GraphQLParser::RuleType;
}

void GraphQLParser::TypeContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterType(this);
}

void GraphQLParser::TypeContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitType(this);
}

// Chooses between T, [T] and a non-null type. The first token isn't enough: `Int` and `Int!` start
// alike, and so do `[Int]` and `[Int]!`. Decision 27 is therefore left to the simulator, which
// reads on until the presence of '!' is settled.
GraphQLParser::TypeContext* GraphQLParser::type() {
  TypeContext *_localctx = _tracker.createInstance<TypeContext>(_ctx, getState());
  enterRule(_localctx, 62, GraphQLParser::RuleType);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    setState(307);
    _errHandler->sync(this);
    // `Int` gives 1, `[Int]` gives 2, `Int!` and `[Int]!` give 3. For a list the simulator has to
    // get past the closing bracket that belongs to the first '[', however deep the nesting, and
    // the stream is put back to where it was before the result is returned.
    switch (getInterpreter<atn::ParserATNSimulator>()->adaptivePredict(_input, 27, _ctx)) {
    // Reached when no '!' follows the name. The name's own text isn't looked up, so built-in and
    // user types are treated alike.
    case 1: {
      enterOuterAlt(_localctx, 1);
      setState(304);
      typeName();
      break;
    }

    // The element type is parsed by a recursive call from listType(), so it makes its own choice
    // between the three forms.
    case 2: {
      enterOuterAlt(_localctx, 2);
      setState(305);
      listType();
      break;
    }

    // Both the type and its '!' are consumed by nonNullType(). For `[Int!]!` this case is taken
    // twice: once for the whole and once for the element.
    case 3: {
      enterOuterAlt(_localctx, 3);
      setState(306);
      nonNullType();
      break;
    }

    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- TypeNameContext ------------------------------------------------------------------

GraphQLParser::TypeNameContext::TypeNameContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// The referenced name; nothing in the parser checks that such a type exists.
GraphQLParser::NameContext* GraphQLParser::TypeNameContext::name() {
  return getRuleContext<GraphQLParser::NameContext>(0);
}


size_t GraphQLParser::TypeNameContext::getRuleIndex() const {
  return GraphQLParser::RuleTypeName;
}

void GraphQLParser::TypeNameContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterTypeName(this);
}

void GraphQLParser::TypeNameContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitTypeName(this);
}

// A name in the role of a type reference. Definitions call name() directly for the name they
// introduce, so listening to this rule yields uses of types and leaves out their declarations.
GraphQLParser::TypeNameContext* GraphQLParser::typeName() {
  TypeNameContext *_localctx = _tracker.createInstance<TypeNameContext>(_ctx, getState());
  enterRule(_localctx, 64, GraphQLParser::RuleTypeName);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(309);
    // Since keywords pass as names, a type may be called `query` or `input` without being mistaken
    // for a definition.
    name();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ListTypeContext ------------------------------------------------------------------

GraphQLParser::ListTypeContext::ListTypeContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// The element type, which may again be a list or non-null. For `[[Int]]` two steps through
// listType()->type() get to Int.
GraphQLParser::TypeContext* GraphQLParser::ListTypeContext::type() {
  return getRuleContext<GraphQLParser::TypeContext>(0);
}


size_t GraphQLParser::ListTypeContext::getRuleIndex() const {
  return GraphQLParser::RuleListType;
}

void GraphQLParser::ListTypeContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterListType(this);
}

void GraphQLParser::ListTypeContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitListType(this);
}

// Matches '[' type ']'. A trailing '!' isn't taken here: it is left to nonNullType(), which calls
// this method and then matches the mark itself.
GraphQLParser::ListTypeContext* GraphQLParser::listType() {
  ListTypeContext *_localctx = _tracker.createInstance<ListTypeContext>(_ctx, getState());
  enterRule(_localctx, 66, GraphQLParser::RuleListType);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(311);
    match(GraphQLParser::T__9);
    setState(312);
    // One type and not a loop: `[Int String]` fails at String, where ']' is expected. List values,
    // which have the same brackets, do take several elements.
    type();
    setState(313);
    // The inner type has consumed its own brackets and marks by now, so this ']' closes the list
    // opened at the start of the rule.
    match(GraphQLParser::T__10);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- NonNullTypeContext ------------------------------------------------------------------

GraphQLParser::NonNullTypeContext::NonNullTypeContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// Set for `Int!`, null for `[Int]!`, where listType() is set instead.
GraphQLParser::TypeNameContext* GraphQLParser::NonNullTypeContext::typeName() {
  return getRuleContext<GraphQLParser::TypeNameContext>(0);
}

GraphQLParser::ListTypeContext* GraphQLParser::NonNullTypeContext::listType() {
  return getRuleContext<GraphQLParser::ListTypeContext>(0);
}


size_t GraphQLParser::NonNullTypeContext::getRuleIndex() const {
  return GraphQLParser::RuleNonNullType;
}

void GraphQLParser::NonNullTypeContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterNonNullType(this);
}

void GraphQLParser::NonNullTypeContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitNonNullType(this);
}

// Matches typeName '!' or listType '!'. There is no alternative that leads back to type(), so a
// doubled mark as in `Int!!` can't be parsed: the second '!' is left over for the caller.
GraphQLParser::NonNullTypeContext* GraphQLParser::nonNullType() {
  NonNullTypeContext *_localctx = _tracker.createInstance<NonNullTypeContext>(_ctx, getState());
  enterRule(_localctx, 68, GraphQLParser::RuleNonNullType);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    setState(321);
    _errHandler->sync(this);
    // One token is enough here, since the presence of '!' was settled in type() and what remains
    // is name or bracket.
    switch (_input->LA(1)) {
      case GraphQLParser::FRAGMENT:
      case GraphQLParser::QUERY:
      case GraphQLParser::MUTATION:
      case GraphQLParser::SUBSCRIPTION:
      case GraphQLParser::SCHEMA:
      case GraphQLParser::SCALAR:
      case GraphQLParser::TYPE:
      case GraphQLParser::INTERFACE:
      case GraphQLParser::IMPLEMENTS:
      case GraphQLParser::ENUM:
      case GraphQLParser::UNION:
      case GraphQLParser::INPUT:
      case GraphQLParser::EXTEND:
      case GraphQLParser::DIRECTIVE:
      case GraphQLParser::NAME: {
        enterOuterAlt(_localctx, 1);
        setState(315);
        typeName();
        setState(316);
        // T__12 is '!'. type() has already seen it by reading ahead, so this match succeeds when
        // the rule was entered from there.
        match(GraphQLParser::T__12);
        break;
      }

      // '[' starts the list form; marks on the elements are dealt with inside listType().
      case GraphQLParser::T__9: {
        enterOuterAlt(_localctx, 2);
        setState(318);
        listType();
        setState(319);
        match(GraphQLParser::T__12);
        break;
      }

    default:
      // Neither a name nor '['. type() wouldn't have picked this rule for such a token, so it
      // matters mainly when the rule method is called directly.
      throw NoViableAltException(this);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- TypeSystemDefinitionContext ------------------------------------------------------------------

GraphQLParser::TypeSystemDefinitionContext::TypeSystemDefinitionContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// One of the four accessors is set per context, in line with the alternative that was taken.
GraphQLParser::SchemaDefinitionContext* GraphQLParser::TypeSystemDefinitionContext::schemaDefinition() {
  return getRuleContext<GraphQLParser::SchemaDefinitionContext>(0);
}

GraphQLParser::TypeDefinitionContext* GraphQLParser::TypeSystemDefinitionContext::typeDefinition() {
  return getRuleContext<GraphQLParser::TypeDefinitionContext>(0);
}

GraphQLParser::TypeExtensionDefinitionContext* GraphQLParser::TypeSystemDefinitionContext::typeExtensionDefinition() {
  return getRuleContext<GraphQLParser::TypeExtensionDefinitionContext>(0);
}

GraphQLParser::DirectiveDefinitionContext* GraphQLParser::TypeSystemDefinitionContext::directiveDefinition() {
  return getRuleContext<GraphQLParser::DirectiveDefinitionContext>(0);
}


size_t GraphQLParser::TypeSystemDefinitionContext::getRuleIndex() const {
  return GraphQLParser::RuleTypeSystemDefinition;
}

void GraphQLParser::TypeSystemDefinitionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterTypeSystemDefinition(this);
}

void GraphQLParser::TypeSystemDefinitionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitTypeSystemDefinition(this);
}

// Sorts the definitions that describe a schema into four kinds by their first keyword.
// Descriptions written as strings in front of a definition aren't part of the rule, since
// StringValue isn't among the cases.
GraphQLParser::TypeSystemDefinitionContext* GraphQLParser::typeSystemDefinition() {
  TypeSystemDefinitionContext *_localctx = _tracker.createInstance<TypeSystemDefinitionContext>(_ctx, getState());
  enterRule(_localctx, 70, GraphQLParser::RuleTypeSystemDefinition);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    setState(327);
    _errHandler->sync(this);
    switch (_input->LA(1)) {
      case GraphQLParser::SCHEMA: {
        enterOuterAlt(_localctx, 1);
        setState(323);
        schemaDefinition();
        break;
      }

      // Six keywords share this alternative and are told apart by a second switch in
      // typeDefinition(). The two lists have to name the same tokens.
      case GraphQLParser::SCALAR:
      case GraphQLParser::TYPE:
      case GraphQLParser::INTERFACE:
      case GraphQLParser::ENUM:
      case GraphQLParser::UNION:
      case GraphQLParser::INPUT: {
        enterOuterAlt(_localctx, 2);
        setState(324);
        typeDefinition();
        break;
      }

      // EXTEND stands in front of a complete object type definition, so it is caught here before
      // TYPE would be looked at.
      case GraphQLParser::EXTEND: {
        enterOuterAlt(_localctx, 3);
        setState(325);
        typeExtensionDefinition();
        break;
      }

      // The keyword `directive` opens a definition; a use of a directive begins with '@' and is
      // never the start of one.
      case GraphQLParser::DIRECTIVE: {
        enterOuterAlt(_localctx, 4);
        setState(326);
        directiveDefinition();
        break;
      }

    default:
      throw NoViableAltException(this);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- SchemaDefinitionContext ------------------------------------------------------------------

GraphQLParser::SchemaDefinitionContext::SchemaDefinitionContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

tree::TerminalNode* GraphQLParser::SchemaDefinitionContext::SCHEMA() {
  return getToken(GraphQLParser::SCHEMA, 0);
}

// Directives written between the keyword and the brace; null if there were none.
GraphQLParser::DirectivesContext* GraphQLParser::SchemaDefinitionContext::directives() {
  return getRuleContext<GraphQLParser::DirectivesContext>(0);
}

// The entries in source order. Each pairs an operation kind with a type name, and a repeated kind
// appears twice.
std::vector<GraphQLParser::OperationTypeDefinitionContext *> GraphQLParser::SchemaDefinitionContext::operationTypeDefinition() {
  return getRuleContexts<GraphQLParser::OperationTypeDefinitionContext>();
}

GraphQLParser::OperationTypeDefinitionContext* GraphQLParser::SchemaDefinitionContext::operationTypeDefinition(size_t i) {
  return getRuleContext<GraphQLParser::OperationTypeDefinitionContext>(i);
}


size_t GraphQLParser::SchemaDefinitionContext::getRuleIndex() const {
  return GraphQLParser::RuleSchemaDefinition;
}

void GraphQLParser::SchemaDefinitionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterSchemaDefinition(this);
}

void GraphQLParser::SchemaDefinitionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitSchemaDefinition(this);
}

// Matches 'schema' directives? '{' operationTypeDefinition+ '}'. For `schema { query: Q mutation:
// M }` the loop body runs twice. No name is expected after the keyword.
GraphQLParser::SchemaDefinitionContext* GraphQLParser::schemaDefinition() {
  SchemaDefinitionContext *_localctx = _tracker.createInstance<SchemaDefinitionContext>(_ctx, getState());
  enterRule(_localctx, 72, GraphQLParser::RuleSchemaDefinition);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(329);
    match(GraphQLParser::SCHEMA);
    setState(331);
    _errHandler->sync(this);

    _la = _input->LA(1);
    // '@' has to be tested before the brace is matched, since directives may only stand in front
    // of the block.
    if (_la == GraphQLParser::T__11) {
      setState(330);
      directives();
    }
    setState(333);
    match(GraphQLParser::T__5);
    setState(335); 
    _errHandler->sync(this);
    _la = _input->LA(1);
    // One entry is parsed before the test, so `schema {}` is a syntax error.
    do {
      setState(334);
      operationTypeDefinition();
      setState(337); 
      _errHandler->sync(this);
      // Goes on for QUERY, MUTATION and SUBSCRIPTION, bits 18 to 20. This mask is narrower than
      // the name set, so an entry such as `foo: Q` stops the loop and is reported.
      _la = _input->LA(1);
    } while ((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << GraphQLParser::QUERY)
      | (1ULL << GraphQLParser::MUTATION)
      | (1ULL << GraphQLParser::SUBSCRIPTION))) != 0));
    setState(339);
    match(GraphQLParser::T__6);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- OperationTypeDefinitionContext ------------------------------------------------------------------

GraphQLParser::OperationTypeDefinitionContext::OperationTypeDefinitionContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// Holds the keyword in front of the colon; its three terminal accessors tell which kind of
// operation the entry is for.
GraphQLParser::OperationTypeContext* GraphQLParser::OperationTypeDefinitionContext::operationType() {
  return getRuleContext<GraphQLParser::OperationTypeContext>(0);
}

// The root type for that kind. A plain name is required, so it can be neither a list nor marked
// non-null.
GraphQLParser::TypeNameContext* GraphQLParser::OperationTypeDefinitionContext::typeName() {
  return getRuleContext<GraphQLParser::TypeNameContext>(0);
}


size_t GraphQLParser::OperationTypeDefinitionContext::getRuleIndex() const {
  return GraphQLParser::RuleOperationTypeDefinition;
}

void GraphQLParser::OperationTypeDefinitionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterOperationTypeDefinition(this);
}

void GraphQLParser::OperationTypeDefinitionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitOperationTypeDefinition(this);
}

// Matches operationType ':' typeName, as in `query: Q`. It reuses the rule that reads the keyword
// of an operation, which is why a listener gets enterOperationType for both.
GraphQLParser::OperationTypeDefinitionContext* GraphQLParser::operationTypeDefinition() {
  OperationTypeDefinitionContext *_localctx = _tracker.createInstance<OperationTypeDefinitionContext>(_ctx, getState());
  enterRule(_localctx, 74, GraphQLParser::RuleOperationTypeDefinition);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(341);
    // The loop in schemaDefinition() goes by the same three token types, but the first entry is
    // entered without that test, so a wrong keyword there is reported by this call.
    operationType();
    setState(342);
    match(GraphQLParser::T__2);
    setState(343);
    typeName();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- TypeDefinitionContext ------------------------------------------------------------------

GraphQLParser::TypeDefinitionContext::TypeDefinitionContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// Six accessors for six kinds of type; the one that isn't null gives the kind.
GraphQLParser::ScalarTypeDefinitionContext* GraphQLParser::TypeDefinitionContext::scalarTypeDefinition() {
  return getRuleContext<GraphQLParser::ScalarTypeDefinitionContext>(0);
}

GraphQLParser::ObjectTypeDefinitionContext* GraphQLParser::TypeDefinitionContext::objectTypeDefinition() {
  return getRuleContext<GraphQLParser::ObjectTypeDefinitionContext>(0);
}

GraphQLParser::InterfaceTypeDefinitionContext* GraphQLParser::TypeDefinitionContext::interfaceTypeDefinition() {
  return getRuleContext<GraphQLParser::InterfaceTypeDefinitionContext>(0);
}

GraphQLParser::UnionTypeDefinitionContext* GraphQLParser::TypeDefinitionContext::unionTypeDefinition() {
  return getRuleContext<GraphQLParser::UnionTypeDefinitionContext>(0);
}

GraphQLParser::EnumTypeDefinitionContext* GraphQLParser::TypeDefinitionContext::enumTypeDefinition() {
  return getRuleContext<GraphQLParser::EnumTypeDefinitionContext>(0);
}

GraphQLParser::InputObjectTypeDefinitionContext* GraphQLParser::TypeDefinitionContext::inputObjectTypeDefinition() {
  return getRuleContext<GraphQLParser::InputObjectTypeDefinitionContext>(0);
}


size_t GraphQLParser::TypeDefinitionContext::getRuleIndex() const {
  return GraphQLParser::RuleTypeDefinition;
}

void GraphQLParser::TypeDefinitionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterTypeDefinition(this);
}

void GraphQLParser::TypeDefinitionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitTypeDefinition(this);
}

// Second step of sorting definitions: typeSystemDefinition() has found one of six keywords and
// this switch picks the rule for it. The keyword stays unread, and the chosen rule matches it as
// its first token.
GraphQLParser::TypeDefinitionContext* GraphQLParser::typeDefinition() {
  TypeDefinitionContext *_localctx = _tracker.createInstance<TypeDefinitionContext>(_ctx, getState());
  enterRule(_localctx, 76, GraphQLParser::RuleTypeDefinition);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    setState(351);
    _errHandler->sync(this);
    switch (_input->LA(1)) {
      case GraphQLParser::SCALAR: {
        enterOuterAlt(_localctx, 1);
        setState(345);
        scalarTypeDefinition();
        break;
      }

      case GraphQLParser::TYPE: {
        enterOuterAlt(_localctx, 2);
        setState(346);
        objectTypeDefinition();
        break;
      }

      // An interface body uses the same field rule as an object type, so both give
      // FieldDefinitionContext children.
      case GraphQLParser::INTERFACE: {
        enterOuterAlt(_localctx, 3);
        setState(347);
        interfaceTypeDefinition();
        break;
      }

      // UNION, 27, comes before ENUM, 26, in the switch. The order of the cases follows the
      // alternatives of the grammar and doesn't affect the choice.
      case GraphQLParser::UNION: {
        enterOuterAlt(_localctx, 4);
        setState(348);
        unionTypeDefinition();
        break;
      }

      case GraphQLParser::ENUM: {
        enterOuterAlt(_localctx, 5);
        setState(349);
        enumTypeDefinition();
        break;
      }

      // `input` makes a type for arguments. Its members are input values with optional defaults
      // and not fields with arguments.
      case GraphQLParser::INPUT: {
        enterOuterAlt(_localctx, 6);
        setState(350);
        inputObjectTypeDefinition();
        break;
      }

    default:
      // Nothing but the six keywords is accepted. Since the caller checked the same set, this is
      // for a direct call or for recovery from an earlier error.
      throw NoViableAltException(this);
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ScalarTypeDefinitionContext ------------------------------------------------------------------

GraphQLParser::ScalarTypeDefinitionContext::ScalarTypeDefinitionContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

tree::TerminalNode* GraphQLParser::ScalarTypeDefinitionContext::SCALAR() {
  return getToken(GraphQLParser::SCALAR, 0);
}

// The new type's name. It is a direct NameContext with no TypeNameContext around it, which marks
// it as a declaration.
GraphQLParser::NameContext* GraphQLParser::ScalarTypeDefinitionContext::name() {
  return getRuleContext<GraphQLParser::NameContext>(0);
}

GraphQLParser::DirectivesContext* GraphQLParser::ScalarTypeDefinitionContext::directives() {
  return getRuleContext<GraphQLParser::DirectivesContext>(0);
}


size_t GraphQLParser::ScalarTypeDefinitionContext::getRuleIndex() const {
  return GraphQLParser::RuleScalarTypeDefinition;
}

void GraphQLParser::ScalarTypeDefinitionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterScalarTypeDefinition(this);
}

void GraphQLParser::ScalarTypeDefinitionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitScalarTypeDefinition(this);
}

// Matches 'scalar' name directives?. There is no body, so after `scalar Date` the rule ends as
// soon as something other than '@' follows.
GraphQLParser::ScalarTypeDefinitionContext* GraphQLParser::scalarTypeDefinition() {
  ScalarTypeDefinitionContext *_localctx = _tracker.createInstance<ScalarTypeDefinitionContext>(_ctx, getState());
  enterRule(_localctx, 78, GraphQLParser::RuleScalarTypeDefinition);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(353);
    match(GraphQLParser::SCALAR);
    setState(354);
    name();
    setState(356);
    _errHandler->sync(this);

    _la = _input->LA(1);
    // Directives after the name belong to the scalar. The keyword of the next definition fails
    // this test and goes back to document().
    if (_la == GraphQLParser::T__11) {
      setState(355);
      directives();
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ObjectTypeDefinitionContext ------------------------------------------------------------------

GraphQLParser::ObjectTypeDefinitionContext::ObjectTypeDefinitionContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

tree::TerminalNode* GraphQLParser::ObjectTypeDefinitionContext::TYPE() {
  return getToken(GraphQLParser::TYPE, 0);
}

// Direct children alone are searched, so this is the type's own name and not that of a field or an
// interface.
GraphQLParser::NameContext* GraphQLParser::ObjectTypeDefinitionContext::name() {
  return getRuleContext<GraphQLParser::NameContext>(0);
}

// Null if the type implements nothing; the names are in implementsInterfaces()->typeName().
GraphQLParser::ImplementsInterfacesContext* GraphQLParser::ObjectTypeDefinitionContext::implementsInterfaces() {
  return getRuleContext<GraphQLParser::ImplementsInterfacesContext>(0);
}

GraphQLParser::DirectivesContext* GraphQLParser::ObjectTypeDefinitionContext::directives() {
  return getRuleContext<GraphQLParser::DirectivesContext>(0);
}

// Fields in source order. At least one is present when the parse had no errors.
std::vector<GraphQLParser::FieldDefinitionContext *> GraphQLParser::ObjectTypeDefinitionContext::fieldDefinition() {
  return getRuleContexts<GraphQLParser::FieldDefinitionContext>();
}

GraphQLParser::FieldDefinitionContext* GraphQLParser::ObjectTypeDefinitionContext::fieldDefinition(size_t i) {
  return getRuleContext<GraphQLParser::FieldDefinitionContext>(i);
}


size_t GraphQLParser::ObjectTypeDefinitionContext::getRuleIndex() const {
  return GraphQLParser::RuleObjectTypeDefinition;
}

void GraphQLParser::ObjectTypeDefinitionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterObjectTypeDefinition(this);
}

void GraphQLParser::ObjectTypeDefinitionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitObjectTypeDefinition(this);
}

// Matches 'type' name implementsInterfaces? directives? '{' fieldDefinition+ '}'. It is called for
// plain types and for the part after `extend`, so the context's parent has to be looked at to know
// whether this is an extension.
GraphQLParser::ObjectTypeDefinitionContext* GraphQLParser::objectTypeDefinition() {
  ObjectTypeDefinitionContext *_localctx = _tracker.createInstance<ObjectTypeDefinitionContext>(_ctx, getState());
  enterRule(_localctx, 80, GraphQLParser::RuleObjectTypeDefinition);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(358);
    match(GraphQLParser::TYPE);
    setState(359);
    name();
    setState(361);
    _errHandler->sync(this);

    _la = _input->LA(1);
    // IMPLEMENTS, 25, can only open the clause here, since the type's name has been read. In `type
    // implements implements A { a: Int }` the first one is the name and the second the keyword.
    if (_la == GraphQLParser::IMPLEMENTS) {
      setState(360);
      implementsInterfaces();
    }
    setState(364);
    _errHandler->sync(this);

    _la = _input->LA(1);
    // Comes after the interfaces: in `type T @d implements A` the clause is no longer expected and
    // is reported as an error.
    if (_la == GraphQLParser::T__11) {
      setState(363);
      directives();
    }
    setState(366);
    // The brace is required, so a type without a field block isn't accepted.
    match(GraphQLParser::T__5);
    setState(368); 
    _errHandler->sync(this);
    _la = _input->LA(1);
    // The body runs once before the test, so `type T {}` is refused as well.
    do {
      setState(367);
      fieldDefinition();
      setState(370); 
      _errHandler->sync(this);
      // The next field starts with a name, bits 17 to 31, keywords included, so a field may be
      // called type or input. '}', 7, ends the list.
      _la = _input->LA(1);
    } while ((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << GraphQLParser::FRAGMENT)
      | (1ULL << GraphQLParser::QUERY)
      | (1ULL << GraphQLParser::MUTATION)
      | (1ULL << GraphQLParser::SUBSCRIPTION)
      | (1ULL << GraphQLParser::SCHEMA)
      | (1ULL << GraphQLParser::SCALAR)
      | (1ULL << GraphQLParser::TYPE)
      | (1ULL << GraphQLParser::INTERFACE)
      | (1ULL << GraphQLParser::IMPLEMENTS)
      | (1ULL << GraphQLParser::ENUM)
      | (1ULL << GraphQLParser::UNION)
      | (1ULL << GraphQLParser::INPUT)
      | (1ULL << GraphQLParser::EXTEND)
      | (1ULL << GraphQLParser::DIRECTIVE)
      | (1ULL << GraphQLParser::NAME))) != 0));
    setState(372);
    match(GraphQLParser::T__6);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ImplementsInterfacesContext ------------------------------------------------------------------

GraphQLParser::ImplementsInterfacesContext::ImplementsInterfacesContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

tree::TerminalNode* GraphQLParser::ImplementsInterfacesContext::IMPLEMENTS() {
  return getToken(GraphQLParser::IMPLEMENTS, 0);
}

// The interfaces in source order; repeated names are kept.
std::vector<GraphQLParser::TypeNameContext *> GraphQLParser::ImplementsInterfacesContext::typeName() {
  return getRuleContexts<GraphQLParser::TypeNameContext>();
}

GraphQLParser::TypeNameContext* GraphQLParser::ImplementsInterfacesContext::typeName(size_t i) {
  return getRuleContext<GraphQLParser::TypeNameContext>(i);
}


size_t GraphQLParser::ImplementsInterfacesContext::getRuleIndex() const {
  return GraphQLParser::RuleImplementsInterfaces;
}

void GraphQLParser::ImplementsInterfacesContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterImplementsInterfaces(this);
}

void GraphQLParser::ImplementsInterfacesContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitImplementsInterfaces(this);
}

// Matches 'implements' typeName+. The names follow one another with no separator token between
// them, so `implements A B` gives two entries.
GraphQLParser::ImplementsInterfacesContext* GraphQLParser::implementsInterfaces() {
  ImplementsInterfacesContext *_localctx = _tracker.createInstance<ImplementsInterfacesContext>(_ctx, getState());
  enterRule(_localctx, 82, GraphQLParser::RuleImplementsInterfaces);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(374);
    match(GraphQLParser::IMPLEMENTS);
    setState(376); 
    _errHandler->sync(this);
    _la = _input->LA(1);
    // One interface is the minimum. With '{' directly after the keyword, typeName() reports the
    // missing name.
    do {
      setState(375);
      typeName();
      setState(378); 
      _errHandler->sync(this);
      // The list has no end mark, so it runs as long as a name follows. It stops at '@', 12, or
      // '{', 6, the two tokens that can come next in a type definition.
      _la = _input->LA(1);
    } while ((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << GraphQLParser::FRAGMENT)
      | (1ULL << GraphQLParser::QUERY)
      | (1ULL << GraphQLParser::MUTATION)
      | (1ULL << GraphQLParser::SUBSCRIPTION)
      | (1ULL << GraphQLParser::SCHEMA)
      | (1ULL << GraphQLParser::SCALAR)
      | (1ULL << GraphQLParser::TYPE)
      | (1ULL << GraphQLParser::INTERFACE)
      | (1ULL << GraphQLParser::IMPLEMENTS)
      | (1ULL << GraphQLParser::ENUM)
      | (1ULL << GraphQLParser::UNION)
      | (1ULL << GraphQLParser::INPUT)
      | (1ULL << GraphQLParser::EXTEND)
      | (1ULL << GraphQLParser::DIRECTIVE)
      | (1ULL << GraphQLParser::NAME))) != 0));
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- FieldDefinitionContext ------------------------------------------------------------------

GraphQLParser::FieldDefinitionContext::FieldDefinitionContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

GraphQLParser::NameContext* GraphQLParser::FieldDefinitionContext::name() {
  return getRuleContext<GraphQLParser::NameContext>(0);
}

// The result type, with its list and non-null wrappers in nested contexts.
GraphQLParser::TypeContext* GraphQLParser::FieldDefinitionContext::type() {
  return getRuleContext<GraphQLParser::TypeContext>(0);
}

// Null for a field that takes no arguments.
GraphQLParser::ArgumentsDefinitionContext* GraphQLParser::FieldDefinitionContext::argumentsDefinition() {
  return getRuleContext<GraphQLParser::ArgumentsDefinitionContext>(0);
}

GraphQLParser::DirectivesContext* GraphQLParser::FieldDefinitionContext::directives() {
  return getRuleContext<GraphQLParser::DirectivesContext>(0);
}


size_t GraphQLParser::FieldDefinitionContext::getRuleIndex() const {
  return GraphQLParser::RuleFieldDefinition;
}

void GraphQLParser::FieldDefinitionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterFieldDefinition(this);
}

void GraphQLParser::FieldDefinitionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitFieldDefinition(this);
}

// Matches name argumentsDefinition? ':' type directives?. `posts(first: Int = 10): [Post!]! @d`
// uses each part. Object types and interfaces share the rule.
GraphQLParser::FieldDefinitionContext* GraphQLParser::fieldDefinition() {
  FieldDefinitionContext *_localctx = _tracker.createInstance<FieldDefinitionContext>(_ctx, getState());
  enterRule(_localctx, 84, GraphQLParser::RuleFieldDefinition);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(380);
    name();
    setState(382);
    _errHandler->sync(this);

    _la = _input->LA(1);
    // '(' has to come directly after the name. These are definitions of arguments with types,
    // unlike the values that field() reads after the same token.
    if (_la == GraphQLParser::T__0) {
      setState(381);
      argumentsDefinition();
    }
    setState(384);
    // Comes after the arguments, so the colons inside the parentheses are already consumed and
    // this one belongs to the field itself.
    match(GraphQLParser::T__2);
    setState(385);
    type();
    setState(387);
    _errHandler->sync(this);

    _la = _input->LA(1);
    // The directives end the field. With a name next, the test fails and the loop of the enclosing
    // type takes it as the next field.
    if (_la == GraphQLParser::T__11) {
      setState(386);
      directives();
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- ArgumentsDefinitionContext ------------------------------------------------------------------

GraphQLParser::ArgumentsDefinitionContext::ArgumentsDefinitionContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// The argument definitions in source order, each with name, type and optional default.
std::vector<GraphQLParser::InputValueDefinitionContext *> GraphQLParser::ArgumentsDefinitionContext::inputValueDefinition() {
  return getRuleContexts<GraphQLParser::InputValueDefinitionContext>();
}

GraphQLParser::InputValueDefinitionContext* GraphQLParser::ArgumentsDefinitionContext::inputValueDefinition(size_t i) {
  return getRuleContext<GraphQLParser::InputValueDefinitionContext>(i);
}


size_t GraphQLParser::ArgumentsDefinitionContext::getRuleIndex() const {
  return GraphQLParser::RuleArgumentsDefinition;
}

void GraphQLParser::ArgumentsDefinitionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterArgumentsDefinition(this);
}

void GraphQLParser::ArgumentsDefinitionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitArgumentsDefinition(this);
}

// Matches '(' inputValueDefinition+ ')' for fields and for directive definitions. Both callers
// test for '(' first, so the clause is optional for them but not empty once it is opened.
GraphQLParser::ArgumentsDefinitionContext* GraphQLParser::argumentsDefinition() {
  ArgumentsDefinitionContext *_localctx = _tracker.createInstance<ArgumentsDefinitionContext>(_ctx, getState());
  enterRule(_localctx, 86, GraphQLParser::RuleArgumentsDefinition);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(389);
    match(GraphQLParser::T__0);
    setState(391); 
    _errHandler->sync(this);
    _la = _input->LA(1);
    // At least one definition is read, so `f(): Int` is a syntax error.
    do {
      setState(390);
      inputValueDefinition();
      setState(393); 
      _errHandler->sync(this);
      // Goes on at each token that can be an argument's name. In `(a: Int = 1 b: Int)` the default
      // 1 has been consumed with a, so the token seen here is the name b, 31.
      _la = _input->LA(1);
    } while ((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << GraphQLParser::FRAGMENT)
      | (1ULL << GraphQLParser::QUERY)
      | (1ULL << GraphQLParser::MUTATION)
      | (1ULL << GraphQLParser::SUBSCRIPTION)
      | (1ULL << GraphQLParser::SCHEMA)
      | (1ULL << GraphQLParser::SCALAR)
      | (1ULL << GraphQLParser::TYPE)
      | (1ULL << GraphQLParser::INTERFACE)
      | (1ULL << GraphQLParser::IMPLEMENTS)
      | (1ULL << GraphQLParser::ENUM)
      | (1ULL << GraphQLParser::UNION)
      | (1ULL << GraphQLParser::INPUT)
      | (1ULL << GraphQLParser::EXTEND)
      | (1ULL << GraphQLParser::DIRECTIVE)
      | (1ULL << GraphQLParser::NAME))) != 0));
    setState(395);
    // ')' ends the clause, and the calling rule continues with ':' for a field or 'on' for a
    // directive.
    match(GraphQLParser::T__1);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- InputValueDefinitionContext ------------------------------------------------------------------

GraphQLParser::InputValueDefinitionContext::InputValueDefinitionContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

GraphQLParser::NameContext* GraphQLParser::InputValueDefinitionContext::name() {
  return getRuleContext<GraphQLParser::NameContext>(0);
}

GraphQLParser::TypeContext* GraphQLParser::InputValueDefinitionContext::type() {
  return getRuleContext<GraphQLParser::TypeContext>(0);
}

// Constant by construction, as it leads to a ValueContext. Null if no '=' was given.
GraphQLParser::DefaultValueContext* GraphQLParser::InputValueDefinitionContext::defaultValue() {
  return getRuleContext<GraphQLParser::DefaultValueContext>(0);
}

GraphQLParser::DirectivesContext* GraphQLParser::InputValueDefinitionContext::directives() {
  return getRuleContext<GraphQLParser::DirectivesContext>(0);
}


size_t GraphQLParser::InputValueDefinitionContext::getRuleIndex() const {
  return GraphQLParser::RuleInputValueDefinition;
}

void GraphQLParser::InputValueDefinitionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterInputValueDefinition(this);
}

void GraphQLParser::InputValueDefinitionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitInputValueDefinition(this);
}

// Matches name ':' type defaultValue? directives?. It describes a field argument, a directive
// argument or an input object's field: the three have the same syntax and are told apart by the
// parent.
GraphQLParser::InputValueDefinitionContext* GraphQLParser::inputValueDefinition() {
  InputValueDefinitionContext *_localctx = _tracker.createInstance<InputValueDefinitionContext>(_ctx, getState());
  enterRule(_localctx, 88, GraphQLParser::RuleInputValueDefinition);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(397);
    name();
    setState(398);
    match(GraphQLParser::T__2);
    setState(399);
    type();
    setState(401);
    _errHandler->sync(this);

    _la = _input->LA(1);
    // '=' introduces the default. It isn't checked against the type, so `a: Int = "x"` parses.
    if (_la == GraphQLParser::T__4) {
      setState(400);
      defaultValue();
    }
    setState(404);
    _errHandler->sync(this);

    _la = _input->LA(1);
    // Directives come last, after the default. In `a: Int @d = 1` the '=' finds no rule that takes
    // it.
    if (_la == GraphQLParser::T__11) {
      setState(403);
      directives();
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- InterfaceTypeDefinitionContext ------------------------------------------------------------------

GraphQLParser::InterfaceTypeDefinitionContext::InterfaceTypeDefinitionContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

tree::TerminalNode* GraphQLParser::InterfaceTypeDefinitionContext::INTERFACE() {
  return getToken(GraphQLParser::INTERFACE, 0);
}

GraphQLParser::NameContext* GraphQLParser::InterfaceTypeDefinitionContext::name() {
  return getRuleContext<GraphQLParser::NameContext>(0);
}

GraphQLParser::DirectivesContext* GraphQLParser::InterfaceTypeDefinitionContext::directives() {
  return getRuleContext<GraphQLParser::DirectivesContext>(0);
}

// The interface's fields in source order, in the same class of context that an object type uses.
std::vector<GraphQLParser::FieldDefinitionContext *> GraphQLParser::InterfaceTypeDefinitionContext::fieldDefinition() {
  return getRuleContexts<GraphQLParser::FieldDefinitionContext>();
}

GraphQLParser::FieldDefinitionContext* GraphQLParser::InterfaceTypeDefinitionContext::fieldDefinition(size_t i) {
  return getRuleContext<GraphQLParser::FieldDefinitionContext>(i);
}


size_t GraphQLParser::InterfaceTypeDefinitionContext::getRuleIndex() const {
  return GraphQLParser::RuleInterfaceTypeDefinition;
}

void GraphQLParser::InterfaceTypeDefinitionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterInterfaceTypeDefinition(this);
}

void GraphQLParser::InterfaceTypeDefinitionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitInterfaceTypeDefinition(this);
}

// Matches 'interface' name directives? '{' fieldDefinition+ '}'. It is objectTypeDefinition()
// without the implements clause, so an interface can't name others that it implements.
GraphQLParser::InterfaceTypeDefinitionContext* GraphQLParser::interfaceTypeDefinition() {
  InterfaceTypeDefinitionContext *_localctx = _tracker.createInstance<InterfaceTypeDefinitionContext>(_ctx, getState());
  enterRule(_localctx, 90, GraphQLParser::RuleInterfaceTypeDefinition);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(406);
    match(GraphQLParser::INTERFACE);
    setState(407);
    name();
    setState(409);
    _errHandler->sync(this);

    _la = _input->LA(1);
    // '@' is the single optional part between name and brace; any other token has to be the '{'
    // matched after it.
    if (_la == GraphQLParser::T__11) {
      setState(408);
      directives();
    }
    setState(411);
    match(GraphQLParser::T__5);
    setState(413); 
    _errHandler->sync(this);
    _la = _input->LA(1);
    // A body with no field is refused, as the loop needs one before it tests.
    do {
      setState(412);
      fieldDefinition();
      setState(415); 
      _errHandler->sync(this);
      // Same mask as for the fields of an object type: names and keywords go on, and '}' or EOF
      // stop the loop. EOF fails the range check in front of the shift.
      _la = _input->LA(1);
    } while ((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << GraphQLParser::FRAGMENT)
      | (1ULL << GraphQLParser::QUERY)
      | (1ULL << GraphQLParser::MUTATION)
      | (1ULL << GraphQLParser::SUBSCRIPTION)
      | (1ULL << GraphQLParser::SCHEMA)
      | (1ULL << GraphQLParser::SCALAR)
      | (1ULL << GraphQLParser::TYPE)
      | (1ULL << GraphQLParser::INTERFACE)
      | (1ULL << GraphQLParser::IMPLEMENTS)
      | (1ULL << GraphQLParser::ENUM)
      | (1ULL << GraphQLParser::UNION)
      | (1ULL << GraphQLParser::INPUT)
      | (1ULL << GraphQLParser::EXTEND)
      | (1ULL << GraphQLParser::DIRECTIVE)
      | (1ULL << GraphQLParser::NAME))) != 0));
    setState(417);
    match(GraphQLParser::T__6);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- UnionTypeDefinitionContext ------------------------------------------------------------------

GraphQLParser::UnionTypeDefinitionContext::UnionTypeDefinitionContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

tree::TerminalNode* GraphQLParser::UnionTypeDefinitionContext::UNION() {
  return getToken(GraphQLParser::UNION, 0);
}

GraphQLParser::NameContext* GraphQLParser::UnionTypeDefinitionContext::name() {
  return getRuleContext<GraphQLParser::NameContext>(0);
}

// The outermost context of a left-nested chain. It gives the last member directly and the earlier
// ones through its own unionMembers().
GraphQLParser::UnionMembersContext* GraphQLParser::UnionTypeDefinitionContext::unionMembers() {
  return getRuleContext<GraphQLParser::UnionMembersContext>(0);
}

GraphQLParser::DirectivesContext* GraphQLParser::UnionTypeDefinitionContext::directives() {
  return getRuleContext<GraphQLParser::DirectivesContext>(0);
}


size_t GraphQLParser::UnionTypeDefinitionContext::getRuleIndex() const {
  return GraphQLParser::RuleUnionTypeDefinition;
}

void GraphQLParser::UnionTypeDefinitionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterUnionTypeDefinition(this);
}

void GraphQLParser::UnionTypeDefinitionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitUnionTypeDefinition(this);
}

// Matches 'union' name directives? '=' unionMembers. For `union U = A | B` the last call returns
// the context for the whole of `A | B`. There is no closing token, so the union ends where no '|'
// follows.
GraphQLParser::UnionTypeDefinitionContext* GraphQLParser::unionTypeDefinition() {
  UnionTypeDefinitionContext *_localctx = _tracker.createInstance<UnionTypeDefinitionContext>(_ctx, getState());
  enterRule(_localctx, 92, GraphQLParser::RuleUnionTypeDefinition);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(419);
    match(GraphQLParser::UNION);
    setState(420);
    name();
    setState(422);
    _errHandler->sync(this);

    _la = _input->LA(1);
    if (_la == GraphQLParser::T__11) {
      setState(421);
      directives();
    }
    setState(424);
    // The '=' that a default value uses as well; here it separates the name from the members and
    // is required.
    match(GraphQLParser::T__4);
    setState(425);
    // Precedence 0 is the lowest and lets the member loop run, since its check compares level 1
    // with this value.
    unionMembers(0);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- UnionMembersContext ------------------------------------------------------------------

GraphQLParser::UnionMembersContext::UnionMembersContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// The last member at this level. For `A | B | C` the outer context gives C, the one inside it B
// and the innermost A.
GraphQLParser::TypeNameContext* GraphQLParser::UnionMembersContext::typeName() {
  return getRuleContext<GraphQLParser::TypeNameContext>(0);
}

// The members to the left of the last '|', or null at the innermost level. Following it until null
// yields the members from last to first, so a caller has to reverse them for source order.
GraphQLParser::UnionMembersContext* GraphQLParser::UnionMembersContext::unionMembers() {
  return getRuleContext<GraphQLParser::UnionMembersContext>(0);
}


size_t GraphQLParser::UnionMembersContext::getRuleIndex() const {
  return GraphQLParser::RuleUnionMembers;
}

void GraphQLParser::UnionMembersContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterUnionMembers(this);
}

void GraphQLParser::UnionMembersContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitUnionMembers(this);
}


// Entry for callers without a precedence; it stands for the lowest level, like the call made from
// unionTypeDefinition().
GraphQLParser::UnionMembersContext* GraphQLParser::unionMembers() {
   return unionMembers(0);
}

// Matches typeName or unionMembers '|' typeName. A method can't call itself on its own first
// symbol, so the left recursion is run as a loop: the first name is read, and each further '|'
// wraps what exists so far in a new context. `A | B | C` becomes ((A) | B) | C.
GraphQLParser::UnionMembersContext* GraphQLParser::unionMembers(int precedence) {
  // Saved before enterRecursionRule changes _ctx. New wrapping contexts are created with this
  // parent, and the cleanup uses it to know how far to unwind.
  ParserRuleContext *parentContext = _ctx;
  size_t parentState = getState();
  GraphQLParser::UnionMembersContext *_localctx = _tracker.createInstance<UnionMembersContext>(_ctx, parentState);
  GraphQLParser::UnionMembersContext *previousContext = _localctx;
  (void)previousContext; // Silence compiler, in case the context is not used by generated code.
  size_t startState = 94;
  // Pushes the precedence on the stack that precpred reads and makes the context current. It isn't
  // linked into the parent yet, because the outermost context is known only when the loop is done.
  enterRecursionRule(_localctx, 94, GraphQLParser::RuleUnionMembers, precedence);

    

  // Takes the place of exitRule() in a recursive rule: pops the precedence, makes the caller's
  // context current again and attaches the final outermost context to it as a child.
  auto onExit = finally([=] {
    unrollRecursionContexts(parentContext);
  });
  try {
    size_t alt;
    enterOuterAlt(_localctx, 1);
    setState(428);
    // The one part that isn't recursive. Since a name has to come first, a leading '|' as in `= |
    // A | B` is refused.
    typeName();
    // Sets the last token of the first context now, because a '|' may wrap it and it never gets an
    // exit step of its own.
    _ctx->stop = _input->LT(-1);
    setState(435);
    _errHandler->sync(this);
    // Decision 46 asks whether another '|' belongs to this chain: 1 means one more round, 2 means
    // stop. The invalid number is tested as well, so the loop ends when no alternative was found.
    alt = getInterpreter<atn::ParserATNSimulator>()->adaptivePredict(_input, 46, _ctx);
    while (alt != 2 && alt != atn::ATN::INVALID_ALT_NUMBER) {
      if (alt == 1) {
        // A listener attached to the parser has to hear the exit of the context that is about to
        // be wrapped, since the cleanup doesn't come past it in the usual way. With no listeners
        // the event is saved.
        if (!_parseListeners.empty())
          triggerExitRuleEvent();
        previousContext = _localctx;
        // The new context takes the original parent and state, as it replaces the old one in the
        // role of the outermost context.
        _localctx = _tracker.createInstance<UnionMembersContext>(parentContext, parentState);
        // Makes the previous context the first child of the new one and gives the new one the same
        // start token, so its text covers the chain from the beginning.
        pushNewRecursionContext(_localctx, startState, RuleUnionMembers);
        setState(430);

        // Holds for the precedence 0 passed by the callers shown, as 1 >= 0. A call with 2 would
        // fail here and leave the '|' to an outer level.
        if (!(precpred(_ctx, 1))) throw FailedPredicateException(this, "precpred(_ctx, 1)");
        setState(431);
        // T__13 is '|'. It becomes a child of the new context, between the nested chain and the
        // name read next.
        match(GraphQLParser::T__13);
        setState(432);
        typeName(); 
      }
      setState(437);
      _errHandler->sync(this);
      // Asked again after each member. For `A | B` the first answer is 1 and this one 2, unless
      // another '|' follows.
      alt = getInterpreter<atn::ParserATNSimulator>()->adaptivePredict(_input, 46, _ctx);
    }
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }
  // By now _localctx is the last context created, so the caller gets the whole chain and not the
  // context made at the start.
  return _localctx;
}

//----------------- EnumTypeDefinitionContext ------------------------------------------------------------------

GraphQLParser::EnumTypeDefinitionContext::EnumTypeDefinitionContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

tree::TerminalNode* GraphQLParser::EnumTypeDefinitionContext::ENUM() {
  return getToken(GraphQLParser::ENUM, 0);
}

GraphQLParser::NameContext* GraphQLParser::EnumTypeDefinitionContext::name() {
  return getRuleContext<GraphQLParser::NameContext>(0);
}

GraphQLParser::DirectivesContext* GraphQLParser::EnumTypeDefinitionContext::directives() {
  return getRuleContext<GraphQLParser::DirectivesContext>(0);
}

// The values in source order, each with its own directives; a value listed twice appears twice.
std::vector<GraphQLParser::EnumValueDefinitionContext *> GraphQLParser::EnumTypeDefinitionContext::enumValueDefinition() {
  return getRuleContexts<GraphQLParser::EnumValueDefinitionContext>();
}

GraphQLParser::EnumValueDefinitionContext* GraphQLParser::EnumTypeDefinitionContext::enumValueDefinition(size_t i) {
  return getRuleContext<GraphQLParser::EnumValueDefinitionContext>(i);
}


size_t GraphQLParser::EnumTypeDefinitionContext::getRuleIndex() const {
  return GraphQLParser::RuleEnumTypeDefinition;
}

void GraphQLParser::EnumTypeDefinitionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterEnumTypeDefinition(this);
}

void GraphQLParser::EnumTypeDefinitionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitEnumTypeDefinition(this);
}

// Matches 'enum' name directives? '{' enumValueDefinition+ '}'. `enum Color { RED GREEN }` gives
// two values, read by two rounds of the loop without a separator between them.
GraphQLParser::EnumTypeDefinitionContext* GraphQLParser::enumTypeDefinition() {
  EnumTypeDefinitionContext *_localctx = _tracker.createInstance<EnumTypeDefinitionContext>(_ctx, getState());
  enterRule(_localctx, 96, GraphQLParser::RuleEnumTypeDefinition);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(438);
    match(GraphQLParser::ENUM);
    setState(439);
    name();
    setState(441);
    _errHandler->sync(this);

    _la = _input->LA(1);
    // These directives belong to the enum as a whole. Those of a value are read by
    // enumValueDefinition() after the value's name.
    if (_la == GraphQLParser::T__11) {
      setState(440);
      directives();
    }
    setState(443);
    match(GraphQLParser::T__5);
    setState(445); 
    _errHandler->sync(this);
    _la = _input->LA(1);
    // One value is the minimum, so `enum E {}` is refused.
    do {
      setState(444);
      enumValueDefinition();
      setState(447); 
      _errHandler->sync(this);
      // Continues on names and keywords. BooleanValue, 15, and NullValue, 16, lie just below the
      // lowest bit of the mask, so such a token ends the loop and is then reported as a mismatch
      // with '}'.
      _la = _input->LA(1);
    } while ((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << GraphQLParser::FRAGMENT)
      | (1ULL << GraphQLParser::QUERY)
      | (1ULL << GraphQLParser::MUTATION)
      | (1ULL << GraphQLParser::SUBSCRIPTION)
      | (1ULL << GraphQLParser::SCHEMA)
      | (1ULL << GraphQLParser::SCALAR)
      | (1ULL << GraphQLParser::TYPE)
      | (1ULL << GraphQLParser::INTERFACE)
      | (1ULL << GraphQLParser::IMPLEMENTS)
      | (1ULL << GraphQLParser::ENUM)
      | (1ULL << GraphQLParser::UNION)
      | (1ULL << GraphQLParser::INPUT)
      | (1ULL << GraphQLParser::EXTEND)
      | (1ULL << GraphQLParser::DIRECTIVE)
      | (1ULL << GraphQLParser::NAME))) != 0));
    setState(449);
    match(GraphQLParser::T__6);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- EnumValueDefinitionContext ------------------------------------------------------------------

GraphQLParser::EnumValueDefinitionContext::EnumValueDefinitionContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// The value's name by way of the rule that is also used for enum literals.
GraphQLParser::EnumValueContext* GraphQLParser::EnumValueDefinitionContext::enumValue() {
  return getRuleContext<GraphQLParser::EnumValueContext>(0);
}

GraphQLParser::DirectivesContext* GraphQLParser::EnumValueDefinitionContext::directives() {
  return getRuleContext<GraphQLParser::DirectivesContext>(0);
}


size_t GraphQLParser::EnumValueDefinitionContext::getRuleIndex() const {
  return GraphQLParser::RuleEnumValueDefinition;
}

void GraphQLParser::EnumValueDefinitionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterEnumValueDefinition(this);
}

void GraphQLParser::EnumValueDefinitionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitEnumValueDefinition(this);
}

// Matches enumValue directives?. In `RED @d GREEN` the first call takes RED and the directive, and
// GREEN is left to the next round of the caller's loop.
GraphQLParser::EnumValueDefinitionContext* GraphQLParser::enumValueDefinition() {
  EnumValueDefinitionContext *_localctx = _tracker.createInstance<EnumValueDefinitionContext>(_ctx, getState());
  enterRule(_localctx, 98, GraphQLParser::RuleEnumValueDefinition);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(451);
    enumValue();
    setState(453);
    _errHandler->sync(this);

    _la = _input->LA(1);
    // '@' after a value attaches to that value. Nothing else may follow it inside the definition.
    if (_la == GraphQLParser::T__11) {
      setState(452);
      directives();
    }
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- InputObjectTypeDefinitionContext ------------------------------------------------------------------

GraphQLParser::InputObjectTypeDefinitionContext::InputObjectTypeDefinitionContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

tree::TerminalNode* GraphQLParser::InputObjectTypeDefinitionContext::INPUT() {
  return getToken(GraphQLParser::INPUT, 0);
}

GraphQLParser::NameContext* GraphQLParser::InputObjectTypeDefinitionContext::name() {
  return getRuleContext<GraphQLParser::NameContext>(0);
}

GraphQLParser::DirectivesContext* GraphQLParser::InputObjectTypeDefinitionContext::directives() {
  return getRuleContext<GraphQLParser::DirectivesContext>(0);
}

// The input fields in source order. The class is the one used for argument definitions, so the
// same code can read both.
std::vector<GraphQLParser::InputValueDefinitionContext *> GraphQLParser::InputObjectTypeDefinitionContext::inputValueDefinition() {
  return getRuleContexts<GraphQLParser::InputValueDefinitionContext>();
}

GraphQLParser::InputValueDefinitionContext* GraphQLParser::InputObjectTypeDefinitionContext::inputValueDefinition(size_t i) {
  return getRuleContext<GraphQLParser::InputValueDefinitionContext>(i);
}


size_t GraphQLParser::InputObjectTypeDefinitionContext::getRuleIndex() const {
  return GraphQLParser::RuleInputObjectTypeDefinition;
}

void GraphQLParser::InputObjectTypeDefinitionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterInputObjectTypeDefinition(this);
}

void GraphQLParser::InputObjectTypeDefinitionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitInputObjectTypeDefinition(this);
}

// Matches 'input' name directives? '{' inputValueDefinition+ '}'. `input P { x: Int = 0 y: Int }`
// gives two entries, the first with a default. Fields of an input type take no arguments, as their
// rule has no '(' part.
GraphQLParser::InputObjectTypeDefinitionContext* GraphQLParser::inputObjectTypeDefinition() {
  InputObjectTypeDefinitionContext *_localctx = _tracker.createInstance<InputObjectTypeDefinitionContext>(_ctx, getState());
  enterRule(_localctx, 100, GraphQLParser::RuleInputObjectTypeDefinition);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(455);
    match(GraphQLParser::INPUT);
    setState(456);
    name();
    setState(458);
    _errHandler->sync(this);

    _la = _input->LA(1);
    // Type-level directives, read before the body opens; those of single fields are read with the
    // field.
    if (_la == GraphQLParser::T__11) {
      setState(457);
      directives();
    }
    setState(460);
    match(GraphQLParser::T__5);
    setState(462); 
    _errHandler->sync(this);
    _la = _input->LA(1);
    // Needs one input field before it tests, as the other type bodies do.
    do {
      setState(461);
      inputValueDefinition();
      setState(464); 
      _errHandler->sync(this);
      // After `x: Int = 0` the next token is the name y, so the loop goes on; the 0 can't be
      // mistaken for a start, as IntValue, 32, is one above the highest bit of the mask.
      _la = _input->LA(1);
    } while ((((_la & ~ 0x3fULL) == 0) &&
      ((1ULL << _la) & ((1ULL << GraphQLParser::FRAGMENT)
      | (1ULL << GraphQLParser::QUERY)
      | (1ULL << GraphQLParser::MUTATION)
      | (1ULL << GraphQLParser::SUBSCRIPTION)
      | (1ULL << GraphQLParser::SCHEMA)
      | (1ULL << GraphQLParser::SCALAR)
      | (1ULL << GraphQLParser::TYPE)
      | (1ULL << GraphQLParser::INTERFACE)
      | (1ULL << GraphQLParser::IMPLEMENTS)
      | (1ULL << GraphQLParser::ENUM)
      | (1ULL << GraphQLParser::UNION)
      | (1ULL << GraphQLParser::INPUT)
      | (1ULL << GraphQLParser::EXTEND)
      | (1ULL << GraphQLParser::DIRECTIVE)
      | (1ULL << GraphQLParser::NAME))) != 0));
    setState(466);
    match(GraphQLParser::T__6);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- TypeExtensionDefinitionContext ------------------------------------------------------------------

GraphQLParser::TypeExtensionDefinitionContext::TypeExtensionDefinitionContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

tree::TerminalNode* GraphQLParser::TypeExtensionDefinitionContext::EXTEND() {
  return getToken(GraphQLParser::EXTEND, 0);
}

// The added fields, interfaces and directives, in the same shape as a full definition of the type.
GraphQLParser::ObjectTypeDefinitionContext* GraphQLParser::TypeExtensionDefinitionContext::objectTypeDefinition() {
  return getRuleContext<GraphQLParser::ObjectTypeDefinitionContext>(0);
}


size_t GraphQLParser::TypeExtensionDefinitionContext::getRuleIndex() const {
  return GraphQLParser::RuleTypeExtensionDefinition;
}

void GraphQLParser::TypeExtensionDefinitionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterTypeExtensionDefinition(this);
}

void GraphQLParser::TypeExtensionDefinitionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitTypeExtensionDefinition(this);
}

// Matches 'extend' objectTypeDefinition. The word `type` and a body with at least one field are
// therefore required; `extend type T @d` without a block is refused, and so is `extend interface`.
GraphQLParser::TypeExtensionDefinitionContext* GraphQLParser::typeExtensionDefinition() {
  TypeExtensionDefinitionContext *_localctx = _tracker.createInstance<TypeExtensionDefinitionContext>(_ctx, getState());
  enterRule(_localctx, 102, GraphQLParser::RuleTypeExtensionDefinition);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(468);
    match(GraphQLParser::EXTEND);
    setState(469);
    // Runs the same method as a plain definition. The TypeExtensionDefinitionContext above the
    // result is the only sign that an existing type is meant.
    objectTypeDefinition();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- DirectiveDefinitionContext ------------------------------------------------------------------

GraphQLParser::DirectiveDefinitionContext::DirectiveDefinitionContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

tree::TerminalNode* GraphQLParser::DirectiveDefinitionContext::DIRECTIVE() {
  return getToken(GraphQLParser::DIRECTIVE, 0);
}

GraphQLParser::NameContext* GraphQLParser::DirectiveDefinitionContext::name() {
  return getRuleContext<GraphQLParser::NameContext>(0);
}

// The outermost context of the chain of locations, nested to the left like the members of a union.
GraphQLParser::DirectiveLocationsContext* GraphQLParser::DirectiveDefinitionContext::directiveLocations() {
  return getRuleContext<GraphQLParser::DirectiveLocationsContext>(0);
}

// Null for a directive defined without parentheses.
GraphQLParser::ArgumentsDefinitionContext* GraphQLParser::DirectiveDefinitionContext::argumentsDefinition() {
  return getRuleContext<GraphQLParser::ArgumentsDefinitionContext>(0);
}


size_t GraphQLParser::DirectiveDefinitionContext::getRuleIndex() const {
  return GraphQLParser::RuleDirectiveDefinition;
}

void GraphQLParser::DirectiveDefinitionContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterDirectiveDefinition(this);
}

void GraphQLParser::DirectiveDefinitionContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitDirectiveDefinition(this);
}

// Matches 'directive' '@' name argumentsDefinition? 'on' directiveLocations. An example is
// `directive @d(a: Int) on FIELD | QUERY`.
GraphQLParser::DirectiveDefinitionContext* GraphQLParser::directiveDefinition() {
  DirectiveDefinitionContext *_localctx = _tracker.createInstance<DirectiveDefinitionContext>(_ctx, getState());
  enterRule(_localctx, 104, GraphQLParser::RuleDirectiveDefinition);
  size_t _la = 0;

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(471);
    match(GraphQLParser::DIRECTIVE);
    setState(472);
    // The '@' is a token of its own, so the name that follows is a plain NameContext and doesn't
    // contain the sign.
    match(GraphQLParser::T__11);
    setState(473);
    name();
    setState(475);
    _errHandler->sync(this);

    _la = _input->LA(1);
    // '(' opens argument definitions, the same rule that fields use. With 'on' next the directive
    // has no arguments.
    if (_la == GraphQLParser::T__0) {
      setState(474);
      argumentsDefinition();
    }
    setState(477);
    // T__8, 'on', is required. As it can't be a name, it is a firm mark between the optional
    // arguments and the locations.
    match(GraphQLParser::T__8);
    setState(478);
    directiveLocations(0);
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- DirectiveLocationContext ------------------------------------------------------------------

GraphQLParser::DirectiveLocationContext::DirectiveLocationContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// The location as written. The grammar lists no valid locations, so a misspelled one has to be
// found by the caller.
GraphQLParser::NameContext* GraphQLParser::DirectiveLocationContext::name() {
  return getRuleContext<GraphQLParser::NameContext>(0);
}


size_t GraphQLParser::DirectiveLocationContext::getRuleIndex() const {
  return GraphQLParser::RuleDirectiveLocation;
}

void GraphQLParser::DirectiveLocationContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterDirectiveLocation(this);
}

void GraphQLParser::DirectiveLocationContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitDirectiveLocation(this);
}

// A name in the role of a directive location, with a context of its own so that listeners can pick
// locations out from other names.
GraphQLParser::DirectiveLocationContext* GraphQLParser::directiveLocation() {
  DirectiveLocationContext *_localctx = _tracker.createInstance<DirectiveLocationContext>(_ctx, getState());
  enterRule(_localctx, 106, GraphQLParser::RuleDirectiveLocation);

  auto onExit = finally([=] {
    exitRule();
  });
  try {
    enterOuterAlt(_localctx, 1);
    setState(480);
    // Accepts any name or keyword. A lower-case `query` arrives as a QUERY token and passes too,
    // since only the token type is looked at.
    name();
   
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }

  return _localctx;
}

//----------------- DirectiveLocationsContext ------------------------------------------------------------------

GraphQLParser::DirectiveLocationsContext::DirectiveLocationsContext(ParserRuleContext *parent, size_t invokingState)
  : ParserRuleContext(parent, invokingState) {
}

// The last location of this level; the ones before it are in directiveLocations().
GraphQLParser::DirectiveLocationContext* GraphQLParser::DirectiveLocationsContext::directiveLocation() {
  return getRuleContext<GraphQLParser::DirectiveLocationContext>(0);
}

// Null at the innermost level, which holds the first location. With two locations the outer
// context has the second and its child the first.
GraphQLParser::DirectiveLocationsContext* GraphQLParser::DirectiveLocationsContext::directiveLocations() {
  return getRuleContext<GraphQLParser::DirectiveLocationsContext>(0);
}


size_t GraphQLParser::DirectiveLocationsContext::getRuleIndex() const {
  return GraphQLParser::RuleDirectiveLocations;
}

void GraphQLParser::DirectiveLocationsContext::enterRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->enterDirectiveLocations(this);
}

void GraphQLParser::DirectiveLocationsContext::exitRule(tree::ParseTreeListener *listener) {
  auto parserListener = dynamic_cast<GraphQLListener *>(listener);
  if (parserListener != nullptr)
    parserListener->exitDirectiveLocations(this);
}


// Starts at precedence 0, the same level that directiveDefinition() passes.
GraphQLParser::DirectiveLocationsContext* GraphQLParser::directiveLocations() {
   return directiveLocations(0);
}

// Matches directiveLocation or directiveLocations '|' directiveLocation by the same wrapping loop
// as unionMembers(int). `FIELD | QUERY` first gives a context for FIELD, then a second one that
// holds the first, the '|' and QUERY.
GraphQLParser::DirectiveLocationsContext* GraphQLParser::directiveLocations(int precedence) {
  ParserRuleContext *parentContext = _ctx;
  // Read once at the start: the setState calls in the loop overwrite the parser's state, yet later
  // wrapping contexts have to carry the state of the original call.
  size_t parentState = getState();
  GraphQLParser::DirectiveLocationsContext *_localctx = _tracker.createInstance<DirectiveLocationsContext>(_ctx, parentState);
  GraphQLParser::DirectiveLocationsContext *previousContext = _localctx;
  (void)previousContext; // Silence compiler, in case the context is not used by generated code.
  size_t startState = 108;
  // 108 is twice the rule index 54, in line with the state numbers passed by the other rules.
  enterRecursionRule(_localctx, 108, GraphQLParser::RuleDirectiveLocations, precedence);

    

  // Runs after the handler as well, so the precedence stack is popped even if a location was
  // missing and can't affect the next recursive rule.
  auto onExit = finally([=] {
    unrollRecursionContexts(parentContext);
  });
  try {
    size_t alt;
    enterOuterAlt(_localctx, 1);
    setState(483);
    directiveLocation();
    // LT(-1) is the token consumed last, here the final token of the first location.
    _ctx->stop = _input->LT(-1);
    setState(490);
    _errHandler->sync(this);
    // Decision 53, the counterpart of 46 for unions: 1 stands for a further '|', 2 for the end of
    // the chain.
    alt = getInterpreter<atn::ParserATNSimulator>()->adaptivePredict(_input, 53, _ctx);
    while (alt != 2 && alt != atn::ATN::INVALID_ALT_NUMBER) {
      if (alt == 1) {
        // Ends the inner context for attached listeners before it becomes a child, so that their
        // enter and exit calls stay paired.
        if (!_parseListeners.empty())
          triggerExitRuleEvent();
        previousContext = _localctx;
        _localctx = _tracker.createInstance<DirectiveLocationsContext>(parentContext, parentState);
        // After this _ctx is the new context, so the '|' and the location matched next are added
        // to it and not to the wrapped one.
        pushNewRecursionContext(_localctx, startState, RuleDirectiveLocations);
        setState(485);

        // The check repeats what the prediction took into account, so it fails only if the method
        // was entered with a precedence above 1.
        if (!(precpred(_ctx, 1))) throw FailedPredicateException(this, "precpred(_ctx, 1)");
        setState(486);
        match(GraphQLParser::T__13);
        setState(487);
        directiveLocation(); 
      }
      setState(492);
      _errHandler->sync(this);
      alt = getInterpreter<atn::ParserATNSimulator>()->adaptivePredict(_input, 53, _ctx);
    }
  }
  catch (RecognitionException &e) {
    _errHandler->reportError(this, e);
    _localctx->exception = std::current_exception();
    _errHandler->recover(this, _localctx->exception);
  }
  // Returns the outermost context even after an error, in which case it covers the locations read
  // before the fault.
  return _localctx;
}

// Routes a predicate to the rule that owns it. 47 and 54 are the rule indexes of unionMembers and
// directiveLocations, the two left-recursive rules. Other rules have no predicates, so the answer
// for them is true, which blocks nothing.
bool GraphQLParser::sempred(RuleContext *context, size_t ruleIndex, size_t predicateIndex) {
  switch (ruleIndex) {
    case 47: return unionMembersSempred(dynamic_cast<UnionMembersContext *>(context), predicateIndex);
    case 54: return directiveLocationsSempred(dynamic_cast<DirectiveLocationsContext *>(context), predicateIndex);

  default:
    break;
  }
  return true;
}

// `_localctx` isn't read: the level is compared with the precedence stack of the parser. The same
// test stands in the loop of unionMembers(int), and the two have to use the same level.
bool GraphQLParser::unionMembersSempred(UnionMembersContext *_localctx, size_t predicateIndex) {
  switch (predicateIndex) {
    case 0: return precpred(_ctx, 1);

  default:
    break;
  }
  return true;
}

// Predicates are numbered through the whole grammar and not per rule, which is why this one is
// index 1 while the union's is 0.
bool GraphQLParser::directiveLocationsSempred(DirectiveLocationsContext *_localctx, size_t predicateIndex) {
  switch (predicateIndex) {
    case 1: return precpred(_ctx, 1);

  default:
    break;
  }
  return true;
}

// Static vars and initialization.
std::vector<dfa::DFA> GraphQLParser::_decisionToDFA;
// Shared by all parsers of this class, like the DFA vector before it, so equal prediction contexts
// are stored once and reused from one parse to the next.
atn::PredictionContextCache GraphQLParser::_sharedContextCache;

// We own the ATN which in turn owns the ATN states.
atn::ATN GraphQLParser::_atn;
// Kept as a static vector that the Initializer fills; _atn is built from it, and both stay for the
// life of the program.
std::vector<uint16_t> GraphQLParser::_serializedATN;

// The order is the rule numbering: the 55 entries run from document, 0, to directiveLocations, 54.
// The Rule constants and the cases in sempred go by these positions, so an entry can't be moved
// alone.
std::vector<std::string> GraphQLParser::_ruleNames = {
  "document", "definition", "operationDefinition", "operationType", "variableDefinitions", 
  "variableDefinition", "variable", "defaultValue", "selectionSet", "selection", 
  "field", "alias", "arguments", "argument", "fragmentSpread", "inlineFragment", 
  "fragmentDefinition", "fragmentName", "typeCondition", "name", "value", 
  "valueWithVariable", "enumValue", "arrayValue", "arrayValueWithVariable", 
  "objectValue", "objectValueWithVariable", "objectField", "objectFieldWithVariable", 
  "directives", "directive", "type", "typeName", "listType", "nonNullType", 
  "typeSystemDefinition", "schemaDefinition", "operationTypeDefinition", 
  "typeDefinition", "scalarTypeDefinition", "objectTypeDefinition", "implementsInterfaces", 
  "fieldDefinition", "argumentsDefinition", "inputValueDefinition", "interfaceTypeDefinition", 
  "unionTypeDefinition", "unionMembers", "enumTypeDefinition", "enumValueDefinition", 
  "inputObjectTypeDefinition", "typeExtensionDefinition", "directiveDefinition", 
  "directiveLocation", "directiveLocations"
};

// Indexed by token type: entry 1 is '(' for T__0, entry 6 is '{' for T__5 and entry 14 is '|' for
// T__13. It ends at 34, so higher types have no literal here and fall back on their symbolic
// names.
std::vector<std::string> GraphQLParser::_literalNames = {
  "", "'('", "')'", "':'", "'$'", "'='", "'{'", "'}'", "'...'", "'on'", 
  "'['", "']'", "'@'", "'!'", "'|'", "", "'null'", "'fragment'", "'query'", 
  "'mutation'", "'subscription'", "'schema'", "'scalar'", "'type'", "'interface'", 
  "'implements'", "'enum'", "'union'", "'input'", "'extend'", "'directive'", 
  "", "", "", "'-'"
};

// Also indexed by token type and running to 43, Ignored. The positions agree with the lexer's
// enum, for instance 17 for FRAGMENT and 39 for StringValue, and error messages would name the
// wrong token if they drifted apart.
std::vector<std::string> GraphQLParser::_symbolicNames = {
  "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "BooleanValue", 
  "NullValue", "FRAGMENT", "QUERY", "MUTATION", "SUBSCRIPTION", "SCHEMA", 
  "SCALAR", "TYPE", "INTERFACE", "IMPLEMENTS", "ENUM", "UNION", "INPUT", 
  "EXTEND", "DIRECTIVE", "NAME", "IntValue", "FloatValue", "Sign", "IntegerPart", 
  "NonZeroDigit", "ExponentPart", "Digit", "StringValue", "SingleQuotedString", 
  "TripleQuotedString", "Comment", "Ignored"
};

// Built from the two tables above, which have to be defined first: static objects within one
// source file are initialized in the order of their definitions.
dfa::Vocabulary GraphQLParser::_vocabulary(_literalNames, _symbolicNames);

// Filled by the Initializer and not by a list, since its entries are derived from the vocabulary.
std::vector<std::string> GraphQLParser::_tokenNames;

// Runs once, for the static _init, before any parser can be used. It derives the token names,
// builds the automaton from its serialized form and sets up one DFA per decision, in that order.
GraphQLParser::Initializer::Initializer() {
	// Goes by the symbolic table because it is the longer one, with 44 entries against 35.
	for (size_t i = 0; i < _symbolicNames.size(); ++i) {
		// The literal form is preferred: type 1 gives '(' and type 34 gives '-' in place of Sign.
		// For type 40, past the end of the literal table, the vocabulary has no literal and
		// SingleQuotedString is used.
		std::string name = _vocabulary.getLiteralName(i);
		if (name.empty()) {
			name = _vocabulary.getSymbolicName(i);
		}

		if (name.empty()) {
			// A placeholder is added instead of skipping the entry, since the index in _tokenNames
			// has to stay equal to the token type.
			_tokenNames.push_back("<INVALID>");
		} else {
      _tokenNames.push_back(name);
    }
	}

  // The state numbers given to setState and the decision numbers given to adaptivePredict refer to
  // the automaton stored here. Table and rule methods belong together, so neither may be edited
  // without the other.
  _serializedATN = {
    0x3, 0x608b, 0xa72a, 0x8133, 0xb9ed, 0x417c, 0x3be7, 0x7786, 0x5964, 
    0x3, 0x2d, 0x1f0, 0x4, 0x2, 0x9, 0x2, 0x4, 0x3, 0x9, 0x3, 0x4, 0x4, 
    0x9, 0x4, 0x4, 0x5, 0x9, 0x5, 0x4, 0x6, 0x9, 0x6, 0x4, 0x7, 0x9, 0x7, 
    0x4, 0x8, 0x9, 0x8, 0x4, 0x9, 0x9, 0x9, 0x4, 0xa, 0x9, 0xa, 0x4, 0xb, 
    0x9, 0xb, 0x4, 0xc, 0x9, 0xc, 0x4, 0xd, 0x9, 0xd, 0x4, 0xe, 0x9, 0xe, 
    0x4, 0xf, 0x9, 0xf, 0x4, 0x10, 0x9, 0x10, 0x4, 0x11, 0x9, 0x11, 0x4, 
    0x12, 0x9, 0x12, 0x4, 0x13, 0x9, 0x13, 0x4, 0x14, 0x9, 0x14, 0x4, 0x15, 
    0x9, 0x15, 0x4, 0x16, 0x9, 0x16, 0x4, 0x17, 0x9, 0x17, 0x4, 0x18, 0x9, 
    0x18, 0x4, 0x19, 0x9, 0x19, 0x4, 0x1a, 0x9, 0x1a, 0x4, 0x1b, 0x9, 0x1b, 
    0x4, 0x1c, 0x9, 0x1c, 0x4, 0x1d, 0x9, 0x1d, 0x4, 0x1e, 0x9, 0x1e, 0x4, 
    0x1f, 0x9, 0x1f, 0x4, 0x20, 0x9, 0x20, 0x4, 0x21, 0x9, 0x21, 0x4, 0x22, 
    0x9, 0x22, 0x4, 0x23, 0x9, 0x23, 0x4, 0x24, 0x9, 0x24, 0x4, 0x25, 0x9, 
    0x25, 0x4, 0x26, 0x9, 0x26, 0x4, 0x27, 0x9, 0x27, 0x4, 0x28, 0x9, 0x28, 
    0x4, 0x29, 0x9, 0x29, 0x4, 0x2a, 0x9, 0x2a, 0x4, 0x2b, 0x9, 0x2b, 0x4, 
    0x2c, 0x9, 0x2c, 0x4, 0x2d, 0x9, 0x2d, 0x4, 0x2e, 0x9, 0x2e, 0x4, 0x2f, 
    0x9, 0x2f, 0x4, 0x30, 0x9, 0x30, 0x4, 0x31, 0x9, 0x31, 0x4, 0x32, 0x9, 
    0x32, 0x4, 0x33, 0x9, 0x33, 0x4, 0x34, 0x9, 0x34, 0x4, 0x35, 0x9, 0x35, 
    0x4, 0x36, 0x9, 0x36, 0x4, 0x37, 0x9, 0x37, 0x4, 0x38, 0x9, 0x38, 0x3, 
    0x2, 0x6, 0x2, 0x72, 0xa, 0x2, 0xd, 0x2, 0xe, 0x2, 0x73, 0x3, 0x3, 0x3, 
    0x3, 0x3, 0x3, 0x5, 0x3, 0x79, 0xa, 0x3, 0x3, 0x4, 0x3, 0x4, 0x3, 0x4, 
    0x5, 0x4, 0x7e, 0xa, 0x4, 0x3, 0x4, 0x5, 0x4, 0x81, 0xa, 0x4, 0x3, 0x4, 
    0x5, 0x4, 0x84, 0xa, 0x4, 0x3, 0x4, 0x3, 0x4, 0x5, 0x4, 0x88, 0xa, 0x4, 
    0x3, 0x5, 0x3, 0x5, 0x3, 0x6, 0x3, 0x6, 0x6, 0x6, 0x8e, 0xa, 0x6, 0xd, 
    0x6, 0xe, 0x6, 0x8f, 0x3, 0x6, 0x3, 0x6, 0x3, 0x7, 0x3, 0x7, 0x3, 0x7, 
    0x3, 0x7, 0x5, 0x7, 0x98, 0xa, 0x7, 0x3, 0x8, 0x3, 0x8, 0x3, 0x8, 0x3, 
    0x9, 0x3, 0x9, 0x3, 0x9, 0x3, 0xa, 0x3, 0xa, 0x6, 0xa, 0xa2, 0xa, 0xa, 
    0xd, 0xa, 0xe, 0xa, 0xa3, 0x3, 0xa, 0x3, 0xa, 0x3, 0xb, 0x3, 0xb, 0x3, 
    0xb, 0x5, 0xb, 0xab, 0xa, 0xb, 0x3, 0xc, 0x5, 0xc, 0xae, 0xa, 0xc, 0x3, 
    0xc, 0x3, 0xc, 0x5, 0xc, 0xb2, 0xa, 0xc, 0x3, 0xc, 0x5, 0xc, 0xb5, 0xa, 
    0xc, 0x3, 0xc, 0x5, 0xc, 0xb8, 0xa, 0xc, 0x3, 0xd, 0x3, 0xd, 0x3, 0xd, 
    0x3, 0xe, 0x3, 0xe, 0x6, 0xe, 0xbf, 0xa, 0xe, 0xd, 0xe, 0xe, 0xe, 0xc0, 
    0x3, 0xe, 0x3, 0xe, 0x3, 0xf, 0x3, 0xf, 0x3, 0xf, 0x3, 0xf, 0x3, 0x10, 
    0x3, 0x10, 0x3, 0x10, 0x5, 0x10, 0xcc, 0xa, 0x10, 0x3, 0x11, 0x3, 0x11, 
    0x5, 0x11, 0xd0, 0xa, 0x11, 0x3, 0x11, 0x5, 0x11, 0xd3, 0xa, 0x11, 0x3, 
    0x11, 0x3, 0x11, 0x3, 0x12, 0x3, 0x12, 0x3, 0x12, 0x3, 0x12, 0x5, 0x12, 
    0xdb, 0xa, 0x12, 0x3, 0x12, 0x3, 0x12, 0x3, 0x13, 0x3, 0x13, 0x3, 0x14, 
    0x3, 0x14, 0x3, 0x14, 0x3, 0x15, 0x3, 0x15, 0x3, 0x16, 0x3, 0x16, 0x3, 
    0x16, 0x3, 0x16, 0x3, 0x16, 0x3, 0x16, 0x3, 0x16, 0x3, 0x16, 0x5, 0x16, 
    0xee, 0xa, 0x16, 0x3, 0x17, 0x3, 0x17, 0x3, 0x17, 0x3, 0x17, 0x3, 0x17, 
    0x3, 0x17, 0x3, 0x17, 0x3, 0x17, 0x3, 0x17, 0x5, 0x17, 0xf9, 0xa, 0x17, 
    0x3, 0x18, 0x3, 0x18, 0x3, 0x19, 0x3, 0x19, 0x7, 0x19, 0xff, 0xa, 0x19, 
    0xc, 0x19, 0xe, 0x19, 0x102, 0xb, 0x19, 0x3, 0x19, 0x3, 0x19, 0x3, 0x1a, 
    0x3, 0x1a, 0x7, 0x1a, 0x108, 0xa, 0x1a, 0xc, 0x1a, 0xe, 0x1a, 0x10b, 
    0xb, 0x1a, 0x3, 0x1a, 0x3, 0x1a, 0x3, 0x1b, 0x3, 0x1b, 0x7, 0x1b, 0x111, 
    0xa, 0x1b, 0xc, 0x1b, 0xe, 0x1b, 0x114, 0xb, 0x1b, 0x3, 0x1b, 0x3, 0x1b, 
    0x3, 0x1c, 0x3, 0x1c, 0x7, 0x1c, 0x11a, 0xa, 0x1c, 0xc, 0x1c, 0xe, 0x1c, 
    0x11d, 0xb, 0x1c, 0x3, 0x1c, 0x3, 0x1c, 0x3, 0x1d, 0x3, 0x1d, 0x3, 0x1d, 
    0x3, 0x1d, 0x3, 0x1e, 0x3, 0x1e, 0x3, 0x1e, 0x3, 0x1e, 0x3, 0x1f, 0x6, 
    0x1f, 0x12a, 0xa, 0x1f, 0xd, 0x1f, 0xe, 0x1f, 0x12b, 0x3, 0x20, 0x3, 
    0x20, 0x3, 0x20, 0x5, 0x20, 0x131, 0xa, 0x20, 0x3, 0x21, 0x3, 0x21, 
    0x3, 0x21, 0x5, 0x21, 0x136, 0xa, 0x21, 0x3, 0x22, 0x3, 0x22, 0x3, 0x23, 
    0x3, 0x23, 0x3, 0x23, 0x3, 0x23, 0x3, 0x24, 0x3, 0x24, 0x3, 0x24, 0x3, 
    0x24, 0x3, 0x24, 0x3, 0x24, 0x5, 0x24, 0x144, 0xa, 0x24, 0x3, 0x25, 
    0x3, 0x25, 0x3, 0x25, 0x3, 0x25, 0x5, 0x25, 0x14a, 0xa, 0x25, 0x3, 0x26, 
    0x3, 0x26, 0x5, 0x26, 0x14e, 0xa, 0x26, 0x3, 0x26, 0x3, 0x26, 0x6, 0x26, 
    0x152, 0xa, 0x26, 0xd, 0x26, 0xe, 0x26, 0x153, 0x3, 0x26, 0x3, 0x26, 
    0x3, 0x27, 0x3, 0x27, 0x3, 0x27, 0x3, 0x27, 0x3, 0x28, 0x3, 0x28, 0x3, 
    0x28, 0x3, 0x28, 0x3, 0x28, 0x3, 0x28, 0x5, 0x28, 0x162, 0xa, 0x28, 
    0x3, 0x29, 0x3, 0x29, 0x3, 0x29, 0x5, 0x29, 0x167, 0xa, 0x29, 0x3, 0x2a, 
    0x3, 0x2a, 0x3, 0x2a, 0x5, 0x2a, 0x16c, 0xa, 0x2a, 0x3, 0x2a, 0x5, 0x2a, 
    0x16f, 0xa, 0x2a, 0x3, 0x2a, 0x3, 0x2a, 0x6, 0x2a, 0x173, 0xa, 0x2a, 
    0xd, 0x2a, 0xe, 0x2a, 0x174, 0x3, 0x2a, 0x3, 0x2a, 0x3, 0x2b, 0x3, 0x2b, 
    0x6, 0x2b, 0x17b, 0xa, 0x2b, 0xd, 0x2b, 0xe, 0x2b, 0x17c, 0x3, 0x2c, 
    0x3, 0x2c, 0x5, 0x2c, 0x181, 0xa, 0x2c, 0x3, 0x2c, 0x3, 0x2c, 0x3, 0x2c, 
    0x5, 0x2c, 0x186, 0xa, 0x2c, 0x3, 0x2d, 0x3, 0x2d, 0x6, 0x2d, 0x18a, 
    0xa, 0x2d, 0xd, 0x2d, 0xe, 0x2d, 0x18b, 0x3, 0x2d, 0x3, 0x2d, 0x3, 0x2e, 
    0x3, 0x2e, 0x3, 0x2e, 0x3, 0x2e, 0x5, 0x2e, 0x194, 0xa, 0x2e, 0x3, 0x2e, 
    0x5, 0x2e, 0x197, 0xa, 0x2e, 0x3, 0x2f, 0x3, 0x2f, 0x3, 0x2f, 0x5, 0x2f, 
    0x19c, 0xa, 0x2f, 0x3, 0x2f, 0x3, 0x2f, 0x6, 0x2f, 0x1a0, 0xa, 0x2f, 
    0xd, 0x2f, 0xe, 0x2f, 0x1a1, 0x3, 0x2f, 0x3, 0x2f, 0x3, 0x30, 0x3, 0x30, 
    0x3, 0x30, 0x5, 0x30, 0x1a9, 0xa, 0x30, 0x3, 0x30, 0x3, 0x30, 0x3, 0x30, 
    0x3, 0x31, 0x3, 0x31, 0x3, 0x31, 0x3, 0x31, 0x3, 0x31, 0x3, 0x31, 0x7, 
    0x31, 0x1b4, 0xa, 0x31, 0xc, 0x31, 0xe, 0x31, 0x1b7, 0xb, 0x31, 0x3, 
    0x32, 0x3, 0x32, 0x3, 0x32, 0x5, 0x32, 0x1bc, 0xa, 0x32, 0x3, 0x32, 
    0x3, 0x32, 0x6, 0x32, 0x1c0, 0xa, 0x32, 0xd, 0x32, 0xe, 0x32, 0x1c1, 
    0x3, 0x32, 0x3, 0x32, 0x3, 0x33, 0x3, 0x33, 0x5, 0x33, 0x1c8, 0xa, 0x33, 
    0x3, 0x34, 0x3, 0x34, 0x3, 0x34, 0x5, 0x34, 0x1cd, 0xa, 0x34, 0x3, 0x34, 
    0x3, 0x34, 0x6, 0x34, 0x1d1, 0xa, 0x34, 0xd, 0x34, 0xe, 0x34, 0x1d2, 
    0x3, 0x34, 0x3, 0x34, 0x3, 0x35, 0x3, 0x35, 0x3, 0x35, 0x3, 0x36, 0x3, 
    0x36, 0x3, 0x36, 0x3, 0x36, 0x5, 0x36, 0x1de, 0xa, 0x36, 0x3, 0x36, 
    0x3, 0x36, 0x3, 0x36, 0x3, 0x37, 0x3, 0x37, 0x3, 0x38, 0x3, 0x38, 0x3, 
    0x38, 0x3, 0x38, 0x3, 0x38, 0x3, 0x38, 0x7, 0x38, 0x1eb, 0xa, 0x38, 
    0xc, 0x38, 0xe, 0x38, 0x1ee, 0xb, 0x38, 0x3, 0x38, 0x2, 0x4, 0x60, 0x6e, 
    0x39, 0x2, 0x4, 0x6, 0x8, 0xa, 0xc, 0xe, 0x10, 0x12, 0x14, 0x16, 0x18, 
    0x1a, 0x1c, 0x1e, 0x20, 0x22, 0x24, 0x26, 0x28, 0x2a, 0x2c, 0x2e, 0x30, 
    0x32, 0x34, 0x36, 0x38, 0x3a, 0x3c, 0x3e, 0x40, 0x42, 0x44, 0x46, 0x48, 
    0x4a, 0x4c, 0x4e, 0x50, 0x52, 0x54, 0x56, 0x58, 0x5a, 0x5c, 0x5e, 0x60, 
    0x62, 0x64, 0x66, 0x68, 0x6a, 0x6c, 0x6e, 0x2, 0x4, 0x3, 0x2, 0x14, 
    0x16, 0x3, 0x2, 0x13, 0x21, 0x2, 0x204, 0x2, 0x71, 0x3, 0x2, 0x2, 0x2, 
    0x4, 0x78, 0x3, 0x2, 0x2, 0x2, 0x6, 0x87, 0x3, 0x2, 0x2, 0x2, 0x8, 0x89, 
    0x3, 0x2, 0x2, 0x2, 0xa, 0x8b, 0x3, 0x2, 0x2, 0x2, 0xc, 0x93, 0x3, 0x2, 
    0x2, 0x2, 0xe, 0x99, 0x3, 0x2, 0x2, 0x2, 0x10, 0x9c, 0x3, 0x2, 0x2, 
    0x2, 0x12, 0x9f, 0x3, 0x2, 0x2, 0x2, 0x14, 0xaa, 0x3, 0x2, 0x2, 0x2, 
    0x16, 0xad, 0x3, 0x2, 0x2, 0x2, 0x18, 0xb9, 0x3, 0x2, 0x2, 0x2, 0x1a, 
    0xbc, 0x3, 0x2, 0x2, 0x2, 0x1c, 0xc4, 0x3, 0x2, 0x2, 0x2, 0x1e, 0xc8, 
    0x3, 0x2, 0x2, 0x2, 0x20, 0xcd, 0x3, 0x2, 0x2, 0x2, 0x22, 0xd6, 0x3, 
    0x2, 0x2, 0x2, 0x24, 0xde, 0x3, 0x2, 0x2, 0x2, 0x26, 0xe0, 0x3, 0x2, 
    0x2, 0x2, 0x28, 0xe3, 0x3, 0x2, 0x2, 0x2, 0x2a, 0xed, 0x3, 0x2, 0x2, 
    0x2, 0x2c, 0xf8, 0x3, 0x2, 0x2, 0x2, 0x2e, 0xfa, 0x3, 0x2, 0x2, 0x2, 
    0x30, 0xfc, 0x3, 0x2, 0x2, 0x2, 0x32, 0x105, 0x3, 0x2, 0x2, 0x2, 0x34, 
    0x10e, 0x3, 0x2, 0x2, 0x2, 0x36, 0x117, 0x3, 0x2, 0x2, 0x2, 0x38, 0x120, 
    0x3, 0x2, 0x2, 0x2, 0x3a, 0x124, 0x3, 0x2, 0x2, 0x2, 0x3c, 0x129, 0x3, 
    0x2, 0x2, 0x2, 0x3e, 0x12d, 0x3, 0x2, 0x2, 0x2, 0x40, 0x135, 0x3, 0x2, 
    0x2, 0x2, 0x42, 0x137, 0x3, 0x2, 0x2, 0x2, 0x44, 0x139, 0x3, 0x2, 0x2, 
    0x2, 0x46, 0x143, 0x3, 0x2, 0x2, 0x2, 0x48, 0x149, 0x3, 0x2, 0x2, 0x2, 
    0x4a, 0x14b, 0x3, 0x2, 0x2, 0x2, 0x4c, 0x157, 0x3, 0x2, 0x2, 0x2, 0x4e, 
    0x161, 0x3, 0x2, 0x2, 0x2, 0x50, 0x163, 0x3, 0x2, 0x2, 0x2, 0x52, 0x168, 
    0x3, 0x2, 0x2, 0x2, 0x54, 0x178, 0x3, 0x2, 0x2, 0x2, 0x56, 0x17e, 0x3, 
    0x2, 0x2, 0x2, 0x58, 0x187, 0x3, 0x2, 0x2, 0x2, 0x5a, 0x18f, 0x3, 0x2, 
    0x2, 0x2, 0x5c, 0x198, 0x3, 0x2, 0x2, 0x2, 0x5e, 0x1a5, 0x3, 0x2, 0x2, 
    0x2, 0x60, 0x1ad, 0x3, 0x2, 0x2, 0x2, 0x62, 0x1b8, 0x3, 0x2, 0x2, 0x2, 
    0x64, 0x1c5, 0x3, 0x2, 0x2, 0x2, 0x66, 0x1c9, 0x3, 0x2, 0x2, 0x2, 0x68, 
    0x1d6, 0x3, 0x2, 0x2, 0x2, 0x6a, 0x1d9, 0x3, 0x2, 0x2, 0x2, 0x6c, 0x1e2, 
    0x3, 0x2, 0x2, 0x2, 0x6e, 0x1e4, 0x3, 0x2, 0x2, 0x2, 0x70, 0x72, 0x5, 
    0x4, 0x3, 0x2, 0x71, 0x70, 0x3, 0x2, 0x2, 0x2, 0x72, 0x73, 0x3, 0x2, 
    0x2, 0x2, 0x73, 0x71, 0x3, 0x2, 0x2, 0x2, 0x73, 0x74, 0x3, 0x2, 0x2, 
    0x2, 0x74, 0x3, 0x3, 0x2, 0x2, 0x2, 0x75, 0x79, 0x5, 0x6, 0x4, 0x2, 
    0x76, 0x79, 0x5, 0x22, 0x12, 0x2, 0x77, 0x79, 0x5, 0x48, 0x25, 0x2, 
    0x78, 0x75, 0x3, 0x2, 0x2, 0x2, 0x78, 0x76, 0x3, 0x2, 0x2, 0x2, 0x78, 
    0x77, 0x3, 0x2, 0x2, 0x2, 0x79, 0x5, 0x3, 0x2, 0x2, 0x2, 0x7a, 0x88, 
    0x5, 0x12, 0xa, 0x2, 0x7b, 0x7d, 0x5, 0x8, 0x5, 0x2, 0x7c, 0x7e, 0x5, 
    0x28, 0x15, 0x2, 0x7d, 0x7c, 0x3, 0x2, 0x2, 0x2, 0x7d, 0x7e, 0x3, 0x2, 
    0x2, 0x2, 0x7e, 0x80, 0x3, 0x2, 0x2, 0x2, 0x7f, 0x81, 0x5, 0xa, 0x6, 
    0x2, 0x80, 0x7f, 0x3, 0x2, 0x2, 0x2, 0x80, 0x81, 0x3, 0x2, 0x2, 0x2, 
    0x81, 0x83, 0x3, 0x2, 0x2, 0x2, 0x82, 0x84, 0x5, 0x3c, 0x1f, 0x2, 0x83, 
    0x82, 0x3, 0x2, 0x2, 0x2, 0x83, 0x84, 0x3, 0x2, 0x2, 0x2, 0x84, 0x85, 
    0x3, 0x2, 0x2, 0x2, 0x85, 0x86, 0x5, 0x12, 0xa, 0x2, 0x86, 0x88, 0x3, 
    0x2, 0x2, 0x2, 0x87, 0x7a, 0x3, 0x2, 0x2, 0x2, 0x87, 0x7b, 0x3, 0x2, 
    0x2, 0x2, 0x88, 0x7, 0x3, 0x2, 0x2, 0x2, 0x89, 0x8a, 0x9, 0x2, 0x2, 
    0x2, 0x8a, 0x9, 0x3, 0x2, 0x2, 0x2, 0x8b, 0x8d, 0x7, 0x3, 0x2, 0x2, 
    0x8c, 0x8e, 0x5, 0xc, 0x7, 0x2, 0x8d, 0x8c, 0x3, 0x2, 0x2, 0x2, 0x8e, 
    0x8f, 0x3, 0x2, 0x2, 0x2, 0x8f, 0x8d, 0x3, 0x2, 0x2, 0x2, 0x8f, 0x90, 
    0x3, 0x2, 0x2, 0x2, 0x90, 0x91, 0x3, 0x2, 0x2, 0x2, 0x91, 0x92, 0x7, 
    0x4, 0x2, 0x2, 0x92, 0xb, 0x3, 0x2, 0x2, 0x2, 0x93, 0x94, 0x5, 0xe, 
    0x8, 0x2, 0x94, 0x95, 0x7, 0x5, 0x2, 0x2, 0x95, 0x97, 0x5, 0x40, 0x21, 
    0x2, 0x96, 0x98, 0x5, 0x10, 0x9, 0x2, 0x97, 0x96, 0x3, 0x2, 0x2, 0x2, 
    0x97, 0x98, 0x3, 0x2, 0x2, 0x2, 0x98, 0xd, 0x3, 0x2, 0x2, 0x2, 0x99, 
    0x9a, 0x7, 0x6, 0x2, 0x2, 0x9a, 0x9b, 0x5, 0x28, 0x15, 0x2, 0x9b, 0xf, 
    0x3, 0x2, 0x2, 0x2, 0x9c, 0x9d, 0x7, 0x7, 0x2, 0x2, 0x9d, 0x9e, 0x5, 
    0x2a, 0x16, 0x2, 0x9e, 0x11, 0x3, 0x2, 0x2, 0x2, 0x9f, 0xa1, 0x7, 0x8, 
    0x2, 0x2, 0xa0, 0xa2, 0x5, 0x14, 0xb, 0x2, 0xa1, 0xa0, 0x3, 0x2, 0x2, 
    0x2, 0xa2, 0xa3, 0x3, 0x2, 0x2, 0x2, 0xa3, 0xa1, 0x3, 0x2, 0x2, 0x2, 
    0xa3, 0xa4, 0x3, 0x2, 0x2, 0x2, 0xa4, 0xa5, 0x3, 0x2, 0x2, 0x2, 0xa5, 
    0xa6, 0x7, 0x9, 0x2, 0x2, 0xa6, 0x13, 0x3, 0x2, 0x2, 0x2, 0xa7, 0xab, 
    0x5, 0x16, 0xc, 0x2, 0xa8, 0xab, 0x5, 0x1e, 0x10, 0x2, 0xa9, 0xab, 0x5, 
    0x20, 0x11, 0x2, 0xaa, 0xa7, 0x3, 0x2, 0x2, 0x2, 0xaa, 0xa8, 0x3, 0x2, 
    0x2, 0x2, 0xaa, 0xa9, 0x3, 0x2, 0x2, 0x2, 0xab, 0x15, 0x3, 0x2, 0x2, 
    0x2, 0xac, 0xae, 0x5, 0x18, 0xd, 0x2, 0xad, 0xac, 0x3, 0x2, 0x2, 0x2, 
    0xad, 0xae, 0x3, 0x2, 0x2, 0x2, 0xae, 0xaf, 0x3, 0x2, 0x2, 0x2, 0xaf, 
    0xb1, 0x5, 0x28, 0x15, 0x2, 0xb0, 0xb2, 0x5, 0x1a, 0xe, 0x2, 0xb1, 0xb0, 
    0x3, 0x2, 0x2, 0x2, 0xb1, 0xb2, 0x3, 0x2, 0x2, 0x2, 0xb2, 0xb4, 0x3, 
    0x2, 0x2, 0x2, 0xb3, 0xb5, 0x5, 0x3c, 0x1f, 0x2, 0xb4, 0xb3, 0x3, 0x2, 
    0x2, 0x2, 0xb4, 0xb5, 0x3, 0x2, 0x2, 0x2, 0xb5, 0xb7, 0x3, 0x2, 0x2, 
    0x2, 0xb6, 0xb8, 0x5, 0x12, 0xa, 0x2, 0xb7, 0xb6, 0x3, 0x2, 0x2, 0x2, 
    0xb7, 0xb8, 0x3, 0x2, 0x2, 0x2, 0xb8, 0x17, 0x3, 0x2, 0x2, 0x2, 0xb9, 
    0xba, 0x5, 0x28, 0x15, 0x2, 0xba, 0xbb, 0x7, 0x5, 0x2, 0x2, 0xbb, 0x19, 
    0x3, 0x2, 0x2, 0x2, 0xbc, 0xbe, 0x7, 0x3, 0x2, 0x2, 0xbd, 0xbf, 0x5, 
    0x1c, 0xf, 0x2, 0xbe, 0xbd, 0x3, 0x2, 0x2, 0x2, 0xbf, 0xc0, 0x3, 0x2, 
    0x2, 0x2, 0xc0, 0xbe, 0x3, 0x2, 0x2, 0x2, 0xc0, 0xc1, 0x3, 0x2, 0x2, 
    0x2, 0xc1, 0xc2, 0x3, 0x2, 0x2, 0x2, 0xc2, 0xc3, 0x7, 0x4, 0x2, 0x2, 
    0xc3, 0x1b, 0x3, 0x2, 0x2, 0x2, 0xc4, 0xc5, 0x5, 0x28, 0x15, 0x2, 0xc5, 
    0xc6, 0x7, 0x5, 0x2, 0x2, 0xc6, 0xc7, 0x5, 0x2c, 0x17, 0x2, 0xc7, 0x1d, 
    0x3, 0x2, 0x2, 0x2, 0xc8, 0xc9, 0x7, 0xa, 0x2, 0x2, 0xc9, 0xcb, 0x5, 
    0x24, 0x13, 0x2, 0xca, 0xcc, 0x5, 0x3c, 0x1f, 0x2, 0xcb, 0xca, 0x3, 
    0x2, 0x2, 0x2, 0xcb, 0xcc, 0x3, 0x2, 0x2, 0x2, 0xcc, 0x1f, 0x3, 0x2, 
    0x2, 0x2, 0xcd, 0xcf, 0x7, 0xa, 0x2, 0x2, 0xce, 0xd0, 0x5, 0x26, 0x14, 
    0x2, 0xcf, 0xce, 0x3, 0x2, 0x2, 0x2, 0xcf, 0xd0, 0x3, 0x2, 0x2, 0x2, 
    0xd0, 0xd2, 0x3, 0x2, 0x2, 0x2, 0xd1, 0xd3, 0x5, 0x3c, 0x1f, 0x2, 0xd2, 
    0xd1, 0x3, 0x2, 0x2, 0x2, 0xd2, 0xd3, 0x3, 0x2, 0x2, 0x2, 0xd3, 0xd4, 
    0x3, 0x2, 0x2, 0x2, 0xd4, 0xd5, 0x5, 0x12, 0xa, 0x2, 0xd5, 0x21, 0x3, 
    0x2, 0x2, 0x2, 0xd6, 0xd7, 0x7, 0x13, 0x2, 0x2, 0xd7, 0xd8, 0x5, 0x24, 
    0x13, 0x2, 0xd8, 0xda, 0x5, 0x26, 0x14, 0x2, 0xd9, 0xdb, 0x5, 0x3c, 
    0x1f, 0x2, 0xda, 0xd9, 0x3, 0x2, 0x2, 0x2, 0xda, 0xdb, 0x3, 0x2, 0x2, 
    0x2, 0xdb, 0xdc, 0x3, 0x2, 0x2, 0x2, 0xdc, 0xdd, 0x5, 0x12, 0xa, 0x2, 
    0xdd, 0x23, 0x3, 0x2, 0x2, 0x2, 0xde, 0xdf, 0x5, 0x28, 0x15, 0x2, 0xdf, 
    0x25, 0x3, 0x2, 0x2, 0x2, 0xe0, 0xe1, 0x7, 0xb, 0x2, 0x2, 0xe1, 0xe2, 
    0x5, 0x42, 0x22, 0x2, 0xe2, 0x27, 0x3, 0x2, 0x2, 0x2, 0xe3, 0xe4, 0x9, 
    0x3, 0x2, 0x2, 0xe4, 0x29, 0x3, 0x2, 0x2, 0x2, 0xe5, 0xee, 0x7, 0x22, 
    0x2, 0x2, 0xe6, 0xee, 0x7, 0x23, 0x2, 0x2, 0xe7, 0xee, 0x7, 0x29, 0x2, 
    0x2, 0xe8, 0xee, 0x7, 0x11, 0x2, 0x2, 0xe9, 0xee, 0x7, 0x12, 0x2, 0x2, 
    0xea, 0xee, 0x5, 0x2e, 0x18, 0x2, 0xeb, 0xee, 0x5, 0x30, 0x19, 0x2, 
    0xec, 0xee, 0x5, 0x34, 0x1b, 0x2, 0xed, 0xe5, 0x3, 0x2, 0x2, 0x2, 0xed, 
    0xe6, 0x3, 0x2, 0x2, 0x2, 0xed, 0xe7, 0x3, 0x2, 0x2, 0x2, 0xed, 0xe8, 
    0x3, 0x2, 0x2, 0x2, 0xed, 0xe9, 0x3, 0x2, 0x2, 0x2, 0xed, 0xea, 0x3, 
    0x2, 0x2, 0x2, 0xed, 0xeb, 0x3, 0x2, 0x2, 0x2, 0xed, 0xec, 0x3, 0x2, 
    0x2, 0x2, 0xee, 0x2b, 0x3, 0x2, 0x2, 0x2, 0xef, 0xf9, 0x5, 0xe, 0x8, 
    0x2, 0xf0, 0xf9, 0x7, 0x22, 0x2, 0x2, 0xf1, 0xf9, 0x7, 0x23, 0x2, 0x2, 
    0xf2, 0xf9, 0x7, 0x29, 0x2, 0x2, 0xf3, 0xf9, 0x7, 0x11, 0x2, 0x2, 0xf4, 
    0xf9, 0x7, 0x12, 0x2, 0x2, 0xf5, 0xf9, 0x5, 0x2e, 0x18, 0x2, 0xf6, 0xf9, 
    0x5, 0x32, 0x1a, 0x2, 0xf7, 0xf9, 0x5, 0x36, 0x1c, 0x2, 0xf8, 0xef, 
    0x3, 0x2, 0x2, 0x2, 0xf8, 0xf0, 0x3, 0x2, 0x2, 0x2, 0xf8, 0xf1, 0x3, 
    0x2, 0x2, 0x2, 0xf8, 0xf2, 0x3, 0x2, 0x2, 0x2, 0xf8, 0xf3, 0x3, 0x2, 
    0x2, 0x2, 0xf8, 0xf4, 0x3, 0x2, 0x2, 0x2, 0xf8, 0xf5, 0x3, 0x2, 0x2, 
    0x2, 0xf8, 0xf6, 0x3, 0x2, 0x2, 0x2, 0xf8, 0xf7, 0x3, 0x2, 0x2, 0x2, 
    0xf9, 0x2d, 0x3, 0x2, 0x2, 0x2, 0xfa, 0xfb, 0x5, 0x28, 0x15, 0x2, 0xfb, 
    0x2f, 0x3, 0x2, 0x2, 0x2, 0xfc, 0x100, 0x7, 0xc, 0x2, 0x2, 0xfd, 0xff, 
    0x5, 0x2a, 0x16, 0x2, 0xfe, 0xfd, 0x3, 0x2, 0x2, 0x2, 0xff, 0x102, 0x3, 
    0x2, 0x2, 0x2, 0x100, 0xfe, 0x3, 0x2, 0x2, 0x2, 0x100, 0x101, 0x3, 0x2, 
    0x2, 0x2, 0x101, 0x103, 0x3, 0x2, 0x2, 0x2, 0x102, 0x100, 0x3, 0x2, 
    0x2, 0x2, 0x103, 0x104, 0x7, 0xd, 0x2, 0x2, 0x104, 0x31, 0x3, 0x2, 0x2, 
    0x2, 0x105, 0x109, 0x7, 0xc, 0x2, 0x2, 0x106, 0x108, 0x5, 0x2c, 0x17, 
    0x2, 0x107, 0x106, 0x3, 0x2, 0x2, 0x2, 0x108, 0x10b, 0x3, 0x2, 0x2, 
    0x2, 0x109, 0x107, 0x3, 0x2, 0x2, 0x2, 0x109, 0x10a, 0x3, 0x2, 0x2, 
    0x2, 0x10a, 0x10c, 0x3, 0x2, 0x2, 0x2, 0x10b, 0x109, 0x3, 0x2, 0x2, 
    0x2, 0x10c, 0x10d, 0x7, 0xd, 0x2, 0x2, 0x10d, 0x33, 0x3, 0x2, 0x2, 0x2, 
    0x10e, 0x112, 0x7, 0x8, 0x2, 0x2, 0x10f, 0x111, 0x5, 0x38, 0x1d, 0x2, 
    0x110, 0x10f, 0x3, 0x2, 0x2, 0x2, 0x111, 0x114, 0x3, 0x2, 0x2, 0x2, 
    0x112, 0x110, 0x3, 0x2, 0x2, 0x2, 0x112, 0x113, 0x3, 0x2, 0x2, 0x2, 
    0x113, 0x115, 0x3, 0x2, 0x2, 0x2, 0x114, 0x112, 0x3, 0x2, 0x2, 0x2, 
    0x115, 0x116, 0x7, 0x9, 0x2, 0x2, 0x116, 0x35, 0x3, 0x2, 0x2, 0x2, 0x117, 
    0x11b, 0x7, 0x8, 0x2, 0x2, 0x118, 0x11a, 0x5, 0x3a, 0x1e, 0x2, 0x119, 
    0x118, 0x3, 0x2, 0x2, 0x2, 0x11a, 0x11d, 0x3, 0x2, 0x2, 0x2, 0x11b, 
    0x119, 0x3, 0x2, 0x2, 0x2, 0x11b, 0x11c, 0x3, 0x2, 0x2, 0x2, 0x11c, 
    0x11e, 0x3, 0x2, 0x2, 0x2, 0x11d, 0x11b, 0x3, 0x2, 0x2, 0x2, 0x11e, 
    0x11f, 0x7, 0x9, 0x2, 0x2, 0x11f, 0x37, 0x3, 0x2, 0x2, 0x2, 0x120, 0x121, 
    0x5, 0x28, 0x15, 0x2, 0x121, 0x122, 0x7, 0x5, 0x2, 0x2, 0x122, 0x123, 
    0x5, 0x2a, 0x16, 0x2, 0x123, 0x39, 0x3, 0x2, 0x2, 0x2, 0x124, 0x125, 
    0x5, 0x28, 0x15, 0x2, 0x125, 0x126, 0x7, 0x5, 0x2, 0x2, 0x126, 0x127, 
    0x5, 0x2c, 0x17, 0x2, 0x127, 0x3b, 0x3, 0x2, 0x2, 0x2, 0x128, 0x12a, 
    0x5, 0x3e, 0x20, 0x2, 0x129, 0x128, 0x3, 0x2, 0x2, 0x2, 0x12a, 0x12b, 
    0x3, 0x2, 0x2, 0x2, 0x12b, 0x129, 0x3, 0x2, 0x2, 0x2, 0x12b, 0x12c, 
    0x3, 0x2, 0x2, 0x2, 0x12c, 0x3d, 0x3, 0x2, 0x2, 0x2, 0x12d, 0x12e, 0x7, 
    0xe, 0x2, 0x2, 0x12e, 0x130, 0x5, 0x28, 0x15, 0x2, 0x12f, 0x131, 0x5, 
    0x1a, 0xe, 0x2, 0x130, 0x12f, 0x3, 0x2, 0x2, 0x2, 0x130, 0x131, 0x3, 
    0x2, 0x2, 0x2, 0x131, 0x3f, 0x3, 0x2, 0x2, 0x2, 0x132, 0x136, 0x5, 0x42, 
    0x22, 0x2, 0x133, 0x136, 0x5, 0x44, 0x23, 0x2, 0x134, 0x136, 0x5, 0x46, 
    0x24, 0x2, 0x135, 0x132, 0x3, 0x2, 0x2, 0x2, 0x135, 0x133, 0x3, 0x2, 
    0x2, 0x2, 0x135, 0x134, 0x3, 0x2, 0x2, 0x2, 0x136, 0x41, 0x3, 0x2, 0x2, 
    0x2, 0x137, 0x138, 0x5, 0x28, 0x15, 0x2, 0x138, 0x43, 0x3, 0x2, 0x2, 
    0x2, 0x139, 0x13a, 0x7, 0xc, 0x2, 0x2, 0x13a, 0x13b, 0x5, 0x40, 0x21, 
    0x2, 0x13b, 0x13c, 0x7, 0xd, 0x2, 0x2, 0x13c, 0x45, 0x3, 0x2, 0x2, 0x2, 
    0x13d, 0x13e, 0x5, 0x42, 0x22, 0x2, 0x13e, 0x13f, 0x7, 0xf, 0x2, 0x2, 
    0x13f, 0x144, 0x3, 0x2, 0x2, 0x2, 0x140, 0x141, 0x5, 0x44, 0x23, 0x2, 
    0x141, 0x142, 0x7, 0xf, 0x2, 0x2, 0x142, 0x144, 0x3, 0x2, 0x2, 0x2, 
    0x143, 0x13d, 0x3, 0x2, 0x2, 0x2, 0x143, 0x140, 0x3, 0x2, 0x2, 0x2, 
    0x144, 0x47, 0x3, 0x2, 0x2, 0x2, 0x145, 0x14a, 0x5, 0x4a, 0x26, 0x2, 
    0x146, 0x14a, 0x5, 0x4e, 0x28, 0x2, 0x147, 0x14a, 0x5, 0x68, 0x35, 0x2, 
    0x148, 0x14a, 0x5, 0x6a, 0x36, 0x2, 0x149, 0x145, 0x3, 0x2, 0x2, 0x2, 
    0x149, 0x146, 0x3, 0x2, 0x2, 0x2, 0x149, 0x147, 0x3, 0x2, 0x2, 0x2, 
    0x149, 0x148, 0x3, 0x2, 0x2, 0x2, 0x14a, 0x49, 0x3, 0x2, 0x2, 0x2, 0x14b, 
    0x14d, 0x7, 0x17, 0x2, 0x2, 0x14c, 0x14e, 0x5, 0x3c, 0x1f, 0x2, 0x14d, 
    0x14c, 0x3, 0x2, 0x2, 0x2, 0x14d, 0x14e, 0x3, 0x2, 0x2, 0x2, 0x14e, 
    0x14f, 0x3, 0x2, 0x2, 0x2, 0x14f, 0x151, 0x7, 0x8, 0x2, 0x2, 0x150, 
    0x152, 0x5, 0x4c, 0x27, 0x2, 0x151, 0x150, 0x3, 0x2, 0x2, 0x2, 0x152, 
    0x153, 0x3, 0x2, 0x2, 0x2, 0x153, 0x151, 0x3, 0x2, 0x2, 0x2, 0x153, 
    0x154, 0x3, 0x2, 0x2, 0x2, 0x154, 0x155, 0x3, 0x2, 0x2, 0x2, 0x155, 
    0x156, 0x7, 0x9, 0x2, 0x2, 0x156, 0x4b, 0x3, 0x2, 0x2, 0x2, 0x157, 0x158, 
    0x5, 0x8, 0x5, 0x2, 0x158, 0x159, 0x7, 0x5, 0x2, 0x2, 0x159, 0x15a, 
    0x5, 0x42, 0x22, 0x2, 0x15a, 0x4d, 0x3, 0x2, 0x2, 0x2, 0x15b, 0x162, 
    0x5, 0x50, 0x29, 0x2, 0x15c, 0x162, 0x5, 0x52, 0x2a, 0x2, 0x15d, 0x162, 
    0x5, 0x5c, 0x2f, 0x2, 0x15e, 0x162, 0x5, 0x5e, 0x30, 0x2, 0x15f, 0x162, 
    0x5, 0x62, 0x32, 0x2, 0x160, 0x162, 0x5, 0x66, 0x34, 0x2, 0x161, 0x15b, 
    0x3, 0x2, 0x2, 0x2, 0x161, 0x15c, 0x3, 0x2, 0x2, 0x2, 0x161, 0x15d, 
    0x3, 0x2, 0x2, 0x2, 0x161, 0x15e, 0x3, 0x2, 0x2, 0x2, 0x161, 0x15f, 
    0x3, 0x2, 0x2, 0x2, 0x161, 0x160, 0x3, 0x2, 0x2, 0x2, 0x162, 0x4f, 0x3, 
    0x2, 0x2, 0x2, 0x163, 0x164, 0x7, 0x18, 0x2, 0x2, 0x164, 0x166, 0x5, 
    0x28, 0x15, 0x2, 0x165, 0x167, 0x5, 0x3c, 0x1f, 0x2, 0x166, 0x165, 0x3, 
    0x2, 0x2, 0x2, 0x166, 0x167, 0x3, 0x2, 0x2, 0x2, 0x167, 0x51, 0x3, 0x2, 
    0x2, 0x2, 0x168, 0x169, 0x7, 0x19, 0x2, 0x2, 0x169, 0x16b, 0x5, 0x28, 
    0x15, 0x2, 0x16a, 0x16c, 0x5, 0x54, 0x2b, 0x2, 0x16b, 0x16a, 0x3, 0x2, 
    0x2, 0x2, 0x16b, 0x16c, 0x3, 0x2, 0x2, 0x2, 0x16c, 0x16e, 0x3, 0x2, 
    0x2, 0x2, 0x16d, 0x16f, 0x5, 0x3c, 0x1f, 0x2, 0x16e, 0x16d, 0x3, 0x2, 
    0x2, 0x2, 0x16e, 0x16f, 0x3, 0x2, 0x2, 0x2, 0x16f, 0x170, 0x3, 0x2, 
    0x2, 0x2, 0x170, 0x172, 0x7, 0x8, 0x2, 0x2, 0x171, 0x173, 0x5, 0x56, 
    0x2c, 0x2, 0x172, 0x171, 0x3, 0x2, 0x2, 0x2, 0x173, 0x174, 0x3, 0x2, 
    0x2, 0x2, 0x174, 0x172, 0x3, 0x2, 0x2, 0x2, 0x174, 0x175, 0x3, 0x2, 
    0x2, 0x2, 0x175, 0x176, 0x3, 0x2, 0x2, 0x2, 0x176, 0x177, 0x7, 0x9, 
    0x2, 0x2, 0x177, 0x53, 0x3, 0x2, 0x2, 0x2, 0x178, 0x17a, 0x7, 0x1b, 
    0x2, 0x2, 0x179, 0x17b, 0x5, 0x42, 0x22, 0x2, 0x17a, 0x179, 0x3, 0x2, 
    0x2, 0x2, 0x17b, 0x17c, 0x3, 0x2, 0x2, 0x2, 0x17c, 0x17a, 0x3, 0x2, 
    0x2, 0x2, 0x17c, 0x17d, 0x3, 0x2, 0x2, 0x2, 0x17d, 0x55, 0x3, 0x2, 0x2, 
    0x2, 0x17e, 0x180, 0x5, 0x28, 0x15, 0x2, 0x17f, 0x181, 0x5, 0x58, 0x2d, 
    0x2, 0x180, 0x17f, 0x3, 0x2, 0x2, 0x2, 0x180, 0x181, 0x3, 0x2, 0x2, 
    0x2, 0x181, 0x182, 0x3, 0x2, 0x2, 0x2, 0x182, 0x183, 0x7, 0x5, 0x2, 
    0x2, 0x183, 0x185, 0x5, 0x40, 0x21, 0x2, 0x184, 0x186, 0x5, 0x3c, 0x1f, 
    0x2, 0x185, 0x184, 0x3, 0x2, 0x2, 0x2, 0x185, 0x186, 0x3, 0x2, 0x2, 
    0x2, 0x186, 0x57, 0x3, 0x2, 0x2, 0x2, 0x187, 0x189, 0x7, 0x3, 0x2, 0x2, 
    0x188, 0x18a, 0x5, 0x5a, 0x2e, 0x2, 0x189, 0x188, 0x3, 0x2, 0x2, 0x2, 
    0x18a, 0x18b, 0x3, 0x2, 0x2, 0x2, 0x18b, 0x189, 0x3, 0x2, 0x2, 0x2, 
    0x18b, 0x18c, 0x3, 0x2, 0x2, 0x2, 0x18c, 0x18d, 0x3, 0x2, 0x2, 0x2, 
    0x18d, 0x18e, 0x7, 0x4, 0x2, 0x2, 0x18e, 0x59, 0x3, 0x2, 0x2, 0x2, 0x18f, 
    0x190, 0x5, 0x28, 0x15, 0x2, 0x190, 0x191, 0x7, 0x5, 0x2, 0x2, 0x191, 
    0x193, 0x5, 0x40, 0x21, 0x2, 0x192, 0x194, 0x5, 0x10, 0x9, 0x2, 0x193, 
    0x192, 0x3, 0x2, 0x2, 0x2, 0x193, 0x194, 0x3, 0x2, 0x2, 0x2, 0x194, 
    0x196, 0x3, 0x2, 0x2, 0x2, 0x195, 0x197, 0x5, 0x3c, 0x1f, 0x2, 0x196, 
    0x195, 0x3, 0x2, 0x2, 0x2, 0x196, 0x197, 0x3, 0x2, 0x2, 0x2, 0x197, 
    0x5b, 0x3, 0x2, 0x2, 0x2, 0x198, 0x199, 0x7, 0x1a, 0x2, 0x2, 0x199, 
    0x19b, 0x5, 0x28, 0x15, 0x2, 0x19a, 0x19c, 0x5, 0x3c, 0x1f, 0x2, 0x19b, 
    0x19a, 0x3, 0x2, 0x2, 0x2, 0x19b, 0x19c, 0x3, 0x2, 0x2, 0x2, 0x19c, 
    0x19d, 0x3, 0x2, 0x2, 0x2, 0x19d, 0x19f, 0x7, 0x8, 0x2, 0x2, 0x19e, 
    0x1a0, 0x5, 0x56, 0x2c, 0x2, 0x19f, 0x19e, 0x3, 0x2, 0x2, 0x2, 0x1a0, 
    0x1a1, 0x3, 0x2, 0x2, 0x2, 0x1a1, 0x19f, 0x3, 0x2, 0x2, 0x2, 0x1a1, 
    0x1a2, 0x3, 0x2, 0x2, 0x2, 0x1a2, 0x1a3, 0x3, 0x2, 0x2, 0x2, 0x1a3, 
    0x1a4, 0x7, 0x9, 0x2, 0x2, 0x1a4, 0x5d, 0x3, 0x2, 0x2, 0x2, 0x1a5, 0x1a6, 
    0x7, 0x1d, 0x2, 0x2, 0x1a6, 0x1a8, 0x5, 0x28, 0x15, 0x2, 0x1a7, 0x1a9, 
    0x5, 0x3c, 0x1f, 0x2, 0x1a8, 0x1a7, 0x3, 0x2, 0x2, 0x2, 0x1a8, 0x1a9, 
    0x3, 0x2, 0x2, 0x2, 0x1a9, 0x1aa, 0x3, 0x2, 0x2, 0x2, 0x1aa, 0x1ab, 
    0x7, 0x7, 0x2, 0x2, 0x1ab, 0x1ac, 0x5, 0x60, 0x31, 0x2, 0x1ac, 0x5f, 
    0x3, 0x2, 0x2, 0x2, 0x1ad, 0x1ae, 0x8, 0x31, 0x1, 0x2, 0x1ae, 0x1af, 
    0x5, 0x42, 0x22, 0x2, 0x1af, 0x1b5, 0x3, 0x2, 0x2, 0x2, 0x1b0, 0x1b1, 
    0xc, 0x3, 0x2, 0x2, 0x1b1, 0x1b2, 0x7, 0x10, 0x2, 0x2, 0x1b2, 0x1b4, 
    0x5, 0x42, 0x22, 0x2, 0x1b3, 0x1b0, 0x3, 0x2, 0x2, 0x2, 0x1b4, 0x1b7, 
    0x3, 0x2, 0x2, 0x2, 0x1b5, 0x1b3, 0x3, 0x2, 0x2, 0x2, 0x1b5, 0x1b6, 
    0x3, 0x2, 0x2, 0x2, 0x1b6, 0x61, 0x3, 0x2, 0x2, 0x2, 0x1b7, 0x1b5, 0x3, 
    0x2, 0x2, 0x2, 0x1b8, 0x1b9, 0x7, 0x1c, 0x2, 0x2, 0x1b9, 0x1bb, 0x5, 
    0x28, 0x15, 0x2, 0x1ba, 0x1bc, 0x5, 0x3c, 0x1f, 0x2, 0x1bb, 0x1ba, 0x3, 
    0x2, 0x2, 0x2, 0x1bb, 0x1bc, 0x3, 0x2, 0x2, 0x2, 0x1bc, 0x1bd, 0x3, 
    0x2, 0x2, 0x2, 0x1bd, 0x1bf, 0x7, 0x8, 0x2, 0x2, 0x1be, 0x1c0, 0x5, 
    0x64, 0x33, 0x2, 0x1bf, 0x1be, 0x3, 0x2, 0x2, 0x2, 0x1c0, 0x1c1, 0x3, 
    0x2, 0x2, 0x2, 0x1c1, 0x1bf, 0x3, 0x2, 0x2, 0x2, 0x1c1, 0x1c2, 0x3, 
    0x2, 0x2, 0x2, 0x1c2, 0x1c3, 0x3, 0x2, 0x2, 0x2, 0x1c3, 0x1c4, 0x7, 
    0x9, 0x2, 0x2, 0x1c4, 0x63, 0x3, 0x2, 0x2, 0x2, 0x1c5, 0x1c7, 0x5, 0x2e, 
    0x18, 0x2, 0x1c6, 0x1c8, 0x5, 0x3c, 0x1f, 0x2, 0x1c7, 0x1c6, 0x3, 0x2, 
    0x2, 0x2, 0x1c7, 0x1c8, 0x3, 0x2, 0x2, 0x2, 0x1c8, 0x65, 0x3, 0x2, 0x2, 
    0x2, 0x1c9, 0x1ca, 0x7, 0x1e, 0x2, 0x2, 0x1ca, 0x1cc, 0x5, 0x28, 0x15, 
    0x2, 0x1cb, 0x1cd, 0x5, 0x3c, 0x1f, 0x2, 0x1cc, 0x1cb, 0x3, 0x2, 0x2, 
    0x2, 0x1cc, 0x1cd, 0x3, 0x2, 0x2, 0x2, 0x1cd, 0x1ce, 0x3, 0x2, 0x2, 
    0x2, 0x1ce, 0x1d0, 0x7, 0x8, 0x2, 0x2, 0x1cf, 0x1d1, 0x5, 0x5a, 0x2e, 
    0x2, 0x1d0, 0x1cf, 0x3, 0x2, 0x2, 0x2, 0x1d1, 0x1d2, 0x3, 0x2, 0x2, 
    0x2, 0x1d2, 0x1d0, 0x3, 0x2, 0x2, 0x2, 0x1d2, 0x1d3, 0x3, 0x2, 0x2, 
    0x2, 0x1d3, 0x1d4, 0x3, 0x2, 0x2, 0x2, 0x1d4, 0x1d5, 0x7, 0x9, 0x2, 
    0x2, 0x1d5, 0x67, 0x3, 0x2, 0x2, 0x2, 0x1d6, 0x1d7, 0x7, 0x1f, 0x2, 
    0x2, 0x1d7, 0x1d8, 0x5, 0x52, 0x2a, 0x2, 0x1d8, 0x69, 0x3, 0x2, 0x2, 
    0x2, 0x1d9, 0x1da, 0x7, 0x20, 0x2, 0x2, 0x1da, 0x1db, 0x7, 0xe, 0x2, 
    0x2, 0x1db, 0x1dd, 0x5, 0x28, 0x15, 0x2, 0x1dc, 0x1de, 0x5, 0x58, 0x2d, 
    0x2, 0x1dd, 0x1dc, 0x3, 0x2, 0x2, 0x2, 0x1dd, 0x1de, 0x3, 0x2, 0x2, 
    0x2, 0x1de, 0x1df, 0x3, 0x2, 0x2, 0x2, 0x1df, 0x1e0, 0x7, 0xb, 0x2, 
    0x2, 0x1e0, 0x1e1, 0x5, 0x6e, 0x38, 0x2, 0x1e1, 0x6b, 0x3, 0x2, 0x2, 
    0x2, 0x1e2, 0x1e3, 0x5, 0x28, 0x15, 0x2, 0x1e3, 0x6d, 0x3, 0x2, 0x2, 
    0x2, 0x1e4, 0x1e5, 0x8, 0x38, 0x1, 0x2, 0x1e5, 0x1e6, 0x5, 0x6c, 0x37, 
    0x2, 0x1e6, 0x1ec, 0x3, 0x2, 0x2, 0x2, 0x1e7, 0x1e8, 0xc, 0x3, 0x2, 
    0x2, 0x1e8, 0x1e9, 0x7, 0x10, 0x2, 0x2, 0x1e9, 0x1eb, 0x5, 0x6c, 0x37, 
    0x2, 0x1ea, 0x1e7, 0x3, 0x2, 0x2, 0x2, 0x1eb, 0x1ee, 0x3, 0x2, 0x2, 
    0x2, 0x1ec, 0x1ea, 0x3, 0x2, 0x2, 0x2, 0x1ec, 0x1ed, 0x3, 0x2, 0x2, 
    0x2, 0x1ed, 0x6f, 0x3, 0x2, 0x2, 0x2, 0x1ee, 0x1ec, 0x3, 0x2, 0x2, 0x2, 
    0x38, 0x73, 0x78, 0x7d, 0x80, 0x83, 0x87, 0x8f, 0x97, 0xa3, 0xaa, 0xad, 
    0xb1, 0xb4, 0xb7, 0xc0, 0xcb, 0xcf, 0xd2, 0xda, 0xed, 0xf8, 0x100, 0x109, 
    0x112, 0x11b, 0x12b, 0x130, 0x135, 0x143, 0x149, 0x14d, 0x153, 0x161, 
    0x166, 0x16b, 0x16e, 0x174, 0x17c, 0x180, 0x185, 0x18b, 0x193, 0x196, 
    0x19b, 0x1a1, 0x1a8, 0x1b5, 0x1bb, 0x1c1, 0x1c7, 0x1cc, 0x1d2, 0x1dd, 
    0x1ec, 
  };

  // The deserializer checks the format of the data before it builds the automaton and throws if it
  // doesn't match the runtime in use, which would happen here, during static initialization.
  atn::ATNDeserializer deserializer;
  _atn = deserializer.deserialize(_serializedATN);

  // One DFA is needed for each decision point, whether the rule method settles it by a switch on
  // one token or by a call to adaptivePredict.
  size_t count = _atn.getNumberOfDecisions();
  // Space is set aside first, so that adding an entry doesn't move the DFA objects already made.
  _decisionToDFA.reserve(count);
  for (size_t i = 0; i < count; i++) { 
    // Entry i has to be the DFA of decision i, because the simulator uses the decision number as
    // the index: adaptivePredict with 46 works on entry 46, the loop of unionMembers(int).
    _decisionToDFA.emplace_back(_atn.getDecisionState(i), i);
  }
}

// Stands last on purpose of order: its constructor uses _vocabulary, _tokenNames, _serializedATN,
// _atn and _decisionToDFA, and definitions in one file are initialized from top to bottom. Placed
// further up, it would work on objects that don't exist yet.
GraphQLParser::Initializer GraphQLParser::_init;
