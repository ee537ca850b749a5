/*
 * Keeps a snapshot of the file's stat state beside its open descriptor and compares later fstat
 * results with it. Opening, hashing, emptying and writing each refresh the snapshot; the checks
 * only read it. A successful open must come first, since the other steps work on its descriptor.
 */
#include "desktop/net/download_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "desktop/os/file_state.h"

namespace ov {

bool download_file::open(const std::string& path, bool truncate) {
  path_ = path;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0666);
  } while (fd < 0 && errno == EINTR);
  fd_ = unique_fd(fd);
  return fd_ && note();
}

// Overwrites the earlier snapshot, so a foreign change must be looked for with unchanged() before
// the next write, not after.
bool download_file::note() { return ::fstat(fd_.get(), &noted_) == 0; }

std::unique_ptr<md5_digest> download_file::hash_part(long long length, const std::function<bool()>& stop) {
  auto digest = md5_digest::of_descriptor(fd_.get(), length, stop);
  // What the rest is written after is the file as it was hashed.
  if (!digest || !note()) return nullptr;
  return digest;
}

bool download_file::restart() { return ::ftruncate(fd_.get(), 0) == 0 && note(); }

bool download_file::unchanged() const {
  struct stat now {};
  return ::fstat(fd_.get(), &now) == 0 && same_file_state(noted_, now);
}

long long download_file::write_at(const char* bytes, std::size_t size, long long offset) {
  ssize_t written;
  do {
    written = ::pwrite(fd_.get(), bytes, size, static_cast<off_t>(offset));
  } while (written < 0 && errno == EINTR);
  // A short write counts as success: 3 of 10 bytes returns 3, leaving 7 for the caller to write at
  // offset + 3.
  if (written <= 0 || !note()) return -1;
  return written;
}

bool download_file::intact(long long size) const {
  struct stat at_path {};
  // fstat still sees the old file after a rename over the path; only stat by name reveals the
  // replacement.
  return unchanged() && noted_.st_size == size && ::stat(path_.c_str(), &at_path) == 0 &&
         same_file_state(noted_, at_path);
}

bool download_file::close() { return fd_.close(); }

bool file_holds(const std::string& path, long long size, const std::string& md5, const std::function<bool()>& stop,
                bool& stopped) {
  stopped = false;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  const unique_fd file(fd);
  struct stat before {};
  if (!file || ::fstat(file.get(), &before) != 0 || before.st_size != size) return false;
  auto digest = md5_digest::of_descriptor(file.get(), size, stop);
  if (!digest) {
    // A null digest means a stop or a failed read, so stop is asked again.
    stopped = stop && stop();
    return false;
  }
  struct stat after {};
  return ::fstat(file.get(), &after) == 0 && same_file_state(before, after) && same_md5(digest->finish(), md5);
}

}  // namespace ov
