#include "model/platform/log_book.h"

#include <utility>

#include "model/os/results.h"

namespace ov {

log_book::log_book(std::string data_directory, OsIo* os_, bool logging_enabled, log_clock clock_)
    : log_dir(std::move(data_directory)), logging(logging_enabled), os(os_), clock(std::move(clock_)) {}

log_time log_book::now() const { return clock(); }

bool log_book::enabled() const {
  std::lock_guard<std::mutex> lock(mutex);
  return logging && !closed;
}

void log_book::set_enabled(bool on) {
  file_step step;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (closed || on == logging) return;
    logging = on;
    if (on) {
      load_log();
    } else {
      // A saved log still on its way belongs to the state just left.
      load = load_stage::idle;
      ++load_generation;
      std::string().swap(log_buffer);
      entries.clear();
      saved_in_front = false;
      ++changes;
      empty_pending = true;
    }
    step = flush_log();
  }
  start(std::move(step));
}

std::string log_book::text() const {
  std::lock_guard<std::mutex> lock(mutex);
  return log_buffer;
}

bool log_book::append(const std::string& entry) {
  file_step step;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!logging || closed) return false;
    if (entry.size() > log_budget / 4) {
      // One entry never takes over the log: its start is kept.
      std::size_t kept = log_budget / 4;
      while (kept > 0 && (static_cast<unsigned char>(entry[kept]) & 0xC0) == 0x80) --kept;
      const std::string cut = entry.substr(0, kept) + "\n[" + std::to_string(entry.size() - kept) +
                              " more bytes left out]\n\n";
      log_buffer += cut;
      entries.push_back(cut.size());
    } else {
      log_buffer += entry;
      entries.push_back(entry.size());
    }
    ++changes;
    trim();
    step = flush_log();
  }
  start(std::move(step));
  return true;
}

void log_book::close() {
  std::lock_guard<std::mutex> lock(mutex);
  closed = true;
}

void log_book::trim() {
  if (log_buffer.size() <= log_budget) return;
  // Down to three quarters at once, so that the log is rewritten once per
  // quarter of its budget rather than for every entry.
  const std::size_t goal = log_budget - log_budget / 4;
  std::size_t cut = 0;
  if (saved_in_front && log_buffer.size() - entries.front() < goal) {
    // Gone whole, the saved log of an earlier run would take the log below
    // the goal: it loses only its oldest lines, and what is kept of it
    // starts with a whole line.
    const std::size_t line_end = log_buffer.find('\n', log_buffer.size() - goal - 1);
    if (line_end != std::string::npos && line_end + 1 < entries.front()) cut = line_end + 1;
  }
  if (cut > 0) {
    entries.front() -= cut;
  } else {
    // Whole entries go, oldest first; a saved log none of whose lines fits
    // too. The newest entry of this run stays: none is as long as the goal.
    while (log_buffer.size() - cut > goal && (entries.size() > 1 || saved_in_front)) {
      cut += entries.front();
      entries.pop_front();
      saved_in_front = false;
    }
  }
  log_buffer.erase(0, cut);
  rewrite = true;
}

void log_book::load_log() {
  ++load_generation;
  load = load_stage::waiting;
}

// Writes wait while the saved log is being read, so that they cannot
// replace it before it has been put in front; the read waits for a write
// already out, which may be the one that emptied the file.
log_book::file_step log_book::flush_log() {
  file_step step;
  if (closed || flush_in_flight || load == load_stage::reading) return step;
  if (empty_pending) {
    // Entries made since (switched on again) are not written yet: the read
    // that follows puts the saved log, now empty, in front of them.
    empty_pending = false;
    if (log_buffer.empty()) flushed_changes = changes;
    flush_in_flight = true;
    // What was logged meanwhile goes into the emptied file whole.
    rewrite = true;
    writing = 0;
    step.what = file_step::kind::write;
    return step;
  }
  if (load == load_stage::waiting) {
    load = load_stage::reading;
    step.what = file_step::kind::read;
    step.generation = load_generation;
    return step;
  }
  if (changes == flushed_changes) return step;
  flush_in_flight = true;
  flushed_changes = changes;
  writing = log_buffer.size();
  if (rewrite || written > log_buffer.size()) {
    rewrite = false;
    step.what = file_step::kind::write;
    step.bytes.assign(log_buffer.begin(), log_buffer.end());
  } else {
    step.what = file_step::kind::append;
    step.bytes.assign(log_buffer.begin() + static_cast<std::ptrdiff_t>(written), log_buffer.end());
  }
  return step;
}

void log_book::start(file_step step) {
  const auto path = log_dir + "/error.log";
  switch (step.what) {
    case file_step::kind::none:
      return;
    case file_step::kind::write:
      os->write_file(path, std::move(step.bytes),
                     make_bool_result([self = shared_from_this()](bool ok) { self->on_log_flushed(ok); }));
      return;
    case file_step::kind::append:
      os->append_file(path, std::move(step.bytes),
                      make_bool_result([self = shared_from_this()](bool ok) { self->on_log_flushed(ok); }));
      return;
    case file_step::kind::read:
      os->read_file(path, make_binary_result([self = shared_from_this(),
                                              generation = step.generation](std::vector<std::uint8_t> saved) {
                      self->prepend_saved_log(generation, std::move(saved));
                    }));
      return;
  }
}

// Whatever the write's outcome, a change made while it ran is written next.
// After a failure nothing else is written until the log changes again, and
// then the file is rewritten whole: what a failed append left is not known.
void log_book::on_log_flushed(bool ok) {
  file_step step;
  {
    std::lock_guard<std::mutex> lock(mutex);
    flush_in_flight = false;
    if (ok) {
      written = writing;
    } else {
      rewrite = true;
    }
    step = flush_log();
  }
  start(std::move(step));
}

// A missing or unreadable file arrives as no bytes and adds nothing.
void log_book::prepend_saved_log(std::uint64_t generation, std::vector<std::uint8_t> saved) {
  file_step step;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (load == load_stage::reading && generation == load_generation) {
      load = load_stage::idle;
      if (!saved.empty()) {
        log_buffer.insert(log_buffer.begin(), saved.begin(), saved.end());
        entries.push_front(saved.size());
        saved_in_front = true;
        ++changes;
        rewrite = true;
        trim();
      }
    }
    step = flush_log();
  }
  start(std::move(step));
}

}  // namespace ov
