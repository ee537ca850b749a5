/*
 * Drives the loading screen, which signs in as soon as it is shown, through success, failure, a
 * repeated load and an answer that comes too late. A test routes a reply, shows the screen and
 * compares the calls that the form recorded. The screen's callback appends to answers, so an empty
 * list means that nothing has been reported yet. Where the sign-in must still be running, the
 * completions are held back.
 */
#include "ui/loading/loading_subviewmodel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/ui/recording_form.h"
#include "support/ui/recording_view.h"
#include "support/ui/screen_fixture.h"

namespace ov::test {
namespace {

constexpr const char* failure_text =
    "Failed to sign in to Kelvo. Please make sure that you are connected to the Internet and that you can browse "
    "the Web.";

class LoadingScreen : public ScreenTest {
 protected:
  void TearDown() override {
    // A sign-in that succeeds opens the explorer, whose screens hold the
    // view, which this fake lets hold them back.
    view->explorers.clear();
    ScreenTest::TearDown();
  }

  // The callback captures the fixture, so a screen made here must not report after the test object
  // is gone.
  std::shared_ptr<loading_subviewmodel> make() {
    return std::make_shared<loading_subviewmodel>(ui, 0, subject.get(), &diagnostic, view, "a@b.cd", "secret",
                                                  [this](bool ok) { answers.push_back(ok); });
  }

  std::shared_ptr<recording_view> view = std::make_shared<recording_view>();
  std::vector<bool> answers;
};

TEST_F(LoadingScreen, SignsInWithoutAClickAndRemembersThePassword) {
  route_sign_in({});
  auto vm = make();
  auto shown = show_screen(*vm);
  // Compared before settle, so these are the calls of the load itself: the email goes into value
  // 1, and button 4 is disabled while the sign-in runs.
  EXPECT_EQ(shown.form->calls, (std::vector<std::string>{"set_value 1 a@b.cd", "set_enabled 4 false"}));
  EXPECT_EQ(shown.host->titles, std::vector<std::string>{"Kelvo"});
  EXPECT_TRUE(vm->is_progress_screen());
  EXPECT_FALSE(vm->is_top_level());

  settle();
  auto requests = requests_to(tokens_url);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].args.at(2).find("secret"), std::string::npos);
  auto stored = os->calls("write_credential");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].args, (std::vector<std::string>{"a@b.cd", "secret"}));
  EXPECT_EQ(shown.form->values[1], "Directory");
  EXPECT_TRUE(shown.form->calls_starting("set_value 3").empty());
}

TEST_F(LoadingScreen, AFailureOffersLoginAgain) {
  os->route("identity.test", reply(401));
  auto vm = make();
  auto shown = show_screen(*vm);
  // Drops the calls made on loading, so that the comparison below sees just those of the answer.
  shown.form->clear_calls();
  settle();
  EXPECT_EQ(shown.form->calls, (std::vector<std::string>{std::string("set_value 3 ") + failure_text,
                                                         "set_value 4 Login Again", "set_enabled 4 true"}));
  // The failure is not reported yet; the callback gets false when the user presses button 4.
  EXPECT_TRUE(answers.empty());

  // The host holds the screen; closing it lets go of the last reference,
  // and of the callback with it.
  std::shared_ptr<FormViewmodel> held = std::move(vm);
  std::vector<bool> answers_at_close;
  shown.form->on_close = [&] {
    answers_at_close = answers;
    held.reset();
  };
  // held becomes null inside on_action, when the form closes, and the test then owns the screen no
  // longer. The raw pointer serves for this one call and must not be used after it.
  FormViewmodel* screen = held.get();
  screen->on_action(4);
  EXPECT_TRUE(shown.form->closed);
  EXPECT_TRUE(answers_at_close.empty()) << "the form closes first";
  EXPECT_EQ(answers, std::vector<bool>{false});
}

// No connection would mend a storage address refused for sending the token
// in clear: the message says why instead.
TEST_F(LoadingScreen, ARefusedStorageAddressSaysWhy) {
  os->route("identity.test", reply(200, R"({"access":{"token":{"id":"t"},"serviceCatalog":[{"endpoints":[{)"
                                        R"("publicURL":"http://storage.example.com/v1"}],"name":"swift"}]}})"));
  auto vm = make();
  auto shown = show_screen(*vm);
  shown.form->clear_calls();
  settle();
  EXPECT_EQ(shown.form->calls,
            (std::vector<std::string>{
                "set_value 3 The storage service's address is not secure (plain http to another computer)",
                "set_value 4 Login Again", "set_enabled 4 true"}));
}

TEST_F(LoadingScreen, LoginAgainDoesNothingWhileTheSignInRuns) {
  // With completions held the sign-in cannot finish, so the click below meets it still running.
  os->inner->hold_completions();
  os->route("identity.test", reply(401));
  auto vm = make();
  auto shown = show_screen(*vm);
  vm->on_action(4);
  EXPECT_FALSE(shown.form->closed);
  EXPECT_TRUE(answers.empty());
  // Lets the held sign-in end before the test is torn down.
  os->inner->release_completions();
  settle();
}

TEST_F(LoadingScreen, AnotherLoadSendsNoSecondSignIn) {
  os->route("identity.test", reply(401));
  auto vm = make();
  auto shown = show_screen(*vm);
  settle();
  shown.form->clear_calls();
  vm->onload(shown.host, shown.form);
  settle();
  EXPECT_EQ(requests_to(tokens_url).size(), 1u) << "the password went out with the first sign-in";
  EXPECT_TRUE(shown.form->calls_starting("set_value 3").empty());
}

TEST_F(LoadingScreen, AnAnswerAfterTheScreenWentAwayChangesNothing) {
  os->route("identity.test", reply(401));
  os->inner->hold_completions();
  auto vm = make();
  auto shown = show_screen(*vm);
  // The request must be out before the screen is dropped, or there would be no late answer to
  // test.
  ASSERT_TRUE(wait_for_call("http_request", 1));
  expect_late_answers_dropped(vm, *shown.form);
  EXPECT_TRUE(answers.empty());
}

}  // namespace
}  // namespace ov::test
