/*
 * Passes form and host calls on to the explorer for as long as it lives. A call locks the weak
 * pointer for its own length, so the explorer cannot be destroyed halfway through it, even when
 * that call drops the last other owner. Calls that return something have a fixed answer for when
 * the explorer is gone.
 */
#include "desktop/explorer/explorer_faces.h"

#include "desktop/explorer/file_explorer.h"

namespace ov {

void explorer_faces::replace_form(std::shared_ptr<FormViewmodel> viewmodel) {
  if (const auto explorer = explorer_.lock()) explorer->replace_form(std::move(viewmodel));
}

void explorer_faces::push_form(std::shared_ptr<FormViewmodel> viewmodel) {
  if (const auto explorer = explorer_.lock()) explorer->push_form(std::move(viewmodel));
}

void explorer_faces::set_title(const std::string& title) {
  if (const auto explorer = explorer_.lock()) explorer->set_title(title);
}

std::string explorer_faces::get_value(std::int32_t id) {
  const auto explorer = explorer_.lock();
  return explorer ? explorer->get_value(id) : std::string();
}

void explorer_faces::set_value(std::int32_t id, const std::string& text) {
  if (const auto explorer = explorer_.lock()) explorer->set_value(id, text);
}

void explorer_faces::set_options(std::int32_t id, const std::string& options) {
  if (const auto explorer = explorer_.lock()) explorer->set_options(id, options);
}

// False once the explorer is gone: nothing was enabled or disabled.
bool explorer_faces::set_enabled(std::int32_t id, bool enabled) {
  const auto explorer = explorer_.lock();
  return explorer && explorer->set_enabled(id, enabled);
}

void explorer_faces::set_error(std::int32_t id, const std::string& text) {
  if (const auto explorer = explorer_.lock()) explorer->set_error(id, text);
}

void explorer_faces::close() {
  if (const auto explorer = explorer_.lock()) explorer->close();
}

// True once the explorer is gone, unlike set_enabled: with no form left there is nothing to hold a
// caller back.
bool explorer_faces::validate_all() {
  const auto explorer = explorer_.lock();
  return !explorer || explorer->validate_all();
}

void explorer_faces::show_message(const std::string& text) {
  if (const auto explorer = explorer_.lock()) explorer->show_message(text);
}

}  // namespace ov
