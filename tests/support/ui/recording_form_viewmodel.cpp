/*
 * Each call is recorded first, then kept state changes, then the hook runs, so a hook sees the
 * result of the call that triggered it.
 */
#include "support/ui/recording_form_viewmodel.h"

#include <algorithm>
#include <utility>

namespace ov::test {

recording_form_viewmodel::recording_form_viewmodel(std::vector<form_element> list) : elements(std::move(list)) {}

void recording_form_viewmodel::on_action(std::int32_t id) {
  actions.push_back(id);
  if (when_action) when_action(id);
}

std::vector<form_element> recording_form_viewmodel::make_form() {
  ++builds;
  return elements;
}

void recording_form_viewmodel::onload(std::shared_ptr<FormView> new_view, std::shared_ptr<GenericForm> new_form) {
  loads.push_back({new_view != nullptr, new_form != nullptr});
  // An empty onload leaves the kept handles alone; a single handle replaces both, leaving the
  // other null.
  if (new_view || new_form) {
    view = std::move(new_view);
    form = std::move(new_form);
  }
  if (when_loaded) when_loaded();
}

int recording_form_viewmodel::empty_loads() const {
  return static_cast<int>(std::count_if(loads.begin(), loads.end(), [](const load& l) { return !l.view && !l.form; }));
}

// Counts an onload with just one handle too: {true, false} is not empty.
int recording_form_viewmodel::loads_with_handles() const { return static_cast<int>(loads.size()) - empty_loads(); }

void recording_form_viewmodel::forget_handles() {
  view.reset();
  form.reset();
}

}  // namespace ov::test
