#include "desktop/forms/window_placement.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QWidget>

namespace ov {

namespace {

int kept_between(int start, int length, int low, int span) {
  if (length >= span) return low;
  return std::clamp(start, low, low + span - length);
}

QScreen* screen_of(const QWidget& widget) {
  if (QScreen* on = widget.screen()) return on;
  return QGuiApplication::primaryScreen();
}

}  // namespace

QPoint centred_within(const QSize& frame, const QRect& anchor, const QRect& available) {
  const int x = anchor.x() + (anchor.width() - frame.width()) / 2;
  const int y = anchor.y() + (anchor.height() - frame.height()) / 2;
  return {kept_between(x, frame.width(), available.x(), available.width()),
          kept_between(y, frame.height(), available.y(), available.height())};
}

placement_over::placement_over(QWidget* placed, QWidget* anchor)
    : QObject(placed), placed_(placed), anchor_(anchor ? anchor->window() : nullptr) {
  placed->installEventFilter(this);
}

bool placement_over::eventFilter(QObject* watched, QEvent* event) {
  if (watched != placed_ || placing_) return false;
  switch (event->type()) {
    // Shown: sized and laid out, not yet on the screen. A layout request
    // reaches the filter after the layout has resized the window.
    case QEvent::Show:
    case QEvent::LayoutRequest:
      place();
      break;
    case QEvent::Move:
      if (placed_->isVisible() && placed_->pos() != placed_at_) following_ = false;
      break;
    default:
      break;
  }
  return false;
}

void placement_over::place() {
  if (!placed_) return;
  const QWidget* screen_holder = anchor_ ? anchor_.data() : placed_.data();
  QScreen* screen = screen_of(*screen_holder);
  if (!screen) return;
  const QRect available = screen->availableGeometry();

  // Before the window system has framed the window its frame is unknown:
  // the anchor's frame is the best guess of it.
  QSize frame = placed_->frameGeometry().size();
  if (frame == placed_->size() && anchor_) {
    frame += anchor_->frameGeometry().size() - anchor_->size();
  }
  QPoint at;
  if (following_ && anchor_) {
    at = centred_within(frame, anchor_->frameGeometry(), available);
  } else {
    at = centred_within(frame, QRect(placed_->pos(), frame), available);
  }
  placing_ = true;
  placed_->move(at);
  placing_ = false;
  placed_at_ = placed_->pos();
}

}  // namespace ov
