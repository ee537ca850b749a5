/*
 * Tests the plan screen against the real model, routed HTTP replies and a recording view that
 * plays the store. The screen loads plans and billing, then registers with the store and asks it
 * for products and a restore; the tests answer by calling the registered screen with products,
 * transactions or the end of a restore. Results are read in two places: elements() builds the form
 * afresh from the screen's state, while the recorded form holds what was written to it. Reports
 * pass through the UI queue, so settle or drain must come before their effects are checked.
 */
#include "ui/plan/plan_viewmodel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/ui/recording_form.h"
#include "support/ui/recording_view.h"
#include "support/ui/screen_fixture.h"
#include "ui/plan/store_proxy.h"

namespace ov {
namespace {

constexpr const char* screen_source = "src/ui/plan_viewmodel";
constexpr const char* email = "a@b.c";
// A plan without a store product first: it takes no position.
constexpr const char* three_plans =
    R"([{"name":"Free","price":"0"},{"name":"Basic","product_id":"p1"},{"name":"Pro","product_id":"p2"},)"
    R"({"name":"Gold","product_id":"p3"}])";

// product_id decides which plan the screen treats as the current one; the plan's name is what it
// shows until the store supplies a title.
std::string billing_reply(const std::string& product_id, const std::string& plan = "Basic") {
  return R"({"id":7,"plan":")" + plan + R"(","billing_date":"2024-05-01","email":")" + email + R"(","product_id":")" +
         product_id + R"("})";
}

// Derives the other texts from the title, so a test can find a price by name: the title Gold gives
// the price $Gold.
store_product product(const std::string& id, const std::string& title) {
  return {id, title, title + " storage", 1.5f, "$" + title};
}

// Returns the first match, or null if there is none. The pointer leads into the list, so keep the
// list in a variable when the result is used in a later statement; find_id(elements(), 4001)->text
// works because the temporary list lives to the end of the full expression.
const form_element* find_id(const std::vector<form_element>& list, std::int32_t id) {
  auto it = std::find_if(list.begin(), list.end(), [id](const form_element& e) { return e.id == id; });
  return it == list.end() ? nullptr : &*it;
}

const form_element* find_text(const std::vector<form_element>& list, const std::string& text) {
  auto it = std::find_if(list.begin(), list.end(), [&](const form_element& e) { return e.text == text; });
  return it == list.end() ? nullptr : &*it;
}

// Collects the per-plan ids in form order. An id is a base plus the plan's position among those
// with a product id: 2000 for the progress text, 3000 for the status text, 4000 for the upgrade
// button, 5000 for the cancel button. In three_plans Free has no position, p1 is 0, p2 is 1 and p3
// is 2, so p3's upgrade button is 4002.
std::vector<std::int32_t> plan_ids(const std::vector<form_element>& list) {
  std::vector<std::int32_t> ids;
  for (const auto& e : list) {
    if (e.id >= 2000) ids.push_back(e.id);
  }
  return ids;
}

// The real model over the routed OS layer, signed in with an account
// session; the store is the proxy over the recording view, which keeps the
// registered screen weakly, as a store must.
class PlanScreenTest : public test::ScreenTest {
 protected:
  // Routes must be set before the requests that use them: the token route before sign_in, the
  // others before the screen loads. The screen is made but not shown, so a test can still change
  // routes, receipts or payments_authorised before open().
  void SetUp() override {
    start(true);
    os->route("/users/tokens", test::reply(200, R"({"token":"kt"})"));
    ASSERT_EQ(sign_in(email, {}), "");
    view->payments_authorised = true;
    os->route("/kelvo/plans", test::reply(200, three_plans));
    os->route("/users/billing/", test::reply(200, billing_reply("p1")));
    os->route("/users/payments/apple", test::reply(200, "{}"));
    screen = std::make_shared<plan_viewmodel>(ui, 0, subject.get(), &diagnostic,
                                              std::make_shared<store_proxy>(subject.get(), view));
  }

  void TearDown() override {
    // The recording hosts keep the screens they were given, as the screens
    // keep their hosts.
    for (auto& s : screens) s.host->replaced.clear();
    screens.clear();
    screen.reset();
    ScreenTest::TearDown();
  }

  // Shows the screen and waits for its requests. The reference points into the screens vector, so
  // a further open() may invalidate it; copy the result to keep it across one.
  test::shown_screen& open() {
    screens.push_back(test::show_screen(*screen, ui));
    settle();
    return screens.back();
  }

  // Null when the screen has not registered or has been released, as the view holds it weakly.
  std::shared_ptr<StoreViewmodel> store_side() { return view->store_viewmodel.lock(); }

  // A failed ASSERT leaves this helper but not the calling test. settle runs the UI work that
  // on_products queues.
  void report_products(const std::vector<store_product>& products) {
    auto store = store_side();
    ASSERT_TRUE(store) << "not registered with the store";
    store->on_products(products);
    settle();
  }

  // Keyed by product id. An empty map is a report too, and ends the restoring state of the plans.
  void report_transactions(const std::map<std::string, store_transaction>& transactions) {
    auto store = store_side();
    ASSERT_TRUE(store) << "not registered with the store";
    store->on_transactions(transactions);
    settle();
  }

  std::vector<form_element> elements() { return screen->make_form(); }

  std::vector<std::string> view_calls(const std::string& prefix) const {
    std::vector<std::string> picked;
    for (const auto& c : view->calls) {
      if (c.compare(0, prefix.size(), prefix) == 0) picked.push_back(c);
    }
    return picked;
  }

  // args[1] is the address of the request; the size check comes first so that a shorter call is
  // not indexed past its end.
  std::vector<test::os_call> receipts_sent() const {
    std::vector<test::os_call> sent;
    for (const auto& c : os->calls("http_request")) {
      if (c.args.size() > 1 && c.args[1].find("/users/payments/apple") != std::string::npos) sent.push_back(c);
    }
    return sent;
  }

  bool traced(const std::string& text) const {
    const auto all = traces(screen_source);
    return std::find(all.begin(), all.end(), text) != all.end();
  }

  std::shared_ptr<test::recording_view> view = std::make_shared<test::recording_view>();
  std::shared_ptr<plan_viewmodel> screen;
  std::vector<test::shown_screen> screens;
};

TEST(PlanBusyText, NamesEachRunningStepInOrder) {
  struct row {
    bool plans, billing, subscriptions, plan;
    const char* text;
  };
  // "Busy" comes once, each running step adds its text with a comma behind it, and no running step
  // gives an empty string. The row with plans and subscriptions shows that a step left out in
  // between leaves no gap.
  const row rows[] = {
      {false, false, false, false, ""},
      {true, false, false, false, "Busy fetching current available plans,"},
      {false, true, false, false, "Busy fetching Kelvo account detail,"},
      {false, false, true, false, "Busy verifying subscriptions with store,"},
      {false, false, false, true, "Busy verifying plan with Kelvo,"},
      {true, false, true, false, "Busy fetching current available plans, verifying subscriptions with store,"},
      {true, true, true, true,
       "Busy fetching current available plans, fetching Kelvo account detail, verifying subscriptions with store, "
       "verifying plan with Kelvo,"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(plan_viewmodel::busy_text(r.plans, r.billing, r.subscriptions, r.plan), r.text);
  }
}

TEST_F(PlanScreenTest, FirstLoadFetchesPlansAndBillingThenRestoresWithTheStore) {
  // show_screen instead of open(), because the busy line has to be read before the replies arrive.
  screens.push_back(test::show_screen(*screen, ui));
  auto& shown = screens.back();
  EXPECT_EQ(shown.host->titles, std::vector<std::string>{"Plan"});
  EXPECT_EQ(shown.form->values[3], "Busy fetching current available plans, fetching Kelvo account detail,");
  EXPECT_TRUE(traced("onload"));

  settle();
  EXPECT_EQ(view_calls("register_store_vm").size(), 1u);
  // Free has no product id, so the store is asked for the other three.
  EXPECT_EQ(view_calls("fetch_products"), std::vector<std::string>{"fetch_products p1 p2 p3"});
  EXPECT_EQ(view_calls("subscription_restore"), std::vector<std::string>{"subscription_restore a@b.c"});
  const auto list = elements();
  ASSERT_NE(find_id(list, 3), nullptr);
  // Whichever reply came last, the line as shown now.
  const auto written = shown.form->values.find(3);
  EXPECT_EQ(written != shown.form->values.end() ? written->second : find_id(list, 3)->text,
            "Busy verifying subscriptions with store,");
  for (const char* text :
       {"Current Plan", email, "Basic", "Billing Date", "2024-05-01", "Restore", "Manage Subscriptions",
        "If your purchase is not reflecting in the subscription detail please click the restore "
        "button",
        "Downgrade or cancel your subscriptions, if you have any."}) {
    EXPECT_NE(find_text(list, text), nullptr) << text;
  }
  EXPECT_EQ(find_text(list, "Current Plan")->text_size, 2);
  EXPECT_EQ(find_text(list, "Basic")->color, 5);
  EXPECT_EQ(find_id(list, 8)->color, 6);
  EXPECT_EQ(find_id(list, 5)->kind, form_element::kind_push_button);
  EXPECT_EQ(find_id(list, 5)->min_width, -300);
  // Rebuilt once by the billing reply; products have not come.
  EXPECT_EQ(shown.host->replaced.size(), 1u);
}

TEST_F(PlanScreenTest, PlansKeepTheirPositionsWhenTheStoreLacksOne) {
  open();
  report_products({product("p1", "Basic"), product("p3", "Gold")});
  // Without a report on transactions or the restore, the plans would still be restoring and have
  // no upgrade button.
  report_transactions({});
  const auto list = elements();
  // p1 is current and gets status 3000, progress 2000 and cancel 5000; p3 gets 3002, 2002 and
  // upgrade 4002. p3 does not move up to position 1, which stays reserved for the missing p2.
  EXPECT_EQ(plan_ids(list), (std::vector<std::int32_t>{3000, 2000, 5000, 3002, 2002, 4002}));
  EXPECT_TRUE(traced("product_id not found [p2]"));
  EXPECT_EQ(find_id(list, 4002)->text, "Upgrade to Gold");
  EXPECT_EQ(find_text(list, "$Gold")->bold, 1);
  // The current plan's name now comes from the store.
  EXPECT_NE(find_text(list, "Verified"), nullptr);
  EXPECT_EQ(find_id(list, 5000)->text, "Cancel Basic");

  auto& form = *screens.back().form;
  // 4002 less the base 4000 is position 2, which leads to p3; the progress text goes to 2002 by
  // the same position.
  screen->on_action(4002);
  EXPECT_EQ(form.values[2002], "Contacting Store...");
  EXPECT_EQ(view_calls("subscription_purchase"), std::vector<std::string>{"subscription_purchase a@b.c p3"});
  screen->on_action(5000);
  EXPECT_EQ(view_calls("subscription_cancel"), std::vector<std::string>{"subscription_cancel p1"});
  // Positions run from 0 to 2, so 4003 and 5003 match no plan and must cause no store call; 7 is
  // the manage button.
  screen->on_action(4003);
  screen->on_action(5003);
  screen->on_action(7);
  EXPECT_EQ(view_calls("subscription_"),
            (std::vector<std::string>{"subscription_restore a@b.c", "subscription_purchase a@b.c p3",
                                      "subscription_cancel p1", "subscription_manage"}));

  // A plan subscribed in the store without a receipt sends nothing.
  report_transactions({{"p3", {transaction_state::restored, ""}}});
  EXPECT_EQ(find_id(elements(), 5002)->text, "Cancel Gold");
  EXPECT_EQ(find_id(elements(), 4002), nullptr);
  EXPECT_EQ(form.values[3002], "No receipt available");
  EXPECT_TRUE(receipts_sent().empty());
}

TEST_F(PlanScreenTest, WithoutPaymentsShowsTheRedTextsAndNoButtons) {
  view->payments_authorised = false;
  open();
  report_products({product("p1", "Basic"), product("p2", "Pro")});
  const auto list = elements();
  const auto* unable = find_text(list, "Unable to purchase subscriptions");
  ASSERT_NE(unable, nullptr);
  EXPECT_EQ(unable->color, 6);
  EXPECT_EQ(unable->text_size, form_element::unset_marker);
  EXPECT_EQ(unable->row, 10);
  const auto* hint =
      find_text(list, "You are not currently able to make payments. Please ensure you are signed in to the App Store");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->color, 6);
  EXPECT_EQ(hint->row, 12);
  // Restore (5) and Manage Subscriptions (7) may stay; a push button from 4000 up would offer an
  // upgrade or a cancel.
  for (const auto& e : list) {
    if (e.kind == form_element::kind_push_button) {
      EXPECT_TRUE(e.id == 5 || e.id == 7) << e.id;
    }
  }
  EXPECT_EQ(find_text(list, "Verified"), nullptr);
  EXPECT_EQ(find_text(list, "Pro Restoring..."), nullptr);
}

TEST_F(PlanScreenTest, RestoringPlansShowTheirTitleUntilTheStoreAnswers) {
  open();
  report_products({product("p1", "Basic"), product("p2", "Pro"), product("p3", "Gold")});
  auto list = elements();
  // The current plan is known from billing, so it is shown as verified and can be cancelled while
  // the others wait for the store.
  EXPECT_NE(find_text(list, "Verified"), nullptr);
  EXPECT_EQ(find_id(list, 5000)->text, "Cancel Basic");
  EXPECT_NE(find_text(list, "Pro Restoring..."), nullptr);
  EXPECT_EQ(find_id(list, 4001), nullptr);
  EXPECT_TRUE(traced("no button [p2]"));

  store_side()->on_restore_finished();
  settle();
  list = elements();
  EXPECT_EQ(find_id(list, 4001)->text, "Upgrade to Pro");
  EXPECT_EQ(find_id(list, 3)->text, "");

  // "Restore" by hand: disabled with its hint until the store answers.
  auto& form = *screens.back().form;
  screen->on_action(5);
  EXPECT_FALSE(form.enabled(5));
  EXPECT_FALSE(form.enabled(6));
  EXPECT_EQ(view_calls("subscription_restore").size(), 2u);
  store_side()->on_restore_failed("Store offline");
  settle();
  // The failure text takes the place of the hint in 6, the busy line is cleared and both controls
  // work again.
  EXPECT_EQ(form.values[6], "Store offline");
  EXPECT_EQ(form.values[3], "");
  EXPECT_TRUE(form.enabled(5));
  EXPECT_TRUE(form.enabled(6));
  EXPECT_TRUE(traced("Subscription restore failed: Store offline"));
  // Not rebuilt: the downgrade hint keeps its text.
  EXPECT_NE(find_text(elements(), "Downgrade or cancel your subscriptions, if you have any."), nullptr);
}

TEST_F(PlanScreenTest, ShowsEachPurchaseStateOfAPlan) {
  open();
  report_products({product("p1", "Basic")});
  struct row {
    transaction_state state;
    const char* progress;  // nullptr: left as it was
    const char* status;
  };
  // The message "Card declined" is sent with each state, yet only error may show it. The value 5
  // stands for a state the screen has no text for, and leaves the progress unwritten.
  const row rows[] = {
      {transaction_state::error, "", "Card declined"},
      {transaction_state::busy, "Purchasing...", ""},
      {transaction_state::purchased, "Purchased", ""},
      {transaction_state::restored, "Purchased", ""},
      {transaction_state::verify_kelvo, "Updating account at Kelvo...", ""},
      {static_cast<transaction_state>(5), nullptr, ""},
  };
  auto& form = *screens.back().form;
  for (const auto& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.state));
    // The current plan: its state sends no receipt.
    report_transactions({{"p1", {r.state, "Card declined"}}});
    // Uses count because operator[] would insert an empty string and make a value left alone look
    // like one written as empty. Earlier rows wrote 2000 on this same form, so 0 also means that
    // their values are gone by now.
    if (r.progress == nullptr) {
      EXPECT_EQ(form.values.count(2000), 0u);
    } else {
      EXPECT_EQ(form.values[2000], r.progress);
    }
    EXPECT_EQ(form.values[3000], r.status);
  }
}

TEST_F(PlanScreenTest, TwoUnverifiedPurchasesAskForACancelAndSendNoReceipt) {
  // Both plans have a receipt to send, so sending none is the screen's own decision.
  view->receipts = {{"p2", "R2"}, {"p3", "R3"}};
  open();
  report_products({product("p1", "Basic"), product("p2", "Pro"), product("p3", "Gold")});
  report_transactions({{"p2", {transaction_state::purchased, ""}}, {"p3", {transaction_state::restored, ""}}});
  EXPECT_EQ(screens.back().form->values[8],
            "You have purchased more than one subscription. You should click the Manage Subscriptions button below "
            "and cancel the unneeded subscriptions");
  EXPECT_TRUE(view_calls("subscription_receipt").empty());
  EXPECT_TRUE(receipts_sent().empty());
}

// What the billing names once the receipt has been verified: the purchased
// plan, or still the old one. Either way the receipt goes out once.
class PlanReceiptTest : public PlanScreenTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PlanReceiptTest, SendsAPurchaseReceiptOnce) {
  const std::string billed = GetParam();
  view->receipts["p2"] = "R2";
  open();
  report_products({product("p1", "Basic"), product("p2", "Pro")});
  // Changed after open(), so the first load still saw p1 as current, and the billing fetched after
  // the verification names the parameter's plan.
  os->route("/users/billing/", test::reply(200, billing_reply(billed, billed == "p2" ? "Pro" : "Basic")));
  store_side()->on_transactions({{"p2", {transaction_state::purchased, ""}}});
  // A receipt sent again on each rebuild would go on for ever.
  settle(100);

  const auto sent = receipts_sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].args.back().find(R"("plan":"Pro")"), std::string::npos) << sent[0].args.back();
  EXPECT_NE(sent[0].args.back().find(R"("receipt-data":"R2")"), std::string::npos);
  auto& form = *screens.back().form;
  EXPECT_EQ(form.calls_starting("set_value 2001 Updating account at Kelvo...").size(), 1u);
  const auto list = elements();
  // With p2 billed, the plan has become the current one. With p1 still billed, p2 remains an
  // unverified purchase, which would call for its receipt again on the next rebuild; the screen
  // remembers what it has sent and holds it back.
  if (billed == "p2") {
    EXPECT_NE(find_text(list, "Verified"), nullptr);
    EXPECT_EQ(find_id(list, 5001)->text, "Cancel Pro");
  } else {
    EXPECT_EQ(form.values[2001], "Purchased");
    EXPECT_TRUE(traced("receipt already sent [p2]"));
  }
}

INSTANTIATE_TEST_SUITE_P(BillingAfterVerification, PlanReceiptTest, ::testing::Values("p1", "p2"));

TEST_F(PlanScreenTest, ARejectedReceiptShowsAtTheNextRefresh) {
  view->receipts["p2"] = "R2";
  os->route("/users/payments/apple", test::reply(500));
  open();
  report_products({product("p1", "Basic"), product("p2", "Pro")});
  report_transactions({{"p2", {transaction_state::purchased, ""}}});
  EXPECT_EQ(receipts_sent().size(), 1u);
  EXPECT_TRUE(traced("internal server"));
  // Not rebuilt, but coming back to the screen shows the verification ended.
  EXPECT_EQ(find_id(elements(), 3)->text, "");
  // An empty report adds no product but refreshes the screen, which brings out the failure text.
  report_products({});
  EXPECT_EQ(screens.back().form->values[3001], "Failed to verify purchase with Kelvo");
  EXPECT_EQ(find_id(elements(), 4001)->text, "Upgrade to Pro");
}

TEST_F(PlanScreenTest, StoreReportsFromAnotherThreadWaitForTheUiQueue) {
  open();
  const auto before = elements();
  const auto form_calls = screens.back().form->calls.size();
  // The thread gets its own shared_ptr, so the screen lives at least until the reports are made.
  auto reporter = store_side();
  std::thread store_thread([reporter] {
    reporter->on_products({product("p1", "Basic"), product("p2", "Pro")});
    reporter->on_transactions({{"p1", {transaction_state::purchased, ""}}});
    reporter->on_restore_finished();
  });
  store_thread.join();
  EXPECT_EQ(elements().size(), before.size());
  EXPECT_EQ(screens.back().form->calls.size(), form_calls);
  // One queued task for each of the three reports: the store's thread itself changes neither the
  // elements nor the form.
  EXPECT_EQ(ui->pending(), 3u);

  ui->drain();
  EXPECT_NE(find_id(elements(), 4001), nullptr);
  EXPECT_EQ(screens.back().form->values[2000], "Purchased");
}

TEST_F(PlanScreenTest, ASecondProductsReportOnlyAddsProducts) {
  open();
  report_products({product("p1", "Basic")});
  report_products({product("p1", "Renamed"), product("p2", "Pro")});
  const auto list = elements();
  // p1 keeps the title of the first report, while p2, new in the second, is added.
  EXPECT_NE(find_text(list, "Basic"), nullptr);
  EXPECT_EQ(find_text(list, "Renamed"), nullptr);
  EXPECT_NE(find_text(list, "Pro Restoring..."), nullptr);
  EXPECT_EQ(find_id(list, 3001)->id, 3001);
}

// Billing without an account session, and billing refused by the service.
class PlanBillingFailureTest : public PlanScreenTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PlanBillingFailureTest, DisablesTheWholeFormOnEveryLaterLoad) {
  const bool has_session = GetParam();
  if (has_session) {
    os->route("/users/billing/", test::reply(503));
  } else {
    // Drops the session in the model before the load, so billing fails without a reply from the
    // service.
    on_model([](model& m) { m.account_session.reset(); });
  }
  open();
  EXPECT_EQ(screens.back().form->form_error,
            has_session ? "Failed to fetch billing information from Kelvo" : "Not connected to Kelvo");
  // A billing reply that succeeds rebuilds the screen; a failure must not.
  EXPECT_TRUE(screens.back().host->replaced.empty());

  // The products rebuild the screen, and the user comes back to it later.
  // The form has no id 1, so each id is disabled by name.
  report_products({product("p1", "Basic"), product("p2", "Pro")});
  // A copy, because open() in the loop below adds to screens and can move the element that a
  // reference would point to.
  const auto rebuilt = screens.back();
  for (const auto& shown : {rebuilt, open()}) {
    const auto list = elements();
    ASSERT_NE(find_id(list, 4001), nullptr);
    // Later loads show this text for a refused billing too, not the message of the failed fetch.
    EXPECT_EQ(shown.form->form_error, "Not connected to Kelvo");
    EXPECT_TRUE(shown.form->calls_starting("set_enabled -1").empty());
    for (const auto& e : list) {
      if (e.id != -1) {
        EXPECT_FALSE(shown.form->enabled(e.id)) << e.id;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Billing, PlanBillingFailureTest, ::testing::Bool());

TEST_F(PlanScreenTest, FailedPlansShowNoAvailablePlansAtTheNextRebuild) {
  os->route("/kelvo/plans", test::reply(500));
  open();
  EXPECT_TRUE(view_calls("fetch_products").empty());
  // With no plans there were no products to ask for, so the end of the restore serves to rebuild
  // the screen.
  store_side()->on_restore_finished();
  settle();
  const auto list = elements();
  const auto* none = find_text(list, "No Available Plans");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->text_size, 2);
  EXPECT_EQ(find_text(list, "Available Plans"), nullptr);
}

TEST_F(PlanScreenTest, WorksWithoutAHost) {
  auto form = std::make_shared<test::recording_form>();
  form->load(screen->make_form());
  // The host is null, so the load and its replies have to work without a title to set or a form to
  // replace.
  screen->onload(nullptr, form);
  settle();
  EXPECT_NE(find_text(elements(), "Current Plan"), nullptr);
}

TEST_F(PlanScreenTest, AReleasedScreenIsDroppedByTheStoreAndItsReplies) {
  open();
  ASSERT_TRUE(store_side());
  std::weak_ptr<plan_viewmodel> weak = screen;
  // The host's list holds the screen since the billing reply rebuilt it; without this line the
  // reset below would leave an owner.
  screens.back().host->replaced.clear();
  screen.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(store_side());

  // Gone before its replies arrive.
  auto other_view = std::make_shared<test::recording_view>();
  auto late = std::make_shared<plan_viewmodel>(ui, 0, subject.get(), &diagnostic,
                                               std::make_shared<store_proxy>(subject.get(), other_view));
  // Shown but not settled, so the replies for plans and billing are still to come.
  auto shown = test::show_screen(*late, ui);
  const auto form_calls = shown.form->calls;
  weak = late;
  late.reset();
  settle();
  EXPECT_TRUE(weak.expired());
  // Registration, products and restore follow the replies, so a screen dropped before them leaves
  // its view without a call.
  EXPECT_TRUE(other_view->calls.empty());
  EXPECT_EQ(shown.form->calls, form_calls);
}

}  // namespace
}  // namespace ov
