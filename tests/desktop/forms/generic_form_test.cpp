/*
 * Builds a generic form in a shown window and checks it from outside: grid places, enabling,
 * errors, validation of required inputs, values, styles and what becomes of widgets after a
 * rebuild, clear or close. A test passes its elements to show(), which wraps them in a recording
 * viewmodel and builds plain_host over it. The test then finds widgets by object name, such as
 * el_1, el_1_error or form_error, and drives them with simulated input or through the host. What
 * the form reports comes back in viewmodel->actions. Cleared widgets are deleted by the event
 * loop, so a test settles events before it expects them to be gone.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "desktop/forms/generic_form.h"
#include "desktop/support/form_layout.h"
#include "desktop/support/run_events.h"
#include "support/ui/recording_form_viewmodel.h"

namespace ov {
namespace {

using test::grid_place;
using test::recording_form_viewmodel;

// The form without a host's furniture: no navigation row, so the error
// line is row 1 and the elements start at row 2.
class plain_host final : public generic_form, public std::enable_shared_from_this<plain_host> {
 public:
  plain_host(QVBoxLayout* layout, std::shared_ptr<FormViewmodel> viewmodel)
      : generic_form(layout, std::move(viewmodel), true) {}
  // Handing the row back unchanged tells the form that no rows were added here.
  int add_footer(QGridLayout*, int row) override { return row; }
  void attach_viewmodel() override {}

 protected:
  // weak_from_this() gives an empty pointer unless a shared_ptr owns the object, so a plain_host
  // has to be made with make_shared, as show() does.
  std::weak_ptr<generic_form> weak_form() override { return weak_from_this(); }
};

// Members are destroyed in reverse order of declaration, so the host and the viewmodel go before
// the window whose widgets they worked on.
class GenericForm : public ::testing::Test {
 protected:
  // Overwrites viewmodel and host, so a second call in one test needs a TearDown() before it.
  void show(std::vector<form_element> elements) {
    window.resize(600, 800);
    window.show();
    viewmodel = std::make_shared<recording_form_viewmodel>(std::move(elements));
    host = std::make_shared<plain_host>(layout, viewmodel);
    host->build();
    // A failed ASSERT returns from show() only. The test body goes on with the failure already
    // recorded.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, ov::test::window_exposed_limit_ms));
  }

  // Closes the form before its last reference here is dropped, then runs pending events so that
  // deferred deletions finish while the window still lives. The null checks let it run before any
  // show(), and a second time after a test has called it by hand.
  void TearDown() override {
    if (host) host->close();
    host.reset();
    if (viewmodel) viewmodel->forget_handles();
    test::settle_events();
  }

  // Searches the whole widget tree and gives null when no widget matches both name and type.
  // Between a rebuild and the deferred deletion an old and a new widget can share a name, and then
  // only one of them is returned.
  template <class T>
  T* find(const char* name) {
    return window.findChild<T*>(QString::fromLatin1(name));
  }

  QWidget window;
  // The window owns the layout, so it is never deleted here. It must stay declared after window,
  // whose address its initialiser uses.
  QVBoxLayout* layout = new QVBoxLayout(&window);
  std::shared_ptr<recording_form_viewmodel> viewmodel;
  std::shared_ptr<plain_host> host;
};

// The ends are exclusive: (1, 0, 2, 2) covers row 1 and columns 0 and 1.
form_element at(std::int32_t row, std::int32_t column, std::int32_t row_end, std::int32_t column_end, form_element e) {
  e.row = row;
  e.column = column;
  e.row_end = row_end;
  e.column_end = column_end;
  return e;
}

TEST_F(GenericForm, PlacesElementsOnTheGrid) {
  show({
      at(0, 0, 1, 2, form_element(0).as_input(1, "Email")),
      at(1, 0, 2, 2, form_element(1).as_button(2, "Wide")),
      at(1, 0, 2, 1, form_element(1).as_button(3, "Narrow")),
      at(2, 1, 3, 2, form_element(2).as_text("Right").with_id(4)),
      form_element(3).as_spacer(),
      at(4, 0, 6, 1, form_element(4).as_text("Tall").with_id(5)),
  });
  // The form's error line sits directly on the form's grid, which makes it a handle on that grid.
  QGridLayout* grid = test::grid_holding(find<QLabel>("form_error"));
  ASSERT_NE(grid, nullptr);

  struct row {
    const char* name;
    grid_place want;
  };
  // A place is row, column, row span, column span. Element rows are shifted by 2 and columns by 1,
  // so "Tall", from row 4 to 6 in column 0, is expected at {6, 1, 2, 1}.
  const std::vector<row> table = {
      {"form_error", {1, 1, 1, 1}}, {"el_1", {2, 1, 1, 2}},  // the input row: error label above the input
      {"el_2", {3, 1, 1, 2}},                                // the shared cell spans what its first element spans
      {"el_3", {3, 1, 1, 2}},       {"el_4", {4, 2, 1, 1}}, {"el_5", {6, 1, 2, 1}},
  };
  for (const auto& r : table) {
    auto place = test::place_on_grid(grid, find<QWidget>(r.name));
    ASSERT_TRUE(place.has_value()) << r.name;
    EXPECT_EQ(*place, r.want) << r.name;
  }

  // Elements that start at the same row and column share one container widget and are laid out in
  // it in element order. The container adds no margin or spacing of its own.
  QWidget* shared = find<QWidget>("el_2")->parentWidget();
  EXPECT_EQ(shared, find<QWidget>("el_3")->parentWidget());
  EXPECT_NE(shared, find<QWidget>("el_4")->parentWidget());
  const auto order = test::widgets_of(shared->layout());
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0]->objectName(), "el_2");
  EXPECT_EQ(order[1]->objectName(), "el_3");
  EXPECT_EQ(shared->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
  EXPECT_EQ(shared->layout()->spacing(), 0);

  // The input's error label sits in the input row, above the input.
  EXPECT_EQ(test::place_on_grid(grid, find<QWidget>("el_1_error")), table[1].want);
  EXPECT_LT(find<QWidget>("el_1_error")->y(), find<QWidget>("el_1")->y());

  // Columns 0 and last end + 1 stretch; the row above stretches 1, the row
  // below the content 3.
  EXPECT_EQ(grid->columnStretch(0), 1);
  EXPECT_EQ(grid->columnStretch(1), 0);
  EXPECT_EQ(grid->columnStretch(2), 0);
  EXPECT_EQ(grid->columnStretch(3), 1);
  EXPECT_EQ(grid->rowStretch(0), 1);
  // The largest row_end is 6, so with the shift of 2 the content fills grid rows up to 7. Row 8
  // stays unstretched and row 9 takes the weight of 3.
  EXPECT_EQ(grid->rowStretch(8), 0);
  EXPECT_EQ(grid->rowStretch(2 + 6 + 1), 3);
}

// A button beside an input, as "Check Availability" beside the forum name,
// stands level with the input box, not with the input's error line above it.
TEST_F(GenericForm, WhatSharesACellWithAnInputLinesUpWithTheInput) {
  show({
      at(0, 0, 1, 1, form_element(0).as_input(1, "Prefered Forum Name")),
      at(0, 0, 1, 1, form_element(0).as_button(2, "Check Availability")),
  });
  auto* input = find<QLineEdit>("el_1");
  auto* button = find<QPushButton>("el_2");
  // Both an empty and a filled error line are tried, since the text above the input must not move
  // the button away from it.
  for (const char* error : {"", "Value required"}) {
    host->set_error(1, error);
    test::settle_events();
    // The input may be nested deeper in the cell than the button, so both bottom edges are mapped
    // into the cell's coordinates before they are compared.
    const QWidget* cell = button->parentWidget();
    EXPECT_EQ(input->mapTo(cell, input->rect().bottomLeft()).y(), button->mapTo(cell, button->rect().bottomLeft()).y())
        << "with the error \"" << error << "\"";
  }
}

TEST_F(GenericForm, SetEnabledWalksIdsFromOneToTheFirstGap) {
  show({
      form_element(0).as_input(1, "Name"),
      form_element(1).as_button(2, "Go"),
      form_element(2).as_button(4, "Later"),
  });
  // An id of -1 means the whole run: 1 and 2 are switched, the walk stops at the missing 3, and 4
  // stays as it was.
  EXPECT_TRUE(host->set_enabled(-1, false));
  EXPECT_FALSE(find<QWidget>("el_1")->isEnabled());
  EXPECT_FALSE(find<QWidget>("el_2")->isEnabled());
  EXPECT_TRUE(find<QWidget>("el_4")->isEnabled());

  // The result tells whether the id was found. Element 4, beyond the gap, can still be reached by
  // its own id.
  EXPECT_FALSE(host->set_enabled(3, false));
  EXPECT_TRUE(host->set_enabled(4, false));
  EXPECT_FALSE(find<QWidget>("el_4")->isEnabled());
  // Enabling stops at the same gap, so 4 keeps the disabled state it was given alone.
  EXPECT_TRUE(host->set_enabled(-1, true));
  EXPECT_TRUE(find<QWidget>("el_1")->isEnabled());
  EXPECT_FALSE(find<QWidget>("el_4")->isEnabled());
}

TEST_F(GenericForm, ErrorsGoToTheirInputOrToTheFormLine) {
  show({
      form_element(0).as_input(1, "Name"),
      form_element(1).as_button(2, "Go"),
  });
  auto* form_error = find<QLabel>("form_error");
  auto* name_error = find<QLabel>("el_1_error");

  host->set_error(1, "Too short");
  EXPECT_EQ(name_error->text(), "Too short");
  EXPECT_EQ(form_error->text(), "");

  // A button, -1 and an unknown id have no error label of their own, so their message lands on the
  // form line. The input's earlier error must survive that.
  for (std::int32_t id : {2, -1, 77}) {
    host->set_error(id, "Login failed. Please try again.");
    EXPECT_EQ(form_error->text(), "Login failed. Please try again.") << id;
    EXPECT_TRUE(form_error->styleSheet().startsWith("color:#ff0000;")) << id;
  }
  EXPECT_EQ(name_error->text(), "Too short");

  // A message the viewmodel composed for the user reads in the text colour.
  host->show_message("One task was cancelled");
  EXPECT_EQ(form_error->text(), "One task was cancelled");
  EXPECT_TRUE(form_error->styleSheet().startsWith("color:#333333;"));
  // The colour has to be set again with the message, or an error following a plain message would
  // stay grey.
  host->set_error(2, "Failed");
  EXPECT_TRUE(form_error->styleSheet().startsWith("color:#ff0000;"));
}

TEST_F(GenericForm, RequiredButtonValidatesEveryInputFirst) {
  show({
      form_element(0).as_input(1, "Email").as_email(),
      form_element(1).as_input(2, "Password").as_password(),
      form_element(2).as_input(3, "Note").optional(),
      form_element(3).as_checkbox(4, "Remember Me"),
      [] {
        // as_input() makes a line input. Changing input_kind turns it into a choice list whose
        // options are the pieces of the text between bars.
        auto e = form_element(4).as_input(5, "a|b");
        e.input_kind = form_element::input_choice;
        return e;
      }(),
      form_element(5).as_button(6, "Login"),
      form_element(6).as_button(7, "Sign Up Now!").optional(),
  });
  // Leaves an old message on the form line, which the next click must clear even though validation
  // then stops the action.
  host->set_error(6, "earlier failure");

  QTest::mouseClick(find<QPushButton>("el_6"), Qt::LeftButton);
  EXPECT_TRUE(viewmodel->actions.empty());
  EXPECT_EQ(find<QLabel>("form_error")->text(), "");
  EXPECT_EQ(find<QLabel>("el_1_error")->text(), "Value required");
  EXPECT_EQ(find<QLabel>("el_2_error")->text(), "Value required");
  EXPECT_EQ(find<QLabel>("el_3_error")->text(), "");
  // The first option of a choice list counts as no choice.
  EXPECT_EQ(find<QLabel>("el_5_error")->text(), "Value required");
  // A checkbox gets no error label, and leaving it unticked does not hold up the form.
  EXPECT_EQ(find<QLabel>("el_4_error"), nullptr);
  EXPECT_FALSE(host->validate_all());

  // A button marked optional skips validation, so its action is reported while required inputs are
  // still empty.
  QTest::mouseClick(find<QPushButton>("el_7"), Qt::LeftButton);
  EXPECT_EQ(viewmodel->actions, std::vector<std::int32_t>{7});

  QTest::keyClicks(find<QLineEdit>("el_1"), "a@b");
  host->set_value(2, "secret");
  // Choice values are indexes: "1" picks "b", the first option that counts as a choice.
  host->set_value(5, "1");
  // Typing and set_value() are recorded as actions too, so they are cleared to leave just the
  // click's own.
  viewmodel->actions.clear();
  QTest::mouseClick(find<QPushButton>("el_6"), Qt::LeftButton);
  EXPECT_EQ(viewmodel->actions, std::vector<std::int32_t>{6});
  EXPECT_EQ(find<QLabel>("el_1_error")->text(), "");
  EXPECT_EQ(find<QLabel>("el_5_error")->text(), "");
  EXPECT_EQ(host->get_value(1), "a@b");
  EXPECT_EQ(host->get_value(2), "secret");
  EXPECT_EQ(host->get_value(4), "false");
  EXPECT_EQ(host->get_value(5), "1");
}

TEST_F(GenericForm, InputsReportEveryChange) {
  auto notes = form_element(1).as_input(2, "Notes");
  notes.input_kind = form_element::input_multiline;
  show({form_element(0).as_input(1, "Name"), notes, form_element(2).as_checkbox(3, "Remember Me")});

  QTest::keyClicks(find<QLineEdit>("el_1"), "ab");
  host->set_value(1, "xyz");
  host->set_value(2, "line one\nline two");
  QTest::mouseClick(find<QCheckBox>("el_3"), Qt::LeftButton);
  // Typing "ab" reports input 1 twice, once for each key. A set_value() reports once however long
  // the text, so "xyz" gives the third 1 and the two-line note a single 2. The checkbox click adds
  // the 3.
  EXPECT_EQ(viewmodel->actions, (std::vector<std::int32_t>{1, 1, 1, 2, 3}));
  EXPECT_EQ(host->get_value(2), "line one\nline two");
  EXPECT_EQ(find<QPlainTextEdit>("el_2")->placeholderText(), "Notes");
  EXPECT_EQ(host->get_value(3), "true");
  host->set_value(3, "false");
  EXPECT_FALSE(find<QCheckBox>("el_3")->isChecked());
  host->set_value(3, "true");
  EXPECT_EQ(host->get_value(3), "true");
  // An unknown id reads as empty text.
  EXPECT_EQ(host->get_value(99), "");
}

TEST_F(GenericForm, ChoiceListKeepsEmptyPieces) {
  auto choice = form_element(0).as_input(1, "a|b|");
  choice.input_kind = form_element::input_choice;
  show({choice});
  auto* box = find<QComboBox>("el_1");
  // "a|b|" splits into "a", "b" and an empty last piece, which stays selectable as index 2.
  ASSERT_EQ(box->count(), 3);
  EXPECT_EQ(box->itemText(0), "a");
  EXPECT_EQ(box->itemText(2), "");
  // The first option reads as an empty value and not as "0", in line with validation treating it
  // as no choice.
  EXPECT_EQ(host->get_value(1), "");
  host->set_value(1, "2");
  EXPECT_EQ(host->get_value(1), "2");
  // Text that is no number leaves the selection alone, while empty text goes back to the first
  // option.
  host->set_value(1, "not an index");
  EXPECT_EQ(host->get_value(1), "2");
  host->set_value(1, "");
  EXPECT_EQ(box->currentIndex(), 0);

  host->set_options(1, "x|y");
  EXPECT_EQ(box->count(), 2);
  // Empty text gives a list with no options, not one with a single empty option.
  host->set_options(1, "");
  EXPECT_EQ(box->count(), 0);
  // With nothing to choose from, a required choice list does not block the form.
  EXPECT_TRUE(host->validate_all());
}

TEST_F(GenericForm, OnlyTheFirstPushButtonIsTheDefault) {
  auto tab = form_element(0).with_id(1);
  tab.kind = form_element::kind_tab_button;
  tab.text = "Tab";
  show({tab, form_element(1).as_button(2, "First"), form_element(2).as_button(3, "Second")});
  // A tab button is a QPushButton as well, but it is passed over when the default is picked.
  EXPECT_FALSE(find<QPushButton>("el_1")->isDefault());
  EXPECT_TRUE(find<QPushButton>("el_2")->isDefault());
  EXPECT_FALSE(find<QPushButton>("el_3")->isDefault());
}

TEST_F(GenericForm, TextsArePlainAndPasswordsMasked) {
  show({
      form_element(0).as_text("<b>not bold</b>").with_id(1),
      form_element(1).as_input(2, "Password").as_password(),
      form_element(2).as_input(3, "Email").as_email(),
  });
  auto* text = find<QLabel>("el_1");
  EXPECT_EQ(text->textFormat(), Qt::PlainText);
  EXPECT_EQ(find<QLabel>("form_error")->textFormat(), Qt::PlainText);
  EXPECT_EQ(find<QLabel>("el_2_error")->textFormat(), Qt::PlainText);
  EXPECT_EQ(find<QLineEdit>("el_2")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(find<QLineEdit>("el_3")->echoMode(), QLineEdit::Normal);

  // A new text resizes the label to fit.
  const int before = text->width();
  host->set_value(1, "a much longer text than the one it had before");
  EXPECT_EQ(text->text(), "a much longer text than the one it had before");
  // No events are run between set_value() and this check, so the label must already have its new
  // size when the call returns.
  EXPECT_EQ(text->size(), text->sizeHint());
  EXPECT_GT(text->width(), before);
}

// A label fixed to its text's size once filled in keeps its side of the
// column: the address on the loading screen stays in the middle.
TEST_F(GenericForm, AFilledInTextKeepsItsSideOfTheColumn) {
  // The alignment codes are 0 for left, 1 for centre and 2 for right.
  for (const std::int32_t side : {0, 1, 2}) {
    form_element text = form_element(0).as_text("").with_id(1);
    text.alignment = side;
    // The text starts empty and is filled in after the build. The wide input below it sets the
    // width of the column.
    show({std::move(text), form_element(1).as_input(2, "Email").with_min_width(-400)});
    host->set_value(1, "demo@kelvo.local");
    test::settle_events();
    const QRect label = find<QLabel>("el_1")->geometry();
    const QRect column = find<QLineEdit>("el_2")->geometry();
    // If the label were as wide as the column, the three sides would look alike and the checks
    // below would prove nothing.
    ASSERT_LT(label.width(), column.width()) << side;
    switch (side) {
      case 0:
        EXPECT_LE(std::abs(label.left() - column.left()), 12) << "left: " << label.left() << " vs " << column.left();
        break;
      case 1:
        EXPECT_LE(std::abs(label.center().x() - column.center().x()), 12)
            << "centred: " << label.center().x() << " vs " << column.center().x();
        break;
      default:
        EXPECT_LE(std::abs(label.right() - column.right()), 12)
            << "right: " << label.right() << " vs " << column.right();
    }
    // The old form must be closed and its widgets deleted before the next show(), or find() could
    // return the earlier el_1.
    TearDown();
  }
}

TEST_F(GenericForm, TextStylesAndMinimumWidths) {
  show({
      form_element(0).as_text("Get Up to 200 GB for Free!").large_text().purple_text().centered(),
      form_element(1).as_text("bold").bold_text().with_id(2),
      form_element(2).as_input(3, "Email").with_min_width(-400),
  });
  QLabel* title = nullptr;
  // The title was given no id, so it has to be found by its text.
  for (auto* label : window.findChildren<QLabel*>()) {
    if (label->text() == "Get Up to 200 GB for Free!") title = label;
  }
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->styleSheet(), "color:#9843D2;font-size:18pt;padding:5pt;margin:5pt;");
  EXPECT_EQ(title->alignment(), Qt::AlignCenter);
  EXPECT_TRUE(title->wordWrap());
  EXPECT_EQ(find<QLabel>("el_2")->styleSheet(),
            "color:#333333;font-size:10pt;padding:5pt;margin:5pt;font-weight:bold;");
  // The width is given as -400, and the widget gets its magnitude as the minimum.
  EXPECT_EQ(find<QLineEdit>("el_3")->minimumWidth(), 400);
  EXPECT_EQ(find<QLineEdit>("el_3")->styleSheet(), "color:#333333");
}

TEST_F(GenericForm, ClearingInsideAClickKeepsTheButtonUntilTheEventLoop) {
  show({form_element(0).as_input(1, "Name"), form_element(1).as_button(2, "Again").optional()});
  // A QPointer turns null when its widget is destroyed, which lets the test tell a hidden button
  // from a deleted one.
  QPointer<QPushButton> first = find<QPushButton>("el_2");
  bool alive_in_handler = false;
  bool hidden_in_handler = false;
  std::weak_ptr<plain_host> weak = host;
  // The handler holds the form weakly, so the viewmodel's own callback cannot keep the form alive.
  viewmodel->when_action = [&, weak](std::int32_t id) {
    auto form = weak.lock();
    if (!form || id != 2) return;
    // Rebuilds the form while the old button is still handling its click. That button must be
    // hidden at once but not yet deleted, because control returns into it.
    form->build();
    alive_in_handler = !first.isNull();
    hidden_in_handler = alive_in_handler && !first->isVisible();
  };
  // The click goes to the native window at the button's centre, so Qt delivers it by the ordinary
  // route instead of straight to the button.
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, first->mapTo(&window, first->rect().center()));
  EXPECT_EQ(viewmodel->actions, std::vector<std::int32_t>{2});
  EXPECT_TRUE(alive_in_handler);
  EXPECT_TRUE(hidden_in_handler);
  test::settle_events();
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(window.findChildren<QPushButton*>("el_2").size(), 1);
  // One build comes from show() and the other from the handler.
  EXPECT_EQ(viewmodel->builds, 2);
}

TEST_F(GenericForm, ClearedWidgetsAnswerNothing) {
  show({form_element(0).as_input(1, "Name"), form_element(1).as_button(2, "Go").optional()});
  QPointer<QPushButton> go = find<QPushButton>("el_2");
  QPointer<QLineEdit> name = find<QLineEdit>("el_1");
  host->clear_widgets();
  // The widgets outlive clear_widgets() until events run. In that interval their signals must no
  // longer reach the viewmodel, and the host must not read them.
  ASSERT_FALSE(go.isNull());
  go->click();
  name->setText("late");
  EXPECT_TRUE(viewmodel->actions.empty());
  EXPECT_EQ(host->get_value(1), "");
  test::settle_events();
  EXPECT_TRUE(go.isNull());
  EXPECT_TRUE(name.isNull());
}

TEST_F(GenericForm, ClosedFormChangesNothing) {
  show({form_element(0).as_input(1, "Name"), form_element(1).as_button(2, "Go")});
  host->close();
  EXPECT_EQ(host->get_value(1), "");
  EXPECT_FALSE(host->set_enabled(1, false));
  host->set_value(1, "x");
  host->set_error(2, "x");
  host->show_message("x");
  // A closed form has no inputs left to fail, so validation passes.
  EXPECT_TRUE(host->validate_all());
  test::settle_events();
  EXPECT_EQ(find<QWidget>("el_1"), nullptr);
  EXPECT_EQ(find<QWidget>("form_error"), nullptr);
}

}  // namespace
}  // namespace ov
