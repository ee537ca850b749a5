#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/view/view.h"

namespace ov::test {

// A View that records every call as one line ("push_form", "replace_form",
// "show_explorer", "open_url https://...", "reset_window_size",
// "set_setting key value", "subscription_receipt id" ...) and keeps what it
// was given. Settings live in a map; the store is the desktop's: not
// authorised for payments, no receipt, unless a test says otherwise.
class recording_view final : public View {
 public:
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

  std::vector<std::string> calls;
  // When set, every line also goes here (see recording_form::journal).
  std::shared_ptr<std::vector<std::string>> journal;

  struct explorer_call {
    std::shared_ptr<FormViewmodel> root_form;
    std::shared_ptr<FolderViewmodel> root_folder;
    std::shared_ptr<FormViewmodel> user;
    std::shared_ptr<FormViewmodel> plan;
    std::shared_ptr<FormViewmodel> settings;
  };
  std::vector<explorer_call> explorers;
  std::vector<std::shared_ptr<FormViewmodel>> pushed;
  std::vector<std::shared_ptr<FormViewmodel>> replaced;
  std::string clipboard;
  std::map<std::string, std::string> settings;

  std::weak_ptr<StoreViewmodel> store_viewmodel;
  bool payments_authorised = false;
  std::map<std::string, std::string> receipts;

 private:
  void note(std::string line);
};

}  // namespace ov::test
