#pragma once

#include <QScrollArea>

namespace ov {

// A scroll area that takes room for its whole content, but never more than
// the available area of its screen leaves beside the margins of the window
// around it: a form taller than the screen scrolls instead of running off
// it. It also insists on that room, so the window grows with its content
// (a text set after the window opened) up to that bound.
class bounded_scroll_area final : public QScrollArea {
 public:
  explicit bounded_scroll_area(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace ov
