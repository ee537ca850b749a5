#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/forms/form_element.h"

namespace ov {

class FormView;
class GenericForm;

// The viewmodel of one form screen. Hosts build the widgets from make_form,
// then hand themselves over through onload; the widgets report every
// activation through on_action.
class FormViewmodel {
 public:
  virtual ~FormViewmodel() = default;
  // A button was clicked, or an input changed (every keystroke, every tick,
  // every choice).
  virtual void on_action(std::int32_t id) = 0;
  virtual void reserved() {}
  // The elements in build order; asked each time the screen is (re)built.
  virtual std::vector<form_element> make_form() = 0;
  // Both handles empty: a dialog opened from this screen has just closed.
  virtual void onload(std::shared_ptr<FormView> view, std::shared_ptr<GenericForm> form) = 0;
  virtual bool is_progress_screen() const = 0;
  virtual bool is_top_level() const = 0;
};

// The application root's face.
class RootViewmodel {
 public:
  virtual ~RootViewmodel() = default;
};

// A shown file, which the host may offer to delete.
class PreViewmodel {
 public:
  virtual ~PreViewmodel() = default;
  virtual void delete_file() = 0;
};

}  // namespace ov
