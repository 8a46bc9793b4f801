
// Generated from GraphQL.g4 by ANTLR 4.7.2


#include "GraphQLBaseListener.h"


using namespace vorund::graphql::parse::grammar;

