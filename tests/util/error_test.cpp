#include "util/error.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vorlami {

TEST(Error, ContextChainsOutermostFirst) {
  Result<int> r = make_error("disk full");
  r = with_context(std::move(r), "cannot save");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "cannot save");
  EXPECT_EQ(r.error().full(), "cannot save: disk full");
  Result<int> ok = 3;
  EXPECT_EQ(*with_context(std::move(ok), "unused"), 3);
}

// Result is its own class over std::expected: the library's comparison with a value would otherwise take a
// whole Result, or an std::unexpected, as that value and not compile.
TEST(Error, ResultsCompareWithResultsValuesAndErrors) {
  const Result<int> three = 3;
  const Result<int> failed = make_error("disk full");
  EXPECT_EQ(three, Result<int>(3));
  EXPECT_NE(three, Result<int>(4));
  EXPECT_NE(three, failed);
  EXPECT_EQ(failed, Result<int>(make_error("disk full")));
  EXPECT_TRUE(three == 3 && 3 == three && three != 4);
  EXPECT_TRUE(failed == std::unexpected(Error("disk full")));
  EXPECT_FALSE(three == std::unexpected(Error("disk full")));
  EXPECT_EQ(Result<void>{}, Result<void>{});
  EXPECT_NE(Result<void>{}, Result<void>(make_error("gone")));
}

TEST(Error, ResultTakesWhatStdExpectedTakes) {
  std::expected<std::string, Error> plain = std::string("kept");
  Result<std::string> from_plain = plain;
  EXPECT_EQ(*from_plain, "kept");
  Result<std::string> assigned = std::string("a");
  assigned = std::string("b");
  EXPECT_EQ(*assigned, "b");
  assigned = make_error("no");
  ASSERT_FALSE(assigned);
  EXPECT_EQ(assigned.error().message(), "no");
  Result<std::unique_ptr<int>> owned = std::make_unique<int>(5);
  Result<std::unique_ptr<int>> moved = std::move(owned);
  ASSERT_TRUE(moved);
  EXPECT_EQ(**moved, 5);
}

}  // namespace vorlami
