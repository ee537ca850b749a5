#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/logging/log_time.h"
#include "model/os/os_io.h"

namespace ov {

// The in-memory log and its copy in error.log, behind one mutex. Shared with
// the completions of the file operations and traces it starts, which can
// arrive after the adapter has gone; closing it makes them do nothing.
//
// The log keeps the most recent entries within log_budget bytes: when it
// grows past that, the oldest entries go until it is down to three quarters
// of it. The saved log of an earlier run, in front of them, loses only its
// oldest lines where going whole would take the log below that, and is cut
// only where a line starts. error.log is appended to between whole
// rewrites, which happen only after such a trim, a failed write, a switch or
// the start. At most one operation on it is out at a time: the I/O queue
// serves the newest job first, so a second write, or a write queued behind
// the read of the saved log, would overtake it.
class log_book : public std::enable_shared_from_this<log_book> {
 public:
  static constexpr std::size_t log_budget = std::size_t{4} << 20;
  // The OS layer is not owned. It is used from the adapter's own calls,
  // while the adapter holds it, and from the completions of its own
  // operations, while it is running them.
  log_book(std::string data_directory, OsIo* os, bool logging_enabled, log_clock clock);

  log_time now() const;
  bool enabled() const;

  // Switching on puts the saved log in front of everything logged from now
  // on, once; switching off empties the log and error.log. A switch to the
  // state the log is already in changes nothing.
  void set_enabled(bool on);

  // A copy of the whole log.
  std::string text() const;

  // While logging is on: appends the entry and has error.log rewritten.
  // Answers whether it did.
  bool append(const std::string& entry);

  // Nothing is appended or written after this.
  void close();

 private:
  enum class load_stage { idle, waiting, reading };

  // An operation on error.log decided under the mutex and started after it
  // has been released.
  struct file_step {
    enum class kind { none, write, append, read } what = kind::none;
    std::vector<std::uint8_t> bytes;
    std::uint64_t generation = 0;
  };

  // Both with the mutex held.
  file_step flush_log();
  void load_log();

  void start(file_step step);
  void on_log_flushed(bool ok);
  // With the mutex held: the oldest entries go while the log is over its
  // budget, or the oldest lines of the saved log.
  void trim();
  void prepend_saved_log(std::uint64_t generation, std::vector<std::uint8_t> saved);

  const std::string log_dir;
  bool logging;
  std::string log_buffer;
  mutable std::mutex mutex;
  bool flush_in_flight = false;
  // Switched off while a write was out: the file still has to be emptied
  // before a saved log may be read from it again.
  bool empty_pending = false;
  // Every change of the buffer counts, so that a change that leaves its
  // length as it was is written out too.
  std::uint64_t changes = 0;
  std::uint64_t flushed_changes = 0;
  // The length of each entry, oldest first; the saved log counts as one.
  std::deque<std::size_t> entries;
  // Whether the first entry is the saved log, which may be cut between its
  // lines; the entries of this run only ever go whole.
  bool saved_in_front = false;
  // error.log holds the first `written` bytes of the log, unless it must be
  // rewritten whole; `writing` is what it will hold once the write that is
  // out has succeeded.
  bool rewrite = true;
  std::size_t written = 0;
  std::size_t writing = 0;
  // The saved log of the latest switch-on: waiting for a write to finish,
  // being read, or done with. A read that belongs to an earlier switch-on
  // is dropped when it arrives.
  load_stage load = load_stage::idle;
  std::uint64_t load_generation = 0;
  bool closed = false;
  OsIo* const os;
  const log_clock clock;
};

}  // namespace ov
