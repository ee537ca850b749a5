/*
 * Chooses window sizes by screen width: 1200 available pixels give 500 by 700, 1201 give 1200 by
 * 700.
 */
#include "desktop/view/window_sizes.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QWidget>

namespace ov {

QSize signed_out_window_size() { return QSize(500, 700); }

QSize explorer_window_size(int available_screen_width) {
  return available_screen_width > 1200 ? QSize(1200, 700) : signed_out_window_size();
}

int available_screen_width(const QWidget& window) {
  const QScreen* screen = window.screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  // Without any screen, 0 makes explorer_window_size choose the narrow size.
  return screen == nullptr ? 0 : screen->availableGeometry().width();
}

}  // namespace ov
