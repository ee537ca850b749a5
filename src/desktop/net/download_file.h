#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "desktop/net/md5_digest.h"
#include "desktop/os/file_jobs.h"

namespace ov {

// The local file of one download, through one descriptor: the part a resumed
// download starts from is hashed through it, and every byte is written
// through it at an explicit offset, so that what was hashed and what was
// written are the same file. The file's state is noted after the hash and
// after every write; a file that anyone else changes meanwhile (another
// program, a failing disk, a new file put in its place) is no longer as last
// noted, and does not count.
class download_file {
 public:
  download_file() = default;
  download_file(const download_file&) = delete;
  download_file& operator=(const download_file&) = delete;

  // Opens the file for reading and writing, creating it when missing and
  // emptying it when `truncate` says so; false when it cannot be opened.
  bool open(const std::string& path, bool truncate);

  // The MD5 of the file's first `length` bytes, read through the
  // descriptor, and the file's state noted; nothing when the file cannot be
  // read that far, or once `stop` says so between blocks.
  std::unique_ptr<md5_digest> hash_part(long long length, const std::function<bool()>& stop);

  // Empties the file, for a download that starts afresh after all.
  bool restart();

  // Whether the file is as the last hash or write left it (or as it was
  // opened, before either).
  bool unchanged() const;

  // Writes at the offset and notes the file's state; the bytes written, -1
  // when the disk refuses them.
  long long write_at(const char* bytes, std::size_t size, long long offset);

  // Whether the path still names this file, `size` bytes long and as the
  // last write left it.
  bool intact(long long size) const;

  // Closes the descriptor; false when the close reports a write that failed.
  bool close();

  const std::string& path() const { return path_; }

 private:
  bool note();

  std::string path_;
  unique_fd fd_;
  struct stat noted_ {};
};

// Whether the file at the path holds exactly `size` bytes whose MD5 is `md5`
// (32 hexadecimal digits), read through one descriptor while nobody changed
// it; false, too, once `stop` says so between blocks (`stopped` then tells).
bool file_holds(const std::string& path, long long size, const std::string& md5, const std::function<bool()>& stop,
                bool& stopped);

}  // namespace ov
