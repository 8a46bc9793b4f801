#include "graphqlerr/graphqlerr.h"

#include <gtest/gtest.h>

namespace vorund::graphqlerr {
namespace {

TEST(ProcessingErrorTest, TextIsFixedWhateverItHolds) {
  EXPECT_EQ(ProcessingError().Error(), "processing error");
  ProcessingError several({Error{"a", {{1, 2}}}, Error{"b", {}}});
  EXPECT_EQ(several.Error(), "processing error");
  EXPECT_EQ(several.AsError().Message(), "processing error");
  ASSERT_EQ(several.Errors.size(), 2u);
  EXPECT_EQ(several.Errors[0].Message, "a");
  EXPECT_EQ(several.Errors[0].Location, (std::vector<ErrorLocation>{{1, 2}}));
}

TEST(QueryNotFoundErrorTest, OneSharedErrorWithoutLocation) {
  const auto& err = QueryNotFoundError();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err.get(), QueryNotFoundError().get());
  EXPECT_EQ(err->Error(), "processing error");
  ASSERT_EQ(err->Errors.size(), 1u);
  EXPECT_EQ(err->Errors[0].Message, "query not found");
  EXPECT_TRUE(err->Errors[0].Location.empty());
}

}  // namespace
}  // namespace vorund::graphqlerr
