#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/os/diagnostic.h"
#include "model/os/ui_callback.h"
#include "services/kelvo/http_status.h"
#include "services/kelvo/kelvo_session.h"
#include "ui/forms/form_element.h"
#include "ui/forms/form_view.h"
#include "ui/forms/form_viewmodel.h"
#include "ui/forms/generic_form.h"
#include "ui/plan/store_interface.h"

namespace ov {

class model;

// The plan screen: the account's current plan and billing date from the
// account service, the offered plans joined with the store's products, and
// the purchase, cancel, restore and manage actions through the store.
//
// Everything runs on the UI thread except the store's reports, which may
// come on any thread: they only log and post, and all state changes happen
// in the posted tasks.
class plan_viewmodel final : public FormViewmodel,
                             public StoreViewmodel,
                             public std::enable_shared_from_this<plan_viewmodel> {
 public:
  plan_viewmodel(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* m, Diagnostic* diagnostic,
                 std::shared_ptr<store_interface> store);

  void on_action(std::int32_t id) override;
  std::vector<form_element> make_form() override;
  void onload(std::shared_ptr<FormView> view, std::shared_ptr<GenericForm> form) override;
  bool is_progress_screen() const override { return false; }
  bool is_top_level() const override { return true; }

  void on_transactions(const std::map<std::string, store_transaction>& transactions) override;
  void on_products(const std::vector<store_product>& products) override;
  void on_restore_failed(const std::string& message) override;
  void on_restore_finished() override;

  // "Busy" and one phrase per running step, or the empty text when none is.
  static std::string busy_text(bool fetching_plans, bool fetching_billing, bool verifying_subscriptions,
                               bool verifying_plan);

  // Element ids.
  static constexpr std::int32_t busy_id = 3;
  static constexpr std::int32_t restore_id = 5;
  static constexpr std::int32_t hint_id = 6;
  static constexpr std::int32_t manage_id = 7;
  static constexpr std::int32_t message_id = 8;
  // Plus the plan's position in the offered plans.
  static constexpr std::int32_t progress_base = 2000;
  static constexpr std::int32_t status_base = 3000;
  static constexpr std::int32_t upgrade_base = 4000;
  static constexpr std::int32_t cancel_base = 5000;

 private:
  std::string busy_text() const;
  void show_busy();
  void set_busy_line(const std::string& text);
  void fetch_plans();
  void fetch_billing();
  void on_plans(http_status status, const std::vector<kelvo_session::plan>& plans);
  void on_billing(http_status status, const kelvo_session::billing& billing);
  void register_with_store();
  void rebuild_form();
  // Appends the rows of product p at position i; the count of plans shown.
  int add_plan_rows(const std::string& p, std::size_t i, int shown, bool payments, std::int32_t& row);
  void refresh();
  void show_plan_status(const std::string& p, std::size_t i);
  bool is_subscribed(const std::string& p) const;
  // True when a receipt went to the account service (the form is rebuilt).
  bool verify_receipt(const std::string& p);
  void on_receipt_verified(http_status status, const std::string& p);
  void disable_known_ids();
  void trace(int line, const std::string& message) const;

  std::shared_ptr<UiCallback> ui;
  std::int32_t ui_variant;
  model* model_;
  Diagnostic* diagnostic;
  std::shared_ptr<store_interface> store;
  std::shared_ptr<GenericForm> form;
  std::shared_ptr<FormView> host;
  std::vector<form_element> element_list;
  kelvo_session::billing current_billing;
  std::vector<std::string> product_ids;
  bool first_load = true;
  bool fetching_billing = false;
  bool fetching_plans = false;
  bool verifying_plan = false;
  bool verifying_subscriptions = false;
  bool store_registered = false;
  bool restore_done = false;
  std::optional<bool> billing_ok;
  std::map<std::string, store_transaction> transaction_table;
  std::map<std::string, store_product> product_table;
  std::map<std::string, kelvo_session::plan> plan_table;
  // (product id, receipt) pairs already sent: a verified receipt whose plan
  // the billing still does not name must not go out again on every rebuild.
  std::set<std::pair<std::string, std::string>> sent_receipts;
};

}  // namespace ov
