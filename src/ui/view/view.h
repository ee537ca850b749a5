#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ov {

class FormViewmodel;
class FolderViewmodel;
class StoreViewmodel;

// The portable core's handle on the window: screens, the explorer, the
// clipboard, the browser, the platform's payment store, the window size and
// the settings. Called on the UI thread only.
class View {
 public:
  virtual ~View() = default;
  // root_form and root_folder are two faces of one object.
  virtual void show_explorer(std::shared_ptr<FormViewmodel> root_form, std::shared_ptr<FolderViewmodel> root_folder,
                             std::shared_ptr<FormViewmodel> user, std::shared_ptr<FormViewmodel> plan,
                             std::shared_ptr<FormViewmodel> settings) = 0;
  virtual void reserved_1() {}
  virtual void reserved_2() {}
  virtual void send_invite() = 0;
  virtual void push_form(std::shared_ptr<FormViewmodel> viewmodel) = 0;
  // Closes and removes the top screen, if any, then shows the new one.
  virtual void replace_form(std::shared_ptr<FormViewmodel> viewmodel) = 0;
  virtual void copy_to_clipboard(const std::string& text) = 0;
  virtual void open_url(const std::string& url) = 0;

  // The payment store; a view without one does nothing here, answers false
  // and gives no receipt. A store keeps the registered viewmodel weakly.
  virtual void register_store_vm(std::shared_ptr<StoreViewmodel> viewmodel) = 0;
  virtual bool authorized_for_payments() = 0;
  virtual void fetch_products(const std::vector<std::string>& product_ids) = 0;
  virtual void subscription_purchase(const std::string& email, const std::string& product_id) = 0;
  virtual void subscription_restore(const std::string& email) = 0;
  virtual void subscription_cancel(const std::string& product_id) = 0;
  virtual std::string subscription_receipt(const std::string& product_id) = 0;
  virtual void subscription_manage() = 0;

  virtual void reset_window_size() = 0;
  virtual void set_setting(const std::string& key, const std::string& value) = 0;
  // The empty text for a key never written.
  virtual std::string get_setting(const std::string& key) = 0;
};

}  // namespace ov
