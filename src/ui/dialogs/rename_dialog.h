#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/model/action_report.h"
#include "model/os/ui_callback.h"
#include "ui/forms/form_view.h"
#include "ui/forms/form_viewmodel.h"
#include "ui/forms/generic_form.h"

namespace ov {

class model;

// What the file and the folder rename dialogs share: the current name
// offered for editing, the name checked before anything is posted, and the
// model's answer shown on the form's line. The two differ only in their
// texts, their model command and their answer codes. What the rename could
// not move is told elsewhere, through the report reply it is given.
class rename_dialog : public FormViewmodel, public std::enable_shared_from_this<rename_dialog> {
 public:
  static constexpr std::int32_t rename_button = 1;
  static constexpr std::int32_t cancel_button = 2;
  static constexpr std::int32_t name_field = 3;

  static constexpr const char* invalid_name_text = "Enter a valid name";

  void on_action(std::int32_t id) override;
  std::vector<form_element> make_form() override;
  void onload(std::shared_ptr<FormView> view, std::shared_ptr<GenericForm> form) override;
  bool is_progress_screen() const override;
  bool is_top_level() const override;

 protected:
  struct texts {
    const char* explanation;
    const char* field;
    const char* title;
    const char* source_file;
  };
  // The model's answer: 0 for done, any other code is shown.
  using answer_function = std::function<void(std::int32_t code)>;
  // What the rename left as it was, once all of it has settled (model thread).
  using report_function = std::function<void(const action_report&)>;

  rename_dialog(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* model, std::int32_t id,
                std::string current_name, texts words, report_function report);

  // Posts the model's rename; the answer and the report are called on the
  // model thread.
  virtual void post_rename(model& subject, std::int32_t id, std::string new_name, answer_function answer,
                           report_function report) = 0;
  virtual std::string answer_text(std::int32_t code) const = 0;

 private:
  void rename();
  void answer(std::int32_t code);
  void close();

  std::shared_ptr<UiCallback> ui_;
  std::int32_t ui_variant_;
  model* model_;
  std::int32_t id_;
  std::string current_name_;
  texts words_;
  report_function report_;
  std::shared_ptr<GenericForm> form_;
  // Once closed, answers still under way change nothing.
  bool closed_ = false;
};

}  // namespace ov
