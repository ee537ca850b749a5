#include "desktop/forms/dialog.h"

#include <utility>

#include <QCoreApplication>
#include <QTimer>
#include <QVBoxLayout>

#include "desktop/forms/window_placement.h"

namespace ov {

dialog::dialog(std::shared_ptr<FormViewmodel> viewmodel, std::shared_ptr<FormViewmodel> opener, QWidget* near)
    : QDialog(nullptr),
      viewmodel_(std::move(viewmodel)),
      opener_(std::move(opener)),
      layout_(new QVBoxLayout),
      near_(near ? near->window() : nullptr) {
  // Dressed as the window it belongs to: the program's style sheet is on its
  // own windows rather than on the application, and a window without a
  // parent inherits none.
  if (near_) setStyleSheet(near_->styleSheet());
  // The layout is on the window before the form is built in it, so that
  // the form's widgets are in the window when their tab order is set.
  setLayout(layout_);
  form_ = make_generic_dialog(this, layout_, viewmodel_);
  form_->show();
  new placement_over(this, near_);
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &QObject::deleteLater);
}

dialog::~dialog() {
  if (form_) form_->detach();
}

void dialog::replace_form(std::shared_ptr<FormViewmodel> viewmodel) {
  auto previous = std::move(form_);
  previous->detach();
  form_ = make_generic_dialog(this, layout_, std::move(viewmodel));
  form_->show();
}

void dialog::push_form(std::shared_ptr<FormViewmodel> viewmodel) {
  open_dialog(std::move(viewmodel), viewmodel_, near_);
}

void dialog::close() {
  if (isVisible()) {
    QDialog::close();
  } else {
    reject();
  }
}

void dialog::reject() {
  QDialog::reject();
  if (closed_) return;
  closed_ = true;
  // Only an opener that is still shown is refreshed: one let go meanwhile
  // (the program's screens closed, its model gone) is not called.
  if (opener_) {
    QTimer::singleShot(10, [weak = std::weak_ptr<FormViewmodel>(opener_)] {
      if (const auto opener = weak.lock()) opener->onload(nullptr, nullptr);
    });
  }
  // Closed dialogs never show again; the handles their viewmodels keep are
  // detached when the window goes.
  deleteLater();
}

dialog* open_dialog(std::shared_ptr<FormViewmodel> viewmodel, std::shared_ptr<FormViewmodel> opener,
                    QWidget* near) {
  auto* window = new dialog(std::move(viewmodel), std::move(opener), near);
  window->setModal(true);
  window->show();
  return window;
}

}  // namespace ov
