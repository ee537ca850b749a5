// What the uploader and the copies take as "the file did not change while it
// was read": two looks through one open descriptor, before and after.

#include "desktop/os/file_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "os_test_support.h"

namespace ov {
namespace {

struct change_case {
  const char* what;
  std::function<void(const std::string& path, const struct stat& before)> change;
  bool same;
  // Whether the file only lost its name.
  bool unlinked = false;
};

void rewrite_in_place(const std::string& path) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(3);
  file << "NEW";
}

void put_times_back(const std::string& path, const struct stat& before) {
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(file_state, AnyWriteCountsAsAChangeEvenWithTheTimesPutBack) {
  const std::vector<change_case> cases = {
      {"nothing", [](const std::string&, const struct stat&) {}, true},
      {"read only",
       [](const std::string& path, const struct stat&) {
         std::ifstream in(path, std::ios::binary);
         std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
       },
       true},
      {"rewritten in place", [](const std::string& path, const struct stat&) { rewrite_in_place(path); }, false},
      // As touch -r, cp -p and rsync -t --inplace leave it.
      {"rewritten in place, times put back",
       [](const std::string& path, const struct stat& before) {
         rewrite_in_place(path);
         put_times_back(path, before);
       },
       false},
      {"appended to", [](const std::string& path, const struct stat&) { std::ofstream(path, std::ios::app) << "more"; },
       false},
      {"truncated and written again, times put back",
       [](const std::string& path, const struct stat& before) {
         std::ofstream(path, std::ios::trunc) << "0123456789";
         put_times_back(path, before);
       },
       false},
      // An editor's save: a new file renamed over the old one.
      {"saved anew under its name",
       [](const std::string& path, const struct stat&) {
         std::ofstream(path + ".new", std::ios::trunc) << "9876543210";
         ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
       },
       false, true},
      {"deleted", [](const std::string& path, const struct stat&) { ASSERT_EQ(::unlink(path.c_str()), 0); }, false,
       true},
      {"rewritten in place, times put back, then deleted",
       [](const std::string& path, const struct stat& before) {
         rewrite_in_place(path);
         put_times_back(path, before);
         ASSERT_EQ(::unlink(path.c_str()), 0);
       },
       false, true},
      {"appended to, then deleted",
       [](const std::string& path, const struct stat&) {
         std::ofstream(path, std::ios::app) << "more";
         ASSERT_EQ(::unlink(path.c_str()), 0);
       },
       false},
  };
  const std::string dir = test::scratch_dir();
  for (const change_case& c : cases) {
    const std::string path = dir + "/file.txt";
    std::ofstream(path, std::ios::trunc) << "0123456789";
    // A tick of the coarse clock that older kernels stamp times with, so
    // that a change cannot share the time of the write that made the file.
    ::usleep(20000);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << c.what;
    struct stat before {};
    ASSERT_EQ(::fstat(fd, &before), 0) << c.what;
    c.change(path, before);
    struct stat after {};
    ASSERT_EQ(::fstat(fd, &after), 0) << c.what;
    ::close(fd);
    EXPECT_EQ(same_file_state(before, after), c.same) << c.what;
    EXPECT_EQ(only_unlinked(before, after), c.unlinked) << c.what;
  }
}

}  // namespace
}  // namespace ov
