/*
 * Runs a real view against a real MainWindow and checks what comes of it: the window's furniture,
 * the stack of screens, the window size, stored settings, opened addresses and the clipboard.
 * googletest builds a new fixture for each test, so window, diagnostic and view start afresh,
 * while the settings folder is shared by the whole suite. Screens load through the event loop, so
 * the stack test runs events until a form has loaded before it reads the window's labels.
 */
#include "desktop/view/view.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/app/main_window.h"
#include "desktop/support/run_events.h"
#include "desktop/support/url_catcher.h"
#include "support/ui/fake_folder_viewmodel.h"
#include "support/ui/recording_form_viewmodel.h"
#include "support/ui/screen_fixture.h"
#include "ui/forms/form_element.h"

namespace ov {
namespace {

using test::recording_form_viewmodel;

class ViewTest : public ::testing::Test {
 protected:
  // The settings of these tests live in a folder of their own.
  static void SetUpTestSuite() {
    // The X's are replaced to make the name unique under KELVO_TEST_TMP, and deleting the object
    // in TearDownTestSuite removes the folder with its contents. setPath affects only QSettings
    // objects created afterwards, so all of this has to happen before the first view exists.
    settings_dir = new QTemporaryDir(QString::fromLocal8Bit(qgetenv("KELVO_TEST_TMP")) + "/view-XXXXXX");
    QCoreApplication::setOrganizationName("orvak");
    QCoreApplication::setApplicationName("kelvo");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir->path());
  }
  static void TearDownTestSuite() {
    delete settings_dir;
    settings_dir = nullptr;
  }

  // The order matters: screens close while view and window both exist, then the fixture lets go of
  // the view, and the events still queued run before the window is destroyed with the fixture.
  void TearDown() override {
    subject->close_screens();
    subject.reset();
    test::settle_events();
  }

  static std::shared_ptr<recording_form_viewmodel> screen_with_text(const std::string& text) {
    return std::make_shared<recording_form_viewmodel>(std::vector<form_element>{form_element(0).as_text(text)});
  }

  // The texts of the labels the window shows.
  QStringList shown_texts() const {
    QStringList texts;
    for (auto* label : window.findChildren<QLabel*>()) {
      // isVisibleTo asks whether the label would show if the window did, so this works in tests
      // that never call show(); labels under a hidden parent are left out.
      if (label->isVisibleTo(&window)) texts << label->text();
    }
    return texts;
  }

  // Static because the suite hooks run without a fixture object. What one test stores stays there
  // for the later ones, so a test that needs an unset key must use one that no other test writes.
  static QTemporaryDir* settings_dir;
  MainWindow window;
  std::shared_ptr<test::recording_diagnostic> diagnostic = std::make_shared<test::recording_diagnostic>();
  // Declared last because its initialiser uses the window and the diagnostic, which must already
  // be built.
  std::shared_ptr<view> subject = std::make_shared<view>(&window, diagnostic);
};

QTemporaryDir* ViewTest::settings_dir = nullptr;

TEST_F(ViewTest, FurnishesTheWindowWithoutAScreen) {
  EXPECT_TRUE(subject->screens.empty());
  ASSERT_NE(window.centralWidget(), nullptr);
  EXPECT_EQ(window.centralWidget()->layout(), subject->outer_layout);
  // A nested layout has the layout around it as its parent, not the widget.
  EXPECT_EQ(subject->inner_layout->parent(), subject->outer_layout);
  EXPECT_EQ(subject->inner_layout->spacing(), 0);
  EXPECT_EQ(subject->inner_layout->contentsMargins(), QMargins(0, 0, 0, 0));
  EXPECT_EQ(subject->toolbar->objectName(), "toolBar");
  EXPECT_EQ(window.toolBarArea(subject->toolbar), Qt::TopToolBarArea);
  EXPECT_TRUE(subject->toolbar->actions().isEmpty());
  EXPECT_EQ(window.menuBar()->styleSheet(), "QMenuBar{background-color:white;}");
  EXPECT_TRUE(window.menuBar()->actions().isEmpty());
}

TEST_F(ViewTest, PushKeepsTheScreenBelowAndReplaceClosesTheTop) {
  auto first = screen_with_text("first");
  subject->replace_form(first);  // on an empty stack it only shows
  // Waits for the load, since the labels are only worth reading once the form has been given its
  // handles.
  ASSERT_TRUE(test::run_events_until([&] { return first->loads_with_handles() == 1; }));
  EXPECT_EQ(subject->screens.size(), 1u);
  EXPECT_TRUE(shown_texts().contains("first"));

  auto second = screen_with_text("second");
  subject->push_form(second);
  ASSERT_TRUE(test::run_events_until([&] { return second->loads_with_handles() == 1; }));
  EXPECT_EQ(subject->screens.size(), 2u);
  EXPECT_TRUE(shown_texts().contains("second"));

  auto third = screen_with_text("third");
  subject->replace_form(third);
  ASSERT_TRUE(test::run_events_until([&] { return third->loads_with_handles() == 1; }));
  // A widget released with deleteLater stays a child of the window until events run, so the
  // absence of "second" can be checked only after they have settled.
  test::settle_events();
  EXPECT_EQ(subject->screens.size(), 2u) << "the pushed screen was replaced, the first stays below";
  EXPECT_TRUE(shown_texts().contains("third"));
  EXPECT_FALSE(shown_texts().contains("second"));
}

// The explorer's window size by the width the screen offers; the suite runs
// offscreen (800 wide) and under Xvfb at 1200 and 1201.
TEST_F(ViewTest, ExplorerWindowSizeFollowsTheScreenWidth) {
  struct size_case {
    int available_width;
    QSize window;
  };
  // The step lies between 1200 and 1201: a screen of exactly 1200 still gets the 500 wide window.
  const std::vector<size_case> cases = {{800, {500, 700}}, {1200, {500, 700}}, {1201, {1200, 700}}};
  window.show();
  const int width = window.screen()->availableGeometry().width();
  const size_case* current = nullptr;
  for (const auto& c : cases) {
    if (c.available_width == width) current = &c;
  }
  if (current == nullptr) GTEST_SKIP() << "no case for a screen " << width << " wide";

  // Puts a screen on the stack first, so that the size of 1 below shows that show_explorer cleared
  // it.
  subject->replace_form(screen_with_text("signing in"));
  auto root = std::make_shared<test::fake_folder_viewmodel>(0);
  subject->show_explorer(root, root, screen_with_text("user"), screen_with_text("plan"), screen_with_text("settings"));
  EXPECT_EQ(window.size(), current->window);
  ASSERT_EQ(subject->screens.size(), 1u) << "the explorer is the only screen";

  subject->reset_window_size();
  EXPECT_EQ(window.size(), QSize(500, 700));
}

TEST_F(ViewTest, SettingsAreTextAndSurviveANewSettingsObject) {
  EXPECT_EQ(subject->get_setting("never_written"), "");
  subject->set_setting("logging_enabled", "true");
  subject->set_setting("tokens_url", "http://127.0.0.1:5000/v2.0/tokens");
  EXPECT_EQ(QSettings().value("logging_enabled").toString(), "true");
  // A second view over the same window must find what the first one wrote, so the values cannot
  // live in the first view alone.
  auto again = std::make_shared<view>(&window, diagnostic);
  EXPECT_EQ(again->get_setting("logging_enabled"), "true");
  EXPECT_EQ(again->get_setting("tokens_url"), "http://127.0.0.1:5000/v2.0/tokens");
  subject->set_setting("logging_enabled", "false");
  EXPECT_EQ(subject->get_setting("logging_enabled"), "false");
}

TEST_F(ViewTest, OpensAddressesWithTheDesktopAndCopiesToTheClipboard) {
  // The catcher has to exist before open_url is called, or the address would not be collected in
  // it.
  test::url_catcher https("https");
  subject->open_url("https://dashboard.kelvo.com/recovery/");
  ASSERT_EQ(https.urls.size(), 1);
  EXPECT_EQ(https.urls.front(), QUrl("https://dashboard.kelvo.com/recovery/"));

  subject->copy_to_clipboard("ann@kelvo.test");
  EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), "ann@kelvo.test");
}

TEST_F(ViewTest, HasNoPaymentStore) {
  EXPECT_FALSE(subject->authorized_for_payments());
  EXPECT_EQ(subject->subscription_receipt("kelvo.plan.plus"), "");
  // Without a store these calls have nothing to return; the test asks that they come back and put
  // no screen on the stack.
  subject->fetch_products({"kelvo.plan.plus"});
  subject->subscription_purchase("ann@kelvo.test", "kelvo.plan.plus");
  subject->subscription_restore("ann@kelvo.test");
  subject->subscription_cancel("kelvo.plan.plus");
  subject->subscription_manage();
  subject->send_invite();
  EXPECT_TRUE(subject->screens.empty());
}

}  // namespace
}  // namespace ov
