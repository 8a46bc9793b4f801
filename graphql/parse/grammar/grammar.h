#pragma once

// The generated lexer, parser and listeners (see GraphQL.g4 and regenerate.sh).
#include "graphql/parse/grammar/generated/GraphQLBaseListener.h"
#include "graphql/parse/grammar/generated/GraphQLLexer.h"
#include "graphql/parse/grammar/generated/GraphQLListener.h"
#include "graphql/parse/grammar/generated/GraphQLParser.h"

namespace vorund::graphql::parse::grammar {

// The no-op listener under the name the rest of the system uses.
using BaseGraphQLListener = GraphQLBaseListener;

}  // namespace vorund::graphql::parse::grammar
