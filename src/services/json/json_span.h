#pragma once

#include <cstdint>

namespace ov {

// A key or value located in a reply text: [begin, end). Nothing inside a
// document starts at index 0, so (0, 0) safely means "not held".
struct json_span {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;

  bool held() const { return begin != 0; }
  std::uint32_t size() const { return end > begin ? end - begin : 0; }
  bool operator==(const json_span& other) const { return begin == other.begin && end == other.end; }
  bool operator!=(const json_span& other) const { return !(*this == other); }
};

}  // namespace ov
