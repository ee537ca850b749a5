/*
 * Tests the profile page: its two layouts, the fetch that fills it, the screens its buttons open,
 * and signing out. Loading the screen starts a fetch and locks controls until the answer comes, so
 * tests look at the form before and after settle(). Sub-screens are pushed on the host, while the
 * invite and the switch to the sign-in screen go through the recording view. Several tests load
 * the screen again with null handles, as happens when a sub-screen closes, to see how that fetch
 * mixes with what is already shown or running.
 */
#include "ui/user/user_viewmodel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/ui/recording_form.h"
#include "support/ui/recording_view.h"
#include "support/ui/screen_fixture.h"
#include "ui/signin_viewmodel.h"
#include "ui/user/change_forumname_viewmodel.h"
#include "ui/user/change_password_viewmodel.h"
#include "ui/user/edit_profile_viewmodel.h"

namespace ov::test {
namespace {

const std::string profile_url = std::string(account_url) + "/users/profile/";

// Only the name varies, and it is inserted unescaped. The other values are fixed because one test
// compares the complete set of filled rows with them.
std::string profile_json(const std::string& name) {
  return R"({"id":7,"email":"a@b.c","name":")" + name +
         R"(","address":"1 Main St","phone":"555","company":"Acme","forum username":"ab",)"
         R"("registration date":"2024-05-01"})";
}

class UserScreen : public ScreenTest {
 protected:
  // A screen the view was given holds the view in turn.
  void TearDown() override {
    // The view and the screen refer to each other through shared pointers, so emptying this list
    // breaks the cycle; it comes before the base class takes down what the screens use.
    view->replaced.clear();
    ScreenTest::TearDown();
  }

  // The replies are routed before signing in, since the account session is obtained during it.
  void sign_in_with_profile(const std::string& name = "Ann") {
    route_account_sign_in();
    os->route(profile_url, reply(200, profile_json(name)));
    ASSERT_EQ(sign_in("a@b.c", {}), "");
  }

  // The variant picks the layout. Button 2, the invite, exists in layout 1 but not in layout 0.
  std::shared_ptr<user_viewmodel> make(std::int32_t variant = 0) {
    return std::make_shared<user_viewmodel>(ui, variant, subject.get(), &diagnostic, view);
  }

  std::size_t profile_requests() const {
    std::size_t n = 0;
    for (const auto& c : os->calls("http_request")) n += c.args.at(1).find(profile_url) == 0 ? 1 : 0;
    return n;
  }

  std::shared_ptr<recording_view> view = std::make_shared<recording_view>();
};

// The last row is the element count less one: layout 0 has 12 elements and "Sign Out" in row 11,
// layout 1 has 14 and row 13. During the fetch layout 0 locks just id 1, whereas layout 1 locks 1
// to 12. An id of -1 marks elements that take no action, so it may occur twice.
TEST_F(UserScreen, BothLayoutsListTheirRowsAndDisableWhatTheWalkReachesDuringTheFetch) {
  struct layout {
    std::int32_t variant;
    std::vector<std::int32_t> ids;
    std::int32_t sign_out_row;
    std::vector<std::int32_t> disabled;
  };
  const std::vector<layout> layouts = {
      {0, {4, 3, 5, 6, 7, 8, 9, 10, 11, 12, -1, 1}, 11, {1}},
      {1, {4, 3, 5, 6, 7, 8, 9, 10, 11, 12, -1, 2, -1, 1}, 13, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
  };
  sign_in_with_profile();
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.variant);
    auto screen = make(l.variant);
    const auto elements = screen->make_form();
    std::vector<std::int32_t> ids;
    for (const auto& e : elements) {
      ids.push_back(e.id);
      EXPECT_EQ(e.alignment, 1);
      EXPECT_EQ(e.text_size, e.id == 9 ? 0 : 1);
    }
    EXPECT_EQ(ids, l.ids);
    EXPECT_EQ(elements.back().row, l.sign_out_row);
    EXPECT_EQ(elements.back().text, "Sign Out");
    // By the id lists above, index 1 is id 3, the name, and index 5 is id 8, the forum name; these
    // two share a colour in both layouts.
    EXPECT_EQ(elements[1].color, 5);
    EXPECT_EQ(elements[5].color, 5);

    auto shown = show_screen(*screen);
    std::vector<std::int32_t> disabled;
    // This runs before settle(), while the fetch still holds the locks. Id 2 is probed in layout 0
    // as well, where no element has it, and counts as enabled.
    for (std::int32_t id = 1; id <= 12; ++id) {
      if (!shown.form->enabled(id)) disabled.push_back(id);
    }
    EXPECT_EQ(disabled, l.disabled);
    settle();
    for (std::int32_t id = 1; id <= 12; ++id) EXPECT_TRUE(shown.form->enabled(id)) << id;
    EXPECT_EQ(shown.host->titles, std::vector<std::string>{"My Profile"});
  }
}

// The second row routes a 200 reply and still fails, since without an account session the profile
// cannot be had. After a failure the name and registration rows stay empty, so no half-filled page
// appears beside the error.
TEST_F(UserScreen, TheFetchedProfileFillsTheRowsOrTheFailureIsShown) {
  struct row {
    const char* name;
    bool account_session;
    int http;
    std::string form_error;
    std::string registered;
  };
  const std::vector<row> rows = {
      {"fetched", true, 200, "", "Registered 2024-05-01"},
      {"no account session", false, 200, "Not connected to Kelvo", ""},
      {"refused", true, 500, "Error fetching profile", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    shut_down();
    start(false);
    if (r.account_session) route_account_sign_in();
    os->route(profile_url, reply(r.http, profile_json("Ann")));
    ASSERT_EQ(sign_in("a@b.c", {}), "");
    auto screen = make();
    auto shown = show_screen(*screen);
    settle();
    EXPECT_EQ(shown.form->form_error, r.form_error);
    EXPECT_EQ(shown.form->get_value(9), r.registered);
    EXPECT_EQ(shown.form->get_value(3), r.http == 200 && r.account_session ? "Ann" : "");
  }
  // Returns a copy of the values, because the screen and its form end with the lambda.
  const auto shown_values = [&] {
    auto screen = make();
    auto shown = show_screen(*screen);
    settle();
    return shown.form->values;
  };
  shut_down();
  start(false);
  sign_in_with_profile();
  // Comparing the whole map also proves that no other id was given a value.
  EXPECT_EQ(shown_values(), (std::map<std::int32_t, std::string>{{3, "Ann"},
                                                                 {4, "a@b.c"},
                                                                 {5, "1 Main St"},
                                                                 {6, "555"},
                                                                 {7, "Acme"},
                                                                 {8, "ab"},
                                                                 {9, "Registered 2024-05-01"}}));
}

TEST_F(UserScreen, AnOnloadWithEmptyHandlesFetchesAgainIntoTheKeptForm) {
  sign_in_with_profile("Ann");
  auto screen = make();
  auto shown = show_screen(*screen);
  settle();
  EXPECT_EQ(shown.form->get_value(3), "Ann");

  // A sub-screen's dialog has closed after the service took a new name.
  os->route(profile_url, reply(200, profile_json("Bea")));
  // Null handles mean that the screen keeps the form and host from its first load. The new name
  // and the second title therefore land on the same recorders, and the request count goes from one
  // to two.
  screen->onload(nullptr, nullptr);
  EXPECT_FALSE(shown.form->enabled(1));
  settle();
  EXPECT_EQ(shown.form->get_value(3), "Bea");
  EXPECT_EQ(profile_requests(), 2u);
  EXPECT_EQ(shown.host->titles, (std::vector<std::string>{"My Profile", "My Profile"}));
}

// Layout 1 is used because it has the invite button. The profile must have arrived before the
// clicks, as the edit screen is handed a copy of what is shown; its element 1 holding the address
// proves that.
TEST_F(UserScreen, ItsButtonsOpenTheSubScreensWithTheShownProfileAndSendTheInvite) {
  sign_in_with_profile();
  auto screen = make(1);
  auto shown = show_screen(*screen);
  settle();
  for (std::int32_t id : {10, 11, 12, 2}) screen->on_action(id);
  ASSERT_EQ(shown.host->pushed.size(), 3u);
  auto edit = std::dynamic_pointer_cast<edit_profile_viewmodel>(shown.host->pushed[0]);
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->make_form().at(1).text, "a@b.c");
  EXPECT_TRUE(std::dynamic_pointer_cast<change_password_viewmodel>(shown.host->pushed[1]));
  EXPECT_TRUE(std::dynamic_pointer_cast<change_forumname_viewmodel>(shown.host->pushed[2]));
  EXPECT_EQ(view->calls, std::vector<std::string>{"send_invite"});
}

TEST_F(UserScreen, SignOutClickedTwiceAroundAFetchSignsOutOnceAndStaysDisabled) {
  sign_in_with_profile();
  // One journal is shared by the view and the form, since separate call lists could not show in
  // which order the two were used.
  auto journal = std::make_shared<std::vector<std::string>>();
  view->journal = journal;
  auto screen = make();
  auto shown = show_screen(*screen);
  shown.form->journal = journal;
  settle();
  screen->on_action(1);
  EXPECT_FALSE(shown.form->enabled(1));
  // A sub-screen closes meanwhile: the fetch it starts answers and enables
  // the form before the sign-out's answer arrives.
  screen->onload(nullptr, nullptr);
  // The fetch started above may unlock the form, so the button's state cannot be what stops a
  // second sign-out; the screen has to remember that one is running. Local data cleared once, and
  // id 1 still locked at the end, show that it does.
  screen->on_action(1);
  settle();

  EXPECT_EQ(os->calls("clear_local_data").size(), 1u);
  EXPECT_FALSE(shown.form->enabled(1));
  std::vector<std::string> order;
  for (const auto& line : *journal) {
    // The journal also holds ordinary form updates; just the three steps whose order matters are
    // kept. The old form closes first, then the window size is reset, and then the sign-in screen
    // takes over.
    if (line == "close" || line == "reset_window_size" || line == "replace_form") order.push_back(line);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"close", "reset_window_size", "replace_form"}));

  ASSERT_EQ(view->replaced.size(), 1u);
  auto signin = std::dynamic_pointer_cast<signin_viewmodel>(view->replaced[0]);
  ASSERT_TRUE(signin);
  // The email input is looked up by its kind, so this test does not depend on the id the sign-in
  // screen gives it.
  std::int32_t email_id = -1;
  for (const auto& e : signin->make_form()) {
    if (e.kind == form_element::kind_input && e.input_kind == form_element::input_email) email_id = e.id;
  }
  auto shown_signin = show_screen(*signin);
  const std::string filled = "set_value " + std::to_string(email_id) + " ";
  // The recorded call equals the prefix with nothing after it: the input was set once, to an empty
  // text, so the address of the user who left is not offered again.
  EXPECT_EQ(shown_signin.form->calls_starting(filled), std::vector<std::string>{filled});
}

TEST_F(UserScreen, AnswersForAScreenThatHasGoneAreDropped) {
  sign_in_with_profile();
  auto screen = make();
  auto shown = show_screen(*screen);
  screen->on_action(1);
  // Drops the test's reference while the fetch and the sign-out are both pending. The form and
  // view stay alive to record whatever a late answer would still do to them, and the calls made so
  // far are cleared so that they do not count.
  screen.reset();
  shown.form->clear_calls();
  settle();
  EXPECT_TRUE(shown.form->calls.empty());
  EXPECT_TRUE(view->calls.empty());
  // The sign-out itself went ahead in the model.
  EXPECT_EQ(os->calls("clear_local_data").size(), 1u);
}

}  // namespace
}  // namespace ov::test
