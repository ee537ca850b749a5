// A file of the account that the system's image decoder never finishes must
// hold up nothing: the state files and the credentials still go through the
// I/O thread, and the application still quits.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "desktop/os/jump_ui.h"
#include "desktop/os/qt_os_io.h"
#include "desktop/os/qt_worker.h"
#include "model/model/model.h"
#include "os_test_support.h"
#include "support/model_harness.h"

namespace ov {
namespace {

// 51 bytes of Radiance HDR on which stb_image's run-length reader loops for
// ever, whatever the file is called.
std::string looping_radiance() {
  std::string bytes = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 16 +X 16\n";
  bytes += std::string("\x02\x02\x00\x10", 4);
  return bytes;
}

// Child role: the whole desktop stack with that file as a cached photo.
TEST(HostileThumbnailChild, TheIoThreadKeepsWorkingAndTheStackShutsDown) {
  if (test::child_role() != "hostile") GTEST_SKIP() << "runs only as the child of HostileThumbnail";
  const std::string data = test::scratch_dir() + "/data";
  auto os = std::make_shared<qt_os_io>(qApp, data);
  auto ui = std::make_shared<jump_ui>();
  auto worker = std::make_shared<qt_worker>();
  auto subject = std::make_unique<model>(worker, data, os, ui, false);

  const content_hash hash{0x0123456789abcdefULL, 0xfedcba9876543210ULL};
  const std::string photo = test::run_on_model(*subject, [hash, data](model& m) {
    m.cache_dir = data + "/cache/content";
    auto catalogue = std::make_unique<content_index>();
    const std::int32_t file = catalogue->add_or_revive_file(0, "photo.png", hash);
    catalogue->set_state(file, FileState::cached);
    m.install_catalogue(std::move(catalogue));
    return m.cache_path(hash, "photo.png");
  });
  test::put_file(photo, looping_radiance());
  subject->post([](model& m) { m.refresh_thumbnail(0); });
  // The file is read (and, where the decoder runs on the I/O thread, decoded)
  // before the jobs below are queued behind it.
  ASSERT_TRUE(test::run_events_until([&] { return subject->idle(); }, std::chrono::seconds(30)));
  test::run_events_until([] { return false; }, std::chrono::milliseconds(300));

  test::sync_io sync(*os);
  EXPECT_TRUE(sync.write_protected_file(data + "/config.bin", test::bytes_of("config")));
  EXPECT_EQ(sync.read_protected_file(data + "/config.bin"), test::bytes_of("config"));
  EXPECT_TRUE(sync.write_credential("hostile@kelvo.test", "secret"));
  EXPECT_EQ(sync.read_credential("hostile@kelvo.test"), "secret");
  EXPECT_TRUE(test::run_events_until([&] { return subject->idle(); }, std::chrono::seconds(30)));
  EXPECT_TRUE(test::run_on_model(*subject, [](model& m) { return m.catalogue->describe_file(0).thumbnail.empty(); }));

  // The application's order of shutting down.
  subject->stop();
  worker.reset();
  subject.reset();
  os.reset();
}

TEST(HostileThumbnail, AFileThatNeverDecodesStopsNothing) {
  auto child = test::spawn_self("HostileThumbnailChild.TheIoThreadKeepsWorkingAndTheStackShutsDown", "hostile");
  ASSERT_GT(child.pid, 0);
  const auto outcome = test::finish(child, std::chrono::seconds(120));
  EXPECT_FALSE(outcome.timed_out) << "the child never ended:\n" << outcome.output << outcome.errors;
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output << outcome.errors;
  EXPECT_NE(outcome.output.find("[       OK ] HostileThumbnailChild."), std::string::npos) << outcome.output;
}

}  // namespace
}  // namespace ov
