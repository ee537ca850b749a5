#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QPointer>
#include <QString>

#include "desktop/forms/base_form.h"
#include "desktop/forms/form_fields.h"
#include "ui/forms/form_element.h"
#include "ui/forms/form_viewmodel.h"

class QGridLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace ov {

// One form of a viewmodel, rendered as widgets on a grid inside a host's
// layout, always within a scroll area. The widgets live from one build to
// the next clear; the form and its viewmodel persist across builds. Every
// widget made from an element with an id is named "el_<id>" (an input's
// error label "el_<id>_error"), the form-level line "form_error".
class generic_form : public base_form {
 public:
  generic_form(QVBoxLayout* host_layout, std::shared_ptr<FormViewmodel> viewmodel, bool in_window);
  ~generic_form() override;

  // (Re)creates every widget from the viewmodel's make_form.
  void build();
  // Takes the widgets out of the host and forgets them at once; they are
  // destroyed from the event loop, since the one whose signal is being
  // delivered (a button that leads to another screen) must outlive the
  // delivery.
  void clear_widgets();
  // Clears the widgets and lets go of the viewmodel.
  void close() override;
  // Enabling also gives the keyboard back to the form when what held it
  // was disabled meanwhile (the form is used again after a request).
  bool set_enabled(std::int32_t id, bool enabled) override;

  // The host's row hook: it may put a row at `row` and answers the next free one.
  virtual int add_footer(QGridLayout* grid, int row) = 0;
  // The host hands the built form to its viewmodel (onload).
  virtual void attach_viewmodel() = 0;

 protected:
  // The form as the widgets' handlers hold it; hosts answer their weak self.
  virtual std::weak_ptr<generic_form> weak_form() = 0;

  // Builds, then attaches once the current event is over, unless the host
  // is gone by then: a viewmodel may replace or push screens from its
  // onload without reentering a host that is still building.
  void build_then_attach();

  using field_factory =
      std::function<std::shared_ptr<input_field>(std::int32_t id, QString required_message, QLabel* error)>;
  // The input row: the input's error label above the input, its field
  // registered under the element's id.
  QLayout* add_field(const form_element& e, QWidget* input, const field_factory& make);

  // Puts the keyboard where a person starts: the first one-line text input
  // in row order, else the first other input, else the default button;
  // none of them when it is disabled.
  void focus_first();

  // Scrolls the lines that showed a text since the last turn of the event
  // loop into view, the one nearest the top first.
  void reveal(QWidget* line, QWidget* input) override;

  // The first one-line text input of the form in row order.
  QPointer<QLineEdit> first_line_edit_;
  // The form's default button: its first push button.
  QPointer<QPushButton> default_button_;
  std::shared_ptr<FormViewmodel> viewmodel_;
  QPointer<QVBoxLayout> host_layout_;
  bool in_window_;
  QPointer<QWidget> form_widget_;
  QPointer<QScrollArea> scroll_area_;
  QPointer<QGridLayout> grid_;

 private:
  struct built {
    QWidget* widget = nullptr;
    QLayout* layout = nullptr;
  };
  built make_element(const form_element& e, bool& default_chosen);
  built make_input(const form_element& e);

  // What takes the keyboard, in the order of the elements' rows and
  // columns, which Tab follows.
  enum class stop_kind { line, other_input, button };
  struct focus_stop {
    std::int32_t row;
    std::int32_t column;
    QPointer<QWidget> widget;
    stop_kind kind;
  };
  void add_stop(const form_element& e, QWidget* widget, stop_kind kind);
  void order_stops();
  // Enter in a one-line input of a form in the main window: what a click
  // on the default button does. Dialogs do this themselves.
  void submit_on_enter(QLineEdit* edit);
  void reveal_pending();

  std::vector<focus_stop> stops_;
  std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> pending_reveals_;
  bool reveal_posted_ = false;

  // Runs on a change of an input and on a click of a button: both call
  // on_action; a required button validates the form first.
  std::function<void()> field_handler(std::int32_t id);
  std::function<void()> button_handler(const form_element& e);

  // Counts builds and clears: a handler of widgets that were cleared does nothing.
  std::uint64_t generation_ = 0;
};

}  // namespace ov
