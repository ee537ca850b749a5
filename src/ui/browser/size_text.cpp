#include "ui/browser/size_text.h"

namespace ov {

namespace {

struct unit {
  std::uint64_t from;
  // Bytes per tenth of the unit.
  std::uint64_t tenth;
  const char* name;
};

constexpr unit units[] = {
    {1'000'000'000'000ULL, 100'000'000'000ULL, " TB"},
    {1'000'000'000ULL, 100'000'000ULL, " GB"},
    {1'000'000ULL, 100'000ULL, " MB"},
    {1'000ULL, 100ULL, " KB"},
};

}  // namespace

std::string size_text(std::uint64_t bytes) {
  for (const unit& u : units) {
    if (bytes < u.from) continue;
    // Integer division and remainder round exactly, where a double would
    // lose the low digits of sizes beyond 2^53.
    const std::uint64_t tenths = bytes / u.tenth + (bytes % u.tenth >= u.tenth / 2 ? 1 : 0);
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
    return text + u.name;
  }
  return std::to_string(bytes);
}

std::string percent_text(std::int32_t percent) { return std::to_string(percent) + " %"; }

}  // namespace ov
