#include "desktop/forms/generic_form.h"

#include <utility>

#include <QCoreApplication>
#include <QEvent>
#include <QPoint>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

// Texts a form shows while part of it is scrolled away are brought into view.

namespace ov {

void generic_form::reveal(QWidget* line, QWidget* input) {
  if (!line || !scroll_area_) return;
  pending_reveals_.emplace_back(line, input);
  if (reveal_posted_) return;
  reveal_posted_ = true;
  // Once the current event is over, when every text of it has been set.
  QTimer::singleShot(0, QCoreApplication::instance(), [weak = weak_form()] {
    auto form = weak.lock();
    if (!form) return;
    form->reveal_posted_ = false;
    form->reveal_pending();
  });
}

void generic_form::reveal_pending() {
  auto pending = std::move(pending_reveals_);
  pending_reveals_.clear();
  if (!scroll_area_ || !form_widget_) return;
  // The new texts change the form's height: its layout and the area's
  // scroll range settle before anything is measured.
  for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QWidget* line = nullptr;
  QWidget* input = nullptr;
  QPoint top;
  for (const auto& entry : pending) {
    if (!entry.first || !form_widget_->isAncestorOf(entry.first)) continue;
    const QPoint at = entry.first->mapTo(form_widget_, QPoint(0, 0));
    if (line && std::make_pair(at.y(), at.x()) >= std::make_pair(top.y(), top.x())) continue;
    line = entry.first;
    input = entry.second;
    top = at;
  }
  if (!line) return;
  if (input && form_widget_->isAncestorOf(input)) scroll_area_->ensureWidgetVisible(input);
  scroll_area_->ensureWidgetVisible(line);
}

}  // namespace ov
