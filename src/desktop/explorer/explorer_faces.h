#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/forms/form_view.h"
#include "ui/forms/generic_form.h"

namespace ov {

class file_explorer;

// The explorer's host and form faces as the folder viewmodels keep them.
// The explorer holds its viewmodels; were they to hold the explorer itself,
// neither would ever go unless the explorer was closed first. These hold it
// weakly and do nothing once it is gone.
class explorer_faces final : public FormView, public GenericForm {
 public:
  explicit explorer_faces(std::weak_ptr<file_explorer> explorer) : explorer_(std::move(explorer)) {}

  void replace_form(std::shared_ptr<FormViewmodel> viewmodel) override;
  void push_form(std::shared_ptr<FormViewmodel> viewmodel) override;
  void set_title(const std::string& title) override;

  std::string get_value(std::int32_t id) override;
  void set_value(std::int32_t id, const std::string& text) override;
  void set_options(std::int32_t id, const std::string& options) override;
  bool set_enabled(std::int32_t id, bool enabled) override;
  void set_error(std::int32_t id, const std::string& text) override;
  void close() override;
  bool validate_all() override;
  void show_message(const std::string& text) override;

 private:
  std::weak_ptr<file_explorer> explorer_;
};

}  // namespace ov
