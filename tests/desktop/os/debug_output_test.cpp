/*
 * Compares the exact bytes that the logging calls put on standard error, and the layout of a
 * single line on its own. The fixture points the descriptor into a scratch file during a call,
 * then restores it and reads the file.
 */
#include <cstdio>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "desktop/os/debug_output.h"
#include "desktop/os/qt_os_io.h"
#include "os_test_support.h"

namespace ov {
namespace {

// What the calls write to standard error while it points into a file.
class DebugOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::scratch_dir();
    io = std::make_unique<qt_os_io>(qApp, dir + "/data");
  }

  template <class Calls>
  std::string captured(Calls calls) {
    const std::string path = dir + "/stderr";
    // Truncated on opening, so each capture holds only its own output.
    int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Keeps the real standard error reachable, so it can be put back after the calls.
    int saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    calls();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    auto bytes = test::file_bytes(path);
    return {bytes.begin(), bytes.end()};
  }

  std::string dir;
  std::unique_ptr<qt_os_io> io;
};

TEST_F(DebugOutputTest, OneLineWithTheSourcePlace) {
  // The leading 4 does not show up in the line.
  EXPECT_EQ(captured([&] { io->log(4, 1331, "model.cpp", "Failed to write password"); }),
            "Failed to write password (1331) model.cpp\n");
}

TEST_F(DebugOutputTest, TheDiagnosticFaceWritesTheSameWay) {
  Diagnostic& diagnostic = *io;
  EXPECT_EQ(captured([&] { diagnostic.log(0, -7, "view.cpp", "shown"); }), "shown (-7) view.cpp\n");
}

TEST_F(DebugOutputTest, LogLinesWritesNothing) {
  EXPECT_EQ(captured([&] { io->log_lines(4, 12, "model.cpp", {"one", "two"}); }), "");
}

TEST(DebugLine, Layout) {
  EXPECT_EQ(debug_line(1331, "F", "Failed to write password"), "Failed to write password (1331) F\n");
  // The lowest int is written as a subtraction because 2147483648 itself does not fit an int.
  // Empty texts keep their separating spaces.
  EXPECT_EQ(debug_line(-2147483647 - 1, "", ""), " (-2147483648) \n");
}

}  // namespace
}  // namespace ov
