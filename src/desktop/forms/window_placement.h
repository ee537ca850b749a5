#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

class QRect;
class QSize;
class QWidget;

namespace ov {

// Where the top-left corner of a frame of this size goes so that it lies
// centred over `anchor`, moved as little as needed to lie within
// `available`; a frame larger than `available` starts at its top or left
// edge. All in global coordinates.
QPoint centred_within(const QSize& frame, const QRect& anchor, const QRect& available);

// Keeps a separate window over the main window it belongs to: centred on
// that window when it is shown and while its content makes it grow, and
// always within the available area of that window's screen. Once the person
// moves it, it stays where they put it. A child of the window it places.
class placement_over final : public QObject {
 public:
  placement_over(QWidget* placed, QWidget* anchor);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Centred over the anchor, or only kept on the screen once moved.
  void place();

  QPointer<QWidget> placed_;
  QPointer<QWidget> anchor_;
  QPoint placed_at_;
  bool following_ = true;
  bool placing_ = false;
};

}  // namespace ov
