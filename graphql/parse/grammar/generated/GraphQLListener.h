
// Generated from GraphQL.g4 by ANTLR 4.7.2

#pragma once


#include "antlr4-runtime.h"
#include "GraphQLParser.h"


namespace vorund::graphql::parse::grammar {

/**
 * This interface defines an abstract listener for a parse tree produced by GraphQLParser.
 */
class  GraphQLListener : public antlr4::tree::ParseTreeListener {
public:

  // `ctx` is owned by the parser, so neither it nor its children may be used after the parser is
  // destroyed. When attached to a running parser instead of a finished tree, enter callbacks see a
  // context without children.
  virtual void enterDocument(GraphQLParser::DocumentContext *ctx) = 0;
  // In both uses the children are in place by now, which makes exit callbacks the ones that suit
  // reading accessors.
  virtual void exitDocument(GraphQLParser::DocumentContext *ctx) = 0;

  virtual void enterDefinition(GraphQLParser::DefinitionContext *ctx) = 0;
  virtual void exitDefinition(GraphQLParser::DefinitionContext *ctx) = 0;

  virtual void enterOperationDefinition(GraphQLParser::OperationDefinitionContext *ctx) = 0;
  // operationType(), name(), variableDefinitions() and directives() may each be null;
  // selectionSet() is missing only after a syntax error.
  virtual void exitOperationDefinition(GraphQLParser::OperationDefinitionContext *ctx) = 0;

  virtual void enterOperationType(GraphQLParser::OperationTypeContext *ctx) = 0;
  virtual void exitOperationType(GraphQLParser::OperationTypeContext *ctx) = 0;

  virtual void enterVariableDefinitions(GraphQLParser::VariableDefinitionsContext *ctx) = 0;
  virtual void exitVariableDefinitions(GraphQLParser::VariableDefinitionsContext *ctx) = 0;

  virtual void enterVariableDefinition(GraphQLParser::VariableDefinitionContext *ctx) = 0;
  // defaultValue() is null when no `=` follows the type, which differs from an explicit `= null`,
  // where the value context holds a NullValue token.
  virtual void exitVariableDefinition(GraphQLParser::VariableDefinitionContext *ctx) = 0;

  virtual void enterVariable(GraphQLParser::VariableContext *ctx) = 0;
  virtual void exitVariable(GraphQLParser::VariableContext *ctx) = 0;

  virtual void enterDefaultValue(GraphQLParser::DefaultValueContext *ctx) = 0;
  virtual void exitDefaultValue(GraphQLParser::DefaultValueContext *ctx) = 0;

  virtual void enterSelectionSet(GraphQLParser::SelectionSetContext *ctx) = 0;
  virtual void exitSelectionSet(GraphQLParser::SelectionSetContext *ctx) = 0;

  virtual void enterSelection(GraphQLParser::SelectionContext *ctx) = 0;
  virtual void exitSelection(GraphQLParser::SelectionContext *ctx) = 0;

  virtual void enterField(GraphQLParser::FieldContext *ctx) = 0;
  // arguments(), directives() and selectionSet() are null when left out, not empty, so they need a
  // test before use. name() is the field's own name even if an alias is given.
  virtual void exitField(GraphQLParser::FieldContext *ctx) = 0;

  virtual void enterAlias(GraphQLParser::AliasContext *ctx) = 0;
  virtual void exitAlias(GraphQLParser::AliasContext *ctx) = 0;

  virtual void enterArguments(GraphQLParser::ArgumentsContext *ctx) = 0;
  // argument() keeps source order and duplicates, so `(a: 1 a: 2)` yields two entries and a check
  // for repeats is up to the listener.
  virtual void exitArguments(GraphQLParser::ArgumentsContext *ctx) = 0;

  virtual void enterArgument(GraphQLParser::ArgumentContext *ctx) = 0;
  virtual void exitArgument(GraphQLParser::ArgumentContext *ctx) = 0;

  virtual void enterFragmentSpread(GraphQLParser::FragmentSpreadContext *ctx) = 0;
  // The parser does no lookup of the name, and the fragment may be defined further on in the
  // document, so resolving it has to wait until the walk ends.
  virtual void exitFragmentSpread(GraphQLParser::FragmentSpreadContext *ctx) = 0;

  virtual void enterInlineFragment(GraphQLParser::InlineFragmentContext *ctx) = 0;
  // typeCondition() is null for `... { a }`, which narrows no type, and directives() is null
  // unless an `@` was present.
  virtual void exitInlineFragment(GraphQLParser::InlineFragmentContext *ctx) = 0;

  virtual void enterFragmentDefinition(GraphQLParser::FragmentDefinitionContext *ctx) = 0;
  virtual void exitFragmentDefinition(GraphQLParser::FragmentDefinitionContext *ctx) = 0;

  virtual void enterFragmentName(GraphQLParser::FragmentNameContext *ctx) = 0;
  virtual void exitFragmentName(GraphQLParser::FragmentNameContext *ctx) = 0;

  virtual void enterTypeCondition(GraphQLParser::TypeConditionContext *ctx) = 0;
  virtual void exitTypeCondition(GraphQLParser::TypeConditionContext *ctx) = 0;

  virtual void enterName(GraphQLParser::NameContext *ctx) = 0;
  // In a parse without errors one of the terminal accessors is non-null; ctx->getText() gives the
  // text without asking which.
  virtual void exitName(GraphQLParser::NameContext *ctx) = 0;

  virtual void enterValue(GraphQLParser::ValueContext *ctx) = 0;
  virtual void exitValue(GraphQLParser::ValueContext *ctx) = 0;

  virtual void enterValueWithVariable(GraphQLParser::ValueWithVariableContext *ctx) = 0;
  // variable() is set only for `$x` itself. In `[1 $x]` the outer context has
  // arrayValueWithVariable() and the variable belongs to an inner one.
  virtual void exitValueWithVariable(GraphQLParser::ValueWithVariableContext *ctx) = 0;

  virtual void enterEnumValue(GraphQLParser::EnumValueContext *ctx) = 0;
  virtual void exitEnumValue(GraphQLParser::EnumValueContext *ctx) = 0;

  virtual void enterArrayValue(GraphQLParser::ArrayValueContext *ctx) = 0;
  // `[]` is accepted, so value() can be an empty vector.
  virtual void exitArrayValue(GraphQLParser::ArrayValueContext *ctx) = 0;

  virtual void enterArrayValueWithVariable(GraphQLParser::ArrayValueWithVariableContext *ctx) = 0;
  virtual void exitArrayValueWithVariable(GraphQLParser::ArrayValueWithVariableContext *ctx) = 0;

  virtual void enterObjectValue(GraphQLParser::ObjectValueContext *ctx) = 0;
  virtual void exitObjectValue(GraphQLParser::ObjectValueContext *ctx) = 0;

  virtual void enterObjectValueWithVariable(GraphQLParser::ObjectValueWithVariableContext *ctx) = 0;
  virtual void exitObjectValueWithVariable(GraphQLParser::ObjectValueWithVariableContext *ctx) = 0;

  virtual void enterObjectField(GraphQLParser::ObjectFieldContext *ctx) = 0;
  virtual void exitObjectField(GraphQLParser::ObjectFieldContext *ctx) = 0;

  virtual void enterObjectFieldWithVariable(GraphQLParser::ObjectFieldWithVariableContext *ctx) = 0;
  virtual void exitObjectFieldWithVariable(GraphQLParser::ObjectFieldWithVariableContext *ctx) = 0;

  virtual void enterDirectives(GraphQLParser::DirectivesContext *ctx) = 0;
  virtual void exitDirectives(GraphQLParser::DirectivesContext *ctx) = 0;

  virtual void enterDirective(GraphQLParser::DirectiveContext *ctx) = 0;
  virtual void exitDirective(GraphQLParser::DirectiveContext *ctx) = 0;

  virtual void enterType(GraphQLParser::TypeContext *ctx) = 0;
  // typeName(), listType() and nonNullType() exclude each other; `Int!` fills nonNullType() alone
  // and Int is found one level down.
  virtual void exitType(GraphQLParser::TypeContext *ctx) = 0;

  virtual void enterTypeName(GraphQLParser::TypeNameContext *ctx) = 0;
  virtual void exitTypeName(GraphQLParser::TypeNameContext *ctx) = 0;

  virtual void enterListType(GraphQLParser::ListTypeContext *ctx) = 0;
  virtual void exitListType(GraphQLParser::ListTypeContext *ctx) = 0;

  virtual void enterNonNullType(GraphQLParser::NonNullTypeContext *ctx) = 0;
  virtual void exitNonNullType(GraphQLParser::NonNullTypeContext *ctx) = 0;

  virtual void enterTypeSystemDefinition(GraphQLParser::TypeSystemDefinitionContext *ctx) = 0;
  virtual void exitTypeSystemDefinition(GraphQLParser::TypeSystemDefinitionContext *ctx) = 0;

  virtual void enterSchemaDefinition(GraphQLParser::SchemaDefinitionContext *ctx) = 0;
  // Repeated entries, like two `query:` lines, pass the parser, so a listener that needs one of
  // each has to check.
  virtual void exitSchemaDefinition(GraphQLParser::SchemaDefinitionContext *ctx) = 0;

  virtual void enterOperationTypeDefinition(GraphQLParser::OperationTypeDefinitionContext *ctx) = 0;
  virtual void exitOperationTypeDefinition(GraphQLParser::OperationTypeDefinitionContext *ctx) = 0;

  virtual void enterTypeDefinition(GraphQLParser::TypeDefinitionContext *ctx) = 0;
  virtual void exitTypeDefinition(GraphQLParser::TypeDefinitionContext *ctx) = 0;

  virtual void enterScalarTypeDefinition(GraphQLParser::ScalarTypeDefinitionContext *ctx) = 0;
  virtual void exitScalarTypeDefinition(GraphQLParser::ScalarTypeDefinitionContext *ctx) = 0;

  virtual void enterObjectTypeDefinition(GraphQLParser::ObjectTypeDefinitionContext *ctx) = 0;
  // implementsInterfaces() and directives() may be null; fieldDefinition() holds at least one
  // entry unless the parse failed.
  virtual void exitObjectTypeDefinition(GraphQLParser::ObjectTypeDefinitionContext *ctx) = 0;

  virtual void enterImplementsInterfaces(GraphQLParser::ImplementsInterfacesContext *ctx) = 0;
  virtual void exitImplementsInterfaces(GraphQLParser::ImplementsInterfacesContext *ctx) = 0;

  virtual void enterFieldDefinition(GraphQLParser::FieldDefinitionContext *ctx) = 0;
  virtual void exitFieldDefinition(GraphQLParser::FieldDefinitionContext *ctx) = 0;

  virtual void enterArgumentsDefinition(GraphQLParser::ArgumentsDefinitionContext *ctx) = 0;
  virtual void exitArgumentsDefinition(GraphQLParser::ArgumentsDefinitionContext *ctx) = 0;

  virtual void enterInputValueDefinition(GraphQLParser::InputValueDefinitionContext *ctx) = 0;
  virtual void exitInputValueDefinition(GraphQLParser::InputValueDefinitionContext *ctx) = 0;

  virtual void enterInterfaceTypeDefinition(GraphQLParser::InterfaceTypeDefinitionContext *ctx) = 0;
  virtual void exitInterfaceTypeDefinition(GraphQLParser::InterfaceTypeDefinitionContext *ctx) = 0;

  virtual void enterUnionTypeDefinition(GraphQLParser::UnionTypeDefinitionContext *ctx) = 0;
  virtual void exitUnionTypeDefinition(GraphQLParser::UnionTypeDefinitionContext *ctx) = 0;

  virtual void enterUnionMembers(GraphQLParser::UnionMembersContext *ctx) = 0;
  // typeName() here is the last member of this level and unionMembers() the ones before it, null
  // at the innermost level. In `A | B` the outer context gives B.
  virtual void exitUnionMembers(GraphQLParser::UnionMembersContext *ctx) = 0;

  virtual void enterEnumTypeDefinition(GraphQLParser::EnumTypeDefinitionContext *ctx) = 0;
  virtual void exitEnumTypeDefinition(GraphQLParser::EnumTypeDefinitionContext *ctx) = 0;

  virtual void enterEnumValueDefinition(GraphQLParser::EnumValueDefinitionContext *ctx) = 0;
  virtual void exitEnumValueDefinition(GraphQLParser::EnumValueDefinitionContext *ctx) = 0;

  virtual void enterInputObjectTypeDefinition(GraphQLParser::InputObjectTypeDefinitionContext *ctx) = 0;
  virtual void exitInputObjectTypeDefinition(GraphQLParser::InputObjectTypeDefinitionContext *ctx) = 0;

  virtual void enterTypeExtensionDefinition(GraphQLParser::TypeExtensionDefinitionContext *ctx) = 0;
  // The body of an extension is a full object type definition, so at least one field is present;
  // other kinds of type have no extension form here.
  virtual void exitTypeExtensionDefinition(GraphQLParser::TypeExtensionDefinitionContext *ctx) = 0;

  virtual void enterDirectiveDefinition(GraphQLParser::DirectiveDefinitionContext *ctx) = 0;
  // argumentsDefinition() is null when the directive takes none. The locations are plain names, so
  // an unknown one has to be caught by the listener.
  virtual void exitDirectiveDefinition(GraphQLParser::DirectiveDefinitionContext *ctx) = 0;

  virtual void enterDirectiveLocation(GraphQLParser::DirectiveLocationContext *ctx) = 0;
  virtual void exitDirectiveLocation(GraphQLParser::DirectiveLocationContext *ctx) = 0;

  virtual void enterDirectiveLocations(GraphQLParser::DirectiveLocationsContext *ctx) = 0;
  virtual void exitDirectiveLocations(GraphQLParser::DirectiveLocationsContext *ctx) = 0;


};

}  // namespace vorund::graphql::parse::grammar
