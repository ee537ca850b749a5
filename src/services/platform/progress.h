#pragma once

#include <cstdint>

namespace ov {

// Counters of one running transfer. Both are -1 while no new value has
// arrived since the last poll.
struct Progress {
  std::int64_t done = -1;
  std::int64_t total = -1;
};

}  // namespace ov
