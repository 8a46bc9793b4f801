grammar GraphQL;

// The generated recognizers keep their automata and per-decision prediction caches in private
// statics. These members let the hand-written subclasses (graphql/parse) reach them, so that each
// recognizer can be given a simulator with a prediction-context cache of its own, without editing
// the generated code.
@lexer::members {
  static const antlr4::atn::ATN& sharedATN() { return _atn; }
  static std::vector<antlr4::dfa::DFA>& sharedDecisionToDFA() { return _decisionToDFA; }
  static size_t serializedATNSize() { return _serializedATN.size(); }
  // Takes ownership of `simulator` and deletes the one the constructor made.
  void replaceInterpreter(antlr4::atn::LexerATNSimulator* simulator) {
    delete _interpreter;
    _interpreter = simulator;
  }
}

@parser::members {
  static const antlr4::atn::ATN& sharedATN() { return _atn; }
  static std::vector<antlr4::dfa::DFA>& sharedDecisionToDFA() { return _decisionToDFA; }
  static size_t serializedATNSize() { return _serializedATN.size(); }
  // Takes ownership of `simulator` and deletes the one the constructor made.
  void replaceInterpreter(antlr4::atn::ParserATNSimulator* simulator) {
    delete _interpreter;
    _interpreter = simulator;
  }
}

// Executable documents: operations, selections and fragments.

document : definition+;

definition
    : operationDefinition
    | fragmentDefinition
    | typeSystemDefinition
    ;

operationDefinition
    : selectionSet
    | operationType name? variableDefinitions? directives? selectionSet
    ;

operationType : SUBSCRIPTION | MUTATION | QUERY;

variableDefinitions : '(' variableDefinition+ ')';

variableDefinition : variable ':' type defaultValue?;

variable : '$' name;

defaultValue : '=' value;

selectionSet : '{' selection+ '}';

selection
    : field
    | fragmentSpread
    | inlineFragment
    ;

field : alias? name arguments? directives? selectionSet?;

alias : name ':';

arguments : '(' argument+ ')';

argument : name ':' valueWithVariable;

fragmentSpread : '...' fragmentName directives?;

inlineFragment : '...' typeCondition? directives? selectionSet;

fragmentDefinition : 'fragment' fragmentName typeCondition directives? selectionSet;

fragmentName : name;

typeCondition : 'on' typeName;

// Names and values.

name
    : NAME
    | FRAGMENT
    | QUERY
    | MUTATION
    | SUBSCRIPTION
    | SCHEMA
    | SCALAR
    | TYPE
    | INTERFACE
    | IMPLEMENTS
    | ENUM
    | UNION
    | INPUT
    | EXTEND
    | DIRECTIVE
    ;

value
    : IntValue
    | FloatValue
    | StringValue
    | BooleanValue
    | NullValue
    | enumValue
    | arrayValue
    | objectValue
    ;

valueWithVariable
    : variable
    | IntValue
    | FloatValue
    | StringValue
    | BooleanValue
    | NullValue
    | enumValue
    | arrayValueWithVariable
    | objectValueWithVariable
    ;

enumValue : name;

arrayValue : '[' value* ']';

arrayValueWithVariable : '[' valueWithVariable* ']';

objectValue : '{' objectField* '}';

objectValueWithVariable : '{' objectFieldWithVariable* '}';

objectField : name ':' value;

objectFieldWithVariable : name ':' valueWithVariable;

// Directives and types.

directives : directive+;

directive : '@' name arguments?;

type
    : typeName
    | listType
    | nonNullType
    ;

typeName : name;

listType : '[' type ']';

nonNullType
    : typeName '!'
    | listType '!'
    ;

// Type-system definitions.

typeSystemDefinition
    : schemaDefinition
    | typeDefinition
    | typeExtensionDefinition
    | directiveDefinition
    ;

schemaDefinition : SCHEMA directives? '{' operationTypeDefinition+ '}';

operationTypeDefinition : operationType ':' typeName;

typeDefinition
    : scalarTypeDefinition
    | objectTypeDefinition
    | interfaceTypeDefinition
    | unionTypeDefinition
    | enumTypeDefinition
    | inputObjectTypeDefinition
    ;

scalarTypeDefinition : SCALAR name directives?;

objectTypeDefinition : TYPE name implementsInterfaces? directives? '{' fieldDefinition+ '}';

implementsInterfaces : IMPLEMENTS typeName+;

fieldDefinition : name argumentsDefinition? ':' type directives?;

argumentsDefinition : '(' inputValueDefinition+ ')';

inputValueDefinition : name ':' type defaultValue? directives?;

interfaceTypeDefinition : INTERFACE name directives? '{' fieldDefinition+ '}';

unionTypeDefinition : UNION name directives? '=' unionMembers;

unionMembers
    : typeName
    | unionMembers '|' typeName
    ;

enumTypeDefinition : ENUM name directives? '{' enumValueDefinition+ '}';

enumValueDefinition : enumValue directives?;

inputObjectTypeDefinition : INPUT name directives? '{' inputValueDefinition+ '}';

typeExtensionDefinition : EXTEND objectTypeDefinition;

directiveDefinition : DIRECTIVE '@' name argumentsDefinition? 'on' directiveLocations;

directiveLocation : name;

directiveLocations
    : directiveLocation
    | directiveLocations '|' directiveLocation
    ;

// Tokens.

BooleanValue : 'true' | 'false';

NullValue : 'null';

FRAGMENT : 'fragment';
QUERY : 'query';
MUTATION : 'mutation';
SUBSCRIPTION : 'subscription';
SCHEMA : 'schema';
SCALAR : 'scalar';
TYPE : 'type';
INTERFACE : 'interface';
IMPLEMENTS : 'implements';
ENUM : 'enum';
UNION : 'union';
INPUT : 'input';
EXTEND : 'extend';
DIRECTIVE : 'directive';

NAME : [_A-Za-z] [_0-9A-Za-z]*;

IntValue : Sign? IntegerPart;

FloatValue : Sign? IntegerPart ('.' Digit*)? ExponentPart?;

Sign : '-';

IntegerPart : '0' | NonZeroDigit | NonZeroDigit Digit+;

NonZeroDigit : [1-9];

ExponentPart : ('e' | 'E') Sign? Digit+;

Digit : [0-9];

StringValue
    : TripleQuotedString
    | SingleQuotedString
    ;

SingleQuotedString : Quote (EscapedChar | StringCharacter)*? Quote;

TripleQuotedString : TripleQuote (EscapedTripleQuote | SourceCharacter)*? TripleQuote;

Comment : '#' ~[\n\r\u2028\u2029]* -> channel(2);

Ignored : (UnicodeBOM | Whitespace | LineTerminator | Comma) -> skip;

fragment EscapedChar : '\\' (["\\/bfnrt] | Unicode);

fragment TripleQuote : '"""';

fragment EscapedTripleQuote : '\\"""';

fragment Quote : '"';

fragment Unicode : 'u' Hex Hex Hex Hex;

fragment Hex : [0-9a-fA-F];

fragment LineTerminator : [\n\r\u2028\u2029];

fragment Whitespace : [\u0009\u000B\u000C\u0020\u00A0];

fragment Comma : ',';

fragment UnicodeBOM : [\ufeff];

fragment SourceCharacter : [\u0009\u000A\u000D\u0020-\u{10FFFF}];

fragment StringCharacter : [\u0009\u0020\u0021\u0023-\u005B\u005D-\u2027\u2030-\u{10FFFF}];
