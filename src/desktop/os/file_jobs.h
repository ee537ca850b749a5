#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ov {

// An open file descriptor, closed when it goes.
class unique_fd {
 public:
  unique_fd() = default;
  explicit unique_fd(int fd) : fd_(fd) {}
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  unique_fd(unique_fd&& other) noexcept : fd_(other.release()) {}
  unique_fd& operator=(unique_fd&& other) noexcept;
  ~unique_fd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  // Closes now and tells whether the close succeeded: a write error can
  // show only here.
  bool close();

 private:
  int fd_ = -1;
};

// Writes every byte, continuing after short writes and interruptions.
bool write_fully(int fd, const std::uint8_t* data, std::size_t size);
// The same at an offset of the file, leaving the descriptor's own alone.
bool write_fully_at(int fd, const char* data, std::size_t size, long long offset);

// Creates a file beside `destination` under a name no other file has (the
// destination's, ".part-" and 16 hexadecimal digits), for a copy to be
// written under until it is complete; `partial` gets its path. Closed on
// failure, with errno telling why.
unique_fd open_partial_file(const std::string& destination, std::string& partial, unsigned mode);

// The plain file operations behind the I/O thread's jobs. Paths are UTF-8 and
// handed to the system unchanged; none of these reports why it failed.

// The whole file, or nothing when it cannot be opened (a missing and an empty
// file look the same).
std::vector<std::uint8_t> read_whole_file(const std::string& path);

// Truncates or creates the file (0600: the data directory's files are the
// account's own) in an existing folder; true only when every byte went out and
// the file was closed cleanly.
bool write_whole_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Adds the bytes at the end of the file, creating it (0600) when missing;
// true only when every byte went out and the file was closed cleanly.
bool append_to_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The size the file system reports, 0 when there is no such file.
unsigned long long size_of_file(const std::string& path);

// Creates the directory with every missing parent (new ones get the mode,
// less the umask); true when it is a directory afterwards. An empty path
// gives false.
bool make_directory_path(const std::string& path, unsigned mode = 0777);

// Gives an existing directory, or an existing regular file that is not a
// link, exactly this mode; false when there is none or it cannot be changed.
bool set_mode(const std::string& path, unsigned mode, bool directory);

// Moves the file to the new name; false when the old one is missing or the
// new name is taken, which stays as it was.
bool rename_without_replacing(const std::string& old_path, const std::string& new_path);

enum class copy_outcome {
  copied,
  failed,                // the source could not be read, or the copy broke off
  destination_unopened,  // the source is fine but the destination cannot be opened
};

// Copies the source into the destination, by the kernel's own copy where it
// can. The source is opened first, so an unreadable source leaves the
// destination untouched; a destination that is the source itself is
// refused. The bytes go to a new file beside the destination that takes its
// name only once complete, so a failed copy leaves the destination as it
// was; a source that changed while it was read gives no copy. With only_new
// the destination must not exist yet, otherwise it is replaced. `mode` is
// the copy's mode from the start.
copy_outcome copy_one_file(const std::string& source, const std::string& destination, bool only_new,
                           unsigned mode = 0666);

// The highest number save_copy_file tries before it gives up.
constexpr int max_save_number = 9999;

// The path with " (number)" put before the extension of its name:
// "a/report.txt" and 2 give "a/report (2).txt"; 0 gives the path itself.
std::string numbered_name(const std::string& path, int number);

// A copy that never replaces anything and never follows a link at the
// destination: it takes the destination's name when nothing is there, else
// the first free numbered name ("report (1).txt", "report (2).txt", ...).
// saved_as gets the path it was saved under. The copy is written once,
// beside the destination, and only renamed.
copy_outcome save_copy_file(const std::string& source, const std::string& destination, std::string& saved_as);

// A copy that takes the destination's name (replacing what is there) only
// when it holds exactly `size` bytes whose MD5 is `md5` (32 hexadecimal
// digits) and the source did not change while it was read; otherwise
// nothing is left behind.
copy_outcome copy_verified(const std::string& source, const std::string& destination, unsigned long long size,
                           const std::string& md5);

// Makes the folders of `relative` (a path of folders, "/" between them and
// maybe one at its end) below an existing directory. A link or a file where a
// folder should be is neither followed nor replaced: false.
bool make_folders_below(const std::string& directory, const std::string& relative);

// The path up to and including its last "/", empty when it has none.
std::string folder_of(const std::string& path);

// Removes every file below the directory (hidden ones too); the directories
// stay. True when every removal succeeded.
bool remove_files_below(const std::string& directory);

// Removes one file; false when it cannot be removed or was already missing.
bool remove_file(const std::string& path);

// True when the path names a directory.
bool is_directory(const std::string& path);

}  // namespace ov
