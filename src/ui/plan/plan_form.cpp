/*
 * Builds the rows of the subscription screen anew from the current billing, the product table and
 * the store's state. rebuild_form writes an optional billing header, the plans and the restore and
 * manage buttons into element_list, then asks the host to replace the form. add_plan_rows appends
 * the block of one product. The two share a row counter, passed by reference so that blocks follow
 * one another without gaps, and a count of products shown so far, which decides on the heading and
 * the "No Available Plans" line.
 */
#include <utility>

#include "ui/plan/plan_viewmodel.h"

namespace ov {

namespace {

constexpr std::int32_t red = 6;

// Takes the element by value, so a finished chain can be wrapped; the chain itself offers grey and
// purple but no red.
form_element red_text(form_element e) {
  e.color = red;
  return e;
}

}  // namespace

void plan_viewmodel::rebuild_form() {
  element_list.clear();
  std::int32_t row = 0;

  // Without a plan the whole header is left out, busy and message rows included, and writes to
  // those ids then do nothing.
  if (!current_billing.plan.empty()) {
    auto product = product_table.find(current_billing.product_id);
    // A plan whose product is not in the table is shown under the billing's own plan text.
    const std::string& plan_name = product != product_table.end() ? product->second.title : current_billing.plan;
    // Braced initializers are evaluated left to right, so the row++ calls are well ordered: the
    // ten rows take 0 to 9 and the next element gets 10.
    std::vector<form_element> header{
        form_element(row++).as_text(busy_text()).with_id(busy_id).grey_text(),
        red_text(form_element(row++).as_text("").with_id(message_id)),
        form_element(row++).as_spacer(),
        form_element(row++).as_text("Current Plan").large_text().bold_text(),
        form_element(row++).as_text(current_billing.email).medium_text(),
        form_element(row++).as_text(plan_name).large_text().purple_text(),
        form_element(row++).as_text("Billing Date").small_text(),
        form_element(row++).as_text(current_billing.billing_date).medium_text(),
        form_element(row++).as_spacer(),
        form_element(row++).as_spacer(),
    };
    element_list = align_center_by_default(medium_text_by_default(std::move(header)));
  } else {
    trace(__LINE__, "billing plan empty");
  }

  const bool payments = store->authorized_for_payments();
  if (!payments) {
    element_list.push_back(red_text(form_element(row++).as_text("Unable to purchase subscriptions").centered()));
  }

  int shown = 0;
  for (std::size_t i = 0; i < product_ids.size(); ++i) shown = add_plan_rows(product_ids[i], i, shown, payments, row);

  // While plans are still being fetched an empty list proves nothing, so the line is held back.
  if (shown == 0 && !fetching_plans) {
    element_list.push_back(form_element(row++).as_text("No Available Plans").large_text().bold_text().centered());
  }

  element_list.push_back(
      form_element(row++)
          .as_text("If your purchase is not reflecting in the subscription detail please click the restore button")
          .with_id(hint_id)
          .medium_text()
          .centered()
          .with_min_width(-500));
  element_list.push_back(
      form_element(row++).as_button(restore_id, "Restore").medium_text().centered().with_min_width(-300));
  element_list.push_back(form_element(row++)
                             .as_text("Downgrade or cancel your subscriptions, if you have any.")
                             .with_id(hint_id)
                             .medium_text()
                             .centered()
                             .with_min_width(-500));
  element_list.push_back(
      form_element(row++).as_button(manage_id, "Manage Subscriptions").medium_text().centered().with_min_width(-300));

  // Without a host there is nothing to rebuild; the next onload shows the list.
  if (host) host->replace_form(shared_from_this());
}

int plan_viewmodel::add_plan_rows(const std::string& p, std::size_t i, int shown, bool payments, std::int32_t& row) {
  auto found = product_table.find(p);
  if (found == product_table.end()) {
    trace(__LINE__, "product_id not found [" + p + "]");
    return shown;
  }
  const store_product& product = found->second;
  // The index in product_ids, not the count shown, forms the ids. If product 0 is missing from the
  // table, product 1 is the first one shown, yet its status id is status_base + 1.
  const auto position = static_cast<std::int32_t>(i);

  if (shown == 0) {
    if (form) form->set_value(busy_id, "");
    element_list.push_back(form_element(row++).as_text("Available Plans").large_text().bold_text().centered());
    if (!payments) {
      element_list.push_back(
          red_text(form_element(row++)
                       .as_text("You are not currently able to make payments. Please ensure you are signed in to the "
                                "App Store")
                       .small_text()
                       .centered()));
    }
    element_list.push_back(form_element(row++).as_spacer());
    element_list.push_back(form_element(row++).as_spacer());
  }

  element_list.push_back(
      red_text(form_element(row++).as_text("").with_id(status_base + position).medium_text().centered()));
  element_list.push_back(
      form_element(row++).as_text("").with_id(progress_base + position).medium_text().grey_text().centered());
  element_list.push_back(form_element(row++).as_text(product.title).large_text().purple_text().centered());
  element_list.push_back(form_element(row++).as_text(product.description).small_text().centered());
  element_list.push_back(form_element(row++).as_text(product.formatted_price).large_text().bold_text().centered());
  trace(__LINE__, p);

  if (payments) {
    auto button = [&](std::int32_t id, const std::string& text) {
      return form_element(row++).as_button(id, text).medium_text().centered().with_min_width(-300);
    };
    // The current product is tested first, so it gets "Verified" above its Cancel button even when
    // is_subscribed holds too. The others get Cancel if subscribed and Upgrade if not, with grey
    // text in place of Upgrade while verifying_subscriptions is set.
    if (p == current_billing.product_id) {
      element_list.push_back(form_element(row++).as_text("Verified").medium_text().purple_text().centered());
      element_list.push_back(button(cancel_base + position, "Cancel " + product.title));
    } else if (is_subscribed(p)) {
      element_list.push_back(button(cancel_base + position, "Cancel " + product.title));
    } else if (!verifying_subscriptions) {
      element_list.push_back(button(upgrade_base + position, "Upgrade to " + product.title));
    } else {
      element_list.push_back(
          form_element(row++).as_text(product.title + " Restoring...").medium_text().grey_text().centered());
      trace(__LINE__, "no button [" + p + "]");
    }
  }

  // With no header, payments allowed and one product to upgrade to, the heading and its spacers
  // take rows 0 to 2, the five texts 3 to 7, the button 8 and these spacers 9 and 10, so the
  // restore hint lands on row 11.
  element_list.push_back(form_element(row++).as_spacer().large_text());
  element_list.push_back(form_element(row++).as_spacer().large_text());
  return shown + 1;
}

}  // namespace ov
