/*
 * Checks how a finished sign-in puts the explorer in place of the screen that ran it, for both the
 * sign-in and the loading screen. The first two tests show the screen, note in callbacks how many
 * explorers the view holds at that moment, let the work settle and share one check of the result.
 * The last test drops the screen between the sign-in's answer and the root's rows, and expects no
 * explorer.
 */
#include "ui/loading/explorer_assembly.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "support/ui/recording_form.h"
#include "support/ui/recording_view.h"
#include "support/ui/screen_fixture.h"
#include "ui/browser/folder_subviewmodel.h"
#include "ui/loading/loading_subviewmodel.h"
#include "ui/plan/plan_viewmodel.h"
#include "ui/settings/settings_viewmodel.h"
#include "ui/signin_viewmodel.h"
#include "ui/user/user_viewmodel.h"

namespace ov::test {
namespace {

class ExplorerAssembly : public ScreenTest {
 protected:
  void TearDown() override {
    // The screens of the explorer hold the view, which this fake lets hold
    // them back.
    view->explorers.clear();
    ScreenTest::TearDown();
  }

  // What a signed-in screen handed to the view, checked as the explorer
  // needs it; `closes_seen` is how many explorers the view had when the
  // form closed.
  void expect_explorer(const shown_screen& shown, const std::vector<std::size_t>& closes_seen) {
    ASSERT_EQ(view->explorers.size(), 1u);
    const auto& shown_explorer = view->explorers[0];
    auto as_folder = std::dynamic_pointer_cast<folder_subviewmodel>(shown_explorer.root_folder);
    ASSERT_NE(as_folder, nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<folder_subviewmodel>(shown_explorer.root_form), as_folder)
        << "one object, two faces";
    EXPECT_EQ(as_folder->folder_id(), 0);
    EXPECT_NE(std::dynamic_pointer_cast<user_viewmodel>(shown_explorer.user), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<plan_viewmodel>(shown_explorer.plan), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<settings_viewmodel>(shown_explorer.settings), nullptr);
    // One entry means one close, and its value 1 means the explorer was already in the view. An
    // empty list, {0} or {1, 1} would fail.
    EXPECT_EQ(closes_seen, std::vector<std::size_t>{1u}) << "the form closes once, after the explorer is shown";
    EXPECT_TRUE(shown.form->calls_starting("set_enabled -1 true").empty());
  }

  std::shared_ptr<recording_view> view = std::make_shared<recording_view>();
};

TEST_F(ExplorerAssembly, TheSignInScreenOpensTheExplorerInItsPlace) {
  route_sign_in({"a.txt", "photos/"});
  auto vm = std::make_shared<signin_viewmodel>(ui, 0, subject.get(), &diagnostic, view, "a@b.cd");
  auto shown = show_screen(*vm);
  std::vector<std::size_t> closes_seen;
  // The hook reads the count during the close itself; reading it after settle would not show which
  // came first.
  shown.form->on_close = [&] { closes_seen.push_back(view->explorers.size()); };
  shown.form->values = {{1, "a@b.cd"}, {2, "secret"}, {3, "false"}};
  vm->on_action(4);
  settle();
  expect_explorer(shown, closes_seen);
}

TEST_F(ExplorerAssembly, TheLoadingScreenReportsSuccessThenOpensTheExplorer) {
  route_sign_in({"a.txt"});
  std::vector<std::size_t> done_seen;
  auto vm =
      std::make_shared<loading_subviewmodel>(ui, 0, subject.get(), &diagnostic, view, "a@b.cd", "secret", [&](bool ok) {
        EXPECT_TRUE(ok);
        done_seen.push_back(view->explorers.size());
      });
  auto shown = show_screen(*vm);
  std::vector<std::size_t> closes_seen;
  shown.form->on_close = [&] { closes_seen.push_back(view->explorers.size()); };
  settle();
  expect_explorer(shown, closes_seen);
  // The 0 here and the 1 in closes_seen give the whole order: success reported, explorer shown,
  // form closed.
  EXPECT_EQ(done_seen, std::vector<std::size_t>{0u}) << "success is reported before the explorer";
  EXPECT_EQ(shown.form->values[1], "Directory");
}

TEST_F(ExplorerAssembly, RootRowsAfterTheScreenWentAwayOpenNothing) {
  route_sign_in({"a.txt"});
  // The screen's own UI queue, drained step by step.
  auto screen_ui = std::make_shared<queued_ui_callback>();
  bool reported = false;
  auto vm = std::make_shared<loading_subviewmodel>(screen_ui, 0, subject.get(), &diagnostic, view, "a@b.cd", "secret",
                                                   [&](bool) { reported = true; });
  auto shown = show_screen(*vm);
  // The screen has a queue of its own, so the sign-in's answer stays in screen_ui, where the drain
  // below finds it as the one entry.
  settle();
  // The model waits while the answer asks for the root's rows, so they
  // cannot come before the screen has gone.
  std::promise<void> go_on;
  std::promise<void> holding;
  subject->post([&](model&) {
    holding.set_value();
    go_on.get_future().wait();
  });
  // Waits until the model is inside the blocking task, so that a request posted from here on
  // queues up behind it.
  holding.get_future().wait();
  ASSERT_EQ(screen_ui->drain(), 1) << "the sign-in's answer";
  ASSERT_EQ(shown.form->values[1], "Directory");
  std::weak_ptr<loading_subviewmodel> gone = vm;
  vm.reset();
  // Must come after vm.reset(): releasing the model earlier could let the rows arrive while the
  // screen still exists.
  go_on.set_value();
  settle();
  screen_ui->drain();
  // Checked after the late work has run, so no pending callback still owns the screen.
  EXPECT_TRUE(gone.expired());
  EXPECT_TRUE(view->explorers.empty());
  // The sign-in itself had succeeded, yet success is not reported until the rows are there.
  EXPECT_FALSE(reported);
  EXPECT_FALSE(shown.form->closed);
}

}  // namespace
}  // namespace ov::test
