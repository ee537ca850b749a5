/*
 * Sizes a scroll area from its content and caps the result by the screen. The size hint is
 * computed afresh on each call and doubles as the minimum, so a layout around the area cannot
 * squeeze it below that. When the content's layout changes, the event filter announces a new hint.
 */
#include "desktop/forms/bounded_scroll_area.h"

#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>

namespace ov {

bounded_scroll_area::bounded_scroll_area(QWidget* parent) : QScrollArea(parent) { setWidgetResizable(true); }

QSize bounded_scroll_area::sizeHint() const {
  QSize content(0, 0);
  if (const QWidget* inner = widget()) {
    content = inner->sizeHint().expandedTo(inner->minimumSizeHint());
    const QLayout* layout = inner->layout();
    if (layout && layout->hasHeightForWidth()) {
      // Wrapped text may need more height at this width than the plain hint says.
      content.setHeight(qMax(content.height(), inner->heightForWidth(content.width())));
    }
  }
  const int frame = 2 * frameWidth();
  QSize wanted = content + QSize(frame, frame);

  const QRect available = screen()->availableGeometry();
  QMargins around;
  if (const QWidget* outer = parentWidget()) {
    if (const QLayout* layout = outer->layout()) around = layout->contentsMargins();
  }
  const int title_bar = style()->pixelMetric(QStyle::PM_TitleBarHeight);
  // With 1080 available, margins of 10 above and below and a title bar of 30, 1030 is left.
  const int most_height = available.height() - around.top() - around.bottom() - title_bar;
  const int most_width = available.width() - around.left() - around.right();

  if (wanted.height() > most_height) {
    wanted.setHeight(most_height);
    // The vertical bar now takes width from the content; without this addition a horizontal bar
    // would be needed too.
    wanted.rwidth() += verticalScrollBar()->sizeHint().width();
  }
  if (wanted.width() > most_width) wanted.setWidth(most_width);
  return wanted;
}

QSize bounded_scroll_area::minimumSizeHint() const { return sizeHint(); }

bool bounded_scroll_area::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
  return QScrollArea::eventFilter(watched, event);
}

}  // namespace ov
