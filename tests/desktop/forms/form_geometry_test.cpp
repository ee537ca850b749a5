#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMainWindow>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/app/app_setup.h"
#include "desktop/forms/dialog.h"
#include "desktop/forms/window_placement.h"
#include "desktop/support/form_window.h"
#include "desktop/view/view.h"
#include "desktop/view/window_sizes.h"
#include "desktop/support/run_events.h"
#include "desktop/support/window_driver.h"
#include "support/ui/queued_ui_callback.h"
#include "support/ui/recording_form_viewmodel.h"
#include "support/ui/recording_view.h"
#include "ui/signin/signup_subviewmodel.h"

namespace ov {
namespace {

using test::recording_form_viewmodel;

// Pictures for a person to look at, when asked for.
void take_picture(QWidget* window, const char* name) {
  const char* dir = std::getenv("KELVO_PICTURES");
  if (dir == nullptr || *dir == '\0') return;
  EXPECT_TRUE(test::save_picture(test::window_picture(window), QString::fromLocal8Bit(dir), name));
}

// What the screen shows around a dialog and the window it opened over; only
// a real display has a screen to photograph.
void take_screen_picture(QWidget* window, QWidget* over, const char* name) {
  const char* dir = std::getenv("KELVO_PICTURES");
  if (dir == nullptr || *dir == '\0' || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  const QRect area = window->frameGeometry().united(over->frameGeometry()).adjusted(-20, -20, 20, 20);
  EXPECT_TRUE(test::save_picture(test::screen_picture(area), QString::fromLocal8Bit(dir), name));
}

// The part of a widget that the scroll area shows, in the area's viewport.
bool in_view(QScrollArea* area, QWidget* widget) {
  const QRect where(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
  return area->viewport()->rect().contains(where);
}

std::vector<form_element> sign_up_form() {
  auto ui = std::make_shared<test::queued_ui_callback>();
  auto view = std::make_shared<test::recording_view>();
  return signup_subviewmodel(ui, 0, nullptr, nullptr, nullptr, view).make_form();
}

// The program's main window as main furnishes it, in the program's style
// sheet and font, at the size of the signed-out screens.
struct main_window {
  main_window() {
    window.resize(signed_out_window_size());
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, ov::test::window_exposed_limit_ms));
  }
  ~main_window() {
    shell->close_screens();
    test::settle_events();
  }
  template <class T = QWidget>
  T* find(const char* name) const {
    return window.findChild<T*>(QString::fromLatin1(name));
  }

  QMainWindow window;
  std::shared_ptr<view> shell = std::make_shared<view>(&window, nullptr);
};

class FormGeometry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    QFile style(QStringLiteral(":/style/main.css"));
    ASSERT_TRUE(style.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
    use_application_font(QStringLiteral(":/fonts/Nunito/Nunito-SemiBold.ttf"));
  }

  void TearDown() override {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* d = qobject_cast<dialog*>(top); d && d->isVisible()) d->close();
    }
    QTest::qWait(20);
    test::settle_events();
    for (auto& vm : shown) vm->forget_handles();
  }

  std::shared_ptr<recording_form_viewmodel> in_window(main_window& window, std::vector<form_element> elements) {
    auto vm = std::make_shared<recording_form_viewmodel>(std::move(elements));
    shown.push_back(vm);
    window.shell->push_form(vm);
    EXPECT_TRUE(test::run_events_until([&] { return vm->loads_with_handles() > 0; }));
    return vm;
  }

  std::vector<std::shared_ptr<recording_form_viewmodel>> shown;
};

// At 500 by 700 the sign-up form scrolls, and "Register" is reached only
// scrolled down. Whatever it then answers, on the form's line or under an
// input, comes into view, the topmost of several first. The inputs' lines
// are out of sight only in a shorter window.
TEST_F(FormGeometry, AnAnswerOnAScrolledSignUpFormComesIntoView) {
  struct answer {
    const char* name;
    std::function<void(GenericForm&)> give;
    const char* line;
    const char* input;
    int height;
  };
  const std::vector<answer> answers = {
      {"passwords", [](GenericForm& f) { f.set_error(8, "Passwords must match"); }, "form_error", nullptr, 700},
      {"refused", [](GenericForm& f) { f.set_error(8, "The email or name already exists"); }, "form_error", nullptr, 700},
      {"address", [](GenericForm& f) { f.set_error(1, "Please enter a valid email"); }, "el_1_error", "el_1", 400},
      {"a message", [](GenericForm& f) { f.show_message("Cancelled"); }, "form_error", nullptr, 700},
      {"two errors",
       [](GenericForm& f) {
         f.set_error(6, "Value required");
         f.set_error(3, "Please enter a forum name");
       },
       "el_3_error", "el_3", 400},
  };
  for (const auto& a : answers) {
    main_window window;
    window.window.resize(500, a.height);
    auto vm = in_window(window, sign_up_form());
    vm->when_action = [raw = vm.get(), give = a.give](std::int32_t id) {
      if (id == 8) give(*raw->form);
    };
    auto* area = window.window.findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    ASSERT_GT(area->verticalScrollBar()->maximum(), 0) << "the sign-up form fits at 500 by 700";
    auto* email = window.find<QLineEdit>("el_1");
    for (const char* id : {"el_1", "el_2", "el_3", "el_5", "el_6", "el_11"}) window.find<QLineEdit>(id)->setText("x");
    email->setText("a@b.cd");

    auto* register_button = window.find<QPushButton>("el_8");
    area->ensureWidgetVisible(register_button);
    test::settle_events();
    auto* line = window.find<QWidget>(a.line);
    ASSERT_NE(line, nullptr) << a.name;
    ASSERT_FALSE(in_view(area, line)) << a.name << ": seen before the click";
    test::click(register_button);
    test::settle_events();
    EXPECT_TRUE(in_view(area, line)) << a.name;
    if (a.input) {
      EXPECT_TRUE(in_view(area, window.find<QWidget>(a.input))) << a.name;
    }
    if (std::string(a.name) == "passwords") take_picture(&window.window, "signup-scrolled-answer");
  }
}

// "Register" with inputs left empty: the first one that says "Value
// required" is brought into view.
TEST_F(FormGeometry, TheFirstInputThatFailsValidationComesIntoView) {
  main_window window;
  window.window.resize(500, 400);
  in_window(window, sign_up_form());
  auto* area = window.window.findChild<QScrollArea*>();
  ASSERT_NE(area, nullptr);
  auto* register_button = window.find<QPushButton>("el_8");
  area->ensureWidgetVisible(register_button);
  test::settle_events();
  ASSERT_FALSE(in_view(area, window.find<QWidget>("el_1_error")));
  test::click(register_button);
  test::settle_events();
  EXPECT_EQ(window.find<QLabel>("el_1_error")->text(), "Value required");
  EXPECT_TRUE(in_view(area, window.find<QWidget>("el_1_error")));
  EXPECT_TRUE(in_view(area, window.find<QWidget>("el_1")));
}

TEST(WindowPlacement, CentredOverTheAnchorAndKeptWithinTheScreen) {
  const QRect screen(0, 0, 1920, 1080);
  struct placement {
    const char* name;
    QSize frame;
    QRect anchor;
    QPoint expected;
  };
  const std::vector<placement> table = {
      {"fits", {300, 200}, {100, 100, 500, 700}, {200, 350}},
      {"wider than the window", {700, 200}, {100, 100, 500, 700}, {0, 350}},
      {"window at the right edge", {600, 400}, {1600, 100, 500, 700}, {1320, 250}},
      {"taller than the screen", {400, 1200}, {100, 100, 500, 700}, {150, 0}},
      {"window above the top", {300, 300}, {100, -600, 500, 700}, {200, 0}},
  };
  for (const auto& p : table) {
    EXPECT_EQ(centred_within(p.frame, p.anchor, screen), p.expected) << p.name;
  }
  EXPECT_EQ(centred_within({300, 200}, {100, 100, 500, 700}, QRect(1920, 0, 1280, 1024)), QPoint(1920, 350));
}

// A dialog has no parent but opens centred over the main window, within the
// screen; one that grows once open stays centred, and a long one is capped
// by the screen and scrolls inside.
TEST_F(FormGeometry, ADialogOpensCentredOverTheMainWindowWithinItsScreen) {
  main_window window;
  in_window(window, sign_up_form());
  window.window.move(200, 120);
  ASSERT_TRUE(test::run_events_until([&] { return window.window.frameGeometry().topLeft() == QPoint(200, 120); }));
  const QRect available = window.window.screen()->availableGeometry();
  auto centred_on_window = [&](QWidget* d) {
    const QPoint gap = d->frameGeometry().center() - window.window.frameGeometry().center();
    return std::abs(gap.x()) <= 1 && std::abs(gap.y()) <= 1;
  };

  auto small = std::make_shared<recording_form_viewmodel>(
      std::vector<form_element>{form_element(0).as_input(1, "Name"), form_element(1).as_button(2, "Save")});
  shown.push_back(small);
  QPointer<dialog> first = open_dialog(small, nullptr, &window.window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(first, ov::test::window_exposed_limit_ms));
  ASSERT_TRUE(test::run_events_until([&] { return small->loads_with_handles() > 0; }));
  test::settle_events();
  EXPECT_EQ(first->parentWidget(), nullptr);
  EXPECT_TRUE(first->isModal());
  EXPECT_TRUE(available.contains(first->frameGeometry())) << "frame off the screen";
  EXPECT_TRUE(centred_on_window(first));
  take_screen_picture(&window.window, first, "dialog-centred");

  // A dialog opened from it is centred over the main window too.
  auto nested = std::make_shared<recording_form_viewmodel>(std::vector<form_element>{form_element(0).as_text("Inner")});
  shown.push_back(nested);
  first->push_form(nested);
  ASSERT_TRUE(test::run_events_until([&] { return nested->loads_with_handles() > 0; }));
  test::settle_events();
  QWidget* inner = QApplication::activeModalWidget();
  ASSERT_NE(inner, nullptr);
  EXPECT_NE(inner, first.data());
  EXPECT_TRUE(centred_on_window(inner));
  inner->close();
  first->close();

  // The log: a text set after it opened makes it grow; it stays centred and
  // on the screen, its height capped, the text scrolling inside.
  auto log = std::make_shared<recording_form_viewmodel>(std::vector<form_element>{
      form_element(0).as_button(1, "Copy to Clipboard"), form_element(1).as_text("").with_id(2)});
  shown.push_back(log);
  QPointer<dialog> growing = open_dialog(log, nullptr, &window.window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(growing, ov::test::window_exposed_limit_ms));
  ASSERT_TRUE(test::run_events_until([&] { return log->loads_with_handles() > 0; }));
  const int before = growing->height();
  std::string text;
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\n";
  log->form->set_value(2, text);
  ASSERT_TRUE(test::run_events_until([&] { return growing->height() > before; }));
  test::settle_events();
  EXPECT_TRUE(available.contains(growing->frameGeometry())) << "frame off the screen";
  EXPECT_EQ(growing->frameGeometry().center().x(), window.window.frameGeometry().center().x());
  EXPECT_GT(growing->findChild<QScrollArea*>()->verticalScrollBar()->maximum(), 0);
  take_screen_picture(&window.window, growing, "dialog-log-capped");

  // Moved by the person, it stays where they put it.
  growing->move(growing->pos() + QPoint(-50, 0));
  test::settle_events();
  const QPoint put = growing->pos();
  log->form->set_value(2, text + "more\n");
  test::settle_events();
  EXPECT_EQ(growing->pos(), put);
}

}  // namespace
}  // namespace ov
