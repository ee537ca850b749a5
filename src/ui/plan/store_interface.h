#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/platform/store_records.h"

namespace ov {

// What the platform's payment store reports; the store may call these on
// any thread.
class StoreViewmodel {
 public:
  virtual ~StoreViewmodel() = default;
  // Keyed by product id.
  virtual void on_transactions(const std::map<std::string, store_transaction>& transactions) = 0;
  virtual void on_products(const std::vector<store_product>& products) = 0;
  virtual void on_restore_failed(const std::string& message) = 0;
  virtual void on_restore_finished() = 0;
};

// The screens' port to the platform's payment store.
class store_interface {
 public:
  virtual ~store_interface() = default;
  // The store keeps the viewmodel weakly and reports only while it lives:
  // a screen of an earlier sign-in must not act on the current one.
  virtual void register_store_vm(std::shared_ptr<StoreViewmodel> viewmodel) = 0;
  virtual bool authorized_for_payments() = 0;
  virtual void fetch_products(const std::vector<std::string>& product_ids) = 0;
  virtual void subscription_purchase(const std::string& email, const std::string& product_id) = 0;
  virtual void subscription_restore(const std::string& email) = 0;
  virtual void subscription_cancel(const std::string& product_id) = 0;
  // Empty when there is none.
  virtual std::string subscription_receipt(const std::string& product_id) = 0;
  virtual void subscription_manage() = 0;
};

}  // namespace ov
