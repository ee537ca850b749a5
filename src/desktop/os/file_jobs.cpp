#include "desktop/os/file_jobs.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/net/md5_digest.h"
#include "desktop/os/file_state.h"
#include "desktop/os/local_paths.h"

namespace ov {

namespace {

constexpr std::size_t copy_chunk = 1048576;
// What one call into the kernel's copy moves at most.
constexpr std::size_t kernel_copy_chunk = std::size_t{1} << 30;

unique_fd open_path(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return unique_fd(fd);
}

ssize_t read_some(int fd, std::uint8_t* data, std::size_t size) {
  ssize_t got;
  do {
    got = ::read(fd, data, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

// Asks for huge pages under a large buffer that nothing has touched yet. A
// buffer of small pages takes one page fault per 4 KiB to fill, and on a busy
// machine the 18,000 faults of a 72 MB catalogue cost more than reading it.
void prefer_huge_pages(void* data, std::size_t size) {
  constexpr std::uintptr_t huge_page = 2u << 20;
  if (data == nullptr || size < 2 * huge_page) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t end = (begin + size) & ~(huge_page - 1);
  // Only advice: without it the buffer is merely slower to fill.
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

bool copy_by_reading(int source, int destination) {
  std::vector<std::uint8_t> chunk(copy_chunk);
  for (;;) {
    ssize_t got = read_some(source, chunk.data(), chunk.size());
    if (got < 0) return false;
    if (got == 0) return true;
    if (!write_fully(destination, chunk.data(), static_cast<std::size_t>(got))) return false;
  }
}

// The kernel copies the bytes itself (or shares the blocks, where the file
// system can), so they never pass through this process. Where it refuses
// for this pair of files the copy goes on by reading and writing, from where
// it got to: both offsets have moved with what was copied.
bool copy_contents(int source, int destination) {
  for (;;) {
    const ssize_t copied = ::copy_file_range(source, nullptr, destination, nullptr, kernel_copy_chunk, 0);
    if (copied > 0) continue;
    if (copied == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF ||
        errno == ETXTBSY || errno == EPERM)
      return copy_by_reading(source, destination);
    return false;
  }
}

}  // namespace

unique_fd& unique_fd::operator=(unique_fd&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

unique_fd::~unique_fd() { close(); }

int unique_fd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

bool unique_fd::close() {
  if (fd_ < 0) return true;
  int fd = release();
  // Linux releases the descriptor even when close reports EINTR, so it is
  // never repeated.
  return ::close(fd) == 0;
}

unique_fd open_partial_file(const std::string& destination, std::string& partial, unsigned mode) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".part-%016llx", static_cast<unsigned long long>(random()));
    partial = destination + suffix;
    unique_fd fd = open_path(partial, O_WRONLY | O_CREAT | O_EXCL, static_cast<mode_t>(mode));
    if (fd || errno != EEXIST) return fd;
  }
  return unique_fd();
}

bool write_fully_at(int fd, const char* data, std::size_t size, long long offset) {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    data += written;
    offset += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool write_fully(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

std::vector<std::uint8_t> read_whole_file(const std::string& path) {
  unique_fd fd = open_path(path, O_RDONLY);
  if (!fd) return {};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
  // Read to the size it has now, in one read for a regular file; growing
  // the buffer to find the end would copy a large file again and again.
  const std::size_t size = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(size);
  prefer_huge_pages(bytes.data(), size);
  bytes.resize(size);
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = read_some(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) return {};
    if (got == 0) {
      bytes.resize(filled);
      return bytes;
    }
    filled += static_cast<std::size_t>(got);
  }
  // The size is only a hint: the file may have grown meanwhile, and some
  // files report none.
  std::uint8_t more[16384];
  for (;;) {
    const ssize_t got = read_some(fd.get(), more, sizeof more);
    if (got < 0) return {};
    if (got == 0) return bytes;
    bytes.insert(bytes.end(), more, more + got);
  }
}

bool write_whole_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  unique_fd fd = open_path(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!fd) return false;
  bool written = write_fully(fd.get(), bytes.data(), bytes.size());
  return fd.close() && written;
}

bool append_to_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  unique_fd fd = open_path(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (!fd) return false;
  bool written = write_fully(fd.get(), bytes.data(), bytes.size());
  return fd.close() && written;
}

unsigned long long size_of_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<unsigned long long>(st.st_size);
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_directory_path(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  // Every parent first, then the path itself; a mkdir that fails is not an
  // error by itself (the folder may exist, or be a link to one): the test
  // at the end decides.
  int failure = 0;
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    if (::mkdir(path.substr(0, end).c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST && !failure) {
      failure = errno;
    }
    if (end == std::string::npos) break;
  }
  if (is_directory(path)) return true;
  // The caller may report why: the first refusal tells more than the test.
  errno = failure ? failure : ENOTDIR;
  return false;
}

bool set_mode(const std::string& path, unsigned mode, bool directory) {
  // Opened first and changed through the descriptor, so that what is
  // changed is what was checked. A file is never followed through a link;
  // the data directory may be one the user made.
  const int flags = directory ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
  unique_fd fd = open_path(path, flags);
  if (!fd) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || (!directory && !S_ISREG(st.st_mode))) return false;
  if ((st.st_mode & 07777) == mode) return true;
  return ::fchmod(fd.get(), static_cast<mode_t>(mode)) == 0;
}

bool rename_without_replacing(const std::string& old_path, const std::string& new_path) {
  if (::renameat2(AT_FDCWD, old_path.c_str(), AT_FDCWD, new_path.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace flag: a hard link cannot replace
  // either, and removing the old name then completes the move.
  if (::link(old_path.c_str(), new_path.c_str()) != 0) return false;
  ::unlink(old_path.c_str());
  return true;
}

namespace {

// The first half of every copy: the source's bytes in a new file beside the
// destination, under a name nobody else has. The source is opened first, so
// an unreadable source leaves the destination's folder untouched; a
// destination that is the source itself is refused. `from` gets the source's
// status as it was opened. The new file is made with its final mode: the
// descriptor may write into a read-only file it created, and the file is
// never writable under any name.
copy_outcome stage_copy(const std::string& source, const std::string& destination, std::string& partial,
                        struct stat& from, unsigned mode = 0666) {
  unique_fd in = open_path(source, O_RDONLY);
  if (!in) return copy_outcome::failed;
  if (::fstat(in.get(), &from) != 0 || S_ISDIR(from.st_mode)) return copy_outcome::failed;
  struct stat to {};
  if (::stat(destination.c_str(), &to) == 0 && to.st_dev == from.st_dev && to.st_ino == from.st_ino) {
    // Truncating the destination would wipe the source.
    return copy_outcome::failed;
  }
  unique_fd out = open_partial_file(destination, partial, mode);
  if (!out) return copy_outcome::destination_unopened;
  struct stat after {};
  const bool copied = copy_contents(in.get(), out.get()) && out.close() && ::fstat(in.get(), &after) == 0;
  // A source written to while it was read may have given a mix of old and
  // new bytes, whatever its times say now.
  if (!copied || !same_file_state(from, after)) {
    ::unlink(partial.c_str());
    return copy_outcome::failed;
  }
  return copy_outcome::copied;
}

// The name part of a path and its place in it.
std::size_t name_start(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

copy_outcome copy_one_file(const std::string& source, const std::string& destination, bool only_new,
                           unsigned mode) {
  if (only_new && ::access(destination.c_str(), F_OK) == 0) return copy_outcome::failed;
  // Written under another name and renamed once complete: a copy that
  // breaks off never leaves a half-written file under the destination's
  // name, nor spoils the file that was there.
  std::string partial;
  struct stat from {};
  const copy_outcome staged = stage_copy(source, destination, partial, from, mode);
  if (staged != copy_outcome::copied) return staged;
  const bool placed = only_new ? rename_without_replacing(partial, destination)
                               : ::rename(partial.c_str(), destination.c_str()) == 0;
  if (!placed) {
    ::unlink(partial.c_str());
    return copy_outcome::failed;
  }
  return copy_outcome::copied;
}

std::string numbered_name(const std::string& path, int number) {
  if (number <= 0) return path;
  const std::size_t start = name_start(path);
  const auto dot = path.rfind('.');
  // A leading dot starts a name, not an extension.
  const bool has_extension = dot != std::string::npos && dot > start;
  const std::string stem = has_extension ? path.substr(0, dot) : path;
  const std::string extension = has_extension ? path.substr(dot) : std::string();
  return stem + " (" + std::to_string(number) + ")" + extension;
}

copy_outcome save_copy_file(const std::string& source, const std::string& destination, std::string& saved_as) {
  std::string partial;
  struct stat from {};
  const copy_outcome staged = stage_copy(source, destination, partial, from);
  if (staged != copy_outcome::copied) return staged;
  // The new name only ever takes a name nobody has: an existing file, a
  // folder or a link (followed nowhere) there sends it on to the next.
  for (int number = 0; number <= max_save_number; ++number) {
    const std::string candidate = numbered_name(destination, number);
    if (rename_without_replacing(partial, candidate)) {
      saved_as = candidate;
      return copy_outcome::copied;
    }
    if (errno != EEXIST && errno != ENOTEMPTY) break;
  }
  ::unlink(partial.c_str());
  return copy_outcome::failed;
}

copy_outcome copy_verified(const std::string& source, const std::string& destination, unsigned long long size,
                           const std::string& md5) {
  std::string partial;
  struct stat from {};
  const copy_outcome staged = stage_copy(source, destination, partial, from);
  if (staged != copy_outcome::copied) return staged;
  // What landed in the copy is read back and digested: only bytes that are
  // what the digest names take the destination's name.
  std::unique_ptr<md5_digest> digest;
  if (size_of_file(partial) == size) digest = md5_digest::of_file_start(partial, static_cast<long long>(size));
  const bool same = digest && same_md5(digest->finish(), md5);
  if (!same || ::rename(partial.c_str(), destination.c_str()) != 0) {
    ::unlink(partial.c_str());
    return copy_outcome::failed;
  }
  return copy_outcome::copied;
}

bool make_folders_below(const std::string& directory, const std::string& relative) {
  std::string path = directory;
  std::size_t begin = 0;
  while (begin < relative.size()) {
    std::size_t end = relative.find('/', begin);
    if (end == std::string::npos) end = relative.size();
    if (end > begin) {
      path += "/" + relative.substr(begin, end - begin);
      if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    begin = end + 1;
  }
  return true;
}

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool remove_file(const std::string& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

bool remove_files_below(const std::string& directory) {
  bool removed = true;
  for_each_file_below(directory, true, [&removed](const std::string& file) {
    if (!remove_file(file)) removed = false;
  });
  return removed;
}

}  // namespace ov
