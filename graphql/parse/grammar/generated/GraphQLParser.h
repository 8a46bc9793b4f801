
// Generated from GraphQL.g4 by ANTLR 4.7.2

#pragma once


#include "antlr4-runtime.h"


namespace vorund::graphql::parse::grammar {


// Recursive-descent parser for GraphQL documents covering operations, fragments and type system
// definitions. Each grammar rule has a nested context class and a parser method of matching name:
// the method consumes tokens, builds that node and calls the methods of the rules it refers to.
// Parsing starts at document(), after which callers read the tree through the typed accessors or
// walk it with a listener. Where a rule offers a choice of paths, the ATN simulator held in
// _interpreter predicts the path from static tables that all instances share. Those tables must be
// set up before the first parser is constructed.
class  GraphQLParser : public antlr4::Parser {
public:
  // Token types must equal the numbers the lexer puts on its tokens, so lexer and parser have to
  // be generated from the same grammar. T__0 to T__13 stand for literals written directly inside
  // grammar rules. They take 1 to 14 and push the first named token, BooleanValue, to 15, so
  // adding or removing a literal renumbers everything after it. Sign, Digit, SingleQuotedString
  // and similar helper types have numbers too, but no context class below exposes them.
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

  // Each value is what the matching context's getRuleIndex() returns and is also a position in
  // _ruleNames. Numbering follows rule order from 0 to 54, so inserting a rule shifts all later
  // ones; code that stores or compares these should use the enumerators, never raw numbers.
  enum {
    RuleDocument = 0, RuleDefinition = 1, RuleOperationDefinition = 2, RuleOperationType = 3, 
    RuleVariableDefinitions = 4, RuleVariableDefinition = 5, RuleVariable = 6, 
    RuleDefaultValue = 7, RuleSelectionSet = 8, RuleSelection = 9, RuleField = 10, 
    RuleAlias = 11, RuleArguments = 12, RuleArgument = 13, RuleFragmentSpread = 14, 
    RuleInlineFragment = 15, RuleFragmentDefinition = 16, RuleFragmentName = 17, 
    RuleTypeCondition = 18, RuleName = 19, RuleValue = 20, RuleValueWithVariable = 21, 
    RuleEnumValue = 22, RuleArrayValue = 23, RuleArrayValueWithVariable = 24, 
    RuleObjectValue = 25, RuleObjectValueWithVariable = 26, RuleObjectField = 27, 
    RuleObjectFieldWithVariable = 28, RuleDirectives = 29, RuleDirective = 30, 
    RuleType = 31, RuleTypeName = 32, RuleListType = 33, RuleNonNullType = 34, 
    RuleTypeSystemDefinition = 35, RuleSchemaDefinition = 36, RuleOperationTypeDefinition = 37, 
    RuleTypeDefinition = 38, RuleScalarTypeDefinition = 39, RuleObjectTypeDefinition = 40, 
    RuleImplementsInterfaces = 41, RuleFieldDefinition = 42, RuleArgumentsDefinition = 43, 
    RuleInputValueDefinition = 44, RuleInterfaceTypeDefinition = 45, RuleUnionTypeDefinition = 46, 
    RuleUnionMembers = 47, RuleEnumTypeDefinition = 48, RuleEnumValueDefinition = 49, 
    RuleInputObjectTypeDefinition = 50, RuleTypeExtensionDefinition = 51, 
    RuleDirectiveDefinition = 52, RuleDirectiveLocation = 53, RuleDirectiveLocations = 54
  };

  // The stream is borrowed, not owned: it must outlive the parser, and the tree's tokens are
  // reached through it, so keep it alive for as long as the tree is read.
  GraphQLParser(antlr4::TokenStream *input);
  // The parser owns the tree nodes it creates. Context pointers returned by the rule methods
  // dangle once it is destroyed, so copy out anything needed later.
  ~GraphQLParser();

  virtual std::string getGrammarFileName() const override;
  // Returns the same static network as sharedATN(); this virtual form is what the runtime calls
  // through its base class.
  virtual const antlr4::atn::ATN& getATN() const override { return _atn; };
  virtual const std::vector<std::string>& getTokenNames() const override { return _tokenNames; }; // deprecated: use vocabulary instead.
  virtual const std::vector<std::string>& getRuleNames() const override;
  // Maps token types to display names for error messages. Types with a literal spelling can be
  // shown by that spelling, others by their symbolic name.
  virtual antlr4::dfa::Vocabulary& getVocabulary() const override;


    // This and sharedDecisionToDFA() expose the tables a caller needs to construct its own
    // ParserATNSimulator for replaceInterpreter(). The prediction context cache has no accessor,
    // so such a caller has to supply a separate one.
    static const antlr4::atn::ATN& sharedATN() { return _atn; }
    // Returned by non-const reference because simulators add DFA states to it while predicting. A
    // simulator built on this vector shares what it learns with every other parser using it; one
    // given a private vector starts cold and needs one DFA per decision in the ATN.
    static std::vector<antlr4::dfa::DFA>& sharedDecisionToDFA() { return _decisionToDFA; }
    // Counts 16-bit elements, not bytes: a table of 10 entries reports 10 although it occupies 20
    // bytes.
    static size_t serializedATNSize() { return _serializedATN.size(); }
    // Takes ownership of `simulator` and deletes the one the constructor made.
    void replaceInterpreter(antlr4::atn::ParserATNSimulator* simulator) {
      // The old simulator goes first, so the argument must be a different object, allocated with
      // plain new because a later call releases it through this same delete. Swap only between
      // parses: a running rule method relies on the current simulator for its predictions.
      delete _interpreter;
      _interpreter = simulator;
    }


  // Declared ahead because accessors name classes defined further down, and some rules are
  // mutually recursive: a value can hold an array, which again holds values. The accessors deal
  // only in pointers, so incomplete types are enough here.
  class DocumentContext;
  class DefinitionContext;
  class OperationDefinitionContext;
  class OperationTypeContext;
  class VariableDefinitionsContext;
  class VariableDefinitionContext;
  class VariableContext;
  class DefaultValueContext;
  class SelectionSetContext;
  class SelectionContext;
  class FieldContext;
  class AliasContext;
  class ArgumentsContext;
  class ArgumentContext;
  class FragmentSpreadContext;
  class InlineFragmentContext;
  class FragmentDefinitionContext;
  class FragmentNameContext;
  class TypeConditionContext;
  class NameContext;
  class ValueContext;
  class ValueWithVariableContext;
  class EnumValueContext;
  class ArrayValueContext;
  class ArrayValueWithVariableContext;
  class ObjectValueContext;
  class ObjectValueWithVariableContext;
  class ObjectFieldContext;
  class ObjectFieldWithVariableContext;
  class DirectivesContext;
  class DirectiveContext;
  class TypeContext;
  class TypeNameContext;
  class ListTypeContext;
  class NonNullTypeContext;
  class TypeSystemDefinitionContext;
  class SchemaDefinitionContext;
  class OperationTypeDefinitionContext;
  class TypeDefinitionContext;
  class ScalarTypeDefinitionContext;
  class ObjectTypeDefinitionContext;
  class ImplementsInterfacesContext;
  class FieldDefinitionContext;
  class ArgumentsDefinitionContext;
  class InputValueDefinitionContext;
  class InterfaceTypeDefinitionContext;
  class UnionTypeDefinitionContext;
  class UnionMembersContext;
  class EnumTypeDefinitionContext;
  class EnumValueDefinitionContext;
  class InputObjectTypeDefinitionContext;
  class TypeExtensionDefinitionContext;
  class DirectiveDefinitionContext;
  class DirectiveLocationContext;
  class DirectiveLocationsContext; 

  // Root node of a parsed document. Its children are the top-level definitions in source order,
  // with executable and type system definitions free to mix in one list.
  class  DocumentContext : public antlr4::ParserRuleContext {
  public:
    // The parent is the context active when the rule was entered, and invokingState is the ATN
    // state of that call. Together they form a chain that records the rule call stack, which the
    // simulator consults when prediction needs full context.
    DocumentContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    // A rule that can repeat gets this pair of accessors: the first collects all matching direct
    // children into a new vector, the second picks one by zero-based position and yields null when
    // there are not that many. Calling the vector form inside a loop condition rebuilds it on each
    // pass.
    std::vector<DefinitionContext *> definition();
    DefinitionContext* definition(size_t i);

    // A tree walker calls this before visiting the children and exitRule() after them, so a
    // listener sees a parent open before its children and close after them. The same pairing holds
    // for the other contexts below.
    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  // Usual entry point. With the default error strategy a syntax error is reported to the error
  // listeners and parsing recovers, so a non-null result does not prove the input was valid; check
  // the syntax error count before trusting the tree's shape. Each rule method advances the shared
  // token stream, so a second call continues from where the first one stopped.
  DocumentContext* document();

  // A choice node: after an error-free parse exactly one of the three accessors is non-null, and
  // testing them in turn tells which kind of definition this is. After error recovery all of them
  // may be null.
  class  DefinitionContext : public antlr4::ParserRuleContext {
  public:
    DefinitionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    OperationDefinitionContext *operationDefinition();
    FragmentDefinitionContext *fragmentDefinition();
    TypeSystemDefinitionContext *typeSystemDefinition();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  DefinitionContext* definition();

  // Covers both spellings of an operation. The shorthand { user } has only a selection set, so
  // operationType() and name() are null and the operation counts as a query. In query Q($id: ID) {
  // user } the type, name and variable definitions are all present. The other accessors are
  // optional and need a null check.
  class  OperationDefinitionContext : public antlr4::ParserRuleContext {
  public:
    OperationDefinitionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    SelectionSetContext *selectionSet();
    OperationTypeContext *operationType();
    NameContext *name();
    VariableDefinitionsContext *variableDefinitions();
    DirectivesContext *directives();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  OperationDefinitionContext* operationDefinition();

  // Holds a single keyword token, so one accessor is non-null and the other two are null. The rule
  // serves both operations and the entries of a schema definition, so a change here affects both.
  class  OperationTypeContext : public antlr4::ParserRuleContext {
  public:
    OperationTypeContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *SUBSCRIPTION();
    antlr4::tree::TerminalNode *MUTATION();
    antlr4::tree::TerminalNode *QUERY();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  OperationTypeContext* operationType();

  // The parenthesised list after an operation name. For ($a: Int, $b: Int = 3)
  // variableDefinition() has two entries and variableDefinition(1) is the one for $b.
  class  VariableDefinitionsContext : public antlr4::ParserRuleContext {
  public:
    VariableDefinitionsContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    std::vector<VariableDefinitionContext *> variableDefinition();
    VariableDefinitionContext* variableDefinition(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  VariableDefinitionsContext* variableDefinitions();

  // defaultValue() is null when no default was written, which differs from an explicit default of
  // null: that gives a node whose value holds a NullValue token.
  class  VariableDefinitionContext : public antlr4::ParserRuleContext {
  public:
    VariableDefinitionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    VariableContext *variable();
    TypeContext *type();
    DefaultValueContext *defaultValue();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  VariableDefinitionContext* variableDefinition();

  // The dollar sign is a child without an accessor of its own. For $id, getText() on this node
  // gives $id, while name()->getText() gives id, the form to use as a lookup key.
  class  VariableContext : public antlr4::ParserRuleContext {
  public:
    VariableContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    NameContext *name();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  VariableContext* variable();

  // Its value is a ValueContext rather than a ValueWithVariableContext, so the grammar itself
  // rules out a default that refers to another variable.
  class  DefaultValueContext : public antlr4::ParserRuleContext {
  public:
    DefaultValueContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    ValueContext *value();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  DefaultValueContext* defaultValue();

  // One braced level of a query. Nesting comes from fields and inline fragments holding further
  // selection sets, so code that walks this recursively goes as deep as the query is nested.
  // Repeated fields stay as separate entries in source order; merging them is left to the
  // consumer.
  class  SelectionSetContext : public antlr4::ParserRuleContext {
  public:
    SelectionSetContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    std::vector<SelectionContext *> selection();
    SelectionContext* selection(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  SelectionSetContext* selectionSet();

  // Another choice node: one of field, fragment spread or inline fragment is set. A spread only
  // names its fragment, so following it means finding the FragmentDefinitionContext of that name
  // elsewhere in the document.
  class  SelectionContext : public antlr4::ParserRuleContext {
  public:
    SelectionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    FieldContext *field();
    FragmentSpreadContext *fragmentSpread();
    InlineFragmentContext *inlineFragment();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  SelectionContext* selection();

  // For small: pic(size: 64) { url }, alias() holds small, name() holds pic, arguments() has one
  // entry and selectionSet() has one selection. For a bare url everything except name() is null.
  // The key in a GraphQL response is the alias when there is one, otherwise the name.
  class  FieldContext : public antlr4::ParserRuleContext {
  public:
    FieldContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    NameContext *name();
    AliasContext *alias();
    ArgumentsContext *arguments();
    DirectivesContext *directives();
    SelectionSetContext *selectionSet();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  FieldContext* field();

  // Because the alias is a rule of its own, its name is a grandchild of the field. Accessors look
  // only at direct children, so FieldContext::name() still means the real field name even when an
  // alias comes first.
  class  AliasContext : public antlr4::ParserRuleContext {
  public:
    AliasContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    NameContext *name();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  AliasContext* alias();

  // Shared by fields and directives. The parser does not compare names, so an argument given twice
  // appears twice and has to be rejected later.
  class  ArgumentsContext : public antlr4::ParserRuleContext {
  public:
    ArgumentsContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    std::vector<ArgumentContext *> argument();
    ArgumentContext* argument(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  ArgumentsContext* arguments();

  // Takes the variable-capable value form, unlike defaults: size: $s and size: 64 are both
  // arguments, told apart by whether valueWithVariable()->variable() is null.
  class  ArgumentContext : public antlr4::ParserRuleContext {
  public:
    ArgumentContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    NameContext *name();
    ValueWithVariableContext *valueWithVariable();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  ArgumentContext* argument();

  // For ...F @include(if: $x), fragmentName() leads to F and directives() to the include. Nothing
  // here checks that F exists or that fragments do not include themselves in a cycle.
  class  FragmentSpreadContext : public antlr4::ParserRuleContext {
  public:
    FragmentSpreadContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    FragmentNameContext *fragmentName();
    DirectivesContext *directives();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  FragmentSpreadContext* fragmentSpread();

  // typeCondition() may be null, as in ... @include(if: $x) { a }. Such a fragment applies to the
  // enclosing type and serves only to group selections under a directive.
  class  InlineFragmentContext : public antlr4::ParserRuleContext {
  public:
    InlineFragmentContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    SelectionSetContext *selectionSet();
    TypeConditionContext *typeCondition();
    DirectivesContext *directives();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  InlineFragmentContext* inlineFragment();

  // FRAGMENT() gives the keyword's own token, useful for the line and column where the definition
  // starts. Unlike an inline fragment, a fragment definition in GraphQL must have a type
  // condition, so a null typeCondition() here points to a syntax error.
  class  FragmentDefinitionContext : public antlr4::ParserRuleContext {
  public:
    FragmentDefinitionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *FRAGMENT();
    FragmentNameContext *fragmentName();
    TypeConditionContext *typeCondition();
    SelectionSetContext *selectionSet();
    DirectivesContext *directives();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  FragmentDefinitionContext* fragmentDefinition();

  // A thin wrapper shared by definitions and spreads; comparing the text of the two is how a
  // spread is matched to its definition.
  class  FragmentNameContext : public antlr4::ParserRuleContext {
  public:
    FragmentNameContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    NameContext *name();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  FragmentNameContext* fragmentName();

  // Refers to a type by plain name. It uses typeName rather than type, so list and non-null forms
  // such as [User] or User! cannot be conditions.
  class  TypeConditionContext : public antlr4::ParserRuleContext {
  public:
    TypeConditionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    TypeNameContext *typeName();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  TypeConditionContext* typeCondition();

  // The lexer gives keywords their own token types, so a field called type arrives as TYPE, not
  // NAME. This rule accepts the 14 keyword tokens beside NAME so that they stay usable as
  // identifiers; for that field TYPE() is set and NAME() is null. Read a name with getText()
  // rather than NAME()->getText(). A new keyword token must be added here too, or documents using
  // that word as a name stop parsing. BooleanValue and NullValue are not accepted.
  class  NameContext : public antlr4::ParserRuleContext {
  public:
    NameContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *NAME();
    antlr4::tree::TerminalNode *FRAGMENT();
    antlr4::tree::TerminalNode *QUERY();
    antlr4::tree::TerminalNode *MUTATION();
    antlr4::tree::TerminalNode *SUBSCRIPTION();
    antlr4::tree::TerminalNode *SCHEMA();
    antlr4::tree::TerminalNode *SCALAR();
    antlr4::tree::TerminalNode *TYPE();
    antlr4::tree::TerminalNode *INTERFACE();
    antlr4::tree::TerminalNode *IMPLEMENTS();
    antlr4::tree::TerminalNode *ENUM();
    antlr4::tree::TerminalNode *UNION();
    antlr4::tree::TerminalNode *INPUT();
    antlr4::tree::TerminalNode *EXTEND();
    antlr4::tree::TerminalNode *DIRECTIVE();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  NameContext* name();

  // A constant value, with no accessor for a variable; arrays and objects below it are the
  // constant kinds too, so this holds at any depth. One of the eight accessors is set. Scalars
  // come back as raw tokens, so turning text into numbers or strings, with range checks, is the
  // consumer's work.
  class  ValueContext : public antlr4::ParserRuleContext {
  public:
    ValueContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *IntValue();
    antlr4::tree::TerminalNode *FloatValue();
    antlr4::tree::TerminalNode *StringValue();
    antlr4::tree::TerminalNode *BooleanValue();
    antlr4::tree::TerminalNode *NullValue();
    EnumValueContext *enumValue();
    ArrayValueContext *arrayValue();
    ObjectValueContext *objectValue();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  ValueContext* value();

  // Parallel to ValueContext, with a variable as an extra choice and with array and object forms
  // that also admit variables inside. The two families share no common class of their own, so tree
  // consumers handle both, and a new kind of literal has to be added to both rules.
  class  ValueWithVariableContext : public antlr4::ParserRuleContext {
  public:
    ValueWithVariableContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    VariableContext *variable();
    antlr4::tree::TerminalNode *IntValue();
    antlr4::tree::TerminalNode *FloatValue();
    antlr4::tree::TerminalNode *StringValue();
    antlr4::tree::TerminalNode *BooleanValue();
    antlr4::tree::TerminalNode *NullValue();
    EnumValueContext *enumValue();
    ArrayValueWithVariableContext *arrayValueWithVariable();
    ObjectValueWithVariableContext *objectValueWithVariable();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  ValueWithVariableContext* valueWithVariable();

  // Any name in value position parses as an enum value. Whether RED belongs to the expected enum
  // is a question for the schema, not for this parser.
  class  EnumValueContext : public antlr4::ParserRuleContext {
  public:
    EnumValueContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    NameContext *name();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  EnumValueContext* enumValue();

  // An empty vector is a valid result and stands for []. For [1, [2, 3]] value() has two entries,
  // and the second one's arrayValue() has two of its own. Element types may differ, since the
  // grammar does not require them to agree.
  class  ArrayValueContext : public antlr4::ParserRuleContext {
  public:
    ArrayValueContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    std::vector<ValueContext *> value();
    ValueContext* value(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  ArrayValueContext* arrayValue();

  // Keeps variables legal inside lists: in [$a, 1] the first element has variable() set and the
  // second has IntValue() set.
  class  ArrayValueWithVariableContext : public antlr4::ParserRuleContext {
  public:
    ArrayValueWithVariableContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    std::vector<ValueWithVariableContext *> valueWithVariable();
    ValueWithVariableContext* valueWithVariable(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  ArrayValueWithVariableContext* arrayValueWithVariable();

  // For {lat: 1.5, lon: 2} objectField() has two entries in source order. A vector rather than a
  // map means repeated keys are all kept.
  class  ObjectValueContext : public antlr4::ParserRuleContext {
  public:
    ObjectValueContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    std::vector<ObjectFieldContext *> objectField();
    ObjectFieldContext* objectField(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  ObjectValueContext* objectValue();

  // Mirrors ObjectValueContext for places where variables are legal, such as an argument like
  // {lat: $lat, lon: 2}.
  class  ObjectValueWithVariableContext : public antlr4::ParserRuleContext {
  public:
    ObjectValueWithVariableContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    std::vector<ObjectFieldWithVariableContext *> objectFieldWithVariable();
    ObjectFieldWithVariableContext* objectFieldWithVariable(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  ObjectValueWithVariableContext* objectValueWithVariable();

  // Note the difference in shape from ArrayValueContext: value() here is a single pointer, because
  // a field has exactly one value, not a vector.
  class  ObjectFieldContext : public antlr4::ParserRuleContext {
  public:
    ObjectFieldContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    NameContext *name();
    ValueContext *value();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  ObjectFieldContext* objectField();

  // Only the value side admits a variable; the key is always a name.
  class  ObjectFieldWithVariableContext : public antlr4::ParserRuleContext {
  public:
    ObjectFieldWithVariableContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    NameContext *name();
    ValueWithVariableContext *valueWithVariable();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  ObjectFieldWithVariableContext* objectFieldWithVariable();

  // Directives stay in written order, which can matter when they are applied, and repeats are
  // kept. Owners may return null for directives() when none were written, so test that pointer
  // before asking for a count.
  class  DirectivesContext : public antlr4::ParserRuleContext {
  public:
    DirectivesContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    std::vector<DirectiveContext *> directive();
    DirectiveContext* directive(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  DirectivesContext* directives();

  // arguments() is null for a directive used bare. For @skip(if: $x) it holds one argument whose
  // value is a variable. The at sign is a child with no accessor, so name() gives skip alone.
  class  DirectiveContext : public antlr4::ParserRuleContext {
  public:
    DirectiveContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    NameContext *name();
    ArgumentsContext *arguments();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  DirectiveContext* directive();

  // Type references nest through this rule. For [Int!]! the path is nonNullType(), listType(),
  // type(), nonNullType(), typeName(). On the outermost node typeName() and listType() are both
  // null, because the trailing mark puts them one level down; code that looks only at those two
  // would miss every non-null type.
  class  TypeContext : public antlr4::ParserRuleContext {
  public:
    TypeContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    TypeNameContext *typeName();
    ListTypeContext *listType();
    NonNullTypeContext *nonNullType();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  TypeContext* type();

  // Names a type without resolving it. The types used may be defined later in the document or
  // elsewhere, so checking that they exist needs a later pass.
  class  TypeNameContext : public antlr4::ParserRuleContext {
  public:
    TypeNameContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    NameContext *name();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  TypeNameContext* typeName();

  // The element is a full TypeContext, which lets lists nest: [[Int]] is a list whose element type
  // is again a list.
  class  ListTypeContext : public antlr4::ParserRuleContext {
  public:
    ListTypeContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    TypeContext *type();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  ListTypeContext* listType();

  // Wraps a name or a list, but not another type node, so a doubled mark as in Int!! has no
  // derivation and is a syntax error.
  class  NonNullTypeContext : public antlr4::ParserRuleContext {
  public:
    NonNullTypeContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    TypeNameContext *typeName();
    ListTypeContext *listType();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  NonNullTypeContext* nonNullType();

  // Groups the schema-side definitions, again with one accessor set. A consumer that runs only
  // queries can recognise and refuse such documents at this level.
  class  TypeSystemDefinitionContext : public antlr4::ParserRuleContext {
  public:
    TypeSystemDefinitionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    SchemaDefinitionContext *schemaDefinition();
    TypeDefinitionContext *typeDefinition();
    TypeExtensionDefinitionContext *typeExtensionDefinition();
    DirectiveDefinitionContext *directiveDefinition();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  TypeSystemDefinitionContext* typeSystemDefinition();

  // For schema { query: Q mutation: M } operationTypeDefinition() has two entries. The grammar
  // permits the same operation to be listed twice, so uniqueness has to be checked afterwards.
  class  SchemaDefinitionContext : public antlr4::ParserRuleContext {
  public:
    SchemaDefinitionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *SCHEMA();
    DirectivesContext *directives();
    std::vector<OperationTypeDefinitionContext *> operationTypeDefinition();
    OperationTypeDefinitionContext* operationTypeDefinition(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  SchemaDefinitionContext* schemaDefinition();

  // Binds an operation keyword to a root type given by name only; list and non-null wrappers are
  // not possible here.
  class  OperationTypeDefinitionContext : public antlr4::ParserRuleContext {
  public:
    OperationTypeDefinitionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    OperationTypeContext *operationType();
    TypeNameContext *typeName();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  OperationTypeDefinitionContext* operationTypeDefinition();

  // One accessor is set for the six kinds of named type. Adding a kind means a new rule and a new
  // alternative here, along with a branch in consumers that test these in turn.
  class  TypeDefinitionContext : public antlr4::ParserRuleContext {
  public:
    TypeDefinitionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    ScalarTypeDefinitionContext *scalarTypeDefinition();
    ObjectTypeDefinitionContext *objectTypeDefinition();
    InterfaceTypeDefinitionContext *interfaceTypeDefinition();
    UnionTypeDefinitionContext *unionTypeDefinition();
    EnumTypeDefinitionContext *enumTypeDefinition();
    InputObjectTypeDefinitionContext *inputObjectTypeDefinition();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  TypeDefinitionContext* typeDefinition();

  // A scalar has no body: the name and any directives are everything the document says about it.
  class  ScalarTypeDefinitionContext : public antlr4::ParserRuleContext {
  public:
    ScalarTypeDefinitionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *SCALAR();
    NameContext *name();
    DirectivesContext *directives();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  ScalarTypeDefinitionContext* scalarTypeDefinition();

  // implementsInterfaces() is null for a type without interfaces. This node also appears beneath
  // TypeExtensionDefinitionContext, so a listener gets its callbacks for type T and for extend
  // type T alike; look at the parent to tell a new type from an extension.
  class  ObjectTypeDefinitionContext : public antlr4::ParserRuleContext {
  public:
    ObjectTypeDefinitionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *TYPE();
    NameContext *name();
    ImplementsInterfacesContext *implementsInterfaces();
    DirectivesContext *directives();
    std::vector<FieldDefinitionContext *> fieldDefinition();
    FieldDefinitionContext* fieldDefinition(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  ObjectTypeDefinitionContext* objectTypeDefinition();

  // Here typeName() returns a vector, unlike in the other contexts with that accessor, since a
  // type can implement several interfaces.
  class  ImplementsInterfacesContext : public antlr4::ParserRuleContext {
  public:
    ImplementsInterfacesContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *IMPLEMENTS();
    std::vector<TypeNameContext *> typeName();
    TypeNameContext* typeName(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  ImplementsInterfacesContext* implementsInterfaces();

  // For f(a: Int = 1): String, argumentsDefinition() has one entry and type() leads to String. The
  // argument's type sits deeper, inside its own definition, so type() is never the type of a
  // parameter.
  class  FieldDefinitionContext : public antlr4::ParserRuleContext {
  public:
    FieldDefinitionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    NameContext *name();
    TypeContext *type();
    ArgumentsDefinitionContext *argumentsDefinition();
    DirectivesContext *directives();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  FieldDefinitionContext* fieldDefinition();

  // Declares parameters with their types, whereas ArgumentsContext passes values at a point of
  // use.
  class  ArgumentsDefinitionContext : public antlr4::ParserRuleContext {
  public:
    ArgumentsDefinitionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    std::vector<InputValueDefinitionContext *> inputValueDefinition();
    InputValueDefinitionContext* inputValueDefinition(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  ArgumentsDefinitionContext* argumentsDefinition();

  // Used for field parameters, directive parameters and the fields of input objects, so a change
  // to this rule alters all three. Without a default, defaultValue() is null.
  class  InputValueDefinitionContext : public antlr4::ParserRuleContext {
  public:
    InputValueDefinitionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    NameContext *name();
    TypeContext *type();
    DefaultValueContext *defaultValue();
    DirectivesContext *directives();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  InputValueDefinitionContext* inputValueDefinition();

  // Shaped like an object type but with no implementsInterfaces() accessor, so an interface that
  // implements another is outside this grammar.
  class  InterfaceTypeDefinitionContext : public antlr4::ParserRuleContext {
  public:
    InterfaceTypeDefinitionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *INTERFACE();
    NameContext *name();
    DirectivesContext *directives();
    std::vector<FieldDefinitionContext *> fieldDefinition();
    FieldDefinitionContext* fieldDefinition(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  InterfaceTypeDefinitionContext* interfaceTypeDefinition();

  // The members are not a flat list here: unionMembers() returns the top of a nested chain,
  // described at that context.
  class  UnionTypeDefinitionContext : public antlr4::ParserRuleContext {
  public:
    UnionTypeDefinitionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *UNION();
    NameContext *name();
    UnionMembersContext *unionMembers();
    DirectivesContext *directives();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  UnionTypeDefinitionContext* unionTypeDefinition();

  // Left-recursive, so the last member is on top. For A | B | C the top node has typeName() C and
  // a nested unionMembers() for A | B; that one holds B and a nested node for A, where
  // unionMembers() is null. To read members in source order, descend first and take typeName() on
  // the way back, which is also the order in which exitRule() fires.
  class  UnionMembersContext : public antlr4::ParserRuleContext {
  public:
    UnionMembersContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    TypeNameContext *typeName();
    UnionMembersContext *unionMembers();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  UnionMembersContext* unionMembers();
  // The no-argument form starts this one at precedence 0. It matches the first member, then loops
  // while another can follow, each time making the node built so far a child of a new one. The
  // predicate in unionMembersSempred() compares against the given precedence to decide whether the
  // loop may go on. Tree depth therefore grows with the number of members.
  UnionMembersContext* unionMembers(int precedence);
  // Values are kept in declared order, and the parser accepts the same value twice.
  class  EnumTypeDefinitionContext : public antlr4::ParserRuleContext {
  public:
    EnumTypeDefinitionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *ENUM();
    NameContext *name();
    DirectivesContext *directives();
    std::vector<EnumValueDefinitionContext *> enumValueDefinition();
    EnumValueDefinitionContext* enumValueDefinition(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  EnumTypeDefinitionContext* enumTypeDefinition();

  // Reuses the enumValue rule from value position, so a word that can be declared as an enum value
  // can also be written as one in a query.
  class  EnumValueDefinitionContext : public antlr4::ParserRuleContext {
  public:
    EnumValueDefinitionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    EnumValueContext *enumValue();
    DirectivesContext *directives();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  EnumValueDefinitionContext* enumValueDefinition();

  // Its fields are input value definitions, not field definitions, so they can carry defaults but
  // cannot take arguments.
  class  InputObjectTypeDefinitionContext : public antlr4::ParserRuleContext {
  public:
    InputObjectTypeDefinitionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *INPUT();
    NameContext *name();
    DirectivesContext *directives();
    std::vector<InputValueDefinitionContext *> inputValueDefinition();
    InputValueDefinitionContext* inputValueDefinition(size_t i);

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  InputObjectTypeDefinitionContext* inputObjectTypeDefinition();

  // Only object types can be extended, since objectTypeDefinition() is the sole body. The child
  // looks the same as a fresh definition and has to be merged into an existing type by the
  // consumer.
  class  TypeExtensionDefinitionContext : public antlr4::ParserRuleContext {
  public:
    TypeExtensionDefinitionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *EXTEND();
    ObjectTypeDefinitionContext *objectTypeDefinition();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  TypeExtensionDefinitionContext* typeExtensionDefinition();

  // For directive @d(a: Int) on FIELD, argumentsDefinition() has one entry and
  // directiveLocations() leads to FIELD. Without parameters argumentsDefinition() is null.
  class  DirectiveDefinitionContext : public antlr4::ParserRuleContext {
  public:
    DirectiveDefinitionContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    antlr4::tree::TerminalNode *DIRECTIVE();
    NameContext *name();
    DirectiveLocationsContext *directiveLocations();
    ArgumentsDefinitionContext *argumentsDefinition();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  DirectiveDefinitionContext* directiveDefinition();

  // Any name is accepted, so a misspelt location parses without error and must be checked against
  // the permitted set afterwards.
  class  DirectiveLocationContext : public antlr4::ParserRuleContext {
  public:
    DirectiveLocationContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    NameContext *name();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  DirectiveLocationContext* directiveLocation();

  // Nested the same way as UnionMembersContext: for FIELD | QUERY the top node has
  // directiveLocation() QUERY, and its directiveLocations() child holds FIELD.
  class  DirectiveLocationsContext : public antlr4::ParserRuleContext {
  public:
    DirectiveLocationsContext(antlr4::ParserRuleContext *parent, size_t invokingState);
    virtual size_t getRuleIndex() const override;
    DirectiveLocationContext *directiveLocation();
    DirectiveLocationsContext *directiveLocations();

    virtual void enterRule(antlr4::tree::ParseTreeListener *listener) override;
    virtual void exitRule(antlr4::tree::ParseTreeListener *listener) override;
   
  };

  DirectiveLocationsContext* directiveLocations();
  // Works as unionMembers(int) does; outside callers use the form without a precedence.
  DirectiveLocationsContext* directiveLocations(int precedence);

  // The runtime calls this during prediction and parsing when it meets a predicate, identified by
  // rule and predicate number. It dispatches to the two functions below, which belong to the only
  // rules with a precedence overload, 47 and 54. The context is cast to the matching class, so
  // rule index and context type have to agree.
  virtual bool sempred(antlr4::RuleContext *_localctx, size_t ruleIndex, size_t predicateIndex) override;
  bool unionMembersSempred(UnionMembersContext *_localctx, size_t predicateIndex);
  bool directiveLocationsSempred(DirectiveLocationsContext *_localctx, size_t predicateIndex);

private:
  // One DFA per decision point in the grammar, filled lazily as input is parsed. Being static, it
  // outlives any single parser, so early documents pay for predictions that later ones reuse, and
  // its memory grows with the variety of input seen.
  static std::vector<antlr4::dfa::DFA> _decisionToDFA;
  // Lets simulators reuse equal prediction contexts instead of storing duplicates. It belongs with
  // _decisionToDFA, whose states refer to such contexts.
  static antlr4::atn::PredictionContextCache _sharedContextCache;
  static std::vector<std::string> _ruleNames;
  static std::vector<std::string> _tokenNames;

  // Both name tables are indexed by token type, with entry 0 kept for the invalid type.
  // _vocabulary is built from them, so they must be constructed before it.
  static std::vector<std::string> _literalNames;
  static std::vector<std::string> _symbolicNames;
  static antlr4::dfa::Vocabulary _vocabulary;
  static antlr4::atn::ATN _atn;
  // Encoded form of the grammar's state network, decoded once into _atn. It has to match the rule
  // and token numbers above, so it cannot be edited or regenerated apart from them.
  static std::vector<uint16_t> _serializedATN;


  // Exists for its constructor, which performs the table setup during static initialisation. Being
  // nested, it can reach the private statics.
  struct Initializer {
    Initializer();
  };
  // Constructing this object triggers the setup. Static members are constructed in the order of
  // their definitions in the source file, not of these declarations, so its definition must come
  // after the tables it fills. A parser created by a static initialiser in another source file may
  // run before it.
  static Initializer _init;
};

}  // namespace vorund::graphql::parse::grammar
