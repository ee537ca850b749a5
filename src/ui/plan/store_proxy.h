#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/plan/store_interface.h"
#include "ui/view/view.h"

namespace ov {

class model;

// The store the screens are given: every call is traced into the model's
// log and handed to the view's store operation of the same name. The view is
// the store; this keeps no state of its own. Called on the UI thread.
class store_proxy final : public store_interface {
 public:
  store_proxy(model* m, std::shared_ptr<View> view);

  void register_store_vm(std::shared_ptr<StoreViewmodel> viewmodel) override;
  bool authorized_for_payments() override;
  void fetch_products(const std::vector<std::string>& product_ids) override;
  void subscription_purchase(const std::string& email, const std::string& product_id) override;
  void subscription_restore(const std::string& email) override;
  void subscription_cancel(const std::string& product_id) override;
  std::string subscription_receipt(const std::string& product_id) override;
  void subscription_manage() override;

 private:
  void trace(int line, const std::string& message);
  void trace_lines(int line, const std::vector<std::string>& lines);

  model* model_;
  std::shared_ptr<View> view_;
};

}  // namespace ov
