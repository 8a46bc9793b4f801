#include <gtest/gtest.h>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace vorund::platform::json {
namespace {

TEST(Json, Smoke) {
  auto r = Parse(R"({"b":[1,2.5,"x<y"],"a":null})");
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(*ToJSON(*r), R"({"a":null,"b":[1,2.5,"x\u003cy"]})");
}

}  // namespace
}  // namespace vorund::platform::json
