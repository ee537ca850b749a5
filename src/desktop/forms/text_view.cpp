#include "desktop/forms/text_view.h"

#include <algorithm>

#include <QScrollBar>
#include <QTextCursor>
#include <QTextOption>
#include <QtMath>

namespace ov {

namespace {

constexpr int characters_across = 70;
constexpr int fewest_lines = 8;
constexpr int most_lines = 40;
// Where the piece from `from` on ends: after the last line end within its
// length, or inside a line longer than that, never between the halves of a
// character or of a "\r\n".
int piece_end(const QString& text, int from) {
  const int longest = text_view::piece_length;
  if (text.size() - from <= longest) return text.size();
  const int line_end = text.lastIndexOf(QLatin1Char('\n'), from + longest - 1);
  if (line_end >= from) return line_end + 1;
  int end = from + longest;
  if (text.at(end - 1).isHighSurrogate() || text.at(end - 1) == QLatin1Char('\r')) --end;
  return end;
}

}  // namespace

text_view::text_view(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setFocusPolicy(Qt::ClickFocus);
  setUndoRedoEnabled(false);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setAttribute(Qt::WA_MacShowFocusRect, false);
  feeder_.setInterval(0);
  QObject::connect(&feeder_, &QTimer::timeout, this, [this] { add_piece(); });
}

void text_view::show_text(QString text) {
  feeder_.stop();
  pending_ = std::move(text);
  next_ = piece_end(pending_, 0);
  setPlainText(pending_.left(next_));
  if (loading()) {
    feeder_.start();
  } else {
    pending_.clear();
    next_ = 0;
  }
  updateGeometry();
}

void text_view::add_piece() {
  if (loading()) {
    const int end = piece_end(pending_, next_);
    // At the end of the document, whatever the person has selected or
    // scrolled to meanwhile.
    QTextCursor at_end(document());
    at_end.movePosition(QTextCursor::End);
    at_end.insertText(pending_.mid(next_, end - next_));
    next_ = end;
  }
  if (!loading()) {
    feeder_.stop();
    pending_.clear();
    next_ = 0;
  }
}

QSize text_view::sizeHint() const {
  ensurePolished();
  const QFontMetrics metrics(font());
  const int margin = qCeil(document()->documentMargin());
  const QMargins around = contentsMargins();
  const int frame = 2 * frameWidth();
  const int lines = std::clamp(blockCount(), fewest_lines, most_lines);
  const int width = characters_across * metrics.averageCharWidth() + 2 * margin + frame + around.left() +
                    around.right() + verticalScrollBar()->sizeHint().width();
  const int height = lines * metrics.lineSpacing() + 2 * margin + frame + around.top() + around.bottom();
  return {width, height};
}

}  // namespace ov
