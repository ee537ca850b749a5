/*
 * Builds the whole program inside the test process and checks how it starts, which windows wear
 * its style sheet and how it ends. The fixture points the data folder and the settings store at a
 * temporary folder and prepares the application once for the suite; each test then makes its own
 * application object, which is gone again when the test body ends. Screens appear only as events
 * run, so the tests wait with run_events_until before they look at one. The styling test swaps the
 * sign-in screen for an explorer over fake view models, so it needs no account.
 */
#include "desktop/app/application.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "desktop/app/app_setup.h"
#include "desktop/explorer/file_explorer.h"
#include "desktop/os/qt_worker.h"
#include "desktop/support/explorer_test_support.h"
#include "desktop/support/run_events.h"
#include "desktop/view/view.h"
#include "support/ui/fake_folder_viewmodel.h"
#include "ui/browser/folder_rows.h"
#include "ui/root_viewmodel.h"

namespace ov {
namespace {

// The cast is unchecked: a QApplication must exist before the first test starts.
QApplication& app() { return *static_cast<QApplication*>(QCoreApplication::instance()); }

// QStyleSheetStyle is private to Qt, so it can be told only by its class name. Qt gives it to a
// widget once a style sheet applies there.
bool drawn_by_a_style_sheet(const QWidget* widget) {
  return QLatin1String(widget->style()->metaObject()->className()) == QLatin1String("QStyleSheetStyle");
}

// Whether main.css reaches what is put into this window: a plain label
// there is drawn by the sheet, in its purple.
bool takes_main_css(QWidget* window) {
  // The probe takes the sheet through its parent. It is not shown, so ensurePolished has to make
  // Qt apply the style before the palette is read.
  auto* probe = new QLabel(QStringLiteral("probe"), window);
  probe->ensurePolished();
  const bool styled =
      drawn_by_a_style_sheet(probe) && probe->palette().color(QPalette::WindowText) == QColor(0x98, 0x43, 0xD2);
  delete probe;
  return styled;
}

// isVisibleTo leaves the window's own visibility out of account: a button counts when nothing
// between it and the window is hidden.
bool signed_out_screen_shown(application& program) {
  for (auto* button : program.window.findChildren<QPushButton*>()) {
    if (button->text() == "Login" && button->isVisibleTo(&program.window)) return true;
  }
  return false;
}

// The program's objects as main makes them, with a settings store and a
// data folder of this test's own.
class ApplicationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = new QTemporaryDir(QString::fromLocal8Bit(qgetenv("KELVO_TEST_TMP")) + "/application-XXXXXX");
    // Both paths are set before prepare_application and before the first application object, so
    // that neither can pick up the user's own folders.
    qputenv("XDG_DATA_HOME", (home->path() + "/data").toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home->path() + "/config");
    prepare_application(app());
  }
  static void TearDownTestSuite() {
    delete home;
    home = nullptr;
  }
  // The application local to the test body is already destroyed here; this runs the events it left
  // behind.
  void TearDown() override { test::settle_events(); }

  static QTemporaryDir* home;
};

QTemporaryDir* ApplicationTest::home = nullptr;

TEST_F(ApplicationTest, StartsAtItsSizeWithItsIconThenShowsTheSignInScreen) {
  const QString data = home->path() + "/data/orvak/kelvo";
  application program(app());
  EXPECT_EQ(program.data_directory, data.toStdString());
  EXPECT_TRUE(QDir(data).exists()) << "the OS layer makes the data folder";
  EXPECT_TRUE(program.window.isVisible());
  EXPECT_EQ(program.window.size(), QSize(500, 700));
  // Equal cache keys mean that both are the same icon, not two that look alike.
  EXPECT_EQ(program.window.windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
  EXPECT_TRUE(program.window.windowIcon().availableSizes().contains(QSize(256, 256)));
  // No event has run since the constructor, so the empty list shows that the constructor itself
  // puts up no screen.
  EXPECT_TRUE(program.screen_view->screens.empty()) << "the first screen comes from the event loop";

  // No config.bin: the sign-in screen, with an empty address.
  ASSERT_TRUE(test::run_events_until([&] { return signed_out_screen_shown(program); }));
  EXPECT_EQ(program.screen_view->screens.size(), 1u);
}

// The program's own windows wear main.css: the main window, the dialogs it
// opens, the explorer's context menu and the tooltips over them. The file
// choosers are the platform's: none of the sheet reaches them, while they
// stay modal over the whole program.
TEST_F(ApplicationTest, OnlyTheProgramsOwnWindowsWearItsStyleSheet) {
  application program(app());
  ASSERT_TRUE(test::run_events_until([&] { return signed_out_screen_shown(program); }));
  auto root = std::make_shared<test::fake_folder_viewmodel>(0);
  root->files = {file_row{7, FileState::cached, false, "a.txt", "1 KB"}};
  auto user = std::make_shared<test::fake_folder_viewmodel>(-100);
  auto settings = std::make_shared<test::fake_folder_viewmodel>(-101);
  // The sign-in screen goes first, so that the explorer is the front entry of the list read below.
  program.screen_view->close_screens();
  program.screen_view->show_explorer(root, root, user, nullptr, settings);
  test::settle_events();
  const auto explorer = std::dynamic_pointer_cast<file_explorer>(program.screen_view->screens.front());
  ASSERT_TRUE(explorer);
  QTreeView* tree = explorer->tree();
  ASSERT_TRUE(test::run_events_until([&] { return explorer->model()->rowCount(explorer->model()->index(0, 0)) == 1; }));
  const auto action = [&](const char* name) { return program.window.findChild<QAction*>(QLatin1String(name)); };

  EXPECT_TRUE(takes_main_css(&program.window));
  EXPECT_TRUE(drawn_by_a_style_sheet(tree));
  EXPECT_TRUE(takes_main_css(explorer->context_menu()));

  // Qt's tooltip window is of a private class, QTipLabel, so it is looked for by name among the
  // top-level widgets.
  QToolTip::showText(tree->viewport()->mapToGlobal(QPoint(4, 4)), QStringLiteral("a.txt"), tree->viewport());
  QWidget* tip = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
  }
  ASSERT_TRUE(tip);
  EXPECT_TRUE(drawn_by_a_style_sheet(tip));
  EXPECT_EQ(tip->palette().color(tip->backgroundRole()), QColor(Qt::white)) << "QToolTip's rule of main.css";
  QToolTip::hideText();

  action("action_profile")->trigger();
  // trigger returns while the dialog is still open. The QPointer turns null only when the dialog
  // is deleted, so the wait below asks for more than a hidden window.
  QPointer<QWidget> profile = QApplication::activeModalWidget();
  ASSERT_TRUE(profile);
  EXPECT_TRUE(takes_main_css(profile));
  profile->close();
  ASSERT_TRUE(test::run_events_until([&] { return profile.isNull(); }));

  // Each action needs a selection of its own: the upload runs with nothing selected, the save with
  // one file's row.
  struct chooser_case {
    const char* action;
    std::function<void()> select;
  };
  const QModelIndex file = explorer->model()->index(0, 0, explorer->model()->index(0, 0));
  const chooser_case cases[] = {
      {"action_upload_files", [&] { tree->clearSelection(); }},
      {"action_save",
       [&] {
         tree->selectionModel()->select(file, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
       }},
  };
  for (const chooser_case& c : cases) {
    c.select();
    bool answered = false;
    // This is in place before the trigger, because the flag is read right after it: the dialog has
    // to be answered before trigger returns.
    auto answer = test::answer_file_dialog([&](QFileDialog& dialog) {
      answered = true;
      EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal) << c.action;
      EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog)) << c.action;
      EXPECT_FALSE(drawn_by_a_style_sheet(&dialog)) << c.action;
      // Class names are gathered, so a failure says which inner widgets the sheet reached. The
      // loop comes before takes_main_css, which puts a label of its own into the dialog.
      std::string styled_inside;
      for (const QWidget* inside : dialog.findChildren<QWidget*>()) {
        if (drawn_by_a_style_sheet(inside)) styled_inside += std::string(inside->metaObject()->className()) + " ";
      }
      EXPECT_EQ(styled_inside, "") << c.action << ": its labels, inputs and columns";
      EXPECT_FALSE(takes_main_css(&dialog)) << c.action;
      dialog.reject();
    });
    action(c.action)->trigger();
    EXPECT_TRUE(answered) << c.action;
  }
  // Both dialogs were rejected, so no transfer may have been asked of the folder.
  EXPECT_TRUE(root->calls_starting("upload").empty());
  EXPECT_TRUE(root->calls_starting("download_to").empty());
}

TEST_F(ApplicationTest, ClosingTheWindowEndsTheLoopWithZeroAndStopsTheModelThread) {
  // Weak pointers watch without keeping alive: they expire once the last owner is gone, which has
  // to happen when the inner block destroys the application.
  std::weak_ptr<qt_worker> worker;
  std::weak_ptr<root_viewmodel> root;
  int result = -1;
  {
    application program(app());
    worker = program.worker;
    root = program.root;
    // The timer fires only when run has entered the event loop, so the close is handled inside it.
    // The starting value -1 cannot be mistaken for the expected 0.
    QTimer::singleShot(0, &program.window, [&program] { program.window.close(); });
    result = program.run();
  }
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(root.expired());
  // The worker's destruction waits for the model thread.
  EXPECT_TRUE(worker.expired());
}

}  // namespace
}  // namespace ov
