#pragma once

#include <cstdint>
#include <string>

namespace ov {

// A file's size as its row shows it, in decimal units with one decimal at
// most: 999 -> "999", 1234 -> "1.2 KB", 999950 -> "1000 KB", 1500000 ->
// "1.5 MB". Halves round away from zero. Written without the locale, so a
// German desktop still shows "1.5 MB".
std::string size_text(std::uint64_t bytes);

// A running transfer's percent as its row shows it: "42 %".
std::string percent_text(std::int32_t percent);

}  // namespace ov
