#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMainWindow>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/app/app_setup.h"
#include "desktop/forms/dialog.h"
#include "desktop/forms/text_view.h"
#include "desktop/forms/window_placement.h"
#include "desktop/support/form_window.h"
#include "desktop/view/view.h"
#include "desktop/view/window_sizes.h"
#include "desktop/support/run_events.h"
#include "desktop/support/window_driver.h"
#include "model/platform/log_book.h"
#include "support/realistic_log.h"
#include "support/ui/queued_ui_callback.h"
#include "support/ui/recording_form_viewmodel.h"
#include "support/ui/recording_view.h"
#include "support/ui/screen_fixture.h"
#include "ui/settings/settings_viewmodel.h"
#include "ui/signin/signup_subviewmodel.h"
#include "ui/user/edit_profile_viewmodel.h"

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

// The program's sheet and font, as main gives them to its windows.
void dress_as_the_program() {
  QFile style(QStringLiteral(":/style/main.css"));
  ASSERT_TRUE(style.open(QIODevice::ReadOnly));
  qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
  use_application_font(QStringLiteral(":/fonts/Nunito/Nunito-SemiBold.ttf"));
}

void close_dialogs() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* d = qobject_cast<dialog*>(top); d && d->isVisible()) d->close();
  }
  QTest::qWait(20);
  test::settle_events();
}

class FormGeometry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { dress_as_the_program(); }

  void TearDown() override {
    close_dialogs();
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

// Tab and Shift+Tab leave a multi-line input for the next and the previous
// element in row order, as they leave every other input; nothing is typed
// into it. Edit Profile's Address is one, in a dialog as the program opens
// it; a form of the main window with two in a row is another.
TEST_F(FormGeometry, TabAndShiftTabLeaveAMultiLineInputInRowOrder) {
  auto ui = std::make_shared<test::queued_ui_callback>();
  form_element first_notes = form_element(0).as_input(1, "Notes").optional();
  first_notes.input_kind = form_element::input_multiline;
  form_element second_notes = form_element(1).as_input(2, "More notes").optional();
  second_notes.input_kind = form_element::input_multiline;
  struct form_case {
    const char* name;
    std::vector<form_element> elements;
    bool in_dialog;
    // Where Tab goes from each multi-line input, and where Shift+Tab goes.
    std::vector<std::vector<const char*>> moves;
  };
  const std::vector<form_case> cases = {
      {"edit profile",
       edit_profile_viewmodel(ui, 0, nullptr, kelvo_session::user_profile{}).make_form(),
       true,
       {{"el_3", "el_4", "el_1"}}},
      {"two in a row",
       {first_notes, second_notes, form_element(2).as_button(3, "Save").optional()},
       false,
       {{"el_1", "el_2", "el_3"}, {"el_2", "el_3", "el_1"}}},
  };
  for (const auto& c : cases) {
    main_window window;
    QWidget* top = &window.window;
    QPointer<dialog> opened;
    if (c.in_dialog) {
      shown.push_back(std::make_shared<recording_form_viewmodel>(c.elements));
      opened = test::open_loaded_dialog(shown.back(), &window.window);
      ASSERT_NE(opened, nullptr) << c.name;
      top = opened;
    } else {
      in_window(window, c.elements);
    }
    top->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(top)) << c.name;
    for (const auto& move : c.moves) {
      const std::string what = std::string(c.name) + ", from " + move[0];
      auto* notes = top->findChild<QPlainTextEdit*>(QLatin1String(move[0]));
      ASSERT_NE(notes, nullptr) << what;
      notes->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(test::run_events_until([&] { return notes->hasFocus(); })) << what;
      QTest::keyClick(notes, Qt::Key_Tab);
      ASSERT_NE(QApplication::focusWidget(), nullptr) << what;
      EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), move[1]) << what << ": Tab";
      notes->setFocus(Qt::TabFocusReason);
      QTest::keyClick(notes, Qt::Key_Backtab, Qt::ShiftModifier);
      ASSERT_NE(QApplication::focusWidget(), nullptr) << what;
      EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), move[2]) << what << ": Shift+Tab";
      EXPECT_EQ(notes->toPlainText(), QString()) << what << ": typed into";
    }
    if (opened) opened->close();
  }
}

// The log screen over the real settings and log viewmodels and the model's
// log: with a line of two thousand characters without a space in it (the
// URL of a refused rename), it opens no wider than with an ordinary log,
// centred over the main window and within the screen; the line wraps in
// it, and "Copy to Clipboard" keeps its label in sight. A full log opens
// as fast, and the window keeps answering meanwhile.
class LogScreenGeometry : public test::ScreenTest {
 protected:
  static void SetUpTestSuite() { dress_as_the_program(); }
  void SetUp() override {
    start(true);
    settle();
  }
  void TearDown() override {
    close_dialogs();
    ScreenTest::TearDown();
  }

  // Opens the settings over the window and answers its "View Log" button,
  // once it can be pressed.
  QPushButton* open_settings(main_window& window) {
    auto settings = std::make_shared<settings_viewmodel>(ui, 0, subject.get(), &diagnostic, window.shell);
    settings_ = open_dialog(settings, nullptr, &window.window);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(settings_, test::window_exposed_limit_ms));
    auto* view_log = test::shown<QPushButton>(settings_, QStringLiteral("el_5"));
    EXPECT_TRUE(test::eventually("View Log enabled", [&] { return view_log && view_log->isEnabled(); }));
    return view_log;
  }
  // Presses "View Log" and answers the log's window once its text is in.
  QPointer<dialog> press_view_log(QPushButton* view_log) {
    if (!view_log) return nullptr;
    test::click(view_log);
    QPointer<dialog> log;
    EXPECT_TRUE(test::eventually("the log's window", [&] {
      log = qobject_cast<dialog*>(QApplication::activeModalWidget());
      auto* text = log ? log->findChild<QPlainTextEdit*>(QStringLiteral("el_2")) : nullptr;
      return log && log != settings_ && log->isVisible() && text && !text->document()->isEmpty();
    }));
    test::settle_events();
    return log;
  }
  QPointer<dialog> open_log(main_window& window) { return press_view_log(open_settings(window)); }

  QPointer<dialog> settings_;
};

// Posts a task to the UI thread every 20 ms and keeps, between two tasks
// answered, the longest the UI thread worked (its own CPU time) and the
// longest that passed on the clock. A UI thread held by one piece of work
// works all that while without answering; on a loaded machine the clock
// also counts the time the thread waited for a core, which says nothing of
// the screen, so the work is what is judged.
class ui_probe {
 public:
  ui_probe() {
    clock_.start();
    last_cpu_ = thread_cpu_ms();
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
      QMetaObject::invokeMethod(&timer_, [this] { answered(); }, Qt::QueuedConnection);
    });
    timer_.start(20);
  }
  // The most the UI thread worked between two answers, in milliseconds.
  double longest_work() const { return longest_work_; }
  // The longest between two answers on the clock, in milliseconds.
  qint64 longest_wait() const { return longest_wait_; }

 private:
  static double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
  }
  void answered() {
    const double cpu = thread_cpu_ms();
    longest_work_ = std::max(longest_work_, cpu - last_cpu_);
    last_cpu_ = cpu;
    const qint64 now = clock_.elapsed();
    longest_wait_ = std::max(longest_wait_, now - last_answer_);
    last_answer_ = now;
  }

  QElapsedTimer clock_;
  QTimer timer_;
  double last_cpu_ = 0;
  double longest_work_ = 0;
  qint64 last_answer_ = 0;
  qint64 longest_wait_ = 0;
};

TEST_F(LogScreenGeometry, ALongLineWrapsAndTheLogKeepsItsSizeOverTheMainWindow) {
  main_window window;
  window.window.move(200, 120);
  ASSERT_TRUE(test::run_events_until([&] { return window.window.frameGeometry().topLeft() == QPoint(200, 120); }));
  const QRect available = window.window.screen()->availableGeometry();
  for (int i = 0; i < 12; ++i) {
    subject->log(__LINE__, "src/model/model/model_edits",
                 "PUT https://127.0.0.1:8080/v1/AUTH_ann/ann@example.com/photos/2019/img_" + std::to_string(i) +
                     ".jpg 201 Created");
  }
  settle();
  QPointer<dialog> ordinary = open_log(window);
  ASSERT_NE(ordinary, nullptr);
  const QSize normal = ordinary->frameGeometry().size();
  close_dialogs();

  const std::string long_line = "COPY https://127.0.0.1:8080/v1/AUTH_ann/ann@example.com/" + std::string(2000, 'n');
  subject->log(__LINE__, "src/model/model/model_edits", long_line);
  settle();
  QPointer<dialog> log = open_log(window);
  ASSERT_NE(log, nullptr);
  const QRect frame = log->frameGeometry();
  // Lines wrap at the same width either way; where the last break falls
  // differs by a few characters.
  EXPECT_LE(frame.width(), normal.width() * 11 / 10) << "wider than an ordinary log";
  EXPECT_TRUE(available.contains(frame)) << "off the screen";
  const QPoint gap = frame.center() - window.window.frameGeometry().center();
  EXPECT_LE(std::abs(gap.x()), 1) << "not over the main window";

  auto* text = log->findChild<QPlainTextEdit*>(QStringLiteral("el_2"));
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->isReadOnly());
  EXPECT_EQ(text->toPlainText().toStdString(), subject->platform.log_text()) << "the log, shown whole";
  // Scrolled to the end, where the long line is: it takes many lines of the
  // view, none wider than it.
  text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
  test::settle_events();
  const QTextBlock long_block = text->document()->find(QString::fromStdString(long_line.substr(0, 40))).block();
  ASSERT_TRUE(long_block.isValid());
  ASSERT_NE(long_block.layout(), nullptr);
  EXPECT_GE(long_block.layout()->lineCount(), 20) << "the long line did not wrap";
  EXPECT_LE(long_block.layout()->boundingRect().width(), text->viewport()->width());
  EXPECT_EQ(text->horizontalScrollBar()->maximum(), 0);
  auto* area = log->findChild<QScrollArea*>();
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
  auto* copy = log->findChild<QPushButton*>(QStringLiteral("el_1"));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(in_view(area, copy)) << "the button out of sight";
  EXPECT_LE(copy->width(), area->viewport()->width());
  EXPECT_GE(copy->width(), copy->fontMetrics().horizontalAdvance(copy->text())) << "its label cut";
  take_screen_picture(&window.window, log, "log-long-line-wrapped");
}

// A log at its bound of 4 MiB, of lines as a long session writes them: the
// screen opens while the window keeps answering, shows the log whole within
// the screen, and "Copy to Clipboard" hands over the log byte for byte.
TEST_F(LogScreenGeometry, AFullLogOpensWhileTheWindowKeepsAnswering) {
  main_window window;
  test::fill_log(*subject, log_book::log_budget);
  settle();
  ASSERT_GE(subject->platform.log_text().size(), log_book::log_budget - 16 * 1024);
  QPushButton* view_log = open_settings(window);
  ASSERT_NE(view_log, nullptr);

  const ui_probe probe;
  QPointer<dialog> log = press_view_log(view_log);
  QPointer<text_view> text = log ? log->findChild<text_view*>(QStringLiteral("el_2")) : nullptr;
  // Drawn with its text (again, when it was drawn while it loaded), and all
  // of the log in it.
  test::paint_count painted(text ? text->viewport() : nullptr);
  if (text) text->viewport()->update();
  EXPECT_TRUE(test::run_events_until([&] { return painted.paints > 0; })) << "the log was never drawn";
  EXPECT_TRUE(test::run_events_until([&] { return text && !text->loading(); })) << "the log never came in whole";
  EXPECT_LT(probe.longest_work(), 1000) << "the window worked " << probe.longest_work()
                                        << " ms without answering (" << probe.longest_wait() << " ms on the clock)";
  ASSERT_NE(log, nullptr);
  ASSERT_NE(text, nullptr);

  const std::string shown = subject->platform.log_text();
  EXPECT_EQ(text->toPlainText().toUtf8().toStdString(), shown) << "the log, shown whole";
  EXPECT_TRUE(window.window.screen()->availableGeometry().contains(log->frameGeometry())) << "off the screen";
  EXPECT_EQ(text->horizontalScrollBar()->maximum(), 0) << "a line runs out of the view";
  EXPECT_GT(text->verticalScrollBar()->maximum(), 0) << "no way to scroll through the log";
  auto* copy = log->findChild<QPushButton*>(QStringLiteral("el_1"));
  ASSERT_NE(copy, nullptr);
  auto* area = log->findChild<QScrollArea*>();
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(in_view(area, copy)) << "the button out of sight";
  // Half way down, a refused rename's URL of two thousand characters wraps
  // within the view.
  QTextCursor long_url =
      text->document()->find(QStringLiteral("nnnnnnnnnnnnnnnnnnnn"), text->document()->characterCount() / 2);
  ASSERT_FALSE(long_url.isNull());
  long_url.clearSelection();
  text->setTextCursor(long_url);
  text->centerCursor();
  test::settle_events();
  ASSERT_NE(long_url.block().layout(), nullptr);
  EXPECT_GE(long_url.block().layout()->lineCount(), 20) << "the long line did not wrap";
  EXPECT_LE(long_url.block().layout()->boundingRect().width(), text->viewport()->width());
  take_screen_picture(&window.window, log, "log-full-4mib");

  QGuiApplication::clipboard()->clear();
  test::click(copy);
  const std::string copied = QGuiApplication::clipboard()->text().toUtf8().toStdString();
  EXPECT_EQ(copied.size(), shown.size());
  EXPECT_TRUE(copied == subject->platform.log_text()) << "the clipboard does not hold the log byte for byte";
}

}  // namespace
}  // namespace ov
