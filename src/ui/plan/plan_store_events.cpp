/*
 * Turns the payment store's reports into changes of the plan screen's state, and carries a
 * purchase receipt to the account service and its answer back. Each report handler copies what it
 * was given into a task for the UI thread, where the tables, the flags and the form are changed. A
 * new transaction table leads to a rebuild of the form; a lone subscription that the billing does
 * not name then has its receipt sent, and an accepted receipt makes the billing be fetched again.
 */
#include <utility>

#include "model/model/model.h"
#include "ui/plan/plan_viewmodel.h"

namespace ov {

// The store's reports arrive on the store's thread: they only log and post,
// and the posted task holds the screen weakly.

void plan_viewmodel::on_products(const std::vector<store_product>& products) {
  model_->platform.log_products(products);
  std::weak_ptr<plan_viewmodel> weak = weak_from_this();
  // The list is captured by value, since the caller's reference need not outlive this call.
  model::post_to_ui(ui, [weak, products] {
    auto self = weak.lock();
    if (!self) return;
    self->trace(__LINE__, std::to_string(products.size()));
    // The first report of a product wins; later ones only add products.
    for (const auto& product : products) self->product_table.emplace(product.id, product);
    self->rebuild_form();
  });
}

void plan_viewmodel::on_transactions(const std::map<std::string, store_transaction>& transactions) {
  model_->platform.log_transactions(transactions);
  std::weak_ptr<plan_viewmodel> weak = weak_from_this();
  model::post_to_ui(ui, [weak, transactions] {
    auto self = weak.lock();
    if (!self) return;
    // The whole table is replaced, unlike the products: a product missing from the new report
    // loses its earlier state.
    self->transaction_table = transactions;
    self->verifying_subscriptions = false;
    self->rebuild_form();
  });
}

void plan_viewmodel::on_restore_failed(const std::string& message) {
  trace(__LINE__, "Subscription restore failed: " + message);
  std::weak_ptr<plan_viewmodel> weak = weak_from_this();
  model::post_to_ui(ui, [weak, message] {
    auto self = weak.lock();
    if (!self) return;
    self->restore_done = true;
    // The restore counts as done even without a form, so a later billing answer does not start
    // another.
    if (!self->form) return;
    // Reaches the restore hint, the first element with this id.
    self->form->set_value(hint_id, message);
    self->verifying_subscriptions = false;
    self->set_busy_line("");
    self->form->set_enabled(restore_id, true);
    self->form->set_enabled(hint_id, true);
  });
}

void plan_viewmodel::on_restore_finished() {
  trace(__LINE__, "on_restore_finished");
  std::weak_ptr<plan_viewmodel> weak = weak_from_this();
  model::post_to_ui(ui, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->restore_done = true;
    if (self->form) {
      self->set_busy_line("");
      self->form->set_enabled(restore_id, true);
      self->form->set_enabled(hint_id, true);
    }
    // A transaction report clears this flag and rebuilds by itself; the form is rebuilt here only
    // if none came in between.
    if (self->verifying_subscriptions) {
      self->verifying_subscriptions = false;
      self->rebuild_form();
    }
  });
}

bool plan_viewmodel::verify_receipt(const std::string& p) {
  const std::string receipt = store->subscription_receipt(p);
  store_transaction& transaction = transaction_table[p];
  if (receipt.empty()) {
    transaction.state = transaction_state::error;
    transaction.message = "No receipt available";
    return false;
  }
  // The pair is the key: the same receipt for the same product stops here, while a renewed receipt
  // for that product goes through.
  if (!sent_receipts.emplace(p, receipt).second) {
    trace(__LINE__, "receipt already sent [" + p + "]");
    return false;
  }
  verifying_plan = true;
  transaction.state = transaction_state::verify_kelvo;
  // Rebuilt before the request goes out, so the host's reload is queued
  // ahead of any answer and "Updating account" is shown first.
  rebuild_form();
  std::weak_ptr<plan_viewmodel> weak = weak_from_this();
  // The callback is captured beside the weak pointer, so the answer can hop to the UI thread
  // without touching a screen that may be gone.
  model_->post_store_receipt(plan_table[p].name, receipt, [weak, p, ui_callback = ui](http_status status) {
    model::post_to_ui(ui_callback, [weak, status, p] {
      if (auto self = weak.lock()) self->on_receipt_verified(status, p);
    });
  });
  return true;
}

void plan_viewmodel::on_receipt_verified(http_status status, const std::string& p) {
  verifying_plan = false;
  // Looked up again, without inserting: a transaction report may have replaced the table while the
  // request was under way.
  auto it = transaction_table.find(p);
  if (it != transaction_table.end()) {
    if (status == http_status::success) {
      it->second.state = transaction_state::purchased;
      fetch_billing();
    } else {
      trace(__LINE__, http_status_text(status));
      it->second.state = transaction_state::error;
      it->second.message = "Failed to verify purchase with Kelvo";
    }
  }
  show_busy();
}

}  // namespace ov
