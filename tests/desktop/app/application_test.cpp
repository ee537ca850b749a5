#include "desktop/app/application.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/app/app_setup.h"
#include "desktop/os/qt_worker.h"
#include "desktop/support/run_events.h"
#include "desktop/view/view.h"
#include "ui/root_viewmodel.h"

namespace ov {
namespace {

QApplication& app() { return *static_cast<QApplication*>(QCoreApplication::instance()); }

// The program's objects as main makes them, with a settings store and a
// data folder of this test's own.
class ApplicationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = new QTemporaryDir(QString::fromLocal8Bit(qgetenv("KELVO_TEST_TMP")) + "/application-XXXXXX");
    qputenv("XDG_DATA_HOME", (home->path() + "/data").toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home->path() + "/config");
    prepare_application(app());
  }
  static void TearDownTestSuite() {
    delete home;
    home = nullptr;
  }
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
  EXPECT_EQ(program.window.windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
  EXPECT_TRUE(program.window.windowIcon().availableSizes().contains(QSize(256, 256)));
  EXPECT_TRUE(program.screen_view->screens.empty()) << "the first screen comes from the event loop";

  // No config.bin: the sign-in screen, with an empty address.
  ASSERT_TRUE(test::run_events_until([&] {
    for (auto* button : program.window.findChildren<QPushButton*>()) {
      if (button->text() == "Login" && button->isVisibleTo(&program.window)) return true;
    }
    return false;
  }));
  EXPECT_EQ(program.screen_view->screens.size(), 1u);
}

TEST_F(ApplicationTest, ClosingTheWindowEndsTheLoopWithZeroAndStopsTheModelThread) {
  std::weak_ptr<qt_worker> worker;
  std::weak_ptr<root_viewmodel> root;
  int result = -1;
  {
    application program(app());
    worker = program.worker;
    root = program.root;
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
