#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "desktop/net/md5_digest.h"
#include "desktop/os/file_jobs.h"
#include "desktop/os/qt_os_io.h"
#include "os_test_support.h"

namespace {
// Run once, in the middle of the next copy, between two of its chunks: what
// another program does to a file while it is copied.
std::function<void()> during_next_copy;
}  // namespace

// The kernel's copy as the copies call it, with a hook for the test before
// it goes on.
extern "C" ssize_t copy_file_range(int in, off64_t* in_offset, int out, off64_t* out_offset, size_t length,
                                   unsigned int flags) noexcept {
  if (during_next_copy) {
    const std::function<void()> run = std::move(during_next_copy);
    during_next_copy = nullptr;
    run();
  }
  return ::syscall(SYS_copy_file_range, in, in_offset, out, out_offset, length, flags);
}

namespace ov {
namespace {

using test::bytes_of;
using test::file_bytes;
using test::put_file;
namespace fs = std::filesystem;

using FileJobsTest = test::qt_io_test;

TEST_F(FileJobsTest, MissingFileReadsEmptyWithSizeZero) {
  EXPECT_TRUE(sync->read_file(dir + "/missing").empty());
  EXPECT_EQ(sync->file_size(dir + "/missing"), 0u);
}

TEST_F(FileJobsTest, WrittenFileReadsBackWithItsSize) {
  // The larger one is read into huge pages.
  for (const std::size_t size : {std::size_t{300000}, std::size_t{9 << 20} + 3}) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(sync->write_file(dir + "/f", bytes));
    EXPECT_EQ(sync->read_file(dir + "/f"), bytes);
    EXPECT_EQ(sync->file_size(dir + "/f"), bytes.size());
  }
  // State files and the log are the account's own.
  EXPECT_EQ(test::mode_of(dir + "/f"), 0600u);
}

// Such files (those of /proc) say nothing of their size until read.
TEST_F(FileJobsTest, AFileThatReportsNoSizeIsReadToItsEnd) {
  const auto bytes = sync->read_file("/proc/self/status");
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.rfind("Name:", 0), 0u) << text;
  EXPECT_NE(text.find("\nVmRSS:"), std::string::npos);
}

TEST_F(FileJobsTest, WriteTruncatesAndTakesAnEmptyVector) {
  put_file(dir + "/f", "a longer old content");
  ASSERT_TRUE(sync->write_file(dir + "/f", bytes_of("new")));
  EXPECT_EQ(file_bytes(dir + "/f"), bytes_of("new"));
  ASSERT_TRUE(sync->write_file(dir + "/f", {}));
  EXPECT_TRUE(fs::exists(dir + "/f"));
  EXPECT_EQ(fs::file_size(dir + "/f"), 0u);
}

TEST_F(FileJobsTest, WriteIntoAMissingFolderFailsAndCreatesNothing) {
  EXPECT_FALSE(sync->write_file(dir + "/no/such/f", bytes_of("x")));
  EXPECT_FALSE(fs::exists(dir + "/no"));
}

TEST_F(FileJobsTest, MakePath) {
  EXPECT_TRUE(sync->make_path(dir + "/a/b/c"));
  EXPECT_TRUE(fs::is_directory(dir + "/a/b/c"));
  EXPECT_TRUE(sync->make_path(dir + "/a/b/c")) << "an existing folder counts";
  EXPECT_TRUE(sync->make_path(dir + "/a/b/d/")) << "a trailing slash";
  EXPECT_FALSE(sync->make_path(""));
  put_file(dir + "/file", "x");
  EXPECT_FALSE(sync->make_path(dir + "/file"));
  EXPECT_FALSE(sync->make_path(dir + "/file/below"));
}

TEST_F(FileJobsTest, CopyIntoAMissingFolderCreatesIt) {
  put_file(dir + "/source", "payload");
  ASSERT_TRUE(sync->copy_file(dir + "/source", dir + "/new/folder/copy"));
  EXPECT_EQ(file_bytes(dir + "/new/folder/copy"), bytes_of("payload"));
}

TEST_F(FileJobsTest, CopyReplacesAnExistingDestination) {
  put_file(dir + "/source", "new");
  put_file(dir + "/dest", "older and longer");
  ASSERT_TRUE(sync->copy_file(dir + "/source", dir + "/dest"));
  EXPECT_EQ(file_bytes(dir + "/dest"), bytes_of("new"));
}

TEST_F(FileJobsTest, CopyOfAnEmptyFileGivesAnEmptyFile) {
  put_file(dir + "/source", "");
  ASSERT_TRUE(sync->copy_file(dir + "/source", dir + "/dest"));
  EXPECT_TRUE(fs::exists(dir + "/dest"));
  EXPECT_EQ(fs::file_size(dir + "/dest"), 0u);
}

TEST_F(FileJobsTest, CopySpanningSeveralChunks) {
  std::string big(3 * 1048576 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  put_file(dir + "/source", big);
  ASSERT_TRUE(sync->copy_file(dir + "/source", dir + "/dest"));
  EXPECT_EQ(file_bytes(dir + "/dest"), bytes_of(big));
}

// A user's file in the chosen folder must survive a copy whose source is gone.
TEST_F(FileJobsTest, CopyOfAMissingSourceLeavesTheDestinationUntouched) {
  put_file(dir + "/dest", "the user's file");
  EXPECT_FALSE(sync->copy_file(dir + "/missing", dir + "/dest"));
  EXPECT_EQ(file_bytes(dir + "/dest"), bytes_of("the user's file"));

  EXPECT_FALSE(sync->copy_file(dir + "/missing", dir + "/absent"));
  EXPECT_FALSE(fs::exists(dir + "/absent"));
  EXPECT_FALSE(sync->copy_file(dir + "/missing", dir + "/no/folder/absent"));
  EXPECT_FALSE(fs::exists(dir + "/no"));
}

// The kernel's copy refuses some pairs of files (another file system, a
// file whose size says nothing, as under /proc); those are read and written.
TEST_F(FileJobsTest, CopyFromWhereTheKernelWillNotCopyReadsAndWrites) {
  ASSERT_TRUE(sync->copy_file("/proc/self/status", dir + "/status"));
  const std::vector<std::uint8_t> status = file_bytes(dir + "/status");
  const std::vector<std::uint8_t> start = bytes_of("Name:");
  ASSERT_GE(status.size(), start.size());
  EXPECT_TRUE(std::equal(start.begin(), start.end(), status.begin()));

  if (!fs::is_directory("/dev/shm")) return;
  const std::string elsewhere = "/dev/shm/kelvo-copy-" + std::to_string(::getpid());
  std::string big(2 * 1048576 + 5, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 253);
  put_file(elsewhere, big);
  const bool copied = sync->copy_file(elsewhere, dir + "/from-shm");
  fs::remove(elsewhere);
  ASSERT_TRUE(copied);
  EXPECT_EQ(file_bytes(dir + "/from-shm"), bytes_of(big));
}

// The copy goes to a file of its own until it is complete: one that cannot
// take the destination's place leaves nothing behind.
TEST_F(FileJobsTest, AFailedCopyLeavesNoPartFileAndTheDestinationAsItWas) {
  put_file(dir + "/source", std::string(100000, 's'));
  fs::create_directories(dir + "/dest");
  put_file(dir + "/dest/inside", "kept");
  EXPECT_FALSE(sync->copy_file(dir + "/source", dir + "/dest"));
  EXPECT_EQ(file_bytes(dir + "/dest/inside"), bytes_of("kept"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"data", "dest", "source"}));
}

TEST_F(FileJobsTest, CopyOntoItselfKeepsTheFile) {
  put_file(dir + "/f", "content");
  EXPECT_FALSE(sync->copy_file(dir + "/f", dir + "/./f"));
  EXPECT_EQ(file_bytes(dir + "/f"), bytes_of("content"));
}

TEST_F(FileJobsTest, RenameMovesTheFile) {
  put_file(dir + "/old", "x");
  ASSERT_TRUE(sync->rename_file(dir + "/old", dir + "/new"));
  EXPECT_FALSE(fs::exists(dir + "/old"));
  EXPECT_EQ(file_bytes(dir + "/new"), bytes_of("x"));
}

TEST_F(FileJobsTest, RenameNeverReplaces) {
  put_file(dir + "/old", "old");
  put_file(dir + "/new", "new");
  EXPECT_FALSE(sync->rename_file(dir + "/old", dir + "/new"));
  EXPECT_EQ(file_bytes(dir + "/old"), bytes_of("old"));
  EXPECT_EQ(file_bytes(dir + "/new"), bytes_of("new"));
}

TEST_F(FileJobsTest, RenameOfAMissingFileFails) {
  EXPECT_FALSE(sync->rename_file(dir + "/missing", dir + "/new"));
  EXPECT_FALSE(fs::exists(dir + "/new"));
}

TEST_F(FileJobsTest, NoNativeThumbnailAndNoCall) {
  bool called = false;
  EXPECT_FALSE(io->make_native_thumbnail(dir + "/a.png", FileType::image,
                                         make_binary_result([&called](std::vector<std::uint8_t>) { called = true; })));
  sync->read_file(dir + "/missing");
  EXPECT_FALSE(called);
}

class CopyFilesIntoTest : public FileJobsTest {
 protected:
  // Nothing is delivered back: wait until the expected files are there,
  // then for one more job, which queues behind whatever copy still runs.
  void wait_for(const std::vector<std::string>& paths) {
    auto deadline = std::chrono::steady_clock::now() + test::result_limit;
    for (const std::string& path : paths) {
      while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_TRUE(fs::exists(path)) << path;
    }
    sync->read_file(dir + "/missing");
  }
};

TEST_F(CopyFilesIntoTest, CopiesEachSourceUnderItsNameAndMakesFoldersButNeverReplacesAFile) {
  put_file(dir + "/cache/1.JPG", "one");
  put_file(dir + "/cache/2.TXT", "two");
  put_file(dir + "/cache/3.", "three");
  put_file(dir + "/target/Photos/a.jpg", "old a");
  const auto saved = sync->copy_files_into(dir + "/target", {"Photos/a.jpg", "Notes/2024/b.txt", "c"},
                                           {dir + "/cache/1.JPG", dir + "/cache/2.TXT", dir + "/cache/3."});
  EXPECT_EQ(saved, (std::vector<std::string>{"Photos/a (1).jpg", "Notes/2024/b.txt", "c"}));
  EXPECT_EQ(file_bytes(dir + "/target/Photos/a.jpg"), bytes_of("old a")) << "the user's file is kept";
  EXPECT_EQ(file_bytes(dir + "/target/Photos/a (1).jpg"), bytes_of("one"));
  EXPECT_EQ(file_bytes(dir + "/target/Notes/2024/b.txt"), bytes_of("two"));
  EXPECT_EQ(file_bytes(dir + "/target/c"), bytes_of("three"));
}

// What stands at a name decides the name a saved file gets: the next free
// numbered one. Nothing there is replaced, and no link is followed.
TEST_F(CopyFilesIntoTest, ATakenNameGivesTheNextFreeNumberedName) {
  put_file(dir + "/cache/1", "new");
  put_file(dir + "/target/report.txt", "mine");
  put_file(dir + "/target/report (1).txt", "mine too");
  put_file(dir + "/target/notes", "no extension");
  put_file(dir + "/target/.profile", "hidden");
  put_file(dir + "/elsewhere/linked.txt", "not to be touched");
  fs::create_symlink(dir + "/elsewhere/linked.txt", dir + "/target/link.txt");
  fs::create_symlink(dir + "/elsewhere/absent.txt", dir + "/target/dangling.txt");
  fs::create_directories(dir + "/target/folder.txt");
  const auto saved = sync->copy_files_into(
      dir + "/target", {"report.txt", "notes", ".profile", "link.txt", "dangling.txt", "folder.txt", "free.txt"},
      std::vector<std::string>(7, dir + "/cache/1"));
  EXPECT_EQ(saved, (std::vector<std::string>{"report (2).txt", "notes (1)", ".profile (1)", "link (1).txt",
                                             "dangling (1).txt", "folder (1).txt", "free.txt"}));
  EXPECT_EQ(file_bytes(dir + "/target/report.txt"), bytes_of("mine"));
  EXPECT_EQ(file_bytes(dir + "/target/report (1).txt"), bytes_of("mine too"));
  EXPECT_EQ(file_bytes(dir + "/target/report (2).txt"), bytes_of("new"));
  EXPECT_EQ(file_bytes(dir + "/elsewhere/linked.txt"), bytes_of("not to be touched"));
  EXPECT_FALSE(fs::exists(dir + "/elsewhere/absent.txt")) << "a dangling link is not followed either";
  EXPECT_TRUE(fs::is_symlink(dir + "/target/link.txt"));
  EXPECT_EQ(file_bytes(dir + "/target/folder (1).txt"), bytes_of("new"));
}

// A file and a folder of the same name in one Kelvo folder: the folder takes
// the name and the file the next one. Where a file or a link stands in for a
// folder locally, the files below cannot be saved and say so.
TEST_F(CopyFilesIntoTest, ShadowedNamesAreSavedElsewhereOrReportedAsNotSaved) {
  put_file(dir + "/cache/1", "file a");
  put_file(dir + "/cache/2", "in folder a");
  put_file(dir + "/cache/3", "in folder b");
  put_file(dir + "/cache/4", "in linked folder");
  put_file(dir + "/target/b", "a local file named b");
  fs::create_directories(dir + "/outside");
  fs::create_directory_symlink(dir + "/outside", dir + "/target/l");
  const auto saved = sync->copy_files_into(dir + "/target", {"a", "a/x.txt", "b/y.txt", "l/z.txt"},
                                           {dir + "/cache/1", dir + "/cache/2", dir + "/cache/3", dir + "/cache/4"});
  EXPECT_EQ(saved, (std::vector<std::string>{"a (1)", "a/x.txt", "", ""}));
  EXPECT_EQ(file_bytes(dir + "/target/a (1)"), bytes_of("file a"));
  EXPECT_EQ(file_bytes(dir + "/target/a/x.txt"), bytes_of("in folder a"));
  EXPECT_EQ(file_bytes(dir + "/target/b"), bytes_of("a local file named b"));
  EXPECT_TRUE(fs::is_empty(dir + "/outside")) << "a linked folder is not followed";
}

TEST_F(CopyFilesIntoTest, StopsAtTheShorterList) {
  put_file(dir + "/cache/1", "one");
  put_file(dir + "/cache/2", "two");
  io->copy_files_into(dir + "/target", {"a", "b", "extra"}, {dir + "/cache/1", dir + "/cache/2"}, nullptr);
  io->copy_files_into(dir + "/other", {"a"}, {dir + "/cache/1", dir + "/cache/2"}, nullptr);
  wait_for({dir + "/target/a", dir + "/target/b", dir + "/other/a"});
  EXPECT_FALSE(fs::exists(dir + "/target/extra"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/other"), fs::directory_iterator()), 1);
}

// The names are the account's folder and file names, which come from the
// service: one that climbs out of the chosen folder is not written.
TEST_F(CopyFilesIntoTest, NamesThatLeaveTheTargetAreSkipped) {
  put_file(dir + "/cache/1", "one");
  fs::create_directories(dir + "/target");
  io->copy_files_into(dir + "/target", {"../escaped", "a/../../escaped2", "..", "fine"},
                      {dir + "/cache/1", dir + "/cache/1", dir + "/cache/1", dir + "/cache/1"}, nullptr);
  wait_for({dir + "/target/fine"});
  EXPECT_FALSE(fs::exists(dir + "/escaped"));
  EXPECT_FALSE(fs::exists(dir + "/escaped2"));
}

// The cache copy of an uploaded file: taken only when it holds what was
// sent, and never left half-made.
TEST_F(FileJobsTest, AVerifiedCopyIsKeptOnlyWhenItsSizeAndDigestMatch) {
  put_file(dir + "/source.txt", "hello");
  const std::string md5_of_hello = "5d41402abc4b2a76b9719d911017c592";
  struct verified_case {
    unsigned long long size;
    std::string md5;
    bool kept;
  };
  const verified_case cases[] = {
      {5, md5_of_hello, true},
      {5, "5D41402ABC4B2A76B9719D911017C592", true},
      {5, "00000000000000000000000000000000", false},
      {4, md5_of_hello, false},
      {6, md5_of_hello, false},
      {5, "", false},
  };
  for (const verified_case& c : cases) {
    const std::string destination = dir + "/cache/content/copy.TXT";
    fs::remove(destination);
    EXPECT_EQ(sync->copy_verified_file(dir + "/source.txt", destination, c.size, c.md5), c.kept) << c.md5 << c.size;
    EXPECT_EQ(fs::exists(destination), c.kept) << c.md5 << c.size;
    if (c.kept) EXPECT_EQ(file_bytes(destination), bytes_of("hello"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/cache/content"), fs::directory_iterator()), c.kept ? 1 : 0)
        << "no partial copy stays behind";
  }
}

// A source written to while the cache copy reads it is no state of the file,
// even when the bytes and times come out as they were (as touch -r, cp -p and
// rsync -t --inplace leave them): the copy is not kept.
TEST_F(FileJobsTest, AVerifiedCopyOfAFileWrittenWhileItIsReadIsNotKeptEvenWithItsTimesPutBack) {
  const std::string source = dir + "/source.bin";
  const std::string content(300000, 's');
  put_file(source, content);
  md5_digest digest;
  digest.add(content.data(), content.size());
  const std::string md5 = digest.finish();
  const std::string destination = dir + "/cache/content/copy.BIN";
  fs::create_directories(dir + "/cache/content");
  // A tick of the coarse clock older kernels stamp times with, so that the
  // rewrite cannot share the change time of the write that made the file.
  ::usleep(20000);
  struct stat before {};
  ASSERT_EQ(::stat(source.c_str(), &before), 0);
  bool rewritten = false;
  during_next_copy = [&] {
    // The same byte again: only the change time tells.
    const int fd = ::open(source.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "s", 1, 1000), 1);
    ::close(fd);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    rewritten = true;
  };
  EXPECT_EQ(copy_verified(source, destination, content.size(), md5), copy_outcome::failed);
  during_next_copy = nullptr;
  ASSERT_TRUE(rewritten);
  struct stat after {};
  ASSERT_EQ(::stat(source.c_str(), &after), 0);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_TRUE(fs::is_empty(dir + "/cache/content")) << "no copy, no partial copy";

  // Left alone, the same file is copied.
  EXPECT_EQ(copy_verified(source, destination, content.size(), md5), copy_outcome::copied);
  EXPECT_EQ(file_bytes(destination), bytes_of(content));
}

TEST_F(FileJobsTest, ExpandLocalPathsReplacesFoldersByTheirFiles) {
  put_file(dir + "/tree/a.txt", "a");
  put_file(dir + "/tree/sub/b.txt", "b");
  put_file(dir + "/tree/sub/deeper/c.txt", "c");
  put_file(dir + "/tree/.hidden", "h");
  put_file(dir + "/tree/.git/config", "g");
  fs::create_directories(dir + "/tree/empty");
  put_file(dir + "/loose.txt", "l");

  auto expanded = sync->expand_local_paths({dir + "/tree", dir + "/missing/path", dir + "/loose.txt"});
  EXPECT_EQ(expanded,
            (std::vector<std::string>{dir + "/tree/a.txt", dir + "/tree/sub/b.txt", dir + "/tree/sub/deeper/c.txt",
                                      dir + "/missing/path", dir + "/loose.txt"}));
}

TEST_F(FileJobsTest, ExpandLocalPathsDoesNotFollowLinkedFolders) {
  put_file(dir + "/tree/a.txt", "a");
  fs::create_directory_symlink(dir + "/tree", dir + "/tree/loop");
  EXPECT_EQ(sync->expand_local_paths({dir + "/tree/"}), (std::vector<std::string>{dir + "/tree/a.txt"}));
}

TEST_F(FileJobsTest, ExpandLocalPathsLeavesOutAChosenLinkToAFolder) {
  put_file(dir + "/outside/secret.txt", "s");
  put_file(dir + "/loose.txt", "l");
  fs::create_directory_symlink(dir + "/outside", dir + "/linked");
  fs::create_symlink(dir + "/loose.txt", dir + "/linked-file");
  EXPECT_EQ(sync->expand_local_paths({dir + "/linked", dir + "/linked/", dir + "/linked-file"}),
            (std::vector<std::string>{dir + "/linked-file"}));
}

TEST_F(FileJobsTest, ExpandLocalPathsOfNothingIsNothing) { EXPECT_TRUE(sync->expand_local_paths({}).empty()); }

class ClearLocalDataTest : public FileJobsTest {
 protected:
  void SetUp() override {
    FileJobsTest::SetUp();
    cache = data + "/cache/content";
  }
  std::string cache;
};

TEST_F(ClearLocalDataTest, RemovesStateFilesAndCachedFilesButKeepsFolders) {
  put_file(data + "/config.bin", "c");
  put_file(data + "/ann.bin", "u");
  put_file(data + "/other.bin", "o");
  put_file(data + "/error.log", "l");
  put_file(cache + "/0123.JPG", "x");
  put_file(cache + "/nested/4567.TXT", "y");
  put_file(cache + "/.partial", "z");

  EXPECT_TRUE(sync->clear_local_data("ann"));
  EXPECT_FALSE(fs::exists(data + "/config.bin"));
  EXPECT_FALSE(fs::exists(data + "/ann.bin"));
  EXPECT_FALSE(fs::exists(cache + "/0123.JPG"));
  EXPECT_FALSE(fs::exists(cache + "/nested/4567.TXT"));
  EXPECT_FALSE(fs::exists(cache + "/.partial"));
  EXPECT_TRUE(fs::is_directory(cache + "/nested"));
  EXPECT_TRUE(fs::exists(data + "/other.bin"));
  EXPECT_TRUE(fs::exists(data + "/error.log"));
}

TEST_F(ClearLocalDataTest, AMissingStateFileMakesItFalseButTheRestIsRemoved) {
  put_file(data + "/ann.bin", "u");
  put_file(cache + "/0123.JPG", "x");
  EXPECT_FALSE(sync->clear_local_data("ann"));
  EXPECT_FALSE(fs::exists(data + "/ann.bin"));
  EXPECT_FALSE(fs::exists(cache + "/0123.JPG"));
}

TEST_F(ClearLocalDataTest, WithoutACacheFolderItStillAnswers) {
  put_file(data + "/config.bin", "c");
  put_file(data + "/ann.bin", "u");
  EXPECT_TRUE(sync->clear_local_data("ann"));
  EXPECT_FALSE(sync->clear_local_data("ann")) << "both state files are gone now";
}

TEST_F(ClearLocalDataTest, ACacheThatIsAFileIsLeftAlone) {
  put_file(data + "/config.bin", "c");
  put_file(data + "/ann.bin", "u");
  put_file(data + "/cache/content", "not a folder");
  EXPECT_TRUE(sync->clear_local_data("ann"));
  EXPECT_TRUE(fs::exists(data + "/cache/content"));
}

TEST_F(ClearLocalDataTest, AUserNameNeverReachesOutsideTheDataDirectory) {
  put_file(data + "/config.bin", "c");
  put_file(dir + "/victim.bin", "keep");
  EXPECT_FALSE(sync->clear_local_data("../victim"));
  EXPECT_TRUE(fs::exists(dir + "/victim.bin"));
  EXPECT_FALSE(fs::exists(data + "/config.bin"));
}

}  // namespace
}  // namespace ov
