/*
 * Tests protected files, which hold a payload followed by its 32-byte SHA-256 digest and read back
 * as an empty vector when the two don't match. The fixture adds a target path to qt_io_test, whose
 * sync member makes the asynchronous calls blocking. Tests either save through that layer or place
 * raw bytes on disk themselves, then compare what is read. The last two tests are a pair: one runs
 * in a child process and saves without end, the other kills that child and checks the file it
 * leaves.
 */
#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "desktop/os/protected_file.h"
#include "desktop/os/qt_os_io.h"
#include "os_test_support.h"

namespace ov {
namespace {

using test::bytes_of;
using test::file_bytes;
using test::put_file;
namespace fs = std::filesystem;

class ProtectedFileTest : public test::qt_io_test {
 protected:
  void SetUp() override {
    // The base class has to run first, since it sets dir, from which path is built.
    qt_io_test::SetUp();
    path = dir + "/config.bin";
  }

  // Writes the bytes as they are, with no digest added, so a test controls the whole file content.
  void put_bytes(const std::vector<std::uint8_t>& bytes) {
    put_file(path, std::string(bytes.begin(), bytes.end()));
  }

  std::string path;
};

TEST(Sha256, KnownDigests) {
  auto hex = [](const std::array<std::uint8_t, 32>& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : digest) {
      // High half first, then low: 0xe3 becomes "e3".
      text += digits[b >> 4];
      text += digits[b & 15];
    }
    return text;
  };
  EXPECT_EQ(hex(sha256(nullptr, 0)), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string abc = "abc";
  EXPECT_EQ(hex(sha256(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size())),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(ProtectedFileTest, TenBytesBecomeFortyTwoAndReadBack) {
  const auto payload = bytes_of("0123456789");
  ASSERT_TRUE(sync->write_protected_file(path, payload));

  auto on_disk = file_bytes(path);
  // 10 payload bytes plus 32 digest bytes make 42, with no header, so the digest starts at offset
  // 10.
  ASSERT_EQ(on_disk.size(), 42u);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), on_disk.begin()));
  auto digest = sha256(payload.data(), payload.size());
  EXPECT_TRUE(std::equal(digest.begin(), digest.end(), on_disk.begin() + 10));
  EXPECT_FALSE(fs::exists(path + ".bak"));
  EXPECT_EQ(test::mode_of(path), 0600u);

  EXPECT_EQ(sync->read_protected_file(path), payload);
}

TEST_F(ProtectedFileTest, AnyFlippedByteReadsAsNothing) {
  ASSERT_TRUE(sync->write_protected_file(path, bytes_of("0123456789")));
  const auto good = file_bytes(path);
  // Bytes 0 to 9 hit the payload and 10 to 41 the digest. Each round starts again from the good
  // copy, so exactly one bit is wrong at a time.
  for (std::size_t i = 0; i < good.size(); ++i) {
    auto damaged = good;
    damaged[i] ^= 0x01;
    put_bytes(damaged);
    EXPECT_TRUE(sync->read_protected_file(path).empty()) << "byte " << i;
  }
}

TEST_F(ProtectedFileTest, ShortOrForeignFilesReadAsNothing) {
  const auto empty_digest = sha256(nullptr, 0);
  struct {
    const char* what;
    std::vector<std::uint8_t> content;
  } cases[] = {
      {"empty file", {}},
      {"the digest of an empty payload alone", {empty_digest.begin(), empty_digest.end()}},
      {"31 bytes", std::vector<std::uint8_t>(31, 7)},
      {"foreign text", bytes_of("this file was never protected by us, it is just long enough")},
  };
  for (const auto& c : cases) {
    put_bytes(c.content);
    EXPECT_TRUE(sync->read_protected_file(path).empty()) << c.what;
  }
  EXPECT_TRUE(sync->read_protected_file(dir + "/missing").empty());
}

TEST_F(ProtectedFileTest, ThirtyThreeBytesCarryOneByte) {
  std::vector<std::uint8_t> content{'x'};
  // One payload byte plus the digest is the smallest file that reads back as something. It is
  // built by hand, so the reader is checked without the writer.
  auto digest = sha256(content.data(), 1);
  content.insert(content.end(), digest.begin(), digest.end());
  put_bytes(content);
  EXPECT_EQ(sync->read_protected_file(path), bytes_of("x"));
}

TEST_F(ProtectedFileTest, AnEmptyPayloadIsWrittenButReadsAsNothing) {
  ASSERT_TRUE(sync->write_protected_file(path, {}));
  EXPECT_EQ(fs::file_size(path), 32u);
  EXPECT_TRUE(sync->read_protected_file(path).empty());
}

TEST_F(ProtectedFileTest, ALoneSideFileIsIgnored) {
  ASSERT_TRUE(sync->write_protected_file(path, bytes_of("payload")));
  // The side file now holds a complete, valid copy, so an empty result shows that the reader
  // doesn't fall back on it.
  fs::rename(path, path + ".bak");
  EXPECT_TRUE(sync->read_protected_file(path).empty());
}

TEST_F(ProtectedFileTest, ANewWriteReplacesTheOldPayloadAndAStaleSideFile) {
  ASSERT_TRUE(sync->write_protected_file(path, bytes_of("first payload")));
  // These 47 bytes outnumber the 38 of the new file (6 + 32), so overwriting without truncating
  // would leave a tail and break the digest check.
  put_file(path + ".bak", "left over from a crash, longer than the new one");
  ASSERT_TRUE(sync->write_protected_file(path, bytes_of("second")));
  EXPECT_EQ(sync->read_protected_file(path), bytes_of("second"));
  EXPECT_FALSE(fs::exists(path + ".bak"));
}

TEST_F(ProtectedFileTest, WritingIntoAMissingFolderFailsAndLeavesNothing) {
  EXPECT_FALSE(sync->write_protected_file(dir + "/no/such/config.bin", bytes_of("x")));
  EXPECT_FALSE(fs::exists(dir + "/no"));
}

// The rename over the target is the step that makes the new file visible;
// when it fails the caller must hear so, and the old target stays.
TEST_F(ProtectedFileTest, AFailedRenameReportsFalse) {
  // A file can't be renamed over a directory, which makes the last step of the save fail after the
  // side file's turn has come.
  fs::create_directories(path);
  put_file(path + "/inside", "kept");
  EXPECT_FALSE(sync->write_protected_file(path, bytes_of("payload")));
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(file_bytes(path + "/inside"), bytes_of("kept"));
  EXPECT_FALSE(fs::exists(path + ".bak"));
}

// Child role: saves two payloads in turn, as fast as it can, until killed.
// It says "saving" on standard output once the first save is done, so that
// start-up costs are behind it.
TEST(ProtectedFileChild, SaveForever) {
  // Without this check an ordinary run of the test program would enter the endless loop below.
  if (test::child_role() != "saver") GTEST_SKIP() << "runs only as the child of KilledWhileSaving";
  const std::string path = std::getenv("KELVO_SAVE_PATH");
  qt_os_io io(qApp, fs::path(path).parent_path().string());
  test::sync_io sync(io);
  std::vector<std::uint8_t> payloads[2] = {std::vector<std::uint8_t>(200000, 'a'),
                                           std::vector<std::uint8_t>(150000, 'b')};
  sync.write_protected_file(path, payloads[1]);
  // A direct write skips stdio buffering, so the parent, which waits for this word before it
  // kills, sees it at once.
  if (::write(STDOUT_FILENO, "saving\n", 7) != 7) return;
  for (unsigned i = 0;; ++i) sync.write_protected_file(path, payloads[i % 2]);
}

TEST_F(ProtectedFileTest, KilledWhileSavingLeavesTheOldOrTheNewFile) {
  const std::vector<std::uint8_t> old_payload(100000, 'o');
  ASSERT_TRUE(sync->write_protected_file(path, old_payload));
  const std::vector<std::uint8_t> a(200000, 'a'), b(150000, 'b');

  std::mt19937 random(std::random_device{}());
  // Up to 30 ms, so that the kills land at different points of a save.
  std::uniform_int_distribution<int> delay_us(0, 30000);
  // The file isn't reset between rounds: each child saves over whatever the previous kill left
  // behind.
  for (int round = 0; round < 25; ++round) {
    auto child = test::spawn_self("ProtectedFileChild.SaveForever", "saver", {"KELVO_SAVE_PATH=" + path});
    ASSERT_GT(child.pid, 0);
    // Test framework output may come first.
    std::string said;
    char buffer[256];
    ssize_t got;
    // The word may arrive split over two reads, so the search covers all text so far. A child that
    // exits early closes the pipe, and read then returns 0 and ends the loop.
    while (said.find("saving\n") == std::string::npos && (got = ::read(child.output, buffer, sizeof buffer)) > 0) {
      said.append(buffer, static_cast<std::size_t>(got));
    }
    bool saving = said.find("saving\n") != std::string::npos;
    if (saving) std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child.pid, SIGKILL);
    // Reaps the child before the file is read, so no save is still in progress during the check.
    auto outcome = test::finish(child);
    ASSERT_TRUE(saving) << "the saver did not start: " << outcome.errors;

    auto payload = sync->read_protected_file(path);
    ASSERT_FALSE(payload.empty()) << "round " << round << " left a file that reads as nothing";
    // The payloads differ in both length and letter, so a mixture of two saves would equal none of
    // them.
    EXPECT_TRUE(payload == old_payload || payload == a || payload == b) << "round " << round;
  }
}

}  // namespace
}  // namespace ov
