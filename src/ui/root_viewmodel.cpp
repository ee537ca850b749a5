/*
 * Builds the model from the view's settings and leads the start-up to its first screen. Starting
 * posts a read of the stored credentials to the model; the answer returns to the UI thread, where
 * a complete pair opens the loading screen and anything less opens the sign-in screen. A failed
 * loading also ends at the sign-in screen, with the same email.
 */
#include "ui/root_viewmodel.h"

#include <utility>

#include "model/model/service_addresses.h"
#include "model/os/os_io.h"
#include "ui/loading/loading_subviewmodel.h"
#include "ui/settings/app_settings.h"
#include "ui/signin_viewmodel.h"
#include "ui/view/view.h"

namespace ov {

namespace {

constexpr const char* source = "src/ui/root_viewmodel";

service_addresses addresses_from(View& view) {
  return read_service_addresses([&view](const std::string& key) { return view.get_setting(key); });
}

}  // namespace

// The comparison is exact: "True", "1" and the empty text all leave logging off.
bool logging_setting_on(const std::string& stored) { return stored == "true"; }

// The model is built from the members, not the parameters, since those have been moved from by
// then. This relies on the model being declared last.
root_viewmodel::root_viewmodel(std::shared_ptr<Worker> worker, std::string data_directory, std::shared_ptr<OsIo> os_io,
                               std::shared_ptr<View> view, std::int32_t ui_variant, std::shared_ptr<UiCallback> ui,
                               std::shared_ptr<Diagnostic> diagnostic)
    : worker_(std::move(worker)),
      os_io_(std::move(os_io)),
      view_(std::move(view)),
      ui_variant_(ui_variant),
      ui_(std::move(ui)),
      diagnostic_(std::move(diagnostic)),
      storage_(worker_, std::move(data_directory), os_io_, ui_,
               logging_setting_on(view_->get_setting(logging_enabled_key)), addresses_from(*view_)) {}

root_viewmodel::~root_viewmodel() {
  // The model is told to stop while all it refers to still exists; the worker reference is
  // released after that.
  storage_.stop();
  worker_.reset();
  // storage_ goes next, then the diagnostic face, the UI callback, the view
  // and the OS layer, in the reverse order of their declaration.
}

void root_viewmodel::start() {
  std::weak_ptr<root_viewmodel> weak = weak_from_this();
  // The answer comes on the I/O thread, which must never end up holding the
  // last reference to this object: it only hops to the UI thread.
  storage_.post_keyed(model::load_config_key, [weak, ui = ui_](model& m) {
    m.load_config([weak, ui](std::string email, std::string password) {
      model::post_to_ui(ui, [weak, email = std::move(email), password = std::move(password)] {
        if (auto self = weak.lock()) self->on_credentials(email, password);
      });
    });
  });
}

void root_viewmodel::on_credentials(const std::string& email, const std::string& password) {
  os_io_->log(1, 47, source, "email pwd -> " + email);
  show_first_screen(email, password);
}

void root_viewmodel::show_first_screen(const std::string& email, const std::string& password) {
  // One missing half is enough for the sign-in screen; a known email is still passed along to it.
  if (email.empty() || password.empty()) {
    show_signin(email);
    return;
  }
  std::weak_ptr<root_viewmodel> weak = weak_from_this();
  // The callback holds its own copy of the email and a weak pointer, so the loading screen can
  // outlast this call without keeping the root alive.
  auto loading = std::make_shared<loading_subviewmodel>(ui_, ui_variant_, &storage_, diagnostic_.get(), view_, email,
                                                        password, [weak, email](bool success) {
                                                          if (auto self = weak.lock())
                                                            self->on_loading_done(success, email);
                                                        });
  view_->replace_form(std::move(loading));
}

void root_viewmodel::on_loading_done(bool success, const std::string& email) {
  // Success needs nothing from the root.
  if (!success) show_signin(email);
}

void root_viewmodel::show_signin(const std::string& email) {
  std::make_shared<signin_viewmodel>(ui_, ui_variant_, &storage_, diagnostic_.get(), view_, email)->show();
}

}  // namespace ov
