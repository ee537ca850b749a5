#pragma once

#include <QScrollArea>

namespace ov {

// A scroll area that asks for room for its whole content, but never for more
// than the available area of its screen leaves beside the window's margins:
// a form taller than the screen scrolls instead of running off it.
class bounded_scroll_area final : public QScrollArea {
 public:
  explicit bounded_scroll_area(QWidget* parent = nullptr);
  QSize sizeHint() const override;
};

}  // namespace ov
