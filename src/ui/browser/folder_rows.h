#pragma once

#include <cstdint>
#include <string>

#include "services/platform/file_types.h"

namespace ov {

// What a folder viewmodel hands its view for one row. The view shows the
// folder rows first, so file position p is view row (folder count + p).
struct folder_row {
  std::int32_t id = -1;
  bool selected = false;
  std::string name;
};

struct file_row {
  std::int32_t id = -1;
  FileState state = FileState::remote;
  bool selected = false;
  std::string name;
  // The size or progress text shown beside the name.
  std::string detail;
};

}  // namespace ov
