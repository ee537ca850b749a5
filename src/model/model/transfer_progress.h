#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "services/platform/progress.h"

namespace ov {

// The latest counters of one running transfer, shared by its progress
// callback (strong) and the model's polls (weak). The callback may run on
// the UI thread after the model has gone, so it reaches nothing of the model
// but this record and the gate behind the poster.
struct transfer_progress {
  std::mutex mutex;
  // (-1, -1): nothing new since the last poll, so no poll is waiting.
  Progress latest;
};

// The progress callback's step: stores the report and returns true when the
// caller must post a poll, which happens only when none is waiting already.
bool store_progress(transfer_progress& record, Progress report);

// The poll's step: the latest counters, leaving (-1, -1) behind so that the
// next report posts the next poll.
Progress take_progress(transfer_progress& record);

// The whole percent of a pair: 100 when done equals total, else done * 100 /
// total truncated, clamped to 0..100. Nothing for a pair without a positive
// total (an unknown or empty length) or without a count yet.
std::optional<std::int32_t> progress_percent(Progress counters);

}  // namespace ov
