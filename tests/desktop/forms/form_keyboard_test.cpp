#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/forms/dialog.h"
#include "desktop/forms/generic_formview.h"
#include "desktop/support/form_window.h"
#include "desktop/support/run_events.h"
#include "support/ui/queued_ui_callback.h"
#include "support/ui/recording_form_viewmodel.h"
#include "support/ui/recording_view.h"
#include "ui/loading/loading_subviewmodel.h"
#include "ui/settings/about_viewmodel.h"
#include "ui/settings/settings_viewmodel.h"
#include "ui/settings/viewlog_viewmodel.h"
#include "ui/signin/signup_subviewmodel.h"
#include "ui/signin_viewmodel.h"
#include "ui/user/change_forumname_viewmodel.h"
#include "ui/user/change_password_viewmodel.h"

namespace ov {
namespace {

using test::recording_form_viewmodel;

// The element lists of the program's own screens; only make_form is asked,
// so no model is needed.
struct screens {
  std::shared_ptr<UiCallback> ui = std::make_shared<test::queued_ui_callback>();
  std::shared_ptr<View> view = std::make_shared<test::recording_view>();

  std::vector<form_element> sign_in() { return signin_viewmodel(ui, 0, nullptr, nullptr, view, "").make_form(); }
  std::vector<form_element> sign_up() {
    return signup_subviewmodel(ui, 0, nullptr, nullptr, nullptr, view).make_form();
  }
  std::vector<form_element> loading() {
    return loading_subviewmodel(ui, 0, nullptr, nullptr, view, "a@b.cd", "pw", nullptr).make_form();
  }
  std::vector<form_element> settings() { return settings_viewmodel(ui, 0, nullptr, nullptr, view).make_form(); }
  std::vector<form_element> about() { return about_viewmodel(ui, 0, nullptr).make_form(); }
  std::vector<form_element> log() { return viewlog_viewmodel(ui, 0, nullptr, view).make_form(); }
  std::vector<form_element> change_password() { return change_password_viewmodel(ui, 0, nullptr).make_form(); }
  std::vector<form_element> change_forum_name() { return change_forumname_viewmodel(ui, 0, nullptr).make_form(); }
};

// What a person has typed into every input before pressing anything: an
// address in e-mail inputs, a word elsewhere.
void fill_inputs(QWidget* top, const std::vector<form_element>& elements) {
  for (const auto& e : elements) {
    if (e.kind != form_element::kind_input) continue;
    auto* edit = top->findChild<QLineEdit*>(QStringLiteral("el_%1").arg(e.id));
    if (edit) edit->setText(e.input_kind == form_element::input_email ? "a@b.cd" : "word");
  }
}

// The one-line inputs of a form, in list order.
std::vector<std::int32_t> line_inputs(const std::vector<form_element>& elements) {
  std::vector<std::int32_t> ids;
  for (const auto& e : elements) {
    const bool line = e.kind == form_element::kind_input && e.input_kind != form_element::input_multiline &&
                      e.input_kind != form_element::input_checkbox && e.input_kind != form_element::input_choice;
    if (line) ids.push_back(e.id);
  }
  return ids;
}

std::int32_t default_button(const std::vector<form_element>& elements) {
  for (const auto& e : elements) {
    if (e.kind == form_element::kind_push_button) return e.id;
  }
  return -1;
}

class FormKeyboard : public ::testing::Test {
 protected:
  void TearDown() override {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* d = qobject_cast<dialog*>(top); d && d->isVisible()) d->close();
    }
    QTest::qWait(20);
    test::settle_events();
    for (auto& vm : shown) vm->forget_handles();
  }

  // A screen of the main window, alone on its stack or on top of another.
  std::shared_ptr<recording_form_viewmodel> in_window(test::form_window& window, std::vector<form_element> elements,
                                                      bool on_top = false) {
    if (on_top) {
      auto below = std::make_shared<recording_form_viewmodel>(std::vector<form_element>{});
      shown.push_back(below);
      window.screens.push_back(make_generic_formview(&window.screens, window.inner_layout, below));
    }
    auto vm = std::make_shared<recording_form_viewmodel>(std::move(elements));
    shown.push_back(vm);
    auto host = make_generic_formview(&window.screens, window.inner_layout, vm);
    window.screens.push_back(host);
    host->show();
    EXPECT_TRUE(test::run_events_until([&] { return vm->loads_with_handles() > 0; }));
    return vm;
  }

  std::vector<std::shared_ptr<recording_form_viewmodel>> shown;
};

// Enter, and the keypad's Enter, in every one-line input of each form of
// the main window does exactly what a click on the form's default button
// does: the same validation, the same action, nothing once it is disabled.
TEST_F(FormKeyboard, EnterInAOneLineInputActsAsAClickOnTheDefaultButton) {
  screens program;
  struct form_case {
    const char* name;
    std::vector<form_element> elements;
  };
  const std::vector<form_case> forms = {
      {"sign-in", program.sign_in()},
      {"sign-up", program.sign_up()},
      {"change password", program.change_password()},
      {"change forum name", program.change_forum_name()},
  };
  const std::vector<std::pair<const char*, Qt::Key>> keys = {{"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}};
  for (const auto& f : forms) {
    const std::int32_t target = default_button(f.elements);
    ASSERT_NE(target, -1) << f.name;
    const std::string first_error = "el_" + std::to_string(line_inputs(f.elements).front()) + "_error";
    for (const std::int32_t input : line_inputs(f.elements)) {
      for (const auto& key : keys) {
        const std::string what = std::string(f.name) + ", " + key.first + " in el_" + std::to_string(input);
        test::form_window window;
        auto vm = in_window(window, f.elements);
        auto* button = window.find<QPushButton>(("el_" + std::to_string(target)).c_str());
        auto* edit = window.find<QLineEdit>(("el_" + std::to_string(input)).c_str());
        ASSERT_NE(button, nullptr) << what;
        ASSERT_NE(edit, nullptr) << what;

        // Left empty, the inputs stop Enter as they stop the click.
        vm->actions.clear();
        test::click(button);
        const auto clicked_empty = vm->actions;
        auto* error = window.find<QLabel>(first_error.c_str());
        ASSERT_NE(error, nullptr) << what;
        const QString error_after_click = error->text();
        error->clear();
        vm->actions.clear();
        QTest::keyClick(edit, key.second, key.second == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_EQ(vm->actions, clicked_empty) << what << ", empty";
        EXPECT_EQ(error->text(), error_after_click) << what;

        fill_inputs(&window.window, f.elements);
        vm->actions.clear();
        test::click(button);
        const auto clicked = vm->actions;
        EXPECT_EQ(clicked, std::vector<std::int32_t>{target}) << what;
        vm->actions.clear();
        QTest::keyClick(edit, key.second, key.second == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_EQ(vm->actions, clicked) << what;

        // While its request runs the button is disabled: Enter sends nothing.
        vm->form->set_enabled(target, false);
        vm->actions.clear();
        QTest::keyClick(edit, key.second);
        EXPECT_TRUE(vm->actions.empty()) << what << ", button disabled";
      }
    }
  }
}

// In a multi-line input Enter is a new line, never a click.
TEST_F(FormKeyboard, EnterInAMultiLineInputIsANewLine) {
  form_element notes = form_element(0).as_input(1, "Notes").optional();
  notes.input_kind = form_element::input_multiline;
  test::form_window window;
  auto vm = in_window(window, {notes, form_element(1).as_input(2, "Name").optional(),
                               form_element(2).as_button(3, "Save").optional()});
  auto* edit = window.find<QPlainTextEdit>("el_1");
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  QTest::keyClicks(edit, "a");
  QTest::keyClick(edit, Qt::Key_Return);
  QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(edit->toPlainText(), "a\n\n");
  EXPECT_EQ(vm->actions, (std::vector<std::int32_t>{1, 1, 1}));
}

// Where the keyboard is when each screen opens, and where Tab takes it:
// the elements in row order, and nothing else of the form in between.
TEST_F(FormKeyboard, EachScreenOpensWithTheKeyboardInItsFirstInputAndTabFollowsTheRows) {
  screens program;
  struct screen_case {
    const char* name;
    std::vector<form_element> elements;
    bool dialog;
    bool on_top;
    // From the focused widget round to the one before it again.
    std::vector<std::string> tab_order;
  };
  // Listed out of row order: Tab still goes row by row, column by column.
  form_element first_right = form_element(0).as_input(2, "First right").optional();
  first_right.column = 1;
  first_right.column_end = 2;
  const std::vector<form_element> shuffled = {form_element(2).as_button(4, "Save"),
                                              form_element(1).as_input(3, "Second").optional(), first_right,
                                              form_element(0).as_checkbox(1, "First left")};
  const std::vector<screen_case> cases = {
      {"sign-in", program.sign_in(), false, false, {"el_1", "el_2", "el_3", "el_4", "el_5", "el_6"}},
      {"sign-up",
       program.sign_up(),
       false,
       true,
       {"el_1", "el_2", "el_3", "el_4", "el_5", "el_6", "el_7", "el_11", "el_8", "back"}},
      {"shuffled in the window", shuffled, false, false, {"el_2", "el_3", "el_4", "el_1"}},
      {"settings", program.settings(), true, false, {"el_4", "el_5", "el_1", "el_2"}},
      {"about", program.about(), true, false, {"el_1"}},
      {"log", program.log(), true, false, {"el_1"}},
      {"change password", program.change_password(), true, false, {"el_1", "el_2", "el_3", "el_4", "el_5"}},
      {"change forum name", program.change_forum_name(), true, false, {"el_1", "el_2", "el_3"}},
      {"shuffled in a dialog", shuffled, true, false, {"el_2", "el_3", "el_4", "el_1"}},
  };
  for (const auto& c : cases) {
    test::form_window window;
    QWidget* top = nullptr;
    QPointer<dialog> opened;
    if (c.dialog) {
      shown.push_back(std::make_shared<recording_form_viewmodel>(c.elements));
      opened = test::open_loaded_dialog(shown.back(), &window.window);
      ASSERT_NE(opened, nullptr) << c.name;
      ASSERT_TRUE(QTest::qWaitForWindowExposed(opened, ov::test::window_exposed_limit_ms)) << c.name;
      top = opened;
    } else {
      in_window(window, c.elements, c.on_top);
      top = &window.window;
    }
    QWidget* focused = top->focusWidget();
    ASSERT_NE(focused, nullptr) << c.name;
    std::vector<std::string> order;
    QWidget* at = focused;
    do {
      const bool stop = (at->focusPolicy() & Qt::TabFocus) && at->isEnabled() && at->isVisible();
      if (stop) order.push_back(at->objectName().isEmpty() ? at->metaObject()->className() : at->objectName().toStdString());
      at = at->nextInFocusChain();
    } while (at != focused && order.size() < 40);
    EXPECT_EQ(order, c.tab_order) << c.name;
    if (opened) opened->close();
  }
}

// The loading screen has no input: once its button says "Login Again" the
// keyboard is on it, and Enter presses it.
TEST_F(FormKeyboard, TheLoadingScreensButtonTakesTheKeyboardOnceItCanBePressed) {
  screens program;
  test::form_window window;
  auto vm = in_window(window, program.loading());
  auto* button = window.find<QPushButton>("el_4");
  ASSERT_NE(button, nullptr);
  vm->form->set_enabled(4, false);
  EXPECT_FALSE(button->hasFocus());
  vm->form->set_value(4, "Login Again");
  vm->form->set_enabled(4, true);
  EXPECT_EQ(window.window.focusWidget(), button);
  vm->actions.clear();
  QTest::keyClick(button, Qt::Key_Return);
  EXPECT_EQ(vm->actions, std::vector<std::int32_t>{4});
}

// After a failed sign-in the form is enabled again and the password is
// focused with its text selected: what is typed next replaces it.
TEST_F(FormKeyboard, AFocusedInputHasItsTextSelected) {
  screens program;
  test::form_window window;
  auto vm = in_window(window, program.sign_in());
  auto* password = window.find<QLineEdit>("el_2");
  ASSERT_NE(password, nullptr);
  window.find<QLineEdit>("el_1")->setText("a@b.cd");
  QTest::keyClicks(password, "wrong");
  QTest::keyClick(password, Qt::Key_Return);
  ASSERT_EQ(vm->actions.back(), 4);
  vm->form->set_enabled(-1, false);
  vm->form->set_error(4, "Login failed. Please try again.");
  vm->form->set_enabled(-1, true);
  vm->form->focus_input(2);
  EXPECT_EQ(window.window.focusWidget(), password);
  EXPECT_EQ(password->selectedText(), "wrong");
  QTest::keyClicks(password, "right");
  EXPECT_EQ(password->text(), "right");

  // A disabled or missing input takes nothing.
  vm->form->set_enabled(1, false);
  vm->form->focus_input(1);
  vm->form->focus_input(99);
  EXPECT_EQ(window.window.focusWidget(), password);
}

}  // namespace
}  // namespace ov
