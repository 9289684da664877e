#include "core/error.h"

#include <gtest/gtest.h>

namespace fv {
namespace {

const Error ErrNamed = Error::sentinel("named failure");
const Error ErrOther = Error::sentinel("named failure");  // same text, other identity

TEST(Error, WrappingKeepsTextAndIdentity) {
  Error wrapped = Error::wrap("outer: ", Error::wrap("inner: ", ErrNamed));
  EXPECT_EQ(wrapped.message(), "outer: inner: named failure");
  EXPECT_TRUE(wrapped.is(ErrNamed));
  EXPECT_TRUE(isError(wrapped, ErrNamed));
  EXPECT_FALSE(wrapped.is(ErrOther)) << "identity, not text, decides";
  EXPECT_EQ(wrapped.cause().message(), "inner: named failure");
}

TEST(Error, OwnTextWithCause) {
  Error e = Error::withCause("新版已就位但無法啟動：access denied", ErrNamed);
  EXPECT_TRUE(e.is(ErrNamed));
  EXPECT_EQ(e.message(), "新版已就位但無法啟動：access denied");
}

TEST(Error, EmptyMeansNoError) {
  Error none;
  EXPECT_FALSE(none);
  EXPECT_TRUE(none.ok());
  EXPECT_EQ(none.message(), "");
  EXPECT_FALSE(none.is(ErrNamed));
  EXPECT_FALSE(Error::make("x").is(ErrNamed));
}

TEST(Result, HoldsValueOrError) {
  Result<int> good = 7;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  EXPECT_FALSE(good.error());
  Result<int> bad = Error::wrap("step: ", ErrNamed);
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().is(ErrNamed));
}

}  // namespace
}  // namespace fv
