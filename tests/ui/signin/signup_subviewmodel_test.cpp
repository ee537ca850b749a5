/*
 * Tests the sign-up screen from its email check, through the form, to the requests it sends and
 * the answers it shows. A typical test routes a scripted answer, shows the view model, fills the
 * form, fires an action by id, calls settle and then reads the form, the host or the recorded
 * requests. The ids tie these steps together: 4 checks a forum name, 8 registers, 9 shows the
 * availability text and 10 the progress text. Requests are counted only after settle, because they
 * leave asynchronously.
 */
#include "ui/signin/signup_subviewmodel.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/ui/recording_form.h"
#include "support/ui/recording_view.h"
#include "support/ui/screen_fixture.h"
#include "ui/signin/signup_success_vm.h"
#include "ui/signin/signup_validation.h"

namespace ov::test {
namespace {

const std::string register_url = std::string(account_url) + "/users/register";
const std::string availability_url = std::string(account_url) + "/users/forum/availability/";

TEST(EmailCheck, AcceptsOnlyANameAnAtAHostAndADotWithTextAfterIt) {
  const std::string invalid = "Please enter a valid email";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ann@example.com", ""},
      {"a@b.c", ""},
      {"a@b.c.", ""},   // the first full stop after the at sign has text after it
      {"a@b@c.d", ""},  // only the first at sign counts
      {"", invalid},
      {"ann.example.com", invalid},
      {"@example.com", invalid},
      {"ann@", invalid},
      {"ann@example", invalid},
      {"ann.x@example", invalid},  // a full stop only before the at sign
      {"ann@.com", invalid},
      {"ann@example.", invalid},
  };
  for (const auto& [address, want] : cases) EXPECT_EQ(email_check(address), want) << address;
}

class SignUpScreen : public ScreenTest {
 protected:
  // variant selects the layout. signin_host is kept apart from the host that show_screen supplies,
  // so a test can tell which of the two received a new screen.
  std::shared_ptr<signup_subviewmodel> make(std::int32_t variant = 0) {
    return std::make_shared<signup_subviewmodel>(ui, variant, subject.get(), &diagnostic, signin_host, view);
  }

  // Every input filled in as the user would for a registration that passes.
  static void fill(recording_form& form) {
    // Assigning the map replaces all earlier values, including those set while loading, so tests
    // start from the same input. 5 and 6 are the two passwords and 7 is the terms box; a test then
    // spoils single entries to provoke an error.
    form.values = {{1, "ann@example.com"}, {2, "Ann"}, {3, "ann_k"}, {5, "pw-1"}, {6, "pw-1"}, {7, "true"},
                   {11, "PROMO-42"}};
  }

  std::shared_ptr<recording_form_view> signin_host = std::make_shared<recording_form_view>();
  std::shared_ptr<recording_view> view = std::make_shared<recording_view>();
};

TEST_F(SignUpScreen, EveryLayoutHasTheSameElements) {
  for (std::int32_t variant : {0, 1, 2}) {
    std::map<std::int32_t, std::pair<std::int32_t, bool>> by_id;  // id -> (kind or input kind + 100, required)
    for (const auto& e : make(variant)->make_form()) {
      // Elements with a negative id cannot be told apart by id, so the comparison leaves them out.
      if (e.id < 0) continue;
      // The offset of 100 keeps input kinds apart from element kinds in a single number: {103,
      // true} is a required input of input kind 3, and {8, false} an optional element of kind 8.
      const std::int32_t what = e.kind == form_element::kind_input ? 100 + e.input_kind : e.kind;
      // emplace refuses an id that is already in the map, so an id used twice within a layout
      // fails here.
      EXPECT_TRUE(by_id.emplace(e.id, std::make_pair(what, e.required)).second) << variant << " id " << e.id;
      if (e.kind == form_element::kind_text) {
        // Alignment is where the layouts may differ: texts with an id have 1 in variant 1 and 0 in
        // the other two.
        EXPECT_EQ(e.alignment, variant == 1 ? 1 : 0) << variant;
      }
    }
    const std::map<std::int32_t, std::pair<std::int32_t, bool>> want = {
        {1, {103, true}}, {2, {100, true}}, {3, {100, true}}, {4, {8, false}}, {5, {104, true}},  {6, {104, true}},
        {7, {102, true}}, {8, {8, true}},   {9, {1, true}},   {10, {1, true}}, {11, {100, false}}};
    EXPECT_EQ(by_id, want) << variant;
  }
}

TEST_F(SignUpScreen, LoadsWithItsTitle) {
  auto vm = make();
  auto shown = show_screen(*vm);
  EXPECT_EQ(shown.host->titles, std::vector<std::string>{"Sign Up"});
  // A second load with null arguments must be survived and must not set the title again, so the
  // count stays at 1.
  vm->onload(nullptr, nullptr);
  EXPECT_EQ(shown.host->titles.size(), 1u);
}

// What each action shows and whether it sends anything.
TEST_F(SignUpScreen, ActionTable) {
  struct row {
    const char* name;
    std::map<std::int32_t, std::string> changes;  // over the filled-in form
    std::int32_t id;
    std::map<std::int32_t, std::string> shown;  // values of 9 and 10 afterwards
    std::string form_error;
    std::map<std::int32_t, std::string> errors;
    const char* sent;  // the request's URL start, or empty
  };
  const std::vector<row> rows = {
      {"a mismatch wins over an unticked box",
       {{6, "pw-2"}, {7, "false"}},
       8,
       {{10, ""}},
       "Passwords must match",
       {},
       ""},
      {"an unticked box", {{7, "false"}}, 8, {{10, ""}}, "Please accept the terms", {}, ""},
      {"an address without an at sign",
       {{1, "ann.example.com"}},
       8,
       {{10, ""}},
       "",
       {{1, "Please enter a valid email"}},
       ""},
      {"a registration that goes out", {}, 8, {{10, "Contacting Kelvo..."}}, "", {{1, ""}}, "register"},
      {"no forum name to check", {{3, ""}}, 4, {{9, "earlier"}, {10, ""}}, "", {{3, "Please enter a forum name"}}, ""},
      {"a forum name to check", {}, 4, {{9, "Checking availability..."}, {10, ""}}, "", {}, "availability"},
      {"typing a forum name", {}, 3, {{9, ""}, {10, ""}}, "Passwords must match", {{3, ""}}, ""},
      {"typing an address", {}, 1, {{9, "earlier"}, {10, ""}}, "Passwords must match", {{1, ""}}, ""},
      {"ticking the box", {}, 7, {{9, "earlier"}, {10, ""}}, "Passwords must match", {{7, ""}}, ""},
  };
  for (const auto& r : rows) {
    // The request counts below are absolute, 0 or 1, so the calls of the row before have to go.
    os->inner->clear_calls();
    auto vm = make();
    auto shown = show_screen(*vm);
    fill(*shown.form);
    for (const auto& [id, value] : r.changes) shown.form->values[id] = value;
    // Both outputs start with an old text, which makes clearing and leaving alone equally visible.
    // Typing an address keeps 9 at "earlier" and empties 10, while typing a forum name empties
    // both.
    shown.form->values[9] = "earlier";
    shown.form->values[10] = "earlier";
    // An old form error. Actions 4 and 8 clear or replace it; typing in 1 or 3 or ticking 7 leaves
    // it standing and clears that field's own error.
    shown.form->form_error = "Passwords must match";
    shown.form->errors = {{1, "x"}, {3, "x"}, {7, "x"}};

    vm->on_action(r.id);
    // Read before settle, while a progress text such as "Contacting Kelvo..." still stands. Once
    // the answer to a registration has been handled, 10 is empty again.
    for (const auto& [id, value] : r.shown) EXPECT_EQ(shown.form->values[id], value) << r.name << " id " << id;
    EXPECT_EQ(shown.form->form_error, r.form_error) << r.name;
    for (const auto& [id, value] : r.errors) EXPECT_EQ(shown.form->errors[id], value) << r.name << " id " << id;
    settle();
    const std::size_t registers = requests_to(register_url).size();
    const std::size_t checks = requests_to(availability_url).size();
    EXPECT_EQ(registers, std::string(r.sent) == "register" ? 1u : 0u) << r.name;
    EXPECT_EQ(checks, std::string(r.sent) == "availability" ? 1u : 0u) << r.name;
  }
}

TEST_F(SignUpScreen, ThePromoCodeIsNeverSent) {
  os->route("/users/register", reply(200));
  auto vm = make();
  auto shown = show_screen(*vm);
  fill(*shown.form);
  // Fires the promo field's own action before registering, so a registration started by it would
  // break the count of one below.
  vm->on_action(11);
  vm->on_action(8);
  settle();
  auto sent = requests_to(register_url);
  ASSERT_EQ(sent.size(), 1u);
  // The body is compared as one string, so a further key carrying PROMO-42 would fail the test,
  // and so would a change in the order of the keys.
  EXPECT_EQ(sent[0].args.at(2),
            R"({"email":"ann@example.com","password":"pw-1","name":"Ann","forum_username":"ann_k"})");
}

// The service's own texts reach the form exactly as they came, markup
// included: the labels show them as plain text.
TEST_F(SignUpScreen, RegistrationAnswerTable) {
  struct row {
    const char* name;
    os_outcome answer;
    std::string form_error;
  };
  // Only the 400 answer with a message shows the service's own text. The 404 gets a fixed sentence
  // although it brings "gone", and the 500 falls back to the general text and drops "boom".
  const std::vector<row> rows = {
      {"not found", reply(404, R"({"message":"gone"})"), "The email or name already exists"},
      {"bad request with a message", reply(400, R"({"message":"<b>Name</b> & <a href='x'>taken</a>"})"),
       "<b>Name</b> & <a href='x'>taken</a>"},
      {"bad request without one", reply(400, "{}"), "Registration failed"},
      {"server error", reply(500, R"({"message":"boom"})"), "Registration failed"},
      {"refused", reply(401), "Registration failed"},
      {"no connection", reply(0), "Registration failed"},
  };
  for (const auto& r : rows) {
    os->route("/users/register", r.answer);
    auto vm = make();
    auto shown = show_screen(*vm);
    fill(*shown.form);
    vm->on_action(8);
    settle();
    EXPECT_EQ(shown.form->form_error, r.form_error) << r.name;
    // Action 8 put the progress text there, and a failed registration has to take it away again
    // along with showing the error.
    EXPECT_EQ(shown.form->values[10], "") << r.name;
    EXPECT_TRUE(shown.host->replaced.empty()) << r.name;
  }
}

TEST_F(SignUpScreen, ASuccessfulRegistrationShowsTheSuccessScreenInItsPlace) {
  os->route("/users/register", reply(200, R"({"message":"ok"})"));
  auto vm = make();
  auto shown = show_screen(*vm);
  fill(*shown.form);
  vm->on_action(8);
  settle();
  EXPECT_EQ(shown.form->form_error, "");
  EXPECT_EQ(shown.form->values[10], "");
  ASSERT_EQ(shown.host->replaced.size(), 1u);
  auto success = std::dynamic_pointer_cast<signup_success_vm>(shown.host->replaced[0]);
  ASSERT_NE(success, nullptr);
  // The new screen must go to the host the sign-up screen is shown in. signin_host, which the view
  // model also received, has to stay untouched.
  EXPECT_TRUE(signin_host->pushed.empty() && signin_host->replaced.empty());
}

TEST_F(SignUpScreen, TheAvailabilityAnswerIsShownAsItCame) {
  // A 200 answer passes its message on unchanged. The 404 and 500 answers give the fixed text,
  // even where the 500 brings a message of its own.
  const std::vector<std::pair<os_outcome, std::string>> cases = {
      {reply(200, R"({"message":"<i>ann_k</i> is free & yours"})"), "<i>ann_k</i> is free & yours"},
      {reply(200, R"({"message":"Taken"})"), "Taken"},
      {reply(404), "Not available"},
      {reply(500, R"({"message":"<b>down</b>"})"), "Not available"},
  };
  for (const auto& [answer, want] : cases) {
    os->route("/users/forum/availability/", answer);
    auto vm = make();
    auto shown = show_screen(*vm);
    fill(*shown.form);
    vm->on_action(4);
    settle();
    EXPECT_EQ(shown.form->values[9], want);
  }
}

TEST_F(SignUpScreen, AnAnswerAfterTheScreenWentAwayChangesNothing) {
  // On a living form a 404 leaves a visible error, so an answer that got through after the screen
  // had gone would show.
  os->route("/users/register", reply(404));
  os->inner->hold_completions();
  auto vm = make();
  auto shown = show_screen(*vm);
  fill(*shown.form);
  vm->on_action(8);
  vm->on_action(4);
  // Waits until both the registration and the availability check have been sent, so that two
  // answers are outstanding when the screen goes.
  ASSERT_TRUE(wait_for_call("http_request", 2));
  expect_late_answers_dropped(vm, *shown.form);
}

}  // namespace
}  // namespace ov::test
