#pragma once

#include <cstdint>
#include <string>

namespace ov {

// The rendered form as its viewmodel sees it: every operation addresses an
// element by its id. Ids that no element has are not errors: getters answer
// the empty text and setters do nothing.
class GenericForm {
 public:
  virtual ~GenericForm() = default;
  virtual std::string get_value(std::int32_t id) = 0;
  virtual void set_value(std::int32_t id, const std::string& text) = 0;
  // The options of a choice list, separated by "|".
  virtual void set_options(std::int32_t id, const std::string& options) = 0;
  // Id -1 walks the ids 1, 2, 3 ... up to the first one no element has.
  virtual bool set_enabled(std::int32_t id, bool enabled) = 0;
  // An input's own error text; any other id (-1 included) the form's line.
  virtual void set_error(std::int32_t id, const std::string& text) = 0;
  virtual void close() = 0;
  virtual bool validate_all() = 0;
  virtual void reserved() {}
  // A passing status text for the user.
  virtual void show_message(const std::string& text) = 0;
  // Puts the keyboard in the input with that id, its text selected, so that
  // what is typed next replaces it. Forms without a keyboard ignore it.
  virtual void focus_input(std::int32_t) {}
};

}  // namespace ov
