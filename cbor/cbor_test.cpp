#include <gtest/gtest.h>
#include "cbor/cbor.h"
TEST(Cbor, Smoke) { auto r = vorund::cbor::ToCBOR(vorund::cbor::Value(1.0)); ASSERT_TRUE(r.ok()); EXPECT_EQ(r->size(), 9u); }
