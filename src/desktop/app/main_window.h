#pragma once

#include <QMainWindow>

class QCloseEvent;

namespace ov {

// The program's one top-level window; the view draws every screen into it.
class MainWindow : public QMainWindow {
  Q_OBJECT

 protected:
  // Closing the window ends the program: the event loop returns 0.
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace ov
