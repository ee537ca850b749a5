/*
 * Checks the screen that follows a finished registration: its text and layout, and the step from
 * there to signing in. A recording view stands in for the real window, so a click's effect is read
 * from the list of screens the view was asked to switch to. Action ids passed to on_action match
 * the element ids that make_form returns, here 0 for "Continue".
 */
#include "ui/signin/signup_success_vm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/ui/recording_form.h"
#include "support/ui/recording_view.h"
#include "support/ui/screen_fixture.h"
#include "ui/signin_viewmodel.h"

namespace ov::test {
namespace {

class SignUpSuccessScreen : public ScreenTest {
 protected:
  std::shared_ptr<recording_view> view = std::make_shared<recording_view>();
};

TEST_F(SignUpSuccessScreen, ShowsTheNewsUnderItsTitle) {
  auto vm = std::make_shared<signup_success_vm>(ui, 0, subject.get(), &diagnostic, view, "ann@example.com");
  auto shown = show_screen(*vm);
  EXPECT_EQ(shown.host->titles, std::vector<std::string>{"Activate Account"});
  auto elements = vm->make_form();
  ASSERT_EQ(elements.size(), 4u);
  EXPECT_EQ(elements[0].text, "Sign up was successful!");
  EXPECT_EQ(std::make_tuple(elements[0].color, elements[0].text_size, elements[0].alignment), std::make_tuple(5, 2, 1));
  EXPECT_EQ(std::make_tuple(elements[3].kind, elements[3].id, elements[3].text),
            std::make_tuple(form_element::kind_push_button, 0, std::string("Continue")));
  for (const auto& e : elements) EXPECT_GE(e.min_width, -400) << "fits the 500-pixel window: " << e.text;
}

TEST_F(SignUpSuccessScreen, ContinueGivesASignInScreenWithTheAddress) {
  auto vm = std::make_shared<signup_success_vm>(ui, 0, subject.get(), &diagnostic, view, "ann@example.com");
  auto shown = show_screen(*vm);
  vm->on_action(0);
  ASSERT_EQ(view->replaced.size(), 1u);
  // The view stores what it was given under a base type, so the cast is the proof that a sign-in
  // screen was opened; another type would give null.
  auto signin = std::dynamic_pointer_cast<signin_viewmodel>(view->replaced[0]);
  ASSERT_NE(signin, nullptr);
  // Showing the new screen is what puts the address into input 1, so it has to be loaded before
  // the value can be read.
  auto next = show_screen(*signin);
  EXPECT_EQ(next.form->values[1], "ann@example.com");
  EXPECT_TRUE(os->calls("http_request").empty());
  // The sign-in screen holds the view, which this fake lets hold it back.
  view->replaced.clear();
}

}  // namespace
}  // namespace ov::test
