#include "ui/signin_viewmodel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/ui/recording_form.h"
#include "support/ui/recording_view.h"
#include "support/ui/screen_fixture.h"
#include "ui/signin/signup_subviewmodel.h"

namespace ov::test {
namespace {

constexpr const char* login_failed_text = "Login failed. Please try again.";

class SignInScreen : public ScreenTest {
 protected:
  void TearDown() override {
    // A sign-in that succeeds opens the explorer, whose screens hold the
    // view, which this fake lets hold them back.
    view->explorers.clear();
    ScreenTest::TearDown();
  }

  std::shared_ptr<signin_viewmodel> make(const std::string& email = "a@b.cd") {
    return std::make_shared<signin_viewmodel>(ui, 0, subject.get(), &diagnostic, view, email);
  }

  // Types the address and password, ticks "Remember Me" as asked and clicks
  // "Login".
  static void login(signin_viewmodel& vm, shown_screen& shown, bool remember = false) {
    shown.form->values[1] = "a@b.cd";
    shown.form->values[2] = "secret";
    shown.form->values[3] = remember ? "true" : "false";
    vm.on_action(4);
  }

  std::shared_ptr<recording_view> view = std::make_shared<recording_view>();
};

TEST_F(SignInScreen, LoadsWithTheAddressAndTheTitle) {
  auto vm = make("a@b.cd");
  auto shown = show_screen(*vm);
  EXPECT_EQ(shown.form->values[1], "a@b.cd");
  EXPECT_EQ(shown.host->titles, std::vector<std::string>{"Kelvo"});

  auto after_sign_out = std::make_shared<signin_viewmodel>(ui, 0, subject.get(), &diagnostic, view, "");
  auto empty = show_screen(*after_sign_out);
  EXPECT_EQ(empty.form->calls_starting("set_value 1"), std::vector<std::string>{"set_value 1 "});
  EXPECT_TRUE(vm->is_top_level());
  EXPECT_FALSE(vm->is_progress_screen());
}

TEST_F(SignInScreen, OnlyLoginValidatesTheForm) {
  std::vector<std::pair<int, bool>> buttons;
  for (const auto& e : make()->make_form()) {
    if (e.kind == form_element::kind_push_button) buttons.emplace_back(e.id, e.required);
  }
  EXPECT_EQ(buttons, (std::vector<std::pair<int, bool>>{{4, true}, {5, false}, {6, false}}));
}

// Every failed sign-in, whatever the model's text, gives the one message and
// a usable form again, with the password ready to be typed over.
TEST_F(SignInScreen, AFailedSignInShowsOneMessageAndEnablesTheForm) {
  struct failure {
    const char* name;
    os_outcome token_reply;
  };
  const std::vector<failure> failures = {
      {"wrong password", reply(401, R"({"error":{"message":"<b>The request you have made requires authentication."})")},
      {"service down", reply(503)},
      {"no connection", reply(0)},
      {"a reply without a token", reply(200, "{}")},
  };
  for (const auto& f : failures) {
    os->route("identity.test", f.token_reply);
    auto vm = make();
    auto shown = show_screen(*vm);
    shown.form->clear_calls();
    login(*vm, shown);
    settle();
    EXPECT_EQ(shown.form->calls,
              (std::vector<std::string>{"set_error 4 ", "set_enabled -1 false",
                                        std::string("set_error 4 ") + login_failed_text, "set_enabled -1 true",
                                        "focus_input 2"}))
        << f.name;

    // The next click clears the message before anything else.
    shown.form->clear_calls();
    os->route("identity.test", reply(401));
    login(*vm, shown);
    ASSERT_FALSE(shown.form->calls.empty());
    EXPECT_EQ(shown.form->calls.front(), "set_error 4 ") << f.name;
    settle();
  }
}

// A storage address refused because it would send the token in clear (or
// is no address) is no wrong password: the form line says why.
TEST_F(SignInScreen, ARefusedStorageAddressSaysWhyOnTheFormLine) {
  const std::pair<std::string, std::string> refused[] = {
      {"http://storage.example.com/v1/AUTH_x",
       "The storage service's address is not secure (plain http to another computer)"},
      {"storage.example.com/v1", "The storage service's address is not a web address"}};
  for (const auto& [url, why] : refused) {
    os->route("identity.test", reply(200, R"({"access":{"token":{"id":"t"},"serviceCatalog":[{"endpoints":[{)"
                                          R"("publicURL":")" + url + R"("}],"name":"swift"}]}})"));
    auto vm = make();
    auto shown = show_screen(*vm);
    shown.form->clear_calls();
    login(*vm, shown);
    settle();
    // As after any failure, the password is ready to be typed again.
    EXPECT_EQ(shown.form->calls, (std::vector<std::string>{"set_error 4 ", "set_enabled -1 false",
                                                            "set_error 4 " + why, "set_enabled -1 true",
                                                            "focus_input 2"}))
        << url;
  }
}

TEST_F(SignInScreen, ASecondLoginWhileOneRunsSendsNothing) {
  os->inner->hold_completions();
  route_sign_in({});
  auto vm = make();
  auto shown = show_screen(*vm);
  login(*vm, shown);
  ASSERT_TRUE(wait_for_call("http_request", 1));
  while (!subject->idle()) std::this_thread::yield();
  // The form is disabled, but a click may still reach the viewmodel (a key
  // press, a host that lags behind).
  login(*vm, shown);
  os->inner->release_completions();
  settle();
  EXPECT_EQ(requests_to(tokens_url).size(), 1u);
  EXPECT_EQ(shown.form->calls_starting("set_enabled").size(), 1u) << "disabled once, never enabled again";
}

TEST_F(SignInScreen, RememberMeReachesTheStoredCredential) {
  for (bool remember : {true, false}) {
    os->inner->clear_calls();
    route_sign_in({});
    auto vm = make();
    auto shown = show_screen(*vm);
    login(*vm, shown, remember);
    settle();
    // Remembered, the password is stored; otherwise the account's entry is
    // removed, and no empty secret is left in the store.
    auto stored = os->calls("write_credential");
    auto cleared = os->calls("clear_credential");
    ASSERT_EQ(stored.size(), remember ? 1u : 0u) << remember;
    ASSERT_EQ(cleared.size(), remember ? 0u : 1u) << remember;
    if (remember) EXPECT_EQ(stored[0].args, (std::vector<std::string>{"a@b.cd", "secret"}));
    if (!remember) EXPECT_EQ(cleared[0].args, (std::vector<std::string>{"a@b.cd"}));
    ASSERT_EQ(requests_to(tokens_url).size(), 1u);
    EXPECT_NE(requests_to(tokens_url)[0].args.at(2).find("secret"), std::string::npos);
  }
}

TEST_F(SignInScreen, AnAnswerAfterTheScreenWentAwayChangesNothing) {
  os->route("identity.test", reply(401));
  os->inner->hold_completions();
  auto vm = make();
  auto shown = show_screen(*vm);
  login(*vm, shown);
  ASSERT_TRUE(wait_for_call("http_request", 1));
  expect_late_answers_dropped(vm, *shown.form);
}

TEST_F(SignInScreen, SignUpOpensTheRegistrationOnTopWithoutValidating) {
  auto vm = make("");
  auto shown = show_screen(*vm);
  shown.form->clear_calls();
  vm->on_action(5);
  ASSERT_EQ(shown.host->pushed.size(), 1u);
  EXPECT_NE(std::dynamic_pointer_cast<signup_subviewmodel>(shown.host->pushed[0]), nullptr);
  EXPECT_EQ(shown.form->calls, std::vector<std::string>{"set_error 5 "});
  EXPECT_TRUE(os->calls("http_request").empty());
  // The registration keeps the host that opened it; this fake host keeps
  // what it was pushed, which a window's host does not.
  shown.host->pushed.clear();
}

TEST_F(SignInScreen, ForgotPasswordOpensTheRecoveryPage) {
  auto vm = make();
  auto shown = show_screen(*vm);
  vm->on_action(6);
  EXPECT_EQ(view->calls, std::vector<std::string>{"open_url https://dashboard.test/recovery/"});
}

TEST_F(SignInScreen, TypingClearsTheInputsOwnError) {
  auto vm = make();
  auto shown = show_screen(*vm);
  shown.form->errors[1] = "Value required";
  vm->on_action(1);
  EXPECT_EQ(shown.form->errors[1], "");
  EXPECT_TRUE(os->calls("http_request").empty());
}

TEST_F(SignInScreen, NothingHappensBeforeTheFormIsLoaded) {
  auto vm = make();
  vm->on_action(4);
  vm->on_action(5);
  vm->on_action(6);
  vm->onload(nullptr, nullptr);
  settle();
  EXPECT_TRUE(os->calls("http_request").empty());
  EXPECT_TRUE(view->calls.empty());
}

}  // namespace
}  // namespace ov::test
