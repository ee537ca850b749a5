#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/model/model.h"
#include "ui/forms/form_viewmodel.h"

namespace ov {

class Diagnostic;
class OsIo;
class UiCallback;
class View;
class Worker;

// The application's root on the portable side: it owns the model, reads the
// logging setting and the service addresses, and, once started, chooses the
// first screen from the last sign-in: the loading screen, which signs in by
// itself, when both the address and a stored password are known, otherwise
// the sign-in screen with the address filled in. It keeps no screen.
class root_viewmodel final : public RootViewmodel, public std::enable_shared_from_this<root_viewmodel> {
 public:
  // Builds the model, which starts the model thread. Made with make_shared;
  // start() follows.
  root_viewmodel(std::shared_ptr<Worker> worker, std::string data_directory, std::shared_ptr<OsIo> os_io,
                 std::shared_ptr<View> view, std::int32_t ui_variant, std::shared_ptr<UiCallback> ui,
                 std::shared_ptr<Diagnostic> diagnostic);
  // Stops the model thread before the model goes: the owner has let go of
  // its own worker reference first, so releasing ours joins the thread.
  ~root_viewmodel() override;

  root_viewmodel(const root_viewmodel&) = delete;
  root_viewmodel& operator=(const root_viewmodel&) = delete;

  // Posts the start-up command (read config.bin, then the stored password).
  // Its answers reach this object through a weak reference: a strong one
  // would keep the model running from the very screens it made.
  void start();

  // UI thread: the answer of the start-up read.
  void on_credentials(const std::string& email, const std::string& password);
  void show_first_screen(const std::string& email, const std::string& password);
  // The loading screen's end: false is "Login Again".
  void on_loading_done(bool success, const std::string& email);

  // The model, for those who drive the application as a whole.
  model& storage() { return storage_; }

 private:
  void show_signin(const std::string& email);

  std::shared_ptr<Worker> worker_;
  std::shared_ptr<OsIo> os_io_;
  std::shared_ptr<View> view_;
  std::int32_t ui_variant_;
  std::shared_ptr<UiCallback> ui_;
  std::shared_ptr<Diagnostic> diagnostic_;
  // Last, so that it is built from the members above and destroyed first,
  // right after the destructor's body has stopped its thread.
  model storage_;
};

// Logging is on exactly for the stored text "true".
bool logging_setting_on(const std::string& stored);

}  // namespace ov
