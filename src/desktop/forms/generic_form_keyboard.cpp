#include "desktop/forms/generic_form.h"

#include <algorithm>
#include <tuple>

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

// The keyboard in a rendered form: where it starts, the order Tab follows,
// and Enter in a one-line input of the main window's forms.

namespace ov {

bool generic_form::set_enabled(std::int32_t id, bool enabled) {
  const bool found = base_form::set_enabled(id, enabled);
  if (enabled && form_widget_) {
    // A focused input that is disabled hands the keyboard on, and when
    // nothing else can take it, nothing has it.
    const QWidget* held = form_widget_->window()->focusWidget();
    if (!held || (form_widget_->isAncestorOf(held) && !held->isEnabled())) focus_first();
  }
  return found;
}

void generic_form::add_stop(const form_element& e, QWidget* widget, stop_kind kind) {
  stops_.push_back(focus_stop{e.row, e.column, widget, kind});
}

void generic_form::order_stops() {
  std::stable_sort(stops_.begin(), stops_.end(), [](const focus_stop& a, const focus_stop& b) {
    return std::tie(a.row, a.column) < std::tie(b.row, b.column);
  });
  // The "< Back" row lies above every element.
  QWidget* previous = form_widget_->findChild<QPushButton*>(QStringLiteral("back"));
  for (const auto& stop : stops_) {
    if (!stop.widget) continue;
    if (!first_line_edit_ && stop.kind == stop_kind::line) first_line_edit_ = qobject_cast<QLineEdit*>(stop.widget);
    if (previous) QWidget::setTabOrder(previous, stop.widget);
    previous = stop.widget;
  }
}

void generic_form::focus_first() {
  QWidget* target = first_line_edit_.data();
  for (const auto& stop : stops_) {
    if (target) break;
    if (stop.kind == stop_kind::other_input) target = stop.widget.data();
  }
  if (!target) target = default_button_.data();
  if (target && target->isEnabled()) target->setFocus(Qt::OtherFocusReason);
}

void generic_form::submit_on_enter(QLineEdit* edit) {
  // returnPressed comes for the keypad's Enter too.
  QObject::connect(edit, &QLineEdit::returnPressed, edit, [weak = weak_form(), generation = generation_] {
    auto form = weak.lock();
    if (!form || form->generation_ != generation) return;
    // A click on a disabled button does nothing: while a request runs its
    // form stays as quiet for Enter as for the pointer.
    if (QPushButton* target = form->default_button_.data(); target && target->isEnabled()) target->click();
  });
}

}  // namespace ov
