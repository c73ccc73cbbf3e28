#include "util/error.hpp"

#include <gtest/gtest.h>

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

}  // namespace vorlami
