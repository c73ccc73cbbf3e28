#include "util/clock.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace vorlami {

TEST(Clock, OneOriginForEveryThreadAndTickArithmetic) {
  std::chrono::steady_clock::time_point from_thread;
  std::thread t([&] { from_thread = app_start_instant(); });
  t.join();
  EXPECT_EQ(app_start_instant(), from_thread);
  auto a = process_clock_100ns();
  auto b = process_clock_100ns();
  EXPECT_LE(a, b);
  EXPECT_DOUBLE_EQ(seconds_between_100ns(10'000'000, 25'000'000), 1.5);
  EXPECT_GT(unix_seconds(), 1'600'000'000u);
  EXPECT_NEAR(unix_seconds_f64(), static_cast<double>(unix_seconds()), 2.0);
}

}  // namespace vorlami
