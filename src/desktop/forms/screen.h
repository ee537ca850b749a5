#pragma once

#include <memory>
#include <vector>

namespace ov {

// One entry of the window's screen stack; the last entry is the one shown.
class screen {
 public:
  // Builds the widgets and shows them.
  virtual void show() = 0;
  // Deletes the widgets.
  virtual void tear_down() = 0;
  // Closes the screen and lets go of what it holds.
  virtual void close() = 0;
  virtual ~screen() = default;
};

using screen_stack = std::vector<std::shared_ptr<screen>>;

}  // namespace ov
