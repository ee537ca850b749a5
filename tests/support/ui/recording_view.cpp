/*
 * Implements a view that shows nothing and instead keeps a trace for tests. Calls write a line
 * through note() into calls, and into the journal when one is set, before the arguments are stored
 * in the fields a test reads. Answers come from fields a test can fill beforehand: settings,
 * receipts and the payments flag. There is no locking, so calls and reads must not overlap between
 * threads.
 */
#include "support/ui/recording_view.h"

#include <utility>

namespace ov::test {

void recording_view::note(std::string line) {
  // The journal takes a copy first, because the push into calls moves the string away and would
  // leave the journal an empty or unspecified line.
  if (journal) journal->push_back(line);
  calls.push_back(std::move(line));
}

void recording_view::show_explorer(std::shared_ptr<FormViewmodel> root_form,
                                   std::shared_ptr<FolderViewmodel> root_folder, std::shared_ptr<FormViewmodel> user,
                                   std::shared_ptr<FormViewmodel> plan, std::shared_ptr<FormViewmodel> settings_vm) {
  note("show_explorer");
  explorers.push_back(
      {std::move(root_form), std::move(root_folder), std::move(user), std::move(plan), std::move(settings_vm)});
}

void recording_view::send_invite() { note("send_invite"); }

void recording_view::push_form(std::shared_ptr<FormViewmodel> viewmodel) {
  note("push_form");
  pushed.push_back(std::move(viewmodel));
}

void recording_view::replace_form(std::shared_ptr<FormViewmodel> viewmodel) {
  note("replace_form");
  replaced.push_back(std::move(viewmodel));
}

void recording_view::copy_to_clipboard(const std::string& text) {
  note("copy_to_clipboard");
  clipboard = text;
}

void recording_view::open_url(const std::string& url) { note("open_url " + url); }

void recording_view::register_store_vm(std::shared_ptr<StoreViewmodel> viewmodel) {
  note("register_store_vm");
  // The field is a weak_ptr, so recording the store viewmodel does not keep it alive; a test can
  // still see it expire.
  store_viewmodel = viewmodel;
}

bool recording_view::authorized_for_payments() {
  note("authorized_for_payments");
  return payments_authorised;
}

void recording_view::fetch_products(const std::vector<std::string>& product_ids) {
  std::string line = "fetch_products";
  // Ids follow the name, each after one space: {"a", "b"} gives "fetch_products a b", and an empty
  // list gives the bare name.
  for (const auto& id : product_ids) line += " " + id;
  note(line);
}

void recording_view::subscription_purchase(const std::string& email, const std::string& product_id) {
  note("subscription_purchase " + email + " " + product_id);
}

void recording_view::subscription_restore(const std::string& email) { note("subscription_restore " + email); }

void recording_view::subscription_cancel(const std::string& product_id) { note("subscription_cancel " + product_id); }

std::string recording_view::subscription_receipt(const std::string& product_id) {
  note("subscription_receipt " + product_id);
  auto it = receipts.find(product_id);
  return it == receipts.end() ? std::string() : it->second;
}

void recording_view::subscription_manage() { note("subscription_manage"); }

void recording_view::reset_window_size() { note("reset_window_size"); }

void recording_view::set_setting(const std::string& key, const std::string& value) {
  note("set_setting " + key + " " + value);
  settings[key] = value;
}

// Reading a setting leaves no line in calls, unlike writing one. A key that was not set reads as
// an empty string, and find() keeps the lookup from adding it.
std::string recording_view::get_setting(const std::string& key) {
  auto it = settings.find(key);
  return it == settings.end() ? std::string() : it->second;
}

}  // namespace ov::test
