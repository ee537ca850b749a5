/*
 * Drives the screens for editing the profile, changing the password and changing the forum name,
 * with service replies faked per URL and a form that records what is set on it. A test routes its
 * replies, signs in, shows a screen, passes element ids to on_action as clicks or edits, and calls
 * settle() so that pending answers arrive. What is checked before settle() is the state while a
 * request runs; what is checked after it is the outcome. Tests that loop over cases restart the
 * fixture where a case needs its own session.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/ui/recording_form.h"
#include "support/ui/recording_view.h"
#include "support/ui/screen_fixture.h"
#include "ui/settings/viewlog_viewmodel.h"
#include "ui/user/change_forumname_viewmodel.h"
#include "ui/user/change_password_viewmodel.h"
#include "ui/user/edit_profile_viewmodel.h"

namespace ov::test {
namespace {

const std::string account(account_url);
const std::string profile_path = account + "/users/profile/";
const std::string password_path = account + "/users/password/change/";
const std::string forum_path = account + "/users/forum/username/change/";

// The arguments go into the JSON text unescaped, so they must hold no quotes or backslashes. An
// empty forum name stands for an account that has none.
std::string profile_json(const std::string& name, const std::string& forum) {
  return R"({"id":7,"email":"a@b.c","name":")" + name + R"(","address":"1 Main St","phone":"555","company":"Acme",)" +
         R"("forum username":")" + forum + R"(","registration date":"2024-05-01"})";
}

class ProfileScreens : public ScreenTest {
 protected:
  // Without an account session the sign-in must still succeed, which gives a user who reaches
  // storage but not the account service. The recorded calls are cleared last, so later request
  // counts start from zero. A failed ASSERT here leaves this helper but not the test that called
  // it.
  void signed_in(bool account_session = true, bool remember = false) {
    if (account_session) route_account_sign_in();
    os->route(profile_path, reply(200, profile_json("Newer", "")));
    ASSERT_EQ(sign_in("a@b.c", {}, "[]", remember), "");
    os->inner->clear_calls();
  }

  // Argument 1 of a recorded request is its URL. Comparing find() with 0 keeps URLs that start
  // with the prefix and drops those that merely contain it further on.
  std::vector<os_call> requests_to(const std::string& prefix) const {
    std::vector<os_call> picked;
    for (const auto& c : os->calls("http_request")) {
      if (c.args.at(1).find(prefix) == 0) picked.push_back(c);
    }
    return picked;
  }

  // Name, address, phone and company differ from what profile_json gives ("Old Co" here, "Acme"
  // there), so a test can tell a handed value from a fetched one. The email and the registration
  // date are the same in both.
  static kelvo_session::user_profile shown_profile() {
    kelvo_session::user_profile p;
    p.email = "a@b.c";
    p.name = "Ann";
    p.address = "Old St";
    p.phone = "1";
    p.company = "Old Co";
    p.forum_username = "ab";
    p.registration_date = "2024-05-01";
    return p;
  }

  std::shared_ptr<edit_profile_viewmodel> edit_screen() {
    return std::make_shared<edit_profile_viewmodel>(ui, 0, subject.get(), shown_profile());
  }
  std::shared_ptr<change_password_viewmodel> password_screen() {
    return std::make_shared<change_password_viewmodel>(ui, 0, subject.get());
  }
  std::shared_ptr<change_forumname_viewmodel> forum_screen() {
    return std::make_shared<change_forumname_viewmodel>(ui, 0, subject.get());
  }
};

TEST_F(ProfileScreens, EditProfileShowsTheHandedProfileThenTheServicesNewerOne) {
  signed_in();
  auto screen = edit_screen();
  const auto elements = screen->make_form();
  EXPECT_EQ(elements.at(0).text, "Loading...");
  EXPECT_EQ(elements.at(1).text, "a@b.c");
  EXPECT_EQ(elements.at(2).text, "ab");
  EXPECT_EQ(elements.at(4).input_kind, form_element::input_multiline);
  EXPECT_EQ(elements.at(5).input_kind, form_element::input_phone);
  EXPECT_EQ(elements.at(7).text, "2024-05-01");

  auto shown = show_screen(*screen);
  EXPECT_EQ(shown.host->titles, std::vector<std::string>{"Edit Profile"});
  EXPECT_EQ(shown.form->get_value(1), "Ann");
  EXPECT_EQ(shown.form->get_value(3), "Old St");
  // This has to run before settle(): the inputs are locked while the fetch is pending, and its
  // answer unlocks them. Otherwise typed text could be overwritten by the arriving profile.
  for (std::int32_t id = 1; id <= 9; ++id) EXPECT_FALSE(shown.form->enabled(id)) << id;
  settle();
  EXPECT_EQ(shown.form->get_value(1), "Newer");
  EXPECT_EQ(shown.form->get_value(5), "Acme");
  EXPECT_EQ(shown.form->get_value(9), "");
  for (std::int32_t id = 1; id <= 9; ++id) EXPECT_TRUE(shown.form->enabled(id)) << id;
  EXPECT_EQ(shown.form->form_error, "");
}

// The failed fetch must not cost the user what the screen already had: "Ann" stays, the form is
// unlocked and the error is shown. Saving then fails for the same reason and leaves the screen
// open.
TEST_F(ProfileScreens, EditProfileWithoutAnAccountSessionKeepsTheHandedProfileAndSaysSoOnSave) {
  signed_in(false);
  auto screen = edit_screen();
  auto shown = show_screen(*screen);
  settle();
  EXPECT_EQ(shown.form->get_value(1), "Ann");
  EXPECT_EQ(shown.form->get_value(9), "");
  EXPECT_EQ(shown.form->form_error, "Not connected to Kelvo");
  EXPECT_TRUE(shown.form->enabled(7));

  screen->on_action(7);
  settle();
  EXPECT_EQ(shown.form->form_error, "Not connected to Kelvo");
  EXPECT_TRUE(shown.form->enabled(7));
  EXPECT_FALSE(shown.form->closed);
}

TEST_F(ProfileScreens, SavingSendsTheInputsEvenEmptyAndClosesOrSaysItFailed) {
  for (const int status : {200, 500}) {
    SCOPED_TRACE(status);
    shut_down();
    start(false);
    signed_in();
    os->route(profile_path, reply(status, profile_json("Newer", "")));
    auto screen = edit_screen();
    auto shown = show_screen(*screen);
    os->route(profile_path, reply(200, profile_json("Newer", "")));
    settle();
    // Fetching and saving use the same URL, so the reply for the save is put in place after the
    // fetch has been answered.
    os->route(profile_path, reply(status, "{}"));
    for (std::int32_t id : {1, 3, 4, 5}) shown.form->values[id] = "";
    screen->on_action(7);
    EXPECT_FALSE(shown.form->enabled(1));
    settle();
    std::vector<os_call> saves;
    for (const auto& c : requests_to(profile_path)) {
      // The fetch is in this list too; the first argument tells the save from it.
      if (c.args.at(0) == "1") saves.push_back(c);
    }
    ASSERT_EQ(saves.size(), 1u);
    // The exact body matters: a cleared input is sent as an empty string and not left out, so a
    // user can erase a phone number or an address.
    EXPECT_EQ(saves[0].args.at(2), R"({"name":"","address":"","phone":"","company":""})");
    // With 200 the form closes and stays locked; with 500 it stays open, unlocked, with the error
    // shown.
    EXPECT_EQ(shown.form->closed, status == 200);
    EXPECT_EQ(shown.form->form_error, status == 200 ? "" : "Failed to save profile");
    EXPECT_EQ(shown.form->enabled(1), status != 200);
  }
}

TEST_F(ProfileScreens, ChangeStaysDisabledUntilAPasswordInputIsEdited) {
  signed_in();
  auto screen = password_screen();
  auto shown = show_screen(*screen);
  EXPECT_EQ(shown.host->titles, std::vector<std::string>{"Change Password"});
  EXPECT_FALSE(shown.form->enabled(4));
  // An action id that belongs to no password input must not count as an edit, so Change stays
  // disabled until action 2 arrives.
  screen->on_action(99);
  EXPECT_FALSE(shown.form->enabled(4));
  screen->on_action(2);
  EXPECT_TRUE(shown.form->enabled(4));
}

// Both rules are checked locally, and the error appears at the input to correct: 3 for the
// confirmation, 2 for the new password. With "same", "same", "other" both rules are broken, and
// the mismatch is the one reported. No request may go out for these rows.
TEST_F(ProfileScreens, APasswordChangeIsCheckedBeforeAnythingIsSent) {
  struct row {
    const char* name;
    std::string current, wanted, confirm;
    std::int32_t error_id;
    std::string error;
  };
  const std::vector<row> rows = {
      {"mismatch", "old", "new1", "new2", 3, "Passwords must match"},
      {"unchanged", "same", "same", "same", 2, "Password is unchanged"},
      {"both: mismatch wins", "same", "same", "other", 3, "Passwords must match"},
  };
  signed_in();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto screen = password_screen();
    auto shown = show_screen(*screen);
    // Replacing the whole map also drops what the screen wrote on loading, so an empty value 6
    // below means that no progress text was left there by the click.
    shown.form->values = {{1, r.current}, {2, r.wanted}, {3, r.confirm}};
    // The edit enables Change, as typing would; the last check of the loop then shows that a local
    // refusal leaves it enabled for another try.
    screen->on_action(1);
    screen->on_action(4);
    settle();
    EXPECT_EQ(shown.form->errors[r.error_id], r.error);
    EXPECT_EQ(shown.form->get_value(6), "");
    EXPECT_TRUE(shown.form->enabled(4));
  }
  EXPECT_TRUE(requests_to(password_path).empty());
}

TEST_F(ProfileScreens, AValidChangeSendsOneRequestAndTheRememberedPasswordBecomesTheNewOne) {
  os->inner->keep_credentials();
  signed_in(true, true);
  os->route(password_path, reply(200, "{}"));
  auto screen = password_screen();
  auto shown = show_screen(*screen);
  shown.form->values = {{1, "secret"}, {2, "n3w pass"}, {3, "n3w pass"}};
  screen->on_action(3);
  screen->on_action(4);
  // Between the click and settle() the request is pending: the progress text shows and Change is
  // locked against a second click.
  EXPECT_EQ(shown.form->get_value(6), "Changing Password...");
  EXPECT_FALSE(shown.form->enabled(4));
  settle();

  EXPECT_EQ(requests_to(password_path).size(), 1u);
  EXPECT_TRUE(shown.form->closed);
  // The credential is delivered through a callback, so the string is shared with the lambda and
  // read after settle(). A reference to a local could dangle if the callback outlived the test
  // body.
  auto stored = std::make_shared<std::string>();
  os->read_credential("a@b.c", std::make_shared<lambda_string_result>([stored](std::string v) { *stored = v; }));
  settle();
  EXPECT_EQ(*stored, "n3w pass");
}

// The error must tell a refusal by the service from a missing session. The second row also has the
// 403 reply routed, yet reports the missing connection.
TEST_F(ProfileScreens, ARefusedChangeSaysSoAndOffersChangeAgain) {
  struct row {
    bool account_session;
    std::string error;
  };
  for (const auto& r : std::vector<row>{{true, "Failed to change password"}, {false, "Not connected to Kelvo"}}) {
    SCOPED_TRACE(r.error);
    shut_down();
    start(false);
    signed_in(r.account_session);
    os->route(password_path, reply(403));
    auto screen = password_screen();
    auto shown = show_screen(*screen);
    shown.form->values = {{1, "secret"}, {2, "new"}, {3, "new"}};
    // No edit comes first, so this shows that the viewmodel acts on the action itself and does not
    // ask whether the button is enabled.
    screen->on_action(4);
    settle();
    EXPECT_EQ(shown.form->form_error, r.error);
    EXPECT_EQ(shown.form->get_value(6), "");
    EXPECT_TRUE(shown.form->enabled(4));
    EXPECT_FALSE(shown.form->closed);
  }
}

TEST_F(ProfileScreens, NoPasswordReachesTheLogOrTheLogScreen) {
  shut_down();
  start(true);
  signed_in();
  os->route(password_path, reply(200, "{}"));
  auto screen = password_screen();
  auto shown = show_screen(*screen);
  shown.form->values = {{1, "secret"}, {2, "Brand-New-1"}, {3, "Brand-New-1"}};
  screen->on_action(4);
  settle();
  // The change must have gone through, or the searches below would say nothing about a completed
  // one.
  ASSERT_TRUE(shown.form->closed);

  auto view = std::make_shared<recording_view>();
  auto log_screen = std::make_shared<viewlog_viewmodel>(ui, 0, subject.get(), view);
  auto log = show_screen(*log_screen);
  const std::string text = log.form->get_value(2);
  // This positive check gives the next ones their meaning: an empty log would contain no password
  // either.
  EXPECT_NE(text.find(password_path), std::string::npos) << "the change is traced";
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_EQ(text.find("Brand-New-1"), std::string::npos);
  // The recorded lines are searched as well, so the result does not depend on how the log screen
  // presents them.
  for (const auto& line : diagnostic.lines()) {
    EXPECT_EQ(line.find("Brand-New-1"), std::string::npos) << line;
  }
}

// Value 6 carries the state of the fetch and value 4 that of the change, so the two progress texts
// do not overwrite each other. An empty name from the service turns into a sentence in 6 while 5
// stays empty.
TEST_F(ProfileScreens, TheForumNameIsShownOrItsAbsenceAndAChangeShowsTheNewOne) {
  signed_in();
  auto screen = forum_screen();
  auto shown = show_screen(*screen);
  EXPECT_EQ(shown.host->titles, std::vector<std::string>{"Forum Name"});
  EXPECT_EQ(shown.form->get_value(6), "Fetching forum name...");
  settle();
  EXPECT_EQ(shown.form->get_value(6), "You do not currently have a forum name");
  EXPECT_EQ(shown.form->get_value(5), "");

  os->route(forum_path, reply(200, "{}"));
  // The service now reports the same name that is typed below, so the profile agrees with the
  // change if it is fetched again.
  os->route(profile_path, reply(200, profile_json("Newer", "fresh")));
  shown.form->values[1] = "fresh";
  screen->on_action(2);
  EXPECT_EQ(shown.form->get_value(4), "Changing Forum Name...");
  EXPECT_FALSE(shown.form->enabled(2));
  settle();
  ASSERT_EQ(requests_to(forum_path).size(), 1u);
  EXPECT_EQ(shown.form->get_value(5), "fresh");
  EXPECT_EQ(shown.form->get_value(6), "");
  EXPECT_EQ(shown.form->get_value(4), "");
  EXPECT_TRUE(shown.form->enabled(2));
}

// The first row has 200 for both replies and still fails twice, because the session is missing;
// the second has a session but is refused with 500 and then 400. In both, a failed fetch must not
// block an attempt to change the name, and a failed change must leave its button enabled and its
// progress text cleared.
TEST_F(ProfileScreens, ForumNameFailuresKeepTheScreenUsable) {
  struct row {
    const char* name;
    bool account_session;
    int profile_status;
    int change_status;
    std::string fetch_error;
    std::string change_error;
  };
  const std::vector<row> rows = {
      {"no account session", false, 200, 200, "Not connected to Kelvo", "Not connected to Kelvo"},
      {"refused", true, 500, 400, "Error fetching your Kelvo profile", "Failed to change forum name"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    shut_down();
    start(false);
    signed_in(r.account_session);
    os->route(profile_path, reply(r.profile_status, profile_json("Newer", "ab")));
    os->route(forum_path, reply(r.change_status, "{}"));
    auto screen = forum_screen();
    auto shown = show_screen(*screen);
    settle();
    EXPECT_EQ(shown.form->form_error, r.fetch_error);
    EXPECT_EQ(shown.form->get_value(6), "Failed to fetch forum name");
    screen->on_action(2);
    settle();
    EXPECT_EQ(shown.form->form_error, r.change_error);
    EXPECT_TRUE(shown.form->enabled(2));
    EXPECT_EQ(shown.form->get_value(4), "");
  }
}

TEST_F(ProfileScreens, CancelClosesEachSubScreenAndActionsBeforeOnloadDoNothing) {
  signed_in();
  struct row {
    std::shared_ptr<FormViewmodel> screen;
    std::int32_t cancel_id;
  };
  for (auto& r : std::vector<row>{{edit_screen(), 8}, {password_screen(), 5}, {forum_screen(), 3}}) {
    // Before onload there is no form to close, so the cancel and the onload with null handles must
    // pass without effect. The form checked below is made afterwards, which means the second
    // cancel is the one that closes it.
    r.screen->on_action(r.cancel_id);
    r.screen->onload(nullptr, nullptr);
    auto shown = show_screen(*r.screen);
    r.screen->on_action(r.cancel_id);
    EXPECT_TRUE(shown.form->closed) << r.cancel_id;
  }
  // The edit and forum screens began a fetch when shown, and the loop's list has released them by
  // now; the remaining answers are let in before the fixture goes away.
  settle();
}

}  // namespace
}  // namespace ov::test
