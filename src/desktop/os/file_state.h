#pragma once

#include <sys/stat.h>

namespace ov {

// Whether two looks at one open file (fstat before and after reading it) saw
// the same state of it: the same file, size, modification time and inode
// change time, to the nanosecond. The change time is what no program can put
// back: touch -r, cp -p and rsync -t restore the other two after a write,
// but any write, and any restoring of times, moves it.
inline bool same_file_state(const struct stat& before, const struct stat& after) {
  return before.st_dev == after.st_dev && before.st_ino == after.st_ino && before.st_size == after.st_size &&
         before.st_mtim.tv_sec == after.st_mtim.tv_sec && before.st_mtim.tv_nsec == after.st_mtim.tv_nsec &&
         before.st_ctim.tv_sec == after.st_ctim.tv_sec && before.st_ctim.tv_nsec == after.st_ctim.tv_nsec;
}

// Whether the only change between the two looks is that the file lost a
// name: saved anew under it by a rename over it, as editors save, or
// deleted. Its bytes and its modification time are as they were; the
// change time moved with the link count.
inline bool only_unlinked(const struct stat& before, const struct stat& after) {
  return before.st_dev == after.st_dev && before.st_ino == after.st_ino && before.st_size == after.st_size &&
         before.st_mtim.tv_sec == after.st_mtim.tv_sec && before.st_mtim.tv_nsec == after.st_mtim.tv_nsec &&
         after.st_nlink < before.st_nlink;
}

}  // namespace ov
