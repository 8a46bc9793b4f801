#include "graphql/parse/query_string.h"

#include <gtest/gtest.h>
#include <iostream>

namespace vorund::graphql::parse {
namespace {

TEST(Smoke, Dump) {
  for (const char* q : {"", "\n\n", "{ a", "{a ^ b %}", "hello { a }", "{ a(x: ) }", "query ($a: [Int) {a}", "{a}"}) {
    auto r = QueryString(q);
    std::cout << "[" << q << "] ok=" << r.ok() << "\n";
    if (r.error) for (auto& e : r.error->Errors) std::cout << "   " << e.Message << " @" << e.Location[0].Line << ":" << e.Location[0].Column << "\n";
  }
}

}  // namespace
}  // namespace vorund::graphql::parse
