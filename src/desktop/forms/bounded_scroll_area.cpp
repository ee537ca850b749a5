#include "desktop/forms/bounded_scroll_area.h"

#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>

namespace ov {

bounded_scroll_area::bounded_scroll_area(QWidget* parent) : QScrollArea(parent) { setWidgetResizable(true); }

QSize bounded_scroll_area::sizeHint() const {
  const int frame = 2 * frameWidth();
  QSize wanted = (widget() ? widget()->sizeHint() : QSize(0, 0)) + QSize(frame, frame);

  QRect available = screen()->availableGeometry();
  QMargins around;
  if (const QWidget* outer = parentWidget()) {
    if (const QLayout* layout = outer->layout()) around = layout->contentsMargins();
  }
  const int title_bar = style()->pixelMetric(QStyle::PM_TitleBarHeight);
  const int most_height = available.height() - around.top() - around.bottom() - title_bar;
  const int most_width = available.width() - around.left() - around.right();

  if (wanted.height() > most_height) {
    wanted.setHeight(most_height);
    wanted.rwidth() += verticalScrollBar()->sizeHint().width();
  }
  if (wanted.width() > most_width) wanted.setWidth(most_width);
  return wanted;
}

}  // namespace ov
