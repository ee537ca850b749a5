#pragma once

#include <cstdint>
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
// error.log is only ever rewritten whole, and at most one operation on it is
// out at a time: the I/O queue serves the newest job first, so a second
// write, or a write queued behind the read of the saved log, would overtake
// it.
class log_book : public std::enable_shared_from_this<log_book> {
 public:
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
    enum class kind { none, write, read } what = kind::none;
    std::vector<std::uint8_t> bytes;
    std::uint64_t generation = 0;
  };

  // Both with the mutex held.
  file_step flush_log();
  void load_log();

  void start(file_step step);
  void on_log_flushed();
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
