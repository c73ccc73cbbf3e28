#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "updater/update_state.hpp"
#include "updater_fixtures.hpp"

namespace vorlami {
namespace {

class UpdateStateTest : public test::UpdaterTest {};

UpdateInfo release(const char* version) {
  UpdateInfo info;
  info.version = version;
  info.url = "http://127.0.0.1:1/x";
  return info;
}

TEST_F(UpdateStateTest, StartsUnreachable) {
  EXPECT_EQ(updater_state_snapshot(), UpdateState(UpdateUnreachable{}));
  EXPECT_FALSE(update_modal_dismissed());
}

TEST_F(UpdateStateTest, ACheckStartsOnlyWhenNothingRunsAndNothingIsReady) {
  struct Case {
    UpdateState state;
    bool starts;
  };
  const Case cases[] = {
      {UpdateUnreachable{}, true},
      {UpdateChecking{}, false},
      {UpdateUpToDate{}, true},
      {UpdateAvailable{release("1.2")}, true},
      {UpdateDownloading{release("1.2"), 0.5f}, false},
      {UpdateReady{release("1.2"), "/x"}, false},
      {UpdateFailed{"m"}, true},
  };
  for (const auto& c : cases) {
    set_update_state(c.state);
    EXPECT_EQ(try_begin_update_check(), c.starts) << c.state.index();
    EXPECT_EQ(updater_state_snapshot(), c.starts ? UpdateState(UpdateChecking{}) : c.state)
        << c.state.index();
  }
}

TEST_F(UpdateStateTest, ADownloadStartsUnlessOneRuns) {
  const UpdateState downloading = UpdateDownloading{release("1.2"), 0.25f};
  set_update_state(downloading);
  EXPECT_FALSE(try_begin_update_download(release("1.3")));
  EXPECT_EQ(updater_state_snapshot(), downloading);

  for (const UpdateState& from :
       {UpdateState(UpdateReady{release("1.2"), "/x"}), UpdateState(UpdateFailed{"m"}),
        UpdateState(UpdateAvailable{release("1.2")})}) {
    set_update_state(from);
    EXPECT_TRUE(try_begin_update_download(release("1.3")));
    EXPECT_EQ(updater_state_snapshot(), UpdateState(UpdateDownloading{release("1.3"), 0.0f}));
  }
}

TEST_F(UpdateStateTest, ConcurrentStartsLetOneThrough) {
  set_update_state(UpdateAvailable{release("1.2")});
  std::atomic<int> checks{0};
  std::atomic<int> downloads{0};
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&] {
        if (try_begin_update_download(release("1.2"))) ++downloads;
        if (try_begin_update_check()) ++checks;
      });
    }
  }
  EXPECT_EQ(downloads.load(), 1);
  EXPECT_EQ(checks.load(), 0);
}

TEST_F(UpdateStateTest, LaterStaysDismissed) {
  dismiss_update_modal();
  set_update_state(UpdateReady{release("1.2"), "/x"});
  EXPECT_TRUE(update_modal_dismissed());
}

}  // namespace
}  // namespace vorlami
