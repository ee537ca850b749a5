/*
 * Plays the host side of a form screen in memory. show_screen loads the form from make_form and
 * then calls onload, in that order, because set_enabled and set_error depend on the ids that load
 * collected. With an event loop, replace_form repeats this pair of steps later for the new screen,
 * when the loop runs its work.
 */
#include "support/ui/recording_form.h"

#include <utility>

namespace ov::test {

void recording_form::note(std::string line) {
  // The journal takes a copy first, since the next line moves the text away.
  if (journal) journal->push_back(line);
  calls.push_back(std::move(line));
}

void recording_form::load(const std::vector<form_element>& elements) {
  for (const auto& e : elements) {
    const bool is_widget = e.kind == form_element::kind_input || e.kind == form_element::kind_text ||
                           e.kind == form_element::kind_text_alt || e.kind == form_element::kind_tab_button ||
                           e.kind == form_element::kind_push_button || e.kind == form_element::kind_text_view;
    // Other kinds, and elements with id -1, cannot be addressed; set_enabled reserves -1 for its
    // walk.
    if (!is_widget || e.id == -1) continue;
    ids_.insert(e.id);
    if (e.kind == form_element::kind_input) input_ids_.insert(e.id);
  }
}

void recording_form::reload(const std::vector<form_element>& elements) {
  note("reload");
  // State is cleared before loading so nothing carries over to a reused id. The message and the
  // closed flag stay.
  ids_.clear();
  input_ids_.clear();
  enabled_.clear();
  values.clear();
  errors.clear();
  options.clear();
  form_error.clear();
  load(elements);
}

std::string recording_form::get_value(std::int32_t id) {
  auto it = values.find(id);
  return it == values.end() ? std::string() : it->second;
}

void recording_form::set_value(std::int32_t id, const std::string& text) {
  note("set_value " + std::to_string(id) + " " + text);
  values[id] = text;
}

void recording_form::set_options(std::int32_t id, const std::string& text) {
  note("set_options " + std::to_string(id) + " " + text);
  options[id] = text;
}

bool recording_form::set_enabled(std::int32_t id, bool on) {
  note("set_enabled " + std::to_string(id) + (on ? " true" : " false"));
  if (id == -1) {
    // Stops at the first gap: with ids 1, 2 and 4 it changes 1 and 2 and leaves 4 alone.
    for (std::int32_t i = 1; ids_.count(i) != 0; ++i) enabled_[i] = on;
    return true;
  }
  enabled_[id] = on;
  // A form with no ids loaded accepts any id. Otherwise an unknown id answers false, though its
  // state is stored.
  return ids_.empty() || ids_.count(id) != 0;
}

bool recording_form::enabled(std::int32_t id) const {
  auto it = enabled_.find(id);
  return it == enabled_.end() || it->second;
}

void recording_form::set_error(std::int32_t id, const std::string& text) {
  note("set_error " + std::to_string(id) + " " + text);
  // Text for an id that is not an input becomes the error of the form as a whole.
  if (input_ids_.count(id) != 0) {
    errors[id] = text;
  } else {
    form_error = text;
  }
}

void recording_form::close() {
  note("close");
  closed = true;
  // Runs last, so the hook already sees closed as true and no member is used after it.
  if (on_close) on_close();
}

bool recording_form::validate_all() {
  note("validate_all");
  return validation_passes;
}

void recording_form::show_message(const std::string& text) {
  note("show_message " + text);
  message = text;
}

void recording_form::focus_input(std::int32_t id) { note("focus_input " + std::to_string(id)); }

std::vector<std::string> recording_form::calls_starting(const std::string& prefix) const {
  std::vector<std::string> picked;
  for (const auto& c : calls) {
    if (c.compare(0, prefix.size(), prefix) == 0) picked.push_back(c);
  }
  return picked;
}

void recording_form_view::replace_form(std::shared_ptr<FormViewmodel> viewmodel) {
  replaced.push_back(viewmodel);
  if (!event_loop || !form) return;
  // Weak references keep the queued work from prolonging either life; if one has gone by then, the
  // rebuild is dropped.
  std::weak_ptr<recording_form_view> weak_host = weak_from_this();
  std::weak_ptr<FormViewmodel> weak_screen = viewmodel;
  event_loop->post(make_void_result([weak_host, weak_screen] {
    auto self = weak_host.lock();
    auto screen = weak_screen.lock();
    if (!self || !screen) return;
    // Reloading must come before onload, or it would wipe the values that onload sets.
    self->form->reload(screen->make_form());
    screen->onload(self, self->form);
  }));
}

void recording_form_view::push_form(std::shared_ptr<FormViewmodel> viewmodel) {
  pushed.push_back(std::move(viewmodel));
}

void recording_form_view::set_title(const std::string& title) { titles.push_back(title); }

shown_screen show_screen(FormViewmodel& viewmodel) {
  shown_screen shown;
  shown.form->load(viewmodel.make_form());
  viewmodel.onload(shown.host, shown.form);
  return shown;
}

shown_screen show_screen(FormViewmodel& viewmodel, std::shared_ptr<UiCallback> event_loop) {
  shown_screen shown;
  // Both are set before onload, which may itself call replace_form.
  shown.host->event_loop = std::move(event_loop);
  shown.host->form = shown.form;
  shown.form->load(viewmodel.make_form());
  viewmodel.onload(shown.host, shown.form);
  return shown;
}

}  // namespace ov::test
