/*
 * Runs generic_formview hosts as a stack of screens and checks when a screen loads, how it is
 * pushed, replaced or left, and what happens to widgets whose own event takes them off the screen.
 * A screen here is a recording viewmodel: show_first() wraps it in a host, puts the host on
 * window.screens and shows it, and further screens come from a when_action callback that calls
 * push_form or replace_form on its view. Loading goes through the event loop, so tests wait with
 * loaded() before using a screen and settle events before checking that old widgets are gone.
 */
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <vector>

#include "desktop/forms/generic_formview.h"
#include "desktop/support/form_layout.h"
#include "desktop/support/form_window.h"
#include "desktop/support/run_events.h"
#include "support/ui/recording_form_viewmodel.h"

namespace ov {
namespace {

using test::recording_form_viewmodel;

std::shared_ptr<recording_form_viewmodel> screen_with(std::vector<form_element> elements) {
  return std::make_shared<recording_form_viewmodel>(std::move(elements));
}

// A screen whose button 2 opens `next` on top of it through its host.
std::shared_ptr<recording_form_viewmodel> leading_to(std::shared_ptr<FormViewmodel> next) {
  auto first = screen_with({form_element(0).as_input(1, "Email"), form_element(1).as_button(2, "Next").optional()});
  // The callback is stored in the viewmodel itself, so a shared_ptr to it would form a cycle and
  // never be freed. The next screen is captured by shared_ptr, which keeps it alive until the
  // click.
  first->when_action = [raw = first.get(), next](std::int32_t id) {
    if (id == 2 && raw->view) raw->view->push_form(next);
  };
  return first;
}

class GenericFormview : public ::testing::Test {
 protected:
  // The host goes on the stack before it is shown.
  std::shared_ptr<generic_formview> show_first(std::shared_ptr<FormViewmodel> viewmodel) {
    auto host = make_generic_formview(&window.screens, window.inner_layout, std::move(viewmodel));
    window.screens.push_back(host);
    host->show();
    return host;
  }

  // Counts loads over the viewmodel's whole life, so waiting for a return to a screen that has
  // loaded once takes 2, not 1.
  bool loaded(const recording_form_viewmodel& viewmodel, int times) {
    return test::run_events_until([&] { return viewmodel.loads_with_handles() >= times; });
  }

  test::form_window window;
};

TEST_F(GenericFormview, OnloadComesAfterTheCurrentEventWithFocusOnTheFirstLineInput) {
  auto viewmodel = screen_with({form_element(0).as_checkbox(1, "Remember Me"), form_element(1).as_input(2, "Email"),
                                form_element(2).as_input(3, "Password").as_password()});
  auto host = show_first(viewmodel);
  // By now the widgets exist, but the load must still be waiting for the event loop.
  EXPECT_TRUE(viewmodel->loads.empty());
  ASSERT_NE(window.find("el_2"), nullptr);
  ASSERT_TRUE(loaded(*viewmodel, 1));
  // Both sides are compared as the same base type, since one host serves both interfaces and its
  // base addresses may differ.
  EXPECT_EQ(viewmodel->view.get(), static_cast<FormView*>(host.get()));
  EXPECT_EQ(viewmodel->form.get(), static_cast<GenericForm*>(host.get()));
  // The checkbox comes first in the form, yet focus skips it for the first line input.
  EXPECT_EQ(window.window.focusWidget(), window.find("el_2"));
  EXPECT_EQ(window.find("back"), nullptr);
}

TEST_F(GenericFormview, AScreenThatIsGoneBeforeItsOnloadGetsNone) {
  auto viewmodel = screen_with({form_element(0).as_input(1, "Email")});
  auto host = show_first(viewmodel);
  host->close();
  // Both the stack's reference and the local one are dropped before any events run, so the pending
  // load finds no screen.
  window.screens.clear();
  host.reset();
  test::settle_events();
  EXPECT_TRUE(viewmodel->loads.empty());
}

TEST_F(GenericFormview, PushedScreenGoesBackAndTheFirstLoadsAgain) {
  auto second = screen_with({form_element(0).as_text("Second").with_id(1)});
  auto first = leading_to(second);
  show_first(first);
  ASSERT_TRUE(loaded(*first, 1));
  QPointer<QPushButton> next = window.find<QPushButton>("el_2");

  // The button that pushes the next screen is cleared within its own click.
  test::click(next);
  ASSERT_TRUE(loaded(*second, 1));
  test::settle_events();
  EXPECT_TRUE(next.isNull());
  ASSERT_EQ(window.screens.size(), 2u);
  EXPECT_EQ(window.find("el_2"), nullptr);

  auto* back = window.find<QPushButton>("back");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->text(), "< Back");
  QGridLayout* grid = test::grid_holding(back);
  // The back button takes row 1, which moves the error line to row 2 and the first element to row
  // 3.
  EXPECT_EQ(test::place_on_grid(grid, back), (test::grid_place{1, 1, 1, 1}));
  EXPECT_EQ(test::place_on_grid(grid, window.find("form_error")), (test::grid_place{2, 1, 1, 1}));
  EXPECT_EQ(test::place_on_grid(grid, window.find("el_1")), (test::grid_place{3, 1, 1, 1}));

  test::click(back);
  ASSERT_TRUE(loaded(*first, 2));
  test::settle_events();
  EXPECT_EQ(window.screens.size(), 1u);
  // Going back builds the first screen's widgets afresh instead of showing the old ones again.
  EXPECT_EQ(first->builds, 2);
  EXPECT_EQ(window.find("back"), nullptr);
  EXPECT_NE(window.find("el_2"), nullptr);
  // Both screens use the name el_1. The first has a line edit there, so finding no label proves
  // that the second screen's widget is gone.
  EXPECT_EQ(window.find<QLabel>("el_1"), nullptr);
}

TEST_F(GenericFormview, ReplacingAPushedScreenKeepsTheBackRow) {
  auto third = screen_with({form_element(0).as_text("Third").with_id(5)});
  auto second = screen_with({form_element(0).as_button(1, "Replace").optional()});
  second->when_action = [raw = second.get(), third](std::int32_t) { raw->view->replace_form(third); };
  auto first = leading_to(second);
  show_first(first);
  ASSERT_TRUE(loaded(*first, 1));
  test::click(window.find<QPushButton>("el_2"));
  ASSERT_TRUE(loaded(*second, 1));
  test::click(window.find<QPushButton>("el_1"));
  ASSERT_TRUE(loaded(*third, 1));
  test::settle_events();

  // The third screen took the second's place on the stack, so the count stays at 2 and back leads
  // to the first.
  EXPECT_EQ(window.screens.size(), 2u);
  EXPECT_NE(window.find("el_5"), nullptr);
  EXPECT_NE(window.find("back"), nullptr);
  // The replaced screen let go of its viewmodel; its kept handles change nothing.
  EXPECT_EQ(second->form->get_value(1), "");
  EXPECT_FALSE(second->form->set_enabled(1, false));
  second->forget_handles();

  test::click(window.find<QPushButton>("back"));
  ASSERT_TRUE(loaded(*first, 2));
  EXPECT_EQ(window.screens.size(), 1u);
}

TEST_F(GenericFormview, BackDoesNothingOnceTheStackIsShorter) {
  auto second = screen_with({form_element(0).as_text("Second").with_id(1)});
  auto first = leading_to(second);
  auto bottom = show_first(first);
  ASSERT_TRUE(loaded(*first, 1));
  test::click(window.find<QPushButton>("el_2"));
  ASSERT_TRUE(loaded(*second, 1));

  // Takes the bottom screen away from under the pushed one, whose back button is still showing but
  // has nothing to return to.
  window.screens.erase(window.screens.begin());
  bottom->close();
  test::click(window.find<QPushButton>("back"));
  test::settle_events();
  EXPECT_EQ(window.screens.size(), 1u);
  EXPECT_NE(window.find("el_1"), nullptr);
}

// With the widgets deleted at once, the line edit would go on handling the
// key press after its change had left the screen.
TEST_F(GenericFormview, AKeystrokeThatLeavesTheScreenFinishesSafely) {
  auto second = screen_with({form_element(0).as_text("Second").with_id(1)});
  auto first = screen_with({form_element(0).as_input(1, "Email")});
  first->when_action = [raw = first.get(), second](std::int32_t id) {
    if (id == 1 && raw->view) raw->view->push_form(second);
  };
  show_first(first);
  ASSERT_TRUE(loaded(*first, 1));
  QPointer<QLineEdit> email = window.find<QLineEdit>("el_1");
  // The change is reported from inside the key press, so push_form runs while the line edit is
  // still handling that key.
  QTest::keyClick(email, Qt::Key_A);
  EXPECT_EQ(first->actions, std::vector<std::int32_t>{1});
  ASSERT_TRUE(loaded(*second, 1));
  test::settle_events();
  EXPECT_TRUE(email.isNull());
  EXPECT_EQ(window.screens.size(), 2u);
}

}  // namespace
}  // namespace ov
