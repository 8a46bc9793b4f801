#include "platform/error/error.h"

#include <gtest/gtest.h>

namespace vorund::platform {
namespace {

TEST(ErrorTest, NoErrorIsFalseAndEmpty) {
  Error e;
  EXPECT_FALSE(e);
  EXPECT_EQ(e.Message(), "");
  EXPECT_FALSE(Error::Wrap("context", e));
}

TEST(ErrorTest, WrapChainsContextAndKeepsIdentity) {
  const Error sentinel = Error::New("not a query");
  Error wrapped = Error::Wrap("outer", Error::Wrap("error decoding CBOR", sentinel));
  EXPECT_TRUE(wrapped);
  EXPECT_EQ(wrapped.Message(), "outer: error decoding CBOR: not a query");
  EXPECT_TRUE(wrapped.Is(sentinel));
  EXPECT_EQ(wrapped.Cause().Cause().Message(), "not a query");
  // Same text is not the same error.
  EXPECT_FALSE(wrapped.Is(Error::New("not a query")));
  // The search runs from an error toward its causes, so a sentinel does not match its own wrapper.
  EXPECT_FALSE(sentinel.Is(wrapped));
}

TEST(ErrorTest, MarkedKeepsTextAndChainAndAddsAKind) {
  const Error kind = Error::New("not sent");
  const Error timeout = Error::New("timeout");
  const Error inner = Error::Wrap("dial tcp: i/o", timeout);
  const Error marked = Error::Marked(inner, kind);
  EXPECT_EQ(marked.Message(), "dial tcp: i/o: timeout");
  EXPECT_TRUE(marked.Is(kind));
  EXPECT_TRUE(marked.Is(timeout));
  EXPECT_TRUE(marked.Is(inner));
  // Wrapping keeps the kind reachable; the unmarked error never has it.
  EXPECT_TRUE(Error::Wrap("lambda", marked).Is(kind));
  EXPECT_FALSE(inner.Is(kind));
  EXPECT_FALSE(Error::Marked(Error(), kind));
}

TEST(ErrorTest, ResultHoldsValueOrError) {
  Result<int> good = 42;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 42);
  // With a value held, error() gives the empty Error instead of throwing.
  EXPECT_FALSE(good.error());

  Result<std::string> bad = Error::New("boom");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Message(), "boom");
}

}  // namespace
}  // namespace vorund::platform
