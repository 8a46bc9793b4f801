
// Generated from GraphQL.g4 by ANTLR 4.7.2

#pragma once


#include "antlr4-runtime.h"


namespace vorund::graphql::parse::grammar {


// Tokenizer run by the ATN simulator in _interpreter. The automaton, DFA cache and name tables are
// static, so all lexer instances share them.
class  GraphQLLexer : public antlr4::Lexer {
public:
  // The values are the parser's token types too: it uses them as bit positions and as indexes into
  // its name tables, where 6, T__5 here, is '{'.
  enum {
    T__0 = 1, T__1 = 2, T__2 = 3, T__3 = 4, T__4 = 5, T__5 = 6, T__6 = 7, 
    T__7 = 8, T__8 = 9, T__9 = 10, T__10 = 11, T__11 = 12, T__12 = 13, T__13 = 14, 
    BooleanValue = 15, NullValue = 16, FRAGMENT = 17, QUERY = 18, MUTATION = 19, 
    SUBSCRIPTION = 20, SCHEMA = 21, SCALAR = 22, TYPE = 23, INTERFACE = 24, 
    IMPLEMENTS = 25, ENUM = 26, UNION = 27, INPUT = 28, EXTEND = 29, DIRECTIVE = 30, 
    NAME = 31, IntValue = 32, FloatValue = 33, Sign = 34, IntegerPart = 35, 
    NonZeroDigit = 36, ExponentPart = 37, Digit = 38, StringValue = 39, 
    SingleQuotedString = 40, TripleQuotedString = 41, Comment = 42, Ignored = 43
  };

  GraphQLLexer(antlr4::CharStream *input);
  ~GraphQLLexer();


    // Give outside code the static automaton and cache, so a simulator passed to
    // replaceInterpreter can be built on the same data.
    static const antlr4::atn::ATN& sharedATN() { return _atn; }
    static std::vector<antlr4::dfa::DFA>& sharedDecisionToDFA() { return _decisionToDFA; }
    static size_t serializedATNSize() { return _serializedATN.size(); }
    // Takes ownership of `simulator` and deletes the one the constructor made.
    void replaceInterpreter(antlr4::atn::LexerATNSimulator* simulator) {
      // `simulator` must not be the one already installed, because that one is deleted before the
      // pointer changes.
      delete _interpreter;
      _interpreter = simulator;
    }

  virtual std::string getGrammarFileName() const override;
  virtual const std::vector<std::string>& getRuleNames() const override;

  virtual const std::vector<std::string>& getChannelNames() const override;
  virtual const std::vector<std::string>& getModeNames() const override;
  virtual const std::vector<std::string>& getTokenNames() const override; // deprecated, use vocabulary instead
  virtual antlr4::dfa::Vocabulary& getVocabulary() const override;

  virtual const std::vector<uint16_t> getSerializedATN() const override;
  virtual const antlr4::atn::ATN& getATN() const override;

private:
  // Grows as input is matched and outlives each lexer, so later lexers reuse earlier work; a write
  // through sharedDecisionToDFA() reaches them all.
  static std::vector<antlr4::dfa::DFA> _decisionToDFA;
  static antlr4::atn::PredictionContextCache _sharedContextCache;
  static std::vector<std::string> _ruleNames;
  static std::vector<std::string> _tokenNames;
  static std::vector<std::string> _channelNames;
  static std::vector<std::string> _modeNames;

  static std::vector<std::string> _literalNames;
  static std::vector<std::string> _symbolicNames;
  static antlr4::dfa::Vocabulary _vocabulary;
  static antlr4::atn::ATN _atn;
  static std::vector<uint16_t> _serializedATN;


  // Individual action functions triggered by action() above.

  // Individual semantic predicate functions triggered by sempred() above.

  struct Initializer {
    Initializer();
  };
  // The one instance whose construction runs Initializer's code at program start.
  static Initializer _init;
};

}  // namespace vorund::graphql::parse::grammar
