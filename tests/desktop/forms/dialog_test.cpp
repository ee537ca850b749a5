/*
 * Opens real dialogs on viewmodels that record their loads, and checks how a dialog is shown,
 * closed, nested, replaced and sized. Opening returns at once; the viewmodel's load, which hands
 * it its form and view, arrives only when the event loop runs. Closing a dialog later sends its
 * opener a load without handles, counted here as a refresh. Tests therefore wait for a load before
 * they use a form, and for a refresh before they judge a close.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/forms/dialog.h"
#include "desktop/support/form_window.h"
#include "desktop/support/run_events.h"
#include "support/ui/recording_form_viewmodel.h"

namespace ov {
namespace {

using test::recording_form_viewmodel;

// An empty list makes a screen that serves only as an opener, to count its refreshes.
std::shared_ptr<recording_form_viewmodel> screen_with(std::vector<form_element> elements) {
  return std::make_shared<recording_form_viewmodel>(std::move(elements));
}

// Dialogs have no parent, so they are found among the top-level windows. One that is closed but
// not yet deleted is hidden and does not count.
std::vector<dialog*> open_dialogs() {
  std::vector<dialog*> found;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* d = qobject_cast<dialog*>(top); d && d->isVisible()) found.push_back(d);
  }
  return found;
}

class Dialog : public ::testing::Test {
 protected:
  // The 20 ms outlast the 10 ms between a close and the opener's refresh, so no refresh is left
  // over for the next test. Only the fixture's two viewmodels forget their handles here; screens
  // made inside a test have to do it there.
  void TearDown() override {
    for (dialog* d : open_dialogs()) d->close();
    test::run_events_until([] { return open_dialogs().empty(); });
    QTest::qWait(20);
    test::settle_events();
    for (auto* vm : {opener.get(), viewmodel.get()}) vm->forget_handles();
  }

  // The count runs from the viewmodel's creation, so waiting for a second load takes times = 2.
  // The result is false if the load does not come while events are run.
  bool loaded(const recording_form_viewmodel& vm, int times = 1) {
    return test::run_events_until([&] { return vm.loads_with_handles() >= times; });
  }
  bool refreshed(const recording_form_viewmodel& vm, int times = 1) {
    return test::run_events_until([&] { return vm.empty_loads() >= times; });
  }

  std::shared_ptr<recording_form_viewmodel> opener = screen_with({});
  // The ids 1 and 2 reappear as the widget names "el_1" and "el_2", and the button's id is what
  // when_action receives.
  std::shared_ptr<recording_form_viewmodel> viewmodel =
      screen_with({form_element(0).as_input(1, "Name"), form_element(1).as_button(2, "Save")});
};

TEST_F(Dialog, OpensParentlessModalAndReturnsAtOnce) {
  // A QPointer turns null when its widget is deleted, which is how these tests see that a window
  // was freed.
  QPointer<dialog> window = open_dialog(viewmodel, opener);
  ASSERT_FALSE(window.isNull());
  EXPECT_EQ(window->parentWidget(), nullptr);
  EXPECT_TRUE(window->isModal());
  EXPECT_TRUE(window->isVisible());
  // No events have run yet, so the load is still to come.
  EXPECT_TRUE(viewmodel->loads.empty());
  ASSERT_TRUE(loaded(*viewmodel));
  EXPECT_NE(window->findChild<QWidget*>("el_1"), nullptr);
  EXPECT_EQ(window->findChild<QWidget*>("back"), nullptr);
  EXPECT_TRUE(opener->loads.empty());
}

TEST_F(Dialog, EveryWayOfClosingRefreshesTheOpenerAndFreesTheWindow) {
  struct way {
    const char* name;
    std::function<void(dialog*, recording_form_viewmodel&)> close;
  };
  const std::vector<way> ways = {
      {"escape", [](dialog* d, recording_form_viewmodel&) { QTest::keyClick(d, Qt::Key_Escape); }},
      {"close button",
       [](dialog* d, recording_form_viewmodel&) {
         // sendEvent delivers at once and does not take ownership, so an event on the stack will
         // do.
         QCloseEvent event;
         QApplication::sendEvent(d, &event);
       }},
      {"viewmodel", [](dialog*, recording_form_viewmodel& vm) { vm.form->close(); }},
  };
  for (const auto& w : ways) {
    // New screens for each way of closing let the refresh counts start from zero.
    auto opened_by = screen_with({});
    auto shown = screen_with({form_element(0).as_input(1, "Name")});
    QPointer<dialog> window = open_dialog(shown, opened_by);
    ASSERT_TRUE(loaded(*shown)) << w.name;
    w.close(window, *shown);
    // The window may already be deleted or only hidden at this point; the deletion is sure only
    // after the events below have run.
    EXPECT_FALSE(window && window->isVisible()) << w.name;
    EXPECT_EQ(opened_by->empty_loads(), 0) << w.name << ": the opener hears of it only later";
    ASSERT_TRUE(refreshed(*opened_by)) << w.name;
    test::settle_events();
    EXPECT_TRUE(window.isNull()) << w.name;

    // What the viewmodel still holds is harmless.
    shown->form->set_value(1, "late");
    EXPECT_EQ(shown->form->get_value(1), "") << w.name;
    EXPECT_FALSE(shown->form->set_enabled(1, false)) << w.name;
    shown->form->close();
    shown->view->push_form(screen_with({}));
    // Long enough for a second refresh to come due, so a count that is still 1 shows that the
    // repeated close did not cause one.
    QTest::qWait(20);
    EXPECT_TRUE(open_dialogs().empty()) << w.name;
    EXPECT_EQ(opened_by->empty_loads(), 1) << w.name;
    shown->forget_handles();
  }
}

// An opener let go of in the 10 ms after its dialog closed (the program's
// screens closed, and the model its onload would use gone with them) is not
// kept for the refresh nor called by it.
TEST_F(Dialog, AnOpenerLetGoOfBeforeTheRefreshIsNotCalled) {
  auto opened_by = screen_with({});
  auto shown = screen_with({form_element(0).as_input(1, "Name")});
  QPointer<dialog> window = open_dialog(shown, opened_by);
  ASSERT_TRUE(loaded(*shown));
  // Watches the opener without keeping it alive. The dialog has to be gone before the test lets go
  // of its own pointer, so that only the pending refresh could still hold the opener.
  const std::weak_ptr<recording_form_viewmodel> watched = opened_by;
  window->close();
  test::settle_events();
  ASSERT_TRUE(window.isNull());
  opened_by.reset();
  EXPECT_TRUE(watched.expired()) << "the pending refresh keeps the opener";
  // The refresh comes due with nobody to call.
  QTest::qWait(30);
  shown->forget_handles();
}

TEST_F(Dialog, AFormPushedFromADialogOpensANestedOne) {
  auto nested = screen_with({form_element(0).as_text("Inner").with_id(1)});
  // The handler is stored in the viewmodel itself, so it captures a raw pointer; a shared one
  // would form a cycle and the viewmodel would never be freed.
  viewmodel->when_action = [raw = viewmodel.get(), nested](std::int32_t id) {
    if (id == 2) raw->view->push_form(nested);
  };
  QPointer<dialog> outer = open_dialog(viewmodel, opener);
  ASSERT_TRUE(loaded(*viewmodel));
  viewmodel->form->set_value(1, "typed");
  test::click(outer->findChild<QPushButton*>("el_2"));
  ASSERT_TRUE(loaded(*nested));
  ASSERT_EQ(open_dialogs().size(), 2u);
  // The list's order says nothing about which dialog was opened first, so the inner one is
  // whichever is not the outer.
  dialog* inner = open_dialogs()[0] == outer ? open_dialogs()[1] : open_dialogs()[0];
  EXPECT_TRUE(inner->isModal());
  EXPECT_NE(inner->findChild<QWidget*>("el_1"), nullptr);

  nested->form->close();
  // A nested dialog's opener is the form that pushed it. Closing the inner window refreshes that
  // form only, and the first opener hears nothing until the outer window closes too.
  ASSERT_TRUE(refreshed(*viewmodel));
  EXPECT_EQ(opener->empty_loads(), 0);
  EXPECT_TRUE(outer->isVisible());
  nested->forget_handles();

  QTest::keyClick(outer, Qt::Key_Escape);
  ASSERT_TRUE(refreshed(*opener));
}

TEST_F(Dialog, ReplacingShowsTheNewFormInTheSameWindow) {
  auto next = screen_with({form_element(0).as_text("Done").with_id(3)});
  viewmodel->when_action = [raw = viewmodel.get(), next](std::int32_t id) {
    if (id == 2) raw->view->replace_form(next);
  };
  QPointer<dialog> window = open_dialog(viewmodel, opener);
  ASSERT_TRUE(loaded(*viewmodel));
  viewmodel->form->set_value(1, "name");
  test::click(window->findChild<QPushButton*>("el_2"));
  ASSERT_TRUE(loaded(*next));
  // The load of the new form can come before the old widgets are deleted, so pending events are
  // run before looking for them.
  test::settle_events();
  EXPECT_NE(window->findChild<QWidget*>("el_3"), nullptr);
  EXPECT_EQ(window->findChild<QWidget*>("el_1"), nullptr);
  EXPECT_EQ(open_dialogs().size(), 1u);

  // The replaced form no longer reaches the window.
  viewmodel->form->close();
  QTest::qWait(20);
  EXPECT_TRUE(window->isVisible());

  // The window keeps its opener when its form is replaced: closing the new form refreshes the one
  // the dialog was first opened with.
  next->form->close();
  ASSERT_TRUE(refreshed(*opener));
  next->forget_handles();
}

TEST_F(Dialog, ALongFormScrollsWithinTheScreen) {
  std::vector<form_element> lines;
  for (int i = 0; i < 80; ++i) lines.push_back(form_element(i).as_text("Line " + std::to_string(i)));
  auto long_form = screen_with(lines);
  QPointer<dialog> tall = open_dialog(long_form, opener);
  QPointer<dialog> short_one = open_dialog(viewmodel, opener);
  ASSERT_TRUE(loaded(*long_form));
  // Sizes are read only once the window is on the screen, since its frame and final layout are not
  // settled before.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(tall, ov::test::window_exposed_limit_ms));
  const int available = tall->screen()->availableGeometry().height();
  // The frame includes the title bar, which has to fit on the screen as well.
  EXPECT_LE(tall->frameGeometry().height(), available);
  auto* area = tall->findChild<QScrollArea*>();
  ASSERT_NE(area, nullptr);
  // A maximum above 0 means the content is taller than the visible area, so the 80 lines can be
  // scrolled rather than being cut off.
  EXPECT_GT(area->verticalScrollBar()->maximum(), 0);

  // A text set once the window is open (the log) grows it, up to the screen.
  auto log = screen_with({form_element(0).as_button(1, "Copy to Clipboard"), form_element(1).as_text("").with_id(2)});
  QPointer<dialog> growing = open_dialog(log, opener);
  ASSERT_TRUE(loaded(*log));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(growing, ov::test::window_exposed_limit_ms));
  // Measured while the text is still empty, as the height the window has to outgrow.
  const int before = growing->height();
  std::string text;
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\n";
  log->form->set_value(2, text);
  // The window is resized while events run, not within set_value, so the new height has to be
  // waited for.
  ASSERT_TRUE(test::run_events_until([&] { return growing->height() > before; }));
  EXPECT_LE(growing->frameGeometry().height(), available);
  EXPECT_GT(growing->findChild<QScrollArea*>()->verticalScrollBar()->maximum(), 0);
  log->forget_handles();

  // A form that fits asks for all it needs.
  auto* fits = short_one->findChild<QScrollArea*>();
  ASSERT_NE(fits, nullptr);
  // A maximum of 0 in both directions means that nothing is hidden and no scrolling is needed.
  EXPECT_EQ(fits->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(fits->horizontalScrollBar()->maximum(), 0);
  long_form->forget_handles();
}

}  // namespace
}  // namespace ov
