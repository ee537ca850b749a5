#include "desktop/net/upload_cache_copy.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace ov {

void upload_cache_copy::open(const upload_copy& where) {
  where_ = where;
  if (where.prefix.empty()) return;
  const std::string name = where.prefix + "upload";
  fd_ = open_partial_file(name, partial_, 0600);
  // The cache folder is made when it has gone missing, as any copy into it
  // does.
  if (!fd_ && errno == ENOENT && make_directory_path(folder_of(name))) fd_ = open_partial_file(name, partial_, 0600);
  if (!fd_) partial_.clear();
}

void upload_cache_copy::write(const char* bytes, std::size_t size, long long offset) {
  if (fd_ && !write_fully_at(fd_.get(), bytes, size, offset)) drop();
}

void upload_cache_copy::restart() {
  if (fd_ && ::ftruncate(fd_.get(), 0) != 0) drop();
}

void upload_cache_copy::drop() {
  fd_.close();
  if (!partial_.empty()) ::unlink(partial_.c_str());
  partial_.clear();
}

bool upload_cache_copy::place(const std::string& sent) {
  if (!fd_ || partial_.empty()) {
    drop();
    return false;
  }
  // A write error may show only when the file is closed.
  const bool written = fd_.close();
  const std::string destination = where_.prefix + sent + where_.suffix;
  // What may be there already has the same bytes: its name is their digest.
  if (!written || std::rename(partial_.c_str(), destination.c_str()) != 0) {
    drop();
    return false;
  }
  partial_.clear();
  return true;
}

}  // namespace ov
