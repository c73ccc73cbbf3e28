#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "export/export.hpp"

namespace vorlami {
namespace {

using namespace std::chrono_literals;

class EtaTest : public ::testing::Test {
 protected:
  SteadyInstant start = std::chrono::steady_clock::now();
  ExportEta eta;

  // Seconds shown at `at` seconds after the start with `p` done; -1 when nothing is shown.
  long long at(double secs, float p) {
    const auto now = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(secs));
    const auto r = update_export_eta_at(p, start, eta, now);
    return r ? r->count() : -1;
  }
};

TEST_F(EtaTest, NothingBeforeTwoPercentAndOneAndAHalfSeconds) {
  EXPECT_EQ(at(1.0, 0.5f), -1);   // enough done, too early
  EXPECT_EQ(at(5.0, 0.01f), -1);  // late enough, too little done
  EXPECT_FALSE(eta.shown_at);     // the state is not touched
  EXPECT_EQ(at(1.5, 0.02f), 74);  // ceil(0.98 / (0.02 / 1.5)) = 73.5 -> 74
}

TEST_F(EtaTest, FirstEstimateThenCountDownOneStepPerSecond) {
  EXPECT_EQ(at(3.0, 0.1f), 27);  // ceil(0.9 / (0.1 / 3))
  EXPECT_EQ(at(3.5, 0.1f), 27);  // less than a second since it was shown
  // Steady progress at the same speed: the estimate stays within the tolerance, so the value counts down.
  EXPECT_EQ(at(4.0, 0.1f + 1.0f / 30.0f), 26);
  EXPECT_EQ(at(4.5, 0.15f), 26);
  EXPECT_EQ(at(5.0, 0.1f + 2.0f / 30.0f), 25);
  EXPECT_EQ(at(6.0, 0.2f), 24);
}

TEST_F(EtaTest, JumpsWhenTheNewEstimateDiffersClearly) {
  EXPECT_EQ(at(3.0, 0.1f), 27);
  // Suddenly much faster: 0.4 of the whole in one second. Sampled rate = 0.2 * 0.4 + 0.8 * (0.1 / 3) =
  // 0.10667, target = ceil(0.5 / 0.10667) = 5, counted 26, tolerance max(3.9, 3): jump to 5.
  EXPECT_EQ(at(4.0, 0.5f), 5);
  // Near zero the tolerance is 3 s: 4 counted vs target within 3 keeps counting.
  EXPECT_EQ(at(5.0, 0.6f), 4);
}

TEST_F(EtaTest, StalledProgressCountsDownThenJumpsBackUp) {
  EXPECT_EQ(at(3.0, 0.1f), 27);  // target stays 27 while the progress stalls (no new speed sample)
  long long shown = 27;
  std::optional<long long> jumped_at;
  for (int s = 4; s <= 40 && !jumped_at; ++s) {
    const long long v = at(s, 0.1f);
    if (v > shown) jumped_at = s;
    shown = v;
  }
  // Counted values 26, 25, 24 stay within the tolerance of 27 (max(0.15 x counted, 3)); at 23 the gap of 4
  // exceeds 3.45, so the value jumps back to 27.
  ASSERT_TRUE(jumped_at);
  EXPECT_EQ(*jumped_at, 7);
  EXPECT_EQ(shown, 27);
  EXPECT_DOUBLE_EQ(eta.last_progress, 0.1f);
}

TEST_F(EtaTest, NeverBelowZero) {
  EXPECT_EQ(at(2.0, 0.99f), 1);
  EXPECT_EQ(at(3.0, 1.0f), 0);
  EXPECT_EQ(at(4.0, 1.0f), 0);
  EXPECT_EQ(at(9.0, 1.0f), 0);
}

TEST(Eta, ReadsTheProgressCounter) {
  std::atomic<std::uint32_t> progress{100};
  LockedExportEta eta;
  const auto started = std::chrono::steady_clock::now() - 3s;
  const auto r = update_export_eta(progress, started, eta);
  ASSERT_TRUE(r);
  EXPECT_NEAR(static_cast<double>(r->count()), 27.0, 1.0);  // a little more than 3 s has passed
  progress = 10;                                            // below 2 %: nothing
  EXPECT_FALSE(update_export_eta(progress, started, eta));
}

}  // namespace
}  // namespace vorlami
