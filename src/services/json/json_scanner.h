#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "services/json/json_hooks.h"

namespace ov {

// Walks one JSON value without building a tree, reporting what it meets to
// the reader's hooks as spans into the text. The walk keeps its own small
// stack of open containers instead of recursing, so hostile nesting can
// neither exhaust the thread's stack nor make the walk allocate.
class json_scanner {
 public:
  // Deeper nesting than this is a syntax error. The deepest value any reply
  // is read for lies six containers down.
  static constexpr std::size_t max_depth = 256;

  // Bodies this long or longer yield nothing: every index, and the index
  // after the last byte, must stay below the error code.
  static constexpr std::size_t max_size = 0xFFFFFFFEu;

  // Skips whitespace from index 0 and reads one value. Returns the step's
  // result code, which callers are free to ignore: what the hooks collected
  // before an error stands. `text` must have a NUL byte at `size`.
  static std::uint32_t read(const char* text, std::size_t size, json_hooks& hooks);
  static std::uint32_t read(const std::string& body, json_hooks& hooks);

  // The same from `start` instead of index 0, for a document that follows
  // others in one text; spans stay indexes into the whole text.
  static std::uint32_t read_from(const char* text, std::size_t size, std::uint32_t start, json_hooks& hooks);

  // The value step at an index where whitespace has already been skipped.
  // The text must be NUL-terminated and shorter than max_size.
  static std::uint32_t scan_value(const char* text, std::uint32_t index, json_hooks& hooks);
};

}  // namespace ov
