/*
 * Turns a viewmodel's list of form elements into Qt widgets on a grid inside a scroll area. A
 * build clears the previous widgets, asks make_form for the elements, makes a widget or an input
 * row for each known kind, and places it by row and column; elements that start in the same cell
 * share a horizontal box. Signals run back through field_handler and button_handler to the
 * viewmodel's on_action. A generation counter, raised by each clear, ties those handlers to the
 * build that made them, and they hold the form only weakly.
 */
#include "desktop/forms/generic_form.h"

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "desktop/forms/bounded_scroll_area.h"
#include "desktop/forms/breakable_text.h"
#include "desktop/forms/styles.h"
#include "desktop/forms/text_view.h"

namespace ov {

namespace {

constexpr int red = 6;
constexpr int steel_blue = 2;
constexpr int small = 0;
const char* const input_sheet = "color:#333333";
const char* const required_message = "Value required";

QString text_of(const form_element& e) { return QString::fromStdString(e.text); }

// An id of -1 marks an element without one, which stays unnamed. Id 12 with the suffix "_error"
// gives "el_12_error".
void name_after(QWidget* widget, const form_element& e, const char* suffix = "") {
  if (e.id != -1) widget->setObjectName(QStringLiteral("el_%1%2").arg(e.id).arg(QLatin1String(suffix)));
}

// Only a negative min_width asks for a minimum: -180 gives 180 pixels, while 0 and above leave the
// widget as it is. Negating as long long keeps the smallest int from overflowing, and the cap is
// Qt's largest widget size.
void apply_min_width(QWidget* widget, const form_element& e) {
  if (e.min_width >= 0) return;
  const long long width = -static_cast<long long>(e.min_width);
  widget->setMinimumWidth(static_cast<int>(std::min<long long>(width, QWIDGETSIZE_MAX)));
}

// Labels show their text as typed: texts come from servers and file names.
QLabel* plain_label(const QString& text) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// Codes other than 0, 1 and 2 leave the label's alignment as Qt set it.
void align(QLabel* label, std::int32_t code) {
  switch (code) {
    case 0:
      label->setAlignment(Qt::AlignLeft);
      break;
    case 1:
      label->setAlignment(Qt::AlignCenter);
      break;
    case 2:
      label->setAlignment(Qt::AlignRight);
      break;
    default:
      break;
  }
}

}  // namespace

generic_form::generic_form(QVBoxLayout* host_layout, std::shared_ptr<FormViewmodel> viewmodel, bool in_window)
    : viewmodel_(std::move(viewmodel)), host_layout_(host_layout), in_window_(in_window) {}

// clear_widgets makes no call to the host's overrides, so it can still run here, when the derived
// part is already gone.
generic_form::~generic_form() { clear_widgets(); }

// The form must already be owned by a shared_ptr: the handlers made here take weak_form(), and
// with an empty one they would do nothing.
void generic_form::build() {
  clear_widgets();

  form_widget_ = new QWidget;
  grid_ = new QGridLayout(form_widget_);
  // Row 0 and an empty row below the elements share the spare height 1 to 3, so a short form sits
  // above the middle.
  grid_->setRowStretch(0, 1);

  if (in_window_) {
    scroll_area_ = new QScrollArea;
  } else {
    scroll_area_ = new bounded_scroll_area;
  }
  scroll_area_->setWidgetResizable(true);
  // Tab goes from element to element; the area itself is no stop.
  scroll_area_->setFocusPolicy(Qt::NoFocus);
  scroll_area_->setWidget(form_widget_);
  // Without a host layout the area has no parent and stays hidden; clear_widgets still deletes it.
  if (host_layout_) host_layout_->addWidget(scroll_area_, 0);

  error_label_ = plain_label(QString());
  error_label_->setObjectName(QStringLiteral("form_error"));
  error_label_->setAlignment(Qt::AlignCenter);
  error_label_->setWordWrap(true);
  style_label(error_label_, true, red, small);

  // Row 1 is offered to the host first. If it puts a row there and answers 2, the error line takes
  // row 2 and the elements start at row 3; otherwise they get rows 1 and 2.
  const int error_row = add_footer(grid_, 1);
  grid_->addWidget(error_label_, error_row, 1);
  const int first_row = error_row + 1;

  std::vector<form_element> elements;
  if (auto viewmodel = viewmodel_) elements = viewmodel->make_form();

  if (!elements.empty()) {
    int last_column_end = INT_MIN;
    int last_row_end = INT_MIN;
    for (const auto& e : elements) {
      last_column_end = std::max(last_column_end, e.column_end);
      last_row_end = std::max(last_row_end, e.row_end);
    }
    // One number per starting cell: with a last column end of 3 there are 4 columns, so row 2,
    // column 1 becomes 2 * 4 + 1 = 9. The wide type also keeps the product in 64 bits.
    const long long columns = static_cast<long long>(last_column_end) + 1;
    auto cell_of = [columns](const form_element& e) { return e.row * columns + e.column; };

    std::unordered_map<long long, int> starting;
    for (const auto& e : elements) ++starting[cell_of(e)];

    // Elements that start in one cell share a box, which spans what the
    // first of them spans.
    std::unordered_map<long long, QHBoxLayout*> boxes;
    for (const auto& e : elements) {
      const long long cell = cell_of(e);
      // An element alone in its cell goes straight onto the grid, and a shared cell that has its
      // box already must not get a second one.
      if (starting[cell] < 2 || boxes.count(cell) != 0) continue;
      auto* container = new QWidget;
      auto* box = new QHBoxLayout(container);
      box->setContentsMargins(0, 0, 0, 0);
      box->setSpacing(0);
      grid_->addWidget(container, first_row + e.row, e.column + 1, e.row_end - e.row, e.column_end - e.column);
      boxes[cell] = box;
    }

    // Column ends are exclusive and elements are shifted right by one, so the last column in use
    // is last_column_end. The empty columns on both sides share the spare width equally and centre
    // the form.
    grid_->setColumnStretch(0, 1);
    grid_->setColumnStretch(last_column_end + 1, 1);

    bool default_chosen = false;
    for (const auto& e : elements) {
      const built made = make_element(e, default_chosen);
      if (!made.widget && !made.layout) continue;
      auto box = boxes.find(cell_of(e));
      // Inside a box the element's own spans no longer count; the items stand side by side in the
      // order make_form gave them.
      if (box != boxes.end()) {
        if (made.widget) box->second->addWidget(made.widget);
        if (made.layout) box->second->addLayout(made.layout);
        continue;
      }
      const int row = first_row + e.row;
      const int column = e.column + 1;
      const int rows = e.row_end - e.row;
      const int spanned = e.column_end - e.column;
      if (made.widget) grid_->addWidget(made.widget, row, column, rows, spanned);
      if (made.layout) grid_->addLayout(made.layout, row, column, rows, spanned);
    }

    grid_->setRowStretch(first_row + last_row_end + 1, 3);
    order_stops();

    // An input sits at the bottom of its field, below its error line: what
    // shares a cell with one lines up with the input, not with the field.
    for (const auto& cell : boxes) {
      QHBoxLayout* box = cell.second;
      bool holds_field = false;
      // Only inputs made through add_field arrive as layouts, so a box of texts, buttons and check
      // boxes alone keeps its alignment.
      for (int i = 0; i < box->count(); ++i) holds_field = holds_field || box->itemAt(i)->layout() != nullptr;
      if (!holds_field) continue;
      for (int i = 0; i < box->count(); ++i) box->itemAt(i)->setAlignment(Qt::AlignBottom);
      box->invalidate();
    }
  }

  // Shown at once inside a visible host; a host not yet in a window shows
  // it with the window.
  if (scroll_area_->parentWidget()) scroll_area_->show();
}

void generic_form::build_then_attach() {
  build();
  QTimer::singleShot(0, QCoreApplication::instance(), [weak = weak_form()] {
    if (auto form = weak.lock()) form->attach_viewmodel();
  });
}

// Raising the generation makes the handlers of the old widgets return early while those widgets
// still wait for deletion. With nothing built, a further call finds no top widget and stops there.
void generic_form::clear_widgets() {
  ++generation_;
  first_line_edit_.clear();
  default_button_.clear();
  stops_.clear();
  pending_reveals_.clear();
  error_label_.clear();
  elements_.clear();
  fields_.clear();

  // The scroll area owns the form widget, so deleting the area deletes the whole form.
  QWidget* top = scroll_area_ ? static_cast<QWidget*>(scroll_area_.data()) : form_widget_.data();
  scroll_area_.clear();
  form_widget_.clear();
  grid_.clear();
  if (!top) return;
  if (host_layout_) host_layout_->removeWidget(top);
  // Deletion waits for the event loop; without hiding, the old form could stay on screen until
  // then.
  top->hide();
  top->deleteLater();
}

void generic_form::close() {
  clear_widgets();
  viewmodel_.reset();
}

// The returned layout has no parent yet; Qt gives it and its widgets one when build adds it to the
// grid or a box. An optional input gets an empty required message, and one with id -1 is shown but
// not registered.
QLayout* generic_form::add_field(const form_element& e, QWidget* input, const field_factory& make) {
  auto* error = plain_label(QString());
  name_after(error, e, "_error");
  style_label(error, false, red, small);
  auto* row = new QVBoxLayout;
  row->addWidget(error);
  row->addWidget(input);
  name_after(input, e);
  apply_min_width(input, e);
  auto field = make(e.id, e.required ? QString::fromLatin1(required_message) : QString(), error);
  if (e.id != -1) register_field(e.id, std::move(field));
  return row;
}

// The caller keeps default_chosen across the elements of one build, so only the first push button
// becomes the default and a tab button never does. An unknown kind gives an empty result, which
// build skips.
generic_form::built generic_form::make_element(const form_element& e, bool& default_chosen) {
  switch (e.kind) {
    case form_element::kind_input:
      return make_input(e);
    case form_element::kind_text:
    case form_element::kind_text_alt: {
      auto* text = plain_label(breakable_text(text_of(e)));
      text->setWordWrap(true);
      align(text, e.alignment);
      style_label(text, e.bold == 1, e.color, e.text_size);
      name_after(text, e);
      apply_min_width(text, e);
      if (e.id != -1) register_element(e.id, std::make_shared<label>(text));
      return {text, nullptr};
    }
    case form_element::kind_text_view: {
      auto* view = new text_view;
      style_label(view, e.bold == 1, e.color, e.text_size);
      view->show_text(text_of(e));
      name_after(view, e);
      apply_min_width(view, e);
      if (e.id != -1) register_element(e.id, std::make_shared<text_view_field>(view));
      return {view, nullptr};
    }
    case form_element::kind_tab_button:
    case form_element::kind_push_button: {
      auto* push = new QPushButton(text_of(e));
      if (e.kind == form_element::kind_tab_button) {
        style_tab_button(push, steel_blue, e.text_size);
      } else {
        style_push_button(push, e.text_size);
        if (!default_chosen) {
          push->setDefault(true);
          default_button_ = push;
          default_chosen = true;
        }
      }
      add_stop(e, push, stop_kind::button);
      // The handler is made once, here, and so carries the generation of this build. With the
      // button as context, the connection ends when the button is destroyed.
      QObject::connect(push, &QPushButton::clicked, push, [handler = button_handler(e)] { handler(); });
      name_after(push, e);
      apply_min_width(push, e);
      if (e.id != -1) register_element(e.id, std::make_shared<button>(push));
      return {push, nullptr};
    }
    default:
      return {};
  }
}

generic_form::built generic_form::make_input(const form_element& e) {
  switch (e.input_kind) {
    case form_element::input_multiline: {
      auto* edit = new QPlainTextEdit;
      edit->setAttribute(Qt::WA_MacShowFocusRect, false);
      // Tab and Shift+Tab go on to the next and the previous element, as in
      // every other input: a form is left from the keyboard too.
      edit->setTabChangesFocus(true);
      edit->setPlaceholderText(text_of(e));
      QObject::connect(edit, &QPlainTextEdit::textChanged, edit, field_handler(e.id));
      add_stop(e, edit, stop_kind::other_input);
      return {nullptr, add_field(e, edit, [edit](std::int32_t id, QString message, QLabel* error) {
                return std::make_shared<multiline_text_field>(id, std::move(message), edit, error);
              })};
    }
    case form_element::input_checkbox: {
      auto* box = new QCheckBox(text_of(e));
      box->setStyleSheet(QString::fromLatin1(input_sheet));
      // Qt emits clicked for a person's click but not for setChecked, so ticking the box from code
      // does not reach on_action.
      QObject::connect(box, &QCheckBox::clicked, box, [handler = field_handler(e.id)] { handler(); });
      add_stop(e, box, stop_kind::other_input);
      name_after(box, e);
      apply_min_width(box, e);
      if (e.id != -1) register_field(e.id, std::make_shared<bool_field>(e.id, box));
      // Returned as a bare widget: a check box shows no error, so it needs no error line above it.
      return {box, nullptr};
    }
    case form_element::input_choice: {
      auto* choice = new QComboBox;
      choice->addItems(split_options(text_of(e)));
      choice->setSizeAdjustPolicy(QComboBox::AdjustToContents);
      choice->setStyleSheet(text_size_css(e.text_size));
      // Like clicked, activated comes only from a person's choice; adding the options or setting
      // the index from code stays silent. The textChanged of the text inputs also follows changes
      // made from code.
      QObject::connect(choice, QOverload<int>::of(&QComboBox::activated), choice,
                       [handler = field_handler(e.id)](int) { handler(); });
      add_stop(e, choice, stop_kind::other_input);
      return {nullptr, add_field(e, choice, [choice](std::int32_t id, QString message, QLabel* error) {
                return std::make_shared<combo_field>(id, std::move(message), choice, error);
              })};
    }
    // Every other input kind becomes a one-line input, and a password differs only in its echo
    // mode. These are the only stops of kind line, which focus_first prefers.
    default: {
      auto* edit = new QLineEdit;
      edit->setStyleSheet(QString::fromLatin1(input_sheet));
      edit->setAttribute(Qt::WA_MacShowFocusRect, false);
      edit->setPlaceholderText(text_of(e));
      if (e.input_kind == form_element::input_password) edit->setEchoMode(QLineEdit::Password);
      QObject::connect(edit, &QLineEdit::textChanged, edit, [handler = field_handler(e.id)] { handler(); });
      add_stop(e, edit, stop_kind::line);
      if (in_window_) submit_on_enter(edit);
      return {nullptr, add_field(e, edit, [edit](std::int32_t id, QString message, QLabel* error) {
                return std::make_shared<text_field>(id, std::move(message), edit, error);
              })};
    }
  }
}

// The locked pointer keeps the form alive until on_action returns. A handler made at generation 3
// does nothing once a clear has raised the count to 4, even if the form was built again.
std::function<void()> generic_form::field_handler(std::int32_t id) {
  return [weak = weak_form(), generation = generation_, id] {
    auto form = weak.lock();
    if (!form || form->generation_ != generation) return;
    // Held here: the action may close the form, which lets go of it.
    if (auto viewmodel = form->viewmodel_) viewmodel->on_action(id);
  };
}

// Copies the id and the required flag, since the element list lives only as long as build. For a
// button, required means that a failed validation keeps the click from on_action.
std::function<void()> generic_form::button_handler(const form_element& e) {
  return [weak = weak_form(), generation = generation_, id = e.id, required = e.required] {
    auto form = weak.lock();
    if (!form || form->generation_ != generation) return;
    if (required && !form->validate_fields()) return;
    if (auto viewmodel = form->viewmodel_) viewmodel->on_action(id);
  };
}

}  // namespace ov
