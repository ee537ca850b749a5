#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QTimer>

namespace ov {

// A read-only text of any length, such as the log: a plain-text view that
// lays out only the lines in sight and wraps a long line at a word's end
// or, in a run without a space, anywhere. A long text shows its start at
// once; the rest follows in pieces from the event loop, none of which holds
// the window for more than a few milliseconds. It asks for room for about
// seventy characters across and for its lines up to forty; the rest
// scrolls. Text can be selected with the mouse and, once clicked into, the
// keyboard; Tab passes it by, as it passes a text.
class text_view final : public QPlainTextEdit {
 public:
  // What one step of the event loop adds at most, in UTF-16 units: a few
  // milliseconds of work.
  static constexpr int piece_length = 128 * 1024;

  explicit text_view(QWidget* parent = nullptr);

  // Replaces the text, and what of an earlier one is still to come.
  void show_text(QString text);
  // Whether part of the text last given is still to come.
  bool loading() const { return next_ < pending_.size(); }

  QSize sizeHint() const override;

 private:
  void add_piece();

  QString pending_;
  int next_ = 0;
  QTimer feeder_;
};

}  // namespace ov
