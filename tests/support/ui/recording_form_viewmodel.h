#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ui/forms/form_element.h"
#include "ui/forms/form_view.h"
#include "ui/forms/form_viewmodel.h"
#include "ui/forms/generic_form.h"

namespace ov::test {

// A FormViewmodel that answers make_form with a given list and records
// every activation and every onload. Like a real screen it keeps the handles
// of the last onload that brought any, so a host and this viewmodel hold
// each other until the host is closed. The hooks run after recording; give
// them weak or plain references to the viewmodel, never a shared one.
class recording_form_viewmodel final : public FormViewmodel,
                                       public std::enable_shared_from_this<recording_form_viewmodel> {
 public:
  explicit recording_form_viewmodel(std::vector<form_element> elements = {});

  void on_action(std::int32_t id) override;
  std::vector<form_element> make_form() override;
  void onload(std::shared_ptr<FormView> view, std::shared_ptr<GenericForm> form) override;
  bool is_progress_screen() const override { return false; }
  bool is_top_level() const override { return false; }

  // Onloads with both handles empty: a dialog opened from here has closed.
  int empty_loads() const;
  // Onloads that brought handles.
  int loads_with_handles() const;
  // Lets go of the kept handles.
  void forget_handles();

  std::vector<form_element> elements;
  std::vector<std::int32_t> actions;
  int builds = 0;
  struct load {
    bool view;
    bool form;
  };
  std::vector<load> loads;
  std::shared_ptr<FormView> view;
  std::shared_ptr<GenericForm> form;

  std::function<void(std::int32_t)> when_action;
  std::function<void()> when_loaded;
};

}  // namespace ov::test
