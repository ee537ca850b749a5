/*
 * Lets the window close and makes the event loop return.
 */
#include "desktop/app/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>

namespace ov {

void MainWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  QCoreApplication::quit();
}

}  // namespace ov
