/*
 * Runs a model on a real Qt worker and checks two things in turn: a callback posted from a command
 * arrives on the application's thread, and shutdown does not overtake a command in progress.
 */
#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "desktop/os/jump_ui.h"
#include "desktop/os/qt_worker.h"
#include "model/model/model.h"
#include "os_test_support.h"
#include "support/recording_os_io.h"

namespace {

// The model on the desktop's own worker and UI callback, shut down in the
// root viewmodel's order while a command is still running.
TEST(DesktopModelThreads, ResultsReachTheUiThreadAndShutdownWaitsForTheRunningCommand) {
  auto os = std::make_shared<ov::test::recording_os_io>();
  auto ui = std::make_shared<jump_ui>();
  auto worker = std::make_shared<ov::qt_worker>();
  auto subject = std::make_unique<ov::model>(worker, "/data", os, ui, false);

  std::atomic<bool> reached_ui{false};
  subject->post([&reached_ui](ov::model& m) {
    ov::model::post_to_ui(m.ui_callback, [&reached_ui] {
      // Stays false on any other thread, so a misdelivered callback shows as the 20-second wait
      // below running out.
      reached_ui = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
  });
  ASSERT_TRUE(ov::test::run_events_until([&] { return reached_ui.load(); }, std::chrono::seconds(20)));

  std::promise<void> started;
  std::atomic<bool> finished{false};
  subject->post([&](ov::model&) {
    started.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    finished = true;
  });
  // Without this wait, stop() could come before the command has begun, and the test would not
  // cover a running one.
  started.get_future().wait();
  subject->stop();
  worker.reset();
  // The command sets this only after its 30 ms sleep, so a shutdown that returned early would find
  // it false.
  EXPECT_TRUE(finished);
  subject.reset();
}

}  // namespace
