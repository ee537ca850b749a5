#pragma once

#include "services/json/json_span.h"

namespace ov {

// What a document reader hears while json_scanner walks a reply. Every hook
// defaults to nothing, so a reader overrides only what it cares about.
class json_hooks {
 public:
  virtual void on_object_enter() {}
  virtual void on_object_exit() {}
  virtual void on_array_enter() {}
  virtual void on_array_exit() {}
  // A member's key, raw, reported before its colon is looked for.
  virtual void on_key(json_span key) {}
  virtual void on_string(json_span value) {}
  virtual void on_number(json_span value) {}
  virtual void on_literal(json_span value, bool truth) {}
  virtual void on_null(json_span value) {}

 protected:
  ~json_hooks() = default;
};

}  // namespace ov
