/*
 * Runs the plan screen from its first load to the user's actions on it. The first load asks the
 * model for the plans and the billing side by side; the plans name the products to ask the store
 * for, and the billing gives the email for restoring subscriptions. Flags mark the running steps
 * and are turned into one busy line, which is kept both in the element list and on the form. Later
 * loads and refreshes compare the store's transactions with the billing and send a receipt when
 * exactly one subscription is unaccounted for. Model answers come back through weak pointers and
 * are handled on the UI thread.
 */
#include "ui/plan/plan_viewmodel.h"

#include <utility>

#include "model/model/model.h"

namespace ov {

namespace {

constexpr const char* log_source = "src/ui/plan_viewmodel";

}  // namespace

// The list starts with just an empty busy line, so progress has a place to appear before any plan
// is known.
plan_viewmodel::plan_viewmodel(std::shared_ptr<UiCallback> ui_callback, std::int32_t variant, model* m,
                               Diagnostic* diag, std::shared_ptr<store_interface> store_port)
    : ui(std::move(ui_callback)),
      ui_variant(variant),
      model_(m),
      diagnostic(diag),
      store(std::move(store_port)),
      element_list(
          align_center_by_default(medium_text_by_default({form_element(0).as_text("").with_id(busy_id).grey_text()}))) {
}

void plan_viewmodel::trace(int line, const std::string& message) const { model_->log(line, log_source, message); }

// Each phrase brings its own leading space and trailing comma: with plans and billing running, the
// text is "Busy fetching current available plans, fetching Kelvo account detail,".
std::string plan_viewmodel::busy_text(bool plans, bool billing, bool subscriptions, bool plan) {
  if (!plans && !billing && !subscriptions && !plan) return {};
  std::string text = "Busy";
  if (plans) text += " fetching current available plans,";
  if (billing) text += " fetching Kelvo account detail,";
  if (subscriptions) text += " verifying subscriptions with store,";
  if (plan) text += " verifying plan with Kelvo,";
  return text;
}

std::string plan_viewmodel::busy_text() const {
  return busy_text(fetching_plans, fetching_billing, verifying_subscriptions, verifying_plan);
}

void plan_viewmodel::show_busy() { set_busy_line(busy_text()); }

void plan_viewmodel::set_busy_line(const std::string& text) {
  // A rebuild that the host has yet to make, or a later return to the
  // screen, reads the list: it must not bring back a step that has ended.
  for (auto& e : element_list) {
    if (e.id == busy_id) e.text = text;
  }
  if (form) form->set_value(busy_id, text);
}

std::vector<form_element> plan_viewmodel::make_form() { return element_list; }

void plan_viewmodel::onload(std::shared_ptr<FormView> view, std::shared_ptr<GenericForm> new_form) {
  trace(__LINE__, "onload");
  // A call with neither a view nor a form leaves the current ones in place.
  if (!view && !new_form) return;
  form = std::move(new_form);
  host = std::move(view);
  if (host) host->set_title("Plan");
  // The flag drops before the requests start, so coming back to the screen refreshes from the
  // tables instead of fetching the plans again.
  if (first_load) {
    first_load = false;
    fetch_plans();
    return;
  }
  refresh();
  // An optional that is still empty does not equal false, so the form is disabled after a failed
  // billing answer but not while the first one is pending.
  if (billing_ok == false && form) {
    disable_known_ids();
    form->set_error(-1, "Not connected to Kelvo");
  }
}

void plan_viewmodel::disable_known_ids() {
  // The form's own walk from id 1 would stop at once: this form has no id 1.
  std::set<std::int32_t> done;
  for (const auto& e : element_list) {
    // Elements may share an id, and the set lets each id be disabled once; -1 is skipped as no
    // usable id.
    if (e.id != -1 && done.insert(e.id).second) form->set_enabled(e.id, false);
  }
}

void plan_viewmodel::fetch_plans() {
  // Either request still running blocks a new round, which would otherwise overlap its answers
  // with the old ones.
  if (fetching_plans || fetching_billing) return;
  fetching_plans = true;
  std::weak_ptr<plan_viewmodel> weak = weak_from_this();
  model_->post([weak, ui_callback = ui](model& m) {
    m.get_plans([weak, ui_callback](http_status status, std::vector<kelvo_session::plan> plans) {
      model::post_to_ui(ui_callback, [weak, status, plans = std::move(plans)] {
        if (auto self = weak.lock()) self->on_plans(status, plans);
      });
    });
  });
  // Both flags are set by the time the busy line is drawn, so it names both steps at once.
  fetch_billing();
  show_busy();
}

void plan_viewmodel::fetch_billing() {
  fetching_billing = true;
  std::weak_ptr<plan_viewmodel> weak = weak_from_this();
  model_->post([weak, ui_callback = ui](model& m) {
    m.get_billing([weak, ui_callback](http_status status, kelvo_session::billing billing) {
      model::post_to_ui(ui_callback, [weak, status, billing = std::move(billing)] {
        if (auto self = weak.lock()) self->on_billing(status, billing);
      });
    });
  });
}

void plan_viewmodel::register_with_store() {
  // Both the plans and the billing answer come through here, in either order; the first one
  // registers and the other finds it done.
  if (store_registered) return;
  store_registered = true;
  store->register_store_vm(std::static_pointer_cast<StoreViewmodel>(shared_from_this()));
}

void plan_viewmodel::on_plans(http_status, const std::vector<kelvo_session::plan>& plans) {
  fetching_plans = false;
  show_busy();
  // A failed request delivers no plans, so the status adds nothing.
  if (plans.empty()) return;
  std::vector<std::string> ids;
  for (const auto& plan : plans) {
    // A plan without a product id cannot be bought in the store. It takes no position, so the row
    // ids count the remaining plans without gaps.
    if (plan.product_id.empty()) continue;
    ids.push_back(plan.product_id);
    plan_table[plan.product_id] = plan;
  }
  product_ids = ids;
  // Registered before the products are requested, so that the store has someone to report to.
  register_with_store();
  store->fetch_products(ids);
}

void plan_viewmodel::on_billing(http_status status, const kelvo_session::billing& billing) {
  fetching_billing = false;
  show_busy();
  if (status != http_status::success) {
    if (form) {
      form->set_error(-1, status == http_status::kelvo_session ? "Not connected to Kelvo"
                                                               : "Failed to fetch billing information from Kelvo");
    }
    // The billing details from an earlier success stay as they were; this flag alone records the
    // failure.
    billing_ok = false;
    return;
  }
  current_billing = billing;
  billing_ok = true;
  register_with_store();
  // A restore needs the account's email. Once one has ended, the billing fetched after a verified
  // receipt does not start another.
  if (!current_billing.email.empty() && !restore_done) {
    verifying_subscriptions = true;
    store->subscription_restore(current_billing.email);
  }
  rebuild_form();
}

bool plan_viewmodel::is_subscribed(const std::string& p) const {
  auto it = transaction_table.find(p);
  return it != transaction_table.end() &&
         (it->second.state == transaction_state::purchased || it->second.state == transaction_state::restored);
}

void plan_viewmodel::refresh() {
  if (product_table.empty() || !form) return;
  // While one receipt awaits its answer no other is sent; the rows below are still brought up to
  // date.
  if (!verifying_plan) {
    std::vector<std::string> unverified;
    for (const auto& p : product_ids) {
      // A subscription the billing already names needs no receipt. With billing on "a" and both
      // "a" and "b" purchased, just "b" is collected.
      if (p != current_billing.product_id && is_subscribed(p)) unverified.push_back(p);
    }
    // With several candidates none is sent, as there is no telling which one the account should
    // follow; the user is asked to cancel the extras.
    if (unverified.size() > 1) {
      form->set_value(message_id,
                      "You have purchased more than one subscription. You should click the Manage Subscriptions "
                      "button below and cancel the unneeded subscriptions");
    } else if (unverified.size() == 1 && verify_receipt(unverified.front())) {
      return;
    }
  }
  form->set_enabled(restore_id, true);
  form->set_enabled(hint_id, true);
  for (std::size_t i = 0; i < product_ids.size(); ++i) show_plan_status(product_ids[i], i);
}

void plan_viewmodel::show_plan_status(const std::string& p, std::size_t i) {
  auto it = transaction_table.find(p);
  if (it == transaction_table.end()) return;
  const auto position = static_cast<std::int32_t>(i);
  // The position links a plan to its elements: the third plan, position 2, has its progress at
  // 2002 and its status at 3002.
  const auto progress = progress_base + position;
  const auto status = status_base + position;
  const store_transaction& t = it->second;
  if (t.state == transaction_state::error) {
    form->set_value(progress, "");
    form->set_value(status, t.message);
    return;
  }
  // Clears the message of an earlier error before the new progress is shown.
  form->set_value(status, "");
  switch (t.state) {
    case transaction_state::busy:
      form->set_value(progress, "Purchasing...");
      break;
    case transaction_state::purchased:
    case transaction_state::restored:
      form->set_value(progress, "Purchased");
      break;
    case transaction_state::verify_kelvo:
      form->set_value(progress, "Updating account at Kelvo...");
      break;
    default:
      break;
  }
}

void plan_viewmodel::on_action(std::int32_t id) {
  if (!form) return;
  form->set_error(id, "");
  const auto n = static_cast<std::int32_t>(product_ids.size());
  if (id >= upgrade_base && id < upgrade_base + n) {
    // The difference of the bases turns a button id into the progress id of the same row: 4001
    // gives 2001, and the product is the one at position 1.
    form->set_value(id - (upgrade_base - progress_base), "Contacting Store...");
    store->subscription_purchase(current_billing.email, product_ids[static_cast<std::size_t>(id - upgrade_base)]);
  } else if (id >= cancel_base && id < cancel_base + n) {
    store->subscription_cancel(product_ids[static_cast<std::size_t>(id - cancel_base)]);
  } else if (id == restore_id) {
    form->set_enabled(restore_id, false);
    form->set_enabled(hint_id, false);
    // Set so that the end of the restore rebuilds the form if no transaction report has done so
    // first.
    verifying_subscriptions = true;
    store->subscription_restore(current_billing.email);
  } else if (id == manage_id) {
    store->subscription_manage();
  }
}

}  // namespace ov
