#pragma once

#include <memory>
#include <string>
#include <vector>

#include "desktop/forms/screen.h"
#include "ui/view/view.h"

class QMainWindow;
class QToolBar;
class QVBoxLayout;

namespace ov {

class Diagnostic;

// The window as the viewmodels see it: its screens on a stack (the last one
// is shown), the settings store, the clipboard and the browser. The desktop
// has no payment store. UI thread only.
class view final : public View {
 public:
  // Furnishes the window: a central widget with the layout every screen goes
  // into, and an empty tool bar. Shows no screen.
  view(QMainWindow* window, std::shared_ptr<Diagnostic> diagnostic);
  view(const view&) = delete;
  view& operator=(const view&) = delete;

  void show_explorer(std::shared_ptr<FormViewmodel> root_form, std::shared_ptr<FolderViewmodel> root_folder,
                     std::shared_ptr<FormViewmodel> user, std::shared_ptr<FormViewmodel> plan,
                     std::shared_ptr<FormViewmodel> settings) override;
  void send_invite() override;
  void push_form(std::shared_ptr<FormViewmodel> viewmodel) override;
  void replace_form(std::shared_ptr<FormViewmodel> viewmodel) override;
  void copy_to_clipboard(const std::string& text) override;
  void open_url(const std::string& url) override;

  void register_store_vm(std::shared_ptr<StoreViewmodel> viewmodel) override;
  bool authorized_for_payments() override;
  void fetch_products(const std::vector<std::string>& product_ids) override;
  void subscription_purchase(const std::string& email, const std::string& product_id) override;
  void subscription_restore(const std::string& email) override;
  void subscription_cancel(const std::string& product_id) override;
  std::string subscription_receipt(const std::string& product_id) override;
  void subscription_manage() override;

  void reset_window_size() override;
  void set_setting(const std::string& key, const std::string& value) override;
  std::string get_setting(const std::string& key) override;

  // Closes every screen, the top one first, and empties the stack. Screens
  // and their viewmodels hold each other; at the end of the program this
  // lets both go, while the model they may still call is there.
  void close_screens();

  // Not owned: the window outlives the view, and owns the widgets below.
  QMainWindow* window;
  std::shared_ptr<Diagnostic> diagnostic;
  QVBoxLayout* outer_layout;
  QVBoxLayout* inner_layout;
  screen_stack screens;
  QToolBar* toolbar;
};

}  // namespace ov
