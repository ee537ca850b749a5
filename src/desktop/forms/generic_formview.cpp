/*
 * Shows forms in the main window as a stack of screens that share one host layout. Leaving a form
 * for a pushed one clears its widgets but keeps its viewmodel, so going back can build it again
 * and call onload once more. A form must be on the stack before it is shown, because the build
 * reads the stack's size to decide on the back row.
 */
#include "desktop/forms/generic_formview.h"

#include <utility>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "desktop/forms/styles.h"

namespace ov {

namespace {

constexpr int steel_blue = 2;
constexpr int small = 0;

}  // namespace

generic_formview::generic_formview(screen_stack* screens, QVBoxLayout* host_layout,
                                   std::shared_ptr<FormViewmodel> viewmodel)
    : generic_form(host_layout, std::move(viewmodel), true), screens_(screens) {}

std::shared_ptr<generic_formview> make_generic_formview(screen_stack* screens, QVBoxLayout* host_layout,
                                                        std::shared_ptr<FormViewmodel> viewmodel) {
  return std::make_shared<generic_formview>(screens, host_layout, std::move(viewmodel));
}

void generic_formview::show() {
  auto self = shared_from_this();
  build_then_attach();
}

void generic_formview::attach_viewmodel() {
  auto self = shared_from_this();
  if (auto viewmodel = viewmodel_) viewmodel->onload(self, self);
  // If onload moved on to another form, this one's focus targets are cleared and the keyboard is
  // left alone.
  focus_first();
}

void generic_formview::tear_down() { clear_widgets(); }

void generic_formview::close() { generic_form::close(); }

void generic_formview::push_form(std::shared_ptr<FormViewmodel> viewmodel) {
  auto self = shared_from_this();
  clear_widgets();
  auto next = make_generic_formview(screens_, host_layout_, std::move(viewmodel));
  screens_->push_back(next);
  next->show();
}

void generic_formview::replace_form(std::shared_ptr<FormViewmodel> viewmodel) {
  // Taking this form off the stack may drop its last owner; self keeps it alive to the end of the
  // call.
  auto self = shared_from_this();
  leave_top();
  auto next = make_generic_formview(screens_, host_layout_, std::move(viewmodel));
  if (!screens_->empty()) screens_->pop_back();
  screens_->push_back(next);
  next->show();
}

void generic_formview::leave_top() {
  // A screen taken off the stack is never shown again; letting go of its
  // viewmodel ends the pair's hold on each other.
  const bool leaving = !screens_->empty() && screens_->back().get() == static_cast<screen*>(this);
  if (leaving) {
    close();
  } else {
    clear_widgets();
  }
}

int generic_formview::add_footer(QGridLayout* grid, int row) {
  // The first form has nothing to go back to and uses no row. With two screens on the stack, row 1
  // goes to the button and the answer is 2.
  if (screens_->size() < 2) return row;
  auto* navigation = new QWidget;
  auto* box = new QHBoxLayout(navigation);
  auto* back = new QPushButton(QStringLiteral("< Back"));
  back->setObjectName(QStringLiteral("back"));
  style_tab_button(back, steel_blue, small);
  box->addWidget(back);
  auto* rest = new QLabel;
  rest->setTextFormat(Qt::PlainText);
  // The empty label takes all the spare width, which keeps the button at the left.
  box->addWidget(rest, 1);
  QObject::connect(back, &QPushButton::clicked, back, [weak = weak_from_this(), depth = screens_->size()] {
    if (auto host = weak.lock()) host->go_back(depth);
  });
  grid->addWidget(navigation, row, 1);
  return row + 1;
}

// depth is the stack size when the button was made. For a button made at depth 3, a late click
// after the stack shrank to 2 does nothing, so one button cannot go back twice.
void generic_formview::go_back(std::size_t depth) {
  if (screens_->size() < depth) return;
  auto self = shared_from_this();
  leave_top();
  screens_->pop_back();
  if (!screens_->empty()) screens_->back()->show();
}

}  // namespace ov
