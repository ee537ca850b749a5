#include "desktop/app/application.h"

#include <QApplication>
#include <QSettings>

#include <chrono>
#include <string>
#include <utility>

#include "desktop/app/app_setup.h"
#include "desktop/os/jump_ui.h"
#include "desktop/os/qt_os_io.h"
#include "desktop/os/qt_worker.h"
#include "desktop/view/view.h"
#include "desktop/view/window_sizes.h"
#include "model/model/transfer_settings.h"
#include "ui/root_viewmodel.h"

namespace ov {

namespace {

// The OS layer is made before the view that reads settings for the model, so
// its one setting is read here from the same store.
std::chrono::milliseconds stall_timeout_setting() {
  return read_stall_timeout([](const std::string& key) {
    QSettings settings;
    return settings.value(QString::fromStdString(key)).toString().toStdString();
  });
}

}  // namespace

application::application(QApplication& app_)
    : app(app_),
      data_directory(application_data_directory()),
      os_io(std::make_shared<qt_os_io>(&app, data_directory, stall_timeout_setting())) {
  // Every screen is drawn into this window, and the dialogs and menus it
  // opens take its sheet; the file choosers, windows of their own, do not.
  window.setStyleSheet(application_style_sheet());
  window.resize(signed_out_window_size());
  window.show();
  screen_view = std::make_shared<ov::view>(&window, std::shared_ptr<Diagnostic>(os_io));
  worker = std::make_shared<qt_worker>();
  ui = std::make_shared<jump_ui>();
  root = std::make_shared<root_viewmodel>(worker, data_directory, os_io, screen_view, 0, ui,
                                          std::shared_ptr<Diagnostic>(os_io));
  // The first screen follows from the event loop.
  root->start();
}

application::~application() {
  // The screens and their viewmodels hold each other: closed now, while the
  // model they may still call runs, they let each other go.
  screen_view->close_screens();
  worker.reset();
  ui.reset();
  root.reset();
  screen_view.reset();
  // The window and then the OS layer follow as members.
}

int application::run() { return app.exec(); }

int run_application(int argc, char** argv) {
  register_resources();
  QApplication app(argc, argv);
  prepare_application(app);
  application program(app);
  return program.run();
}

}  // namespace ov
