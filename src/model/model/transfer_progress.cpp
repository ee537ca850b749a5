#include "model/model/transfer_progress.h"

#include <algorithm>

namespace ov {

bool store_progress(transfer_progress& record, Progress report) {
  // A report of (-1, -1) carries nothing, and stored it would read as "no
  // poll waiting" and let the next report post a second one.
  if (report.done == -1 && report.total == -1) return false;
  std::lock_guard<std::mutex> lock(record.mutex);
  const bool idle = record.latest.done == -1 && record.latest.total == -1;
  record.latest = report;
  return idle;
}

Progress take_progress(transfer_progress& record) {
  std::lock_guard<std::mutex> lock(record.mutex);
  Progress taken = record.latest;
  record.latest = Progress{};
  return taken;
}

std::optional<std::int32_t> progress_percent(Progress counters) {
  if (counters.total <= 0 || counters.done < 0) return std::nullopt;
  if (counters.done == counters.total) return 100;
  const double percent = static_cast<double>(counters.done) * 100.0 / static_cast<double>(counters.total);
  // Near the end of a huge transfer the quotient rounds up to 100, which
  // only a finished one may show.
  const double highest = counters.done < counters.total ? 99.0 : 100.0;
  return static_cast<std::int32_t>(std::clamp(percent, 0.0, highest));
}

}  // namespace ov
