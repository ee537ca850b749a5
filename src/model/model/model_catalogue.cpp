/*
 * Writes the catalogue to the signed-in user's file, one write at a time and with a minimum
 * interval between starts. A request that comes too early arms a timer, and the end of a write
 * asks again, so changes made meanwhile are picked up. Local writes are also counted, and commands
 * can wait until that count is back at zero.
 */
#include <utility>

#include "model/catalogue/catalogue_file.h"
#include "model/model/model.h"

namespace ov {

void model::save_catalogue() {
  // Returning during a write or a wait loses nothing: both end by calling this method again.
  if (!catalogue || catalogue->change_count() == saved_change_count || saving || save_postponed) return;
  // A user name that would name another file gets no catalogue file.
  const auto name = catalogue_file_name(user_name);
  if (!name) return;
  const auto now = std::chrono::steady_clock::now();
  const auto due = last_save_start + std::chrono::milliseconds(catalogue_save_interval_ms);
  if (now < due) {
    save_postponed = true;
    // Rounded up so that the timer cannot fire before the interval is over: 0.4 ms left gives 1,
    // not 0.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
    // Whoever is signed in by then: the catalogue there is the one to write.
    platform.post_delayed(static_cast<int>(wait), [poster = poster] {
      poster([](model& m) {
        m.save_postponed = false;
        m.save_catalogue();
      });
    });
    return;
  }
  last_save_start = now;
  saving = true;
  // Taken along with the payload, not when the write ends: if the count goes from 7 to 8
  // meanwhile, the two differ and the next call writes again.
  saved_change_count = catalogue->change_count();
  begin_local_write();
  platform.write_protected_file(platform.data_dir + "/" + *name, catalogue_payload(*catalogue, empty_answers),
                                [poster = poster](bool) {
                                  // Whatever the result: a failed write is
                                  // repeated only once the catalogue changes.
                                  poster([](model& m) {
                                    m.saving = false;
                                    // Must precede the save, which may begin another write and so
                                    // keep the count above zero and the waiting commands queued.
                                    m.end_local_write();
                                    m.save_catalogue();
                                  });
                                });
}

void model::write_postponed_catalogue() {
  if (!save_postponed || saving) return;
  save_postponed = false;
  // With the old start time the call below could just be postponed again.
  last_save_start = {};
  save_catalogue();
}

std::unique_ptr<content_index> model::parse_catalogue_file(const std::vector<std::uint8_t>& bytes) {
  return load_catalogue_payload(bytes);
}

void model::install_catalogue(std::unique_ptr<content_index> loaded, empty_file_answers answers) {
  catalogue = std::move(loaded);
  restore_empty_answers(std::move(answers));
  // What was just loaded counts as saved, so installing it causes no write by itself.
  saved_change_count = catalogue->change_count();
  unfinished_downloads = catalogue->files_in_state(FileState::downloading);
  unfinished_deletes = catalogue->files_in_state(FileState::deleting);
  unfinished_uploads = catalogue->files_in_state(FileState::uploading);
}

void model::end_local_write() {
  if (local_writes > 0) --local_writes;
  if (local_writes > 0) return;
  // Moved out first because a command may queue another one here while the loop runs.
  auto waiting = std::move(after_local_writes);
  after_local_writes.clear();
  for (auto& next : waiting) next(*this);
}

void model::when_local_writes_done(command next) {
  if (local_writes == 0) {
    next(*this);
    return;
  }
  after_local_writes.push_back(std::move(next));
}

}  // namespace ov
