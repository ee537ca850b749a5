/*
 * Exercises the settings screen: its form, the logging check box with its effects on the log in
 * memory, the stored setting and error.log, the cancel-all button and the screens it opens. User
 * input is played by putting a value into the recording form and calling on_action with the
 * element's id. File work is asynchronous, so tests call settle before they judge what was
 * written. The on-off-on test also holds back and reorders completions, to catch an old read that
 * overtakes a wipe.
 */
#include "ui/settings/settings_viewmodel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/ui/recording_form.h"
#include "support/ui/recording_view.h"
#include "support/ui/screen_fixture.h"
#include "ui/settings/about_viewmodel.h"
#include "ui/settings/viewlog_viewmodel.h"

namespace ov::test {
namespace {

const std::string error_log = "/data/error.log";

os_outcome file_bytes(const std::string& text) {
  os_outcome o;
  o.bytes.assign(text.begin(), text.end());
  return o;
}

class SettingsScreen : public ScreenTest {
 protected:
  std::shared_ptr<settings_viewmodel> make() {
    return std::make_shared<settings_viewmodel>(ui, 0, subject.get(), &diagnostic, view);
  }

  // The check box as the user clicks it.
  void tick(shown_screen& shown, settings_viewmodel& screen, bool on) {
    // on_action carries only the id, so the new state must already stand in the form when it runs.
    shown.form->values[4] = on ? "true" : "false";
    screen.on_action(4);
  }

  std::string log_text() const { return subject->platform.log_text(); }

  // Picks full rewrites of error.log and leaves appends out. back() is then the last rewrite, and
  // one without bytes means that the file was emptied.
  std::vector<os_call> log_writes() const {
    std::vector<os_call> picked;
    for (const auto& c : os->calls("write_file")) {
      if (c.args.at(0) == error_log) picked.push_back(c);
    }
    return picked;
  }

  // What error.log holds after the writes and appends so far, in order.
  std::string log_file() const {
    std::string file;
    for (const auto& c : os->inner->calls()) {
      if (c.args.empty() || c.args.at(0) != error_log) continue;
      if (c.operation == "write_file") file.assign(c.bytes.begin(), c.bytes.end());
      if (c.operation == "append_file") file.append(c.bytes.begin(), c.bytes.end());
    }
    return file;
  }

  void switch_on_off_on();

  std::shared_ptr<recording_view> view = std::make_shared<recording_view>();
};

TEST_F(SettingsScreen, TheFormOffersItsFourThingsCentred) {
  const auto elements = make()->make_form();
  struct expected {
    std::int32_t id;
    std::int32_t kind;
    std::int32_t size;
    std::int32_t min_width;
  };
  // Entry i describes form row i. The two plain texts have id -1, while the other ids are the
  // numbers that on_action receives.
  const std::vector<expected> rows = {
      {-1, form_element::kind_text, 0, -500},       {2, form_element::kind_push_button, 1, -200},
      {-1, form_element::kind_text, 0, -500},       {4, form_element::kind_input, 1, 0},
      {5, form_element::kind_push_button, 1, -200}, {1, form_element::kind_push_button, 1, -200}};
  ASSERT_EQ(elements.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(elements[i].row, static_cast<std::int32_t>(i));
    EXPECT_EQ(elements[i].id, rows[i].id);
    EXPECT_EQ(elements[i].kind, rows[i].kind);
    EXPECT_EQ(elements[i].text_size, rows[i].size);
    EXPECT_EQ(elements[i].min_width, rows[i].min_width);
    EXPECT_EQ(elements[i].alignment, 1);
    EXPECT_TRUE(elements[i].required);
  }
  EXPECT_EQ(elements[3].input_kind, form_element::input_checkbox);
  EXPECT_EQ(elements[3].text, "Enable Logging");
}

TEST_F(SettingsScreen, TheCheckBoxAndViewLogMirrorTheLogAtOnload) {
  // The fixture is restarted in each round because the screen takes the logging state while
  // loading. Box 4, button 5 and the onload trace must all agree with it.
  for (const bool logging : {false, true}) {
    SCOPED_TRACE(logging);
    shut_down();
    start(logging);
    auto screen = make();
    auto shown = show_screen(*screen);
    EXPECT_EQ(shown.host->titles, std::vector<std::string>{"Settings"});
    EXPECT_EQ(shown.form->get_value(4), logging ? "true" : "false");
    EXPECT_EQ(shown.form->enabled(5), logging);
    EXPECT_EQ(log_text().find("onload") != std::string::npos, logging);
  }
}

TEST_F(SettingsScreen, UntickingEmptiesTheLogAndErrorLogAndStoresFalse) {
  shut_down();
  start(true);
  subject->log(__LINE__, "test", "before");
  auto screen = make();
  auto shown = show_screen(*screen);
  // Finishes pending file work first, so that the last rewrite found below belongs to the
  // unticking.
  settle();
  ASSERT_NE(log_text(), "");

  // The log in memory has to be empty as soon as on_action returns, so it is checked before
  // settle. The file follows later and is checked after it.
  tick(shown, *screen, false);
  EXPECT_EQ(log_text(), "");
  EXPECT_FALSE(shown.form->enabled(5));
  EXPECT_EQ(view->settings["logging_enabled"], "false");
  settle();
  ASSERT_FALSE(log_writes().empty());
  EXPECT_TRUE(log_writes().back().bytes.empty());
  subject->log(__LINE__, "test", "while off");
  EXPECT_EQ(log_text(), "");
}

TEST_F(SettingsScreen, TickingPutsTheSavedLogBeforeWhatIsLoggedSince) {
  os->inner->set_outcome("read_file", file_bytes("OLD\n"));
  auto screen = make();
  auto shown = show_screen(*screen);
  tick(shown, *screen, true);
  // Logged before settle, so this entry may be in the log before the saved text has been read.
  // "OLD" must still end up in front of it.
  subject->log(__LINE__, "test", "after");
  EXPECT_TRUE(shown.form->enabled(5));
  EXPECT_EQ(view->settings["logging_enabled"], "true");
  settle();
  const std::string text = log_text();
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(text.rfind("OLD\n", 0), 0u) << text;
  EXPECT_NE(text.find("after"), std::string::npos);
  ASSERT_FALSE(log_writes().empty());
  // File and memory must agree in the end, whatever mix of rewrites and appends led there.
  EXPECT_EQ(log_file(), text);
}

// Whichever way the I/O thread orders the read of the saved log and the
// write that empties it.
TEST_F(SettingsScreen, OnOffOnQuicklyDoesNotBringBackTheWipedLog) {
  for (const bool newest_first : {false, true}) {
    SCOPED_TRACE(newest_first);
    shut_down();
    start(false);
    if (newest_first) os->inner->serve_newest_first();
    switch_on_off_on();
  }
}

// Plays one on-off-on round with completions held, so the answer to the first read is still
// outstanding when the log has been wiped and switched on again. Used at that point, it would
// bring "OLD" back into both the log and the file.
void SettingsScreen::switch_on_off_on() {
  // A new view keeps the record to the three setting calls of this round. It must be in place
  // before make() hands it to the screen.
  view = std::make_shared<recording_view>();
  auto screen = make();
  auto shown = show_screen(*screen);
  os->inner->set_outcome("read_file", file_bytes("OLD\n"));
  os->inner->hold_completions();
  tick(shown, *screen, true);
  tick(shown, *screen, false);
  // The switch-off emptied error.log, which is what a read finds from now.
  os->inner->set_outcome("read_file", file_bytes(""));
  tick(shown, *screen, true);
  subject->log(__LINE__, "test", "after");
  // Released only after the third tick and the new entry, so the held answers meet the newest
  // state and have to be judged against it.
  os->inner->release_completions();
  settle();

  const std::string text = log_text();
  EXPECT_EQ(text.find("OLD"), std::string::npos) << text;
  EXPECT_NE(text.find("after"), std::string::npos);
  EXPECT_EQ(log_file(), text);
  EXPECT_EQ(view->calls,
            (std::vector<std::string>{"set_setting logging_enabled true", "set_setting logging_enabled false",
                                      "set_setting logging_enabled true"}));
}

TEST_F(SettingsScreen, CancelAllSaysHowManyTasksItCancelled) {
  struct row {
    int running;
    std::string text;
  };
  // 0 and 1 have wordings of their own, while 2 and 13 put the number in front. The same number
  // says how many requests are started and how many cancel calls are expected.
  const std::vector<row> rows = {{0, "Not a single active task was found"},
                                 {1, "One task was cancelled"},
                                 {2, "2 tasks were cancelled"},
                                 {13, "13 tasks were cancelled"}};
  route_account_sign_in();
  ASSERT_EQ(sign_in("a@b.c", {}), "");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.running);
    // Requests from the sign-in or from the row before would spoil the counts below, which must
    // equal r.running exactly.
    os->inner->clear_calls();
    // Held completions keep the posted requests active, so there is something to cancel. The hold
    // has to come before the first post.
    os->inner->hold_completions();
    for (int i = 0; i < r.running; ++i) subject->post_get_profile([](http_status, kelvo_session::user_profile) {});
    // Waits until each posted request has reached the OS layer; a press before that could find
    // fewer of them there. For the row with 0 the condition holds at once.
    ASSERT_TRUE(ui->drain_until([&] { return os->calls("http_request").size() == std::size_t(r.running); }));
    auto screen = make();
    auto shown = show_screen(*screen);
    screen->on_action(2);
    EXPECT_TRUE(ui->drain_until([&] { return !shown.form->message.empty(); }));
    EXPECT_EQ(shown.form->message, r.text);
    EXPECT_EQ(os->calls("cancel").size(), std::size_t(r.running));
    // Lets the held work finish, so that nothing from this row is still active when the next one
    // counts.
    os->inner->release_completions();
    settle();
  }
}

TEST_F(SettingsScreen, ItOpensAboutAndTheLogOnItsHost) {
  auto screen = make();
  auto shown = show_screen(*screen);
  screen->on_action(1);
  screen->on_action(5);
  ASSERT_EQ(shown.host->pushed.size(), 2u);
  EXPECT_TRUE(std::dynamic_pointer_cast<about_viewmodel>(shown.host->pushed[0]));
  EXPECT_TRUE(std::dynamic_pointer_cast<viewlog_viewmodel>(shown.host->pushed[1]));
}

TEST_F(SettingsScreen, ActionsBeforeOnloadAndAnswersAfterTheScreenHasGoneChangeNothing) {
  auto screen = make();
  for (std::int32_t id : {1, 2, 4, 5}) screen->on_action(id);
  // Loading with a null host and form must be survived too. Action 4 after it may neither switch
  // logging on nor touch the setting or error.log.
  screen->onload(nullptr, nullptr);
  screen->on_action(4);
  settle();
  EXPECT_FALSE(subject->platform.logging_enabled());
  EXPECT_TRUE(view->calls.empty());
  EXPECT_TRUE(os->calls("write_file").empty());

  auto shown = show_screen(*screen);
  screen->on_action(2);
  // The screen goes while the cancel-all answer may still be on its way. shown keeps the recording
  // form alive, so a message delivered late would be recorded and fail the check.
  screen.reset();
  settle();
  EXPECT_TRUE(shown.form->calls_starting("show_message").empty());
}

}  // namespace
}  // namespace ov::test
