/*
 * Checks that a processing failure always reads the same whatever errors it holds, that the "query
 * not found" record is one shared object, and that an error's map has keys only for the parts that
 * are filled in.
 */
#include "graphqlerr/graphqlerr.h"

#include <gtest/gtest.h>

#include "platform/json/writer.h"

namespace vorund::graphqlerr {
namespace {

TEST(ProcessingErrorTest, TextIsFixedWhateverItHolds) {
  EXPECT_EQ(ProcessingError().Error(), "processing error");
  ProcessingError several({Error{"a", {{1, 2}}, {}}, Error{"b", {}, {}}});
  EXPECT_EQ(several.Error(), "processing error");
  EXPECT_EQ(several.AsError().Message(), "processing error");
  ASSERT_EQ(several.Errors.size(), 2u);
  EXPECT_EQ(several.Errors[0].Message, "a");
  EXPECT_EQ(several.Errors[0].Location, (std::vector<ErrorLocation>{{1, 2}}));
}

TEST(QueryNotFoundErrorTest, OneSharedErrorWithoutLocation) {
  const auto& err = QueryNotFoundError();
  ASSERT_NE(err, nullptr);
  // Compares addresses, not contents: both calls must return the same object.
  EXPECT_EQ(err.get(), QueryNotFoundError().get());
  EXPECT_EQ(err->Error(), "processing error");
  ASSERT_EQ(err->Errors.size(), 1u);
  EXPECT_EQ(err->Errors[0].Message, "query not found");
  EXPECT_TRUE(err->Errors[0].Location.empty());
}

using platform::json::List;
using platform::json::Map;
using platform::json::Value;

TEST(ErrorToMapTest, KeysOnlyForWhatIsThere) {
  // An empty message is left out too, rather than written as "".
  EXPECT_TRUE(Error{}.ToMap().empty());

  Map syntax = Error{"mismatched input", {{1, 4}}, {}}.ToMap();
  EXPECT_EQ(syntax.size(), 2u);
  EXPECT_FALSE(syntax.Contains("path"));
  ASSERT_NE(syntax.Find("message"), nullptr);
  EXPECT_EQ(syntax.Find("message")->AsString(), "mismatched input");
  const Value* locations = syntax.Find("locations");
  ASSERT_NE(locations, nullptr);
  ASSERT_EQ(locations->AsList().size(), 1u);
  const Map& loc = locations->AsList()[0].AsMap();
  EXPECT_EQ(loc.Find("line")->AsUint(), 1u);
  EXPECT_EQ(loc.Find("column")->AsUint(), 4u);
  auto json = platform::json::ToJSON(Value(syntax));
  ASSERT_TRUE(json.ok());
  // Trailing line feeds are cut off first, so the comparison covers the object alone. "column" is
  // expected before "line" although ToMap lists "line" first, which pins the sorted key order of
  // the output.
  EXPECT_EQ(json.value().substr(0, json.value().find_last_not_of('\n') + 1),
            R"({"locations":[{"column":4,"line":1}],"message":"mismatched input"})");

  // The path mixes texts with a number, as in a field inside a list element, and must come back
  // with its types and order unchanged.
  Map fromOrigin = Error{"boom", {{2, 3}, {4, 5}}, List{Value("a"), Value(0), Value("b")}}.ToMap();
  EXPECT_EQ(fromOrigin.Find("locations")->AsList().size(), 2u);
  EXPECT_EQ(fromOrigin.Find("path")->AsList(), (List{Value("a"), Value(0), Value("b")}));

  EXPECT_EQ(QueryNotFoundError()->Errors[0].ToMap(), (Map{{"message", Value("query not found")}}));
}

}  // namespace
}  // namespace vorund::graphqlerr
