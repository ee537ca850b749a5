#pragma once

#include <memory>
#include <string>

#include "desktop/app/main_window.h"

class QApplication;
class jump_ui;

namespace ov {

class qt_os_io;
class qt_worker;
class root_viewmodel;
class view;

// The long-lived objects of the program, made in this order once the
// application object is prepared, and released in the order below when it
// is destroyed. main runs the event loop between the two; a test may drive
// the window instead.
class application {
 public:
  explicit application(QApplication& app);
  // Closes the window's screens, then lets go of the worker, the UI
  // callback, the root viewmodel and the view, in this order (so the root's
  // release is the one that joins the model thread), then destroys the
  // window, then the OS layer (which stops its I/O thread).
  ~application();

  application(const application&) = delete;
  application& operator=(const application&) = delete;

  // Runs the event loop until the window closes; its result.
  int run();

  QApplication& app;
  std::string data_directory;
  std::shared_ptr<qt_os_io> os_io;
  MainWindow window;
  std::shared_ptr<ov::view> screen_view;
  std::shared_ptr<qt_worker> worker;
  std::shared_ptr<jump_ui> ui;
  std::shared_ptr<root_viewmodel> root;
};

// The whole program: resources, application object, the objects above, the
// event loop. The exit status is the loop's result.
int run_application(int argc, char** argv);

}  // namespace ov
