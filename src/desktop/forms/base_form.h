#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include <QPointer>

#include "desktop/forms/form_fields.h"
#include "ui/forms/generic_form.h"

class QLabel;
class QWidget;

namespace ov {

// The id-addressed operations of a rendered form over its two id maps: the
// texts and buttons, and the inputs. Ids that no element has change
// nothing.
class base_form : public GenericForm {
 public:
  std::string get_value(std::int32_t id) override;
  void set_value(std::int32_t id, const std::string& text) override;
  void set_options(std::int32_t id, const std::string& options) override;
  bool set_enabled(std::int32_t id, bool enabled) override;
  void set_error(std::int32_t id, const std::string& text) override;
  bool validate_all() override;
  // On the form-level line, in the text colour: it reports, it is no error.
  void show_message(const std::string& text) override;
  // The input takes the keyboard, its text selected; a disabled or missing
  // input changes nothing.
  void focus_input(std::int32_t id) override;

 protected:
  // A text has just been shown in this line (the form's line, or an input's
  // error line above `input`); the host may bring it into view.
  virtual void reveal(QWidget* line, QWidget* input) {
    (void)line;
    (void)input;
  }

  std::shared_ptr<input_field> find_field(std::int32_t id) const;
  // The texts and buttons first, then the inputs.
  std::shared_ptr<interactive_element> find_element(std::int32_t id) const;
  // Clears every error text, then validates every input, also after a
  // failure, so that each invalid input shows its message at once.
  bool validate_fields();

  // The first element registered under an id keeps it.
  void register_element(std::int32_t id, std::shared_ptr<interactive_element> element);
  void register_field(std::int32_t id, std::shared_ptr<input_field> field);

  QPointer<QLabel> error_label_;
  std::unordered_map<std::int32_t, std::shared_ptr<interactive_element>> elements_;
  std::unordered_map<std::int32_t, std::shared_ptr<input_field>> fields_;
};

}  // namespace ov
