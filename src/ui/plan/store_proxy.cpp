/*
 * Stands between the screens and the view's store, writing a log entry for each call before or
 * after passing it on unchanged. Results return directly to the caller, while the store's later
 * reports go to the registered viewmodel without passing through here.
 */
#include "ui/plan/store_proxy.h"

#include <utility>

#include "model/model/model.h"

namespace ov {

namespace {

constexpr const char* log_source = "src/ui/plan/store_proxy";

}  // namespace

// The view is shared and so stays alive with this object; the model is a plain pointer and must
// outlive it.
store_proxy::store_proxy(model* m, std::shared_ptr<View> view) : model_(m), view_(std::move(view)) {}

void store_proxy::trace(int line, const std::string& message) { model_->platform.log(1, line, log_source, message); }

void store_proxy::trace_lines(int line, const std::vector<std::string>& lines) {
  model_->platform.log_lines(1, line, log_source, lines);
}

void store_proxy::register_store_vm(std::shared_ptr<StoreViewmodel> viewmodel) {
  trace(__LINE__, "register_store_vm");
  // The reference is handed on, and none is kept here that could prolong the screen's life.
  view_->register_store_vm(std::move(viewmodel));
}

bool store_proxy::authorized_for_payments() {
  const bool authorised = view_->authorized_for_payments();
  // Logged after the call, unlike the others, because the entry records the answer.
  trace(__LINE__, authorised ? "authorized for payments" : "not authorized for payments");
  return authorised;
}

void store_proxy::fetch_products(const std::vector<std::string>& product_ids) {
  // The operation's name comes first, then one line per product: two ids make three lines.
  std::vector<std::string> lines{"fetch_products"};
  lines.insert(lines.end(), product_ids.begin(), product_ids.end());
  trace_lines(__LINE__, lines);
  view_->fetch_products(product_ids);
}

void store_proxy::subscription_purchase(const std::string& email, const std::string& product_id) {
  trace_lines(__LINE__, {"subscription_purchase", email, product_id});
  view_->subscription_purchase(email, product_id);
}

void store_proxy::subscription_restore(const std::string& email) {
  trace_lines(__LINE__, {"subscription_restore", email});
  view_->subscription_restore(email);
}

void store_proxy::subscription_cancel(const std::string& product_id) {
  trace_lines(__LINE__, {"subscription_cancel", product_id});
  view_->subscription_cancel(product_id);
}

std::string store_proxy::subscription_receipt(const std::string& product_id) {
  // The receipt itself is proof of purchase: it never goes into the log.
  trace_lines(__LINE__, {"subscription_receipt", product_id});
  return view_->subscription_receipt(product_id);
}

void store_proxy::subscription_manage() {
  trace(__LINE__, "subscription_manage");
  view_->subscription_manage();
}

}  // namespace ov
