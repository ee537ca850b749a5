/*
 * Tests two small settings screens, one showing the version and one showing the log. The tests
 * build the form or show the screen over recording doubles and read back what was set on them. For
 * the log screen the main rule is when the text is taken: the form gets it once at loading, while
 * the copy button fetches the current log when pressed. Tests that need a filled log first call
 * shut_down and start(true), as logging is off otherwise.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/platform/log_book.h"
#include "support/ui/recording_form.h"
#include "support/ui/recording_view.h"
#include "support/ui/screen_fixture.h"
#include "ui/settings/about_viewmodel.h"
#include "ui/settings/viewlog_viewmodel.h"

namespace ov::test {
namespace {

class AboutAndLog : public ScreenTest {
 protected:
  std::shared_ptr<viewlog_viewmodel> log_screen() {
    return std::make_shared<viewlog_viewmodel>(ui, 0, subject.get(), view);
  }

  std::shared_ptr<recording_view> view = std::make_shared<recording_view>();
};

TEST_F(AboutAndLog, AboutShowsTheVersionAndCancelClosesWithoutValidating) {
  shut_down();
  start(true);
  auto screen = std::make_shared<about_viewmodel>(ui, 0, subject.get());
  const auto elements = screen->make_form();
  ASSERT_EQ(elements.size(), 3u);
  EXPECT_EQ(elements[0].text, "Kelvo offers the best free cloud file, photo, video and more storage.");
  EXPECT_EQ(elements[1].text, "Version 0.9.14");
  EXPECT_EQ(elements[2].text, "Cancel");
  EXPECT_FALSE(elements[2].required);
  for (const auto& e : elements) {
    EXPECT_EQ(e.text_size, 1);
    EXPECT_EQ(e.alignment, 1);
  }
  EXPECT_EQ((std::vector<std::int32_t>{elements[0].min_width, elements[1].min_width, elements[2].min_width}),
            (std::vector<std::int32_t>{-500, -400, -300}));

  // This press comes before show_screen, when the screen has no form yet, and must pass without
  // effect. The same press after loading closes the form.
  screen->on_action(1);
  auto shown = show_screen(*screen);
  EXPECT_EQ(shown.host->titles, std::vector<std::string>{"About"});
  EXPECT_NE(subject->platform.log_text().find("src/ui/settings/about_viewmodel\nonload"), std::string::npos);
  screen->on_action(1);
  EXPECT_TRUE(shown.form->closed);
  EXPECT_TRUE(shown.form->calls_starting("validate_all").empty());
}

TEST_F(AboutAndLog, TheLogTextIsSmallAndLeftWhileItsButtonStaysCentred) {
  const auto elements = log_screen()->make_form();
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(elements[0].text, "Copy to Clipboard");
  EXPECT_EQ(std::make_pair(elements[0].text_size, elements[0].alignment), std::make_pair(1, 1));
  EXPECT_EQ(elements[1].id, 2);
  EXPECT_EQ(std::make_pair(elements[1].text_size, elements[1].alignment), std::make_pair(0, 0));
}

TEST_F(AboutAndLog, WithLoggingOffTheLogIsEmptyAndCopyStillWorks) {
  auto screen = log_screen();
  auto shown = show_screen(*screen);
  EXPECT_EQ(shown.host->titles, std::vector<std::string>{"Log"});
  // The space at the end of "set_value 2 " is followed by the empty log text: the form is given a
  // value even when there is nothing to show.
  EXPECT_EQ(shown.form->calls, (std::vector<std::string>{"set_enabled 1 true", "set_value 2 "}));
  // The old value makes the copy of an empty log visible. With an empty clipboard to begin with, a
  // button that did nothing would pass as well.
  view->clipboard = "stale";
  screen->on_action(1);
  EXPECT_EQ(view->calls, std::vector<std::string>{"copy_to_clipboard"});
  EXPECT_EQ(view->clipboard, "");
}

TEST_F(AboutAndLog, TheScreenIsASnapshotWhileTheClipboardGetsNewerLines) {
  shut_down();
  start(true);
  subject->log(__LINE__, "test", "first");
  const std::string before = subject->platform.log_text();
  auto screen = log_screen();
  auto shown = show_screen(*screen);
  EXPECT_EQ(shown.form->get_value(2), before);
  EXPECT_EQ(subject->platform.log_text(), before) << "opening the log writes nothing to it";

  subject->log(__LINE__, "test", "second");
  screen->on_action(1);
  EXPECT_EQ(shown.form->get_value(2), before);
  // Keeps the equality below from passing on an old log: the second entry must really have been
  // recorded and copied.
  EXPECT_NE(view->clipboard.find("second"), std::string::npos);
  EXPECT_EQ(view->clipboard, subject->platform.log_text());
  settle();
}

// However long logging has been on, the screen and the clipboard get the
// kept, most recent part of the log, within its budget.
TEST_F(AboutAndLog, TheScreenAndTheClipboardShowWhatTheBoundedLogKeeps) {
  shut_down();
  start(true);
  const std::string line(2000, 'k');
  // Enough lines to fill the budget about twice over, so older entries must have been dropped. A
  // budget of 100000 bytes, for instance, would give 2 * 100000 / 2000 = 100 entries.
  const int entries = static_cast<int>(2 * log_book::log_budget / line.size());
  for (int i = 0; i < entries; ++i) subject->log(__LINE__, "test", std::to_string(i) + " " + line);
  const std::string kept = subject->platform.log_text();
  ASSERT_LE(kept.size(), log_book::log_budget);
  // The number in front tells the otherwise equal lines apart. Finding entries - 1 shows that the
  // newest line was kept whole and that the trimming took place at the old end.
  EXPECT_NE(kept.find(std::to_string(entries - 1) + " " + line), std::string::npos);
  auto screen = log_screen();
  auto shown = show_screen(*screen);
  EXPECT_EQ(shown.form->get_value(2), kept);
  screen->on_action(1);
  EXPECT_EQ(view->clipboard, kept);
  settle();
}

}  // namespace
}  // namespace ov::test
