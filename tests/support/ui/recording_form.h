#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/os/ui_callback.h"
#include "ui/forms/form_element.h"
#include "ui/forms/form_view.h"
#include "ui/forms/form_viewmodel.h"
#include "ui/forms/generic_form.h"

namespace ov::test {

// A GenericForm that keeps values and enabled states by id and records
// every call as one line ("set_value 1 a@b", "set_enabled -1 false",
// "set_error 4 text", "close", "show_message text", "validate_all",
// "focus_input 2").
// Loaded with a form's elements, it knows which ids exist, so the -1 walk
// of set_enabled stops where a rendered form would.
class recording_form final : public GenericForm {
 public:
  void load(const std::vector<form_element>& elements);
  // What a host's rebuild does: the old widgets and their state go, new
  // ones come from the elements. Records "reload"; the calls stay.
  void reload(const std::vector<form_element>& elements);

  std::string get_value(std::int32_t id) override;
  void set_value(std::int32_t id, const std::string& text) override;
  void set_options(std::int32_t id, const std::string& options) override;
  bool set_enabled(std::int32_t id, bool enabled) override;
  void set_error(std::int32_t id, const std::string& text) override;
  void close() override;
  bool validate_all() override;
  void show_message(const std::string& text) override;
  void focus_input(std::int32_t id) override;

  // The lines recorded so far, and those starting with a prefix.
  std::vector<std::string> calls;
  std::vector<std::string> calls_starting(const std::string& prefix) const;
  // When set, every line also goes here, so that a test can see the order
  // of calls across several fakes.
  std::shared_ptr<std::vector<std::string>> journal;
  void clear_calls() { calls.clear(); }

  // Values as the user typed them or the viewmodel set them.
  std::map<std::int32_t, std::string> values;
  // An id is enabled until disabled; ids never touched read as enabled.
  bool enabled(std::int32_t id) const;
  std::map<std::int32_t, std::string> errors;
  std::map<std::int32_t, std::string> options;
  std::string form_error;
  std::string message;
  bool closed = false;
  bool validation_passes = true;
  // Runs inside close(), as a host's own teardown would: a test may drop
  // the last reference to the viewmodel here.
  std::function<void()> on_close;

 private:
  void note(std::string line);

  std::set<std::int32_t> ids_;
  std::set<std::int32_t> input_ids_;
  std::map<std::int32_t, bool> enabled_;
};

// A FormView that keeps what was pushed or put in its place.
class recording_form_view final : public FormView, public std::enable_shared_from_this<recording_form_view> {
 public:
  void replace_form(std::shared_ptr<FormViewmodel> viewmodel) override;
  void push_form(std::shared_ptr<FormViewmodel> viewmodel) override;
  void set_title(const std::string& title) override;

  std::vector<std::shared_ptr<FormViewmodel>> pushed;
  std::vector<std::shared_ptr<FormViewmodel>> replaced;
  std::vector<std::string> titles;

  // When both are set, replace_form with a screen acts as a host does: on
  // the next turn of this loop it reloads `form` from the screen's make_form
  // and hands itself and the form to the screen's onload.
  std::shared_ptr<UiCallback> event_loop;
  std::shared_ptr<recording_form> form;
};

// A screen as a host shows it: the form built from make_form and both
// handles handed to onload.
struct shown_screen {
  std::shared_ptr<recording_form_view> host = std::make_shared<recording_form_view>();
  std::shared_ptr<recording_form> form = std::make_shared<recording_form>();
};

shown_screen show_screen(FormViewmodel& viewmodel);
// The same, with a host that rebuilds the screen on replace_form through
// the event loop (the test drains it).
shown_screen show_screen(FormViewmodel& viewmodel, std::shared_ptr<UiCallback> event_loop);

}  // namespace ov::test
