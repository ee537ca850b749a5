#pragma once

class QSize;
class QWidget;

namespace ov {

// The window of the signed-out screens, at start and after sign-out.
QSize signed_out_window_size();
// The explorer's window: wide when the screen that holds the window offers
// more than 1200 pixels beside its task bars and docks.
QSize explorer_window_size(int available_screen_width);
int available_screen_width(const QWidget& window);

}  // namespace ov
