
// Generated from GraphQL.g4 by ANTLR 4.7.2

#pragma once


#include "antlr4-runtime.h"
#include "GraphQLListener.h"


namespace vorund::graphql::parse::grammar {

/**
 * This class provides an empty implementation of GraphQLListener,
 * which can be extended to create a listener which only needs to handle a subset
 * of the available methods.
 */
class  GraphQLBaseListener : public GraphQLListener {
public:

  // A tree walk from the document() result reaches this first among the rule-specific callbacks,
  // and exitDocument last, so totals collected from the definitions are complete there.
  virtual void enterDocument(GraphQLParser::DocumentContext * /*ctx*/) override { }
  virtual void exitDocument(GraphQLParser::DocumentContext * /*ctx*/) override { }

  // One call per top-level definition. The callback for the chosen kind, such as
  // enterOperationDefinition or enterFragmentDefinition, is the next rule-specific one, so logic
  // for a single kind belongs there.
  virtual void enterDefinition(GraphQLParser::DefinitionContext * /*ctx*/) override { }
  virtual void exitDefinition(GraphQLParser::DefinitionContext * /*ctx*/) override { }

  // For the short form `{ a }` no enterOperationType call follows, because the context then holds
  // a selection set alone.
  virtual void enterOperationDefinition(GraphQLParser::OperationDefinitionContext * /*ctx*/) override { }
  virtual void exitOperationDefinition(GraphQLParser::OperationDefinitionContext * /*ctx*/) override { }

  // Fires for the keyword of an operation and also for each entry of a schema block, as in `schema
  // { query: Q }`; ctx->parent tells the two apart.
  virtual void enterOperationType(GraphQLParser::OperationTypeContext * /*ctx*/) override { }
  virtual void exitOperationType(GraphQLParser::OperationTypeContext * /*ctx*/) override { }

  virtual void enterVariableDefinitions(GraphQLParser::VariableDefinitionsContext * /*ctx*/) override { }
  virtual void exitVariableDefinitions(GraphQLParser::VariableDefinitionsContext * /*ctx*/) override { }

  // The children arrive in source order: the variable, its type, then the default value if there
  // is one.
  virtual void enterVariableDefinition(GraphQLParser::VariableDefinitionContext * /*ctx*/) override { }
  virtual void exitVariableDefinition(GraphQLParser::VariableDefinitionContext * /*ctx*/) override { }

  // A declaration such as `($id: Int)` and a use such as `(id: $id)` both come through here; the
  // parent is a VariableDefinitionContext in the first case and a ValueWithVariableContext in the
  // second.
  virtual void enterVariable(GraphQLParser::VariableContext * /*ctx*/) override { }
  virtual void exitVariable(GraphQLParser::VariableContext * /*ctx*/) override { }

  virtual void enterDefaultValue(GraphQLParser::DefaultValueContext * /*ctx*/) override { }
  virtual void exitDefaultValue(GraphQLParser::DefaultValueContext * /*ctx*/) override { }

  // Calls nest like the braces they stand for. A counter raised here and lowered in
  // exitSelectionSet reaches 2 on `b` in `{ a { b } }`.
  virtual void enterSelectionSet(GraphQLParser::SelectionSetContext * /*ctx*/) override { }
  virtual void exitSelectionSet(GraphQLParser::SelectionSetContext * /*ctx*/) override { }

  virtual void enterSelection(GraphQLParser::SelectionContext * /*ctx*/) override { }
  virtual void exitSelection(GraphQLParser::SelectionContext * /*ctx*/) override { }

  // Arrives before alias, name, arguments, directives and nested selections are visited; work that
  // depends on those children's callbacks belongs in exitField.
  virtual void enterField(GraphQLParser::FieldContext * /*ctx*/) override { }
  virtual void exitField(GraphQLParser::FieldContext * /*ctx*/) override { }

  // In `x: user` the name x is visited inside this pair and user after exitAlias, so the order of
  // enterName calls alone doesn't say which is the field's name.
  virtual void enterAlias(GraphQLParser::AliasContext * /*ctx*/) override { }
  virtual void exitAlias(GraphQLParser::AliasContext * /*ctx*/) override { }

  virtual void enterArguments(GraphQLParser::ArgumentsContext * /*ctx*/) override { }
  virtual void exitArguments(GraphQLParser::ArgumentsContext * /*ctx*/) override { }

  virtual void enterArgument(GraphQLParser::ArgumentContext * /*ctx*/) override { }
  virtual void exitArgument(GraphQLParser::ArgumentContext * /*ctx*/) override { }

  virtual void enterFragmentSpread(GraphQLParser::FragmentSpreadContext * /*ctx*/) override { }
  virtual void exitFragmentSpread(GraphQLParser::FragmentSpreadContext * /*ctx*/) override { }

  virtual void enterInlineFragment(GraphQLParser::InlineFragmentContext * /*ctx*/) override { }
  virtual void exitInlineFragment(GraphQLParser::InlineFragmentContext * /*ctx*/) override { }

  virtual void enterFragmentDefinition(GraphQLParser::FragmentDefinitionContext * /*ctx*/) override { }
  virtual void exitFragmentDefinition(GraphQLParser::FragmentDefinitionContext * /*ctx*/) override { }

  virtual void enterFragmentName(GraphQLParser::FragmentNameContext * /*ctx*/) override { }
  virtual void exitFragmentName(GraphQLParser::FragmentNameContext * /*ctx*/) override { }

  virtual void enterTypeCondition(GraphQLParser::TypeConditionContext * /*ctx*/) override { }
  virtual void exitTypeCondition(GraphQLParser::TypeConditionContext * /*ctx*/) override { }

  // The same rule serves fields, types, arguments, directives, enum values and more, so the parent
  // context has to be checked to learn a name's role.
  virtual void enterName(GraphQLParser::NameContext * /*ctx*/) override { }
  virtual void exitName(GraphQLParser::NameContext * /*ctx*/) override { }

  // Covers constant values, such as defaults. Arguments go through enterValueWithVariable instead,
  // so a listener interested in all literals has to override both pairs.
  virtual void enterValue(GraphQLParser::ValueContext * /*ctx*/) override { }
  virtual void exitValue(GraphQLParser::ValueContext * /*ctx*/) override { }

  virtual void enterValueWithVariable(GraphQLParser::ValueWithVariableContext * /*ctx*/) override { }
  virtual void exitValueWithVariable(GraphQLParser::ValueWithVariableContext * /*ctx*/) override { }

  // Fires for an enum literal used as a value and also for each value listed in an enum
  // definition, where the parent is an EnumValueDefinitionContext.
  virtual void enterEnumValue(GraphQLParser::EnumValueContext * /*ctx*/) override { }
  virtual void exitEnumValue(GraphQLParser::EnumValueContext * /*ctx*/) override { }

  virtual void enterArrayValue(GraphQLParser::ArrayValueContext * /*ctx*/) override { }
  virtual void exitArrayValue(GraphQLParser::ArrayValueContext * /*ctx*/) override { }

  virtual void enterArrayValueWithVariable(GraphQLParser::ArrayValueWithVariableContext * /*ctx*/) override { }
  virtual void exitArrayValueWithVariable(GraphQLParser::ArrayValueWithVariableContext * /*ctx*/) override { }

  virtual void enterObjectValue(GraphQLParser::ObjectValueContext * /*ctx*/) override { }
  virtual void exitObjectValue(GraphQLParser::ObjectValueContext * /*ctx*/) override { }

  virtual void enterObjectValueWithVariable(GraphQLParser::ObjectValueWithVariableContext * /*ctx*/) override { }
  virtual void exitObjectValueWithVariable(GraphQLParser::ObjectValueWithVariableContext * /*ctx*/) override { }

  virtual void enterObjectField(GraphQLParser::ObjectFieldContext * /*ctx*/) override { }
  virtual void exitObjectField(GraphQLParser::ObjectFieldContext * /*ctx*/) override { }

  virtual void enterObjectFieldWithVariable(GraphQLParser::ObjectFieldWithVariableContext * /*ctx*/) override { }
  virtual void exitObjectFieldWithVariable(GraphQLParser::ObjectFieldWithVariableContext * /*ctx*/) override { }

  // Wraps a whole run of directives: `@a @b` gives one call here and two of enterDirective.
  virtual void enterDirectives(GraphQLParser::DirectivesContext * /*ctx*/) override { }
  virtual void exitDirectives(GraphQLParser::DirectivesContext * /*ctx*/) override { }

  virtual void enterDirective(GraphQLParser::DirectiveContext * /*ctx*/) override { }
  virtual void exitDirective(GraphQLParser::DirectiveContext * /*ctx*/) override { }

  // Recursive for wrapped types. `[Int!]!` gives Type, NonNullType, ListType, Type, NonNullType,
  // TypeName as the order of enter calls.
  virtual void enterType(GraphQLParser::TypeContext * /*ctx*/) override { }
  virtual void exitType(GraphQLParser::TypeContext * /*ctx*/) override { }

  virtual void enterTypeName(GraphQLParser::TypeNameContext * /*ctx*/) override { }
  virtual void exitTypeName(GraphQLParser::TypeNameContext * /*ctx*/) override { }

  virtual void enterListType(GraphQLParser::ListTypeContext * /*ctx*/) override { }
  virtual void exitListType(GraphQLParser::ListTypeContext * /*ctx*/) override { }

  virtual void enterNonNullType(GraphQLParser::NonNullTypeContext * /*ctx*/) override { }
  virtual void exitNonNullType(GraphQLParser::NonNullTypeContext * /*ctx*/) override { }

  virtual void enterTypeSystemDefinition(GraphQLParser::TypeSystemDefinitionContext * /*ctx*/) override { }
  virtual void exitTypeSystemDefinition(GraphQLParser::TypeSystemDefinitionContext * /*ctx*/) override { }

  virtual void enterSchemaDefinition(GraphQLParser::SchemaDefinitionContext * /*ctx*/) override { }
  virtual void exitSchemaDefinition(GraphQLParser::SchemaDefinitionContext * /*ctx*/) override { }

  virtual void enterOperationTypeDefinition(GraphQLParser::OperationTypeDefinitionContext * /*ctx*/) override { }
  virtual void exitOperationTypeDefinition(GraphQLParser::OperationTypeDefinitionContext * /*ctx*/) override { }

  virtual void enterTypeDefinition(GraphQLParser::TypeDefinitionContext * /*ctx*/) override { }
  virtual void exitTypeDefinition(GraphQLParser::TypeDefinitionContext * /*ctx*/) override { }

  virtual void enterScalarTypeDefinition(GraphQLParser::ScalarTypeDefinitionContext * /*ctx*/) override { }
  virtual void exitScalarTypeDefinition(GraphQLParser::ScalarTypeDefinitionContext * /*ctx*/) override { }

  // Reached for `extend type T { a: Int }` too, nested inside enterTypeExtensionDefinition; a
  // listener that registers types has to tell these from plain definitions.
  virtual void enterObjectTypeDefinition(GraphQLParser::ObjectTypeDefinitionContext * /*ctx*/) override { }
  virtual void exitObjectTypeDefinition(GraphQLParser::ObjectTypeDefinitionContext * /*ctx*/) override { }

  virtual void enterImplementsInterfaces(GraphQLParser::ImplementsInterfacesContext * /*ctx*/) override { }
  virtual void exitImplementsInterfaces(GraphQLParser::ImplementsInterfacesContext * /*ctx*/) override { }

  virtual void enterFieldDefinition(GraphQLParser::FieldDefinitionContext * /*ctx*/) override { }
  virtual void exitFieldDefinition(GraphQLParser::FieldDefinitionContext * /*ctx*/) override { }

  virtual void enterArgumentsDefinition(GraphQLParser::ArgumentsDefinitionContext * /*ctx*/) override { }
  virtual void exitArgumentsDefinition(GraphQLParser::ArgumentsDefinitionContext * /*ctx*/) override { }

  // Serves field arguments, directive arguments and input object fields alike; the parent is an
  // ArgumentsDefinitionContext or an InputObjectTypeDefinitionContext.
  virtual void enterInputValueDefinition(GraphQLParser::InputValueDefinitionContext * /*ctx*/) override { }
  virtual void exitInputValueDefinition(GraphQLParser::InputValueDefinitionContext * /*ctx*/) override { }

  virtual void enterInterfaceTypeDefinition(GraphQLParser::InterfaceTypeDefinitionContext * /*ctx*/) override { }
  virtual void exitInterfaceTypeDefinition(GraphQLParser::InterfaceTypeDefinitionContext * /*ctx*/) override { }

  virtual void enterUnionTypeDefinition(GraphQLParser::UnionTypeDefinitionContext * /*ctx*/) override { }
  virtual void exitUnionTypeDefinition(GraphQLParser::UnionTypeDefinitionContext * /*ctx*/) override { }

  // Left-nested: for `A | B | C` a tree walk makes three enter calls before A is visited, then
  // exits the innermost after A, the next after B and the outermost after C.
  virtual void enterUnionMembers(GraphQLParser::UnionMembersContext * /*ctx*/) override { }
  virtual void exitUnionMembers(GraphQLParser::UnionMembersContext * /*ctx*/) override { }

  virtual void enterEnumTypeDefinition(GraphQLParser::EnumTypeDefinitionContext * /*ctx*/) override { }
  virtual void exitEnumTypeDefinition(GraphQLParser::EnumTypeDefinitionContext * /*ctx*/) override { }

  virtual void enterEnumValueDefinition(GraphQLParser::EnumValueDefinitionContext * /*ctx*/) override { }
  virtual void exitEnumValueDefinition(GraphQLParser::EnumValueDefinitionContext * /*ctx*/) override { }

  virtual void enterInputObjectTypeDefinition(GraphQLParser::InputObjectTypeDefinitionContext * /*ctx*/) override { }
  virtual void exitInputObjectTypeDefinition(GraphQLParser::InputObjectTypeDefinitionContext * /*ctx*/) override { }

  virtual void enterTypeExtensionDefinition(GraphQLParser::TypeExtensionDefinitionContext * /*ctx*/) override { }
  virtual void exitTypeExtensionDefinition(GraphQLParser::TypeExtensionDefinitionContext * /*ctx*/) override { }

  virtual void enterDirectiveDefinition(GraphQLParser::DirectiveDefinitionContext * /*ctx*/) override { }
  virtual void exitDirectiveDefinition(GraphQLParser::DirectiveDefinitionContext * /*ctx*/) override { }

  virtual void enterDirectiveLocation(GraphQLParser::DirectiveLocationContext * /*ctx*/) override { }
  virtual void exitDirectiveLocation(GraphQLParser::DirectiveLocationContext * /*ctx*/) override { }

  // Nested in the same manner as union members, so enterDirectiveLocation is the simpler place to
  // collect the locations, where they come in source order.
  virtual void enterDirectiveLocations(GraphQLParser::DirectiveLocationsContext * /*ctx*/) override { }
  virtual void exitDirectiveLocations(GraphQLParser::DirectiveLocationsContext * /*ctx*/) override { }


  // Called before the rule-specific enter callback of the same node, so state set here is ready
  // for it.
  virtual void enterEveryRule(antlr4::ParserRuleContext * /*ctx*/) override { }
  // Called after the rule-specific exit callback, which makes the pair bracket it on both sides.
  virtual void exitEveryRule(antlr4::ParserRuleContext * /*ctx*/) override { }
  // Punctuation and keywords arrive here as well as names and literals; node->getSymbol() gives
  // the token.
  virtual void visitTerminal(antlr4::tree::TerminalNode * /*node*/) override { }
  // Stands in for visitTerminal on tokens that error recovery skipped or made up, so a tree from a
  // failed parse can be told from a good one.
  virtual void visitErrorNode(antlr4::tree::ErrorNode * /*node*/) override { }

};

}  // namespace vorund::graphql::parse::grammar
