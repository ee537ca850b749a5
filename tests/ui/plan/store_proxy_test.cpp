/*
 * Drives a store_proxy through each row of a table and compares two records after the call: the
 * traces filed under the proxy's source name and the calls that reached a recording view. One row
 * must add exactly one entry to both, so a dropped, doubled or misrouted call shows at once. Rows
 * run in order against one shared view, and what one row sets stays set for the next. A second
 * test switches logging off and expects the forwarding alone to remain.
 */
#include "ui/plan/store_proxy.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "support/ui/recording_view.h"
#include "support/ui/screen_fixture.h"

namespace ov {
namespace {

constexpr const char* proxy_source = "src/ui/plan/store_proxy";

class silent_store_viewmodel final : public StoreViewmodel {
 public:
  void on_transactions(const std::map<std::string, store_transaction>&) override {}
  void on_products(const std::vector<store_product>&) override {}
  void on_restore_failed(const std::string&) override {}
  void on_restore_finished() override {}
};

class StoreProxyTest : public test::ScreenTest {
 protected:
  void SetUp() override { start(true); }

  std::shared_ptr<test::recording_view> view = std::make_shared<test::recording_view>();
};

TEST_F(StoreProxyTest, TracesEveryCallAndHandsItToTheView) {
  store_proxy proxy(subject.get(), view);
  auto viewmodel = std::make_shared<silent_store_viewmodel>();
  // Only p1 gets a receipt, so the p2 row can expect an empty string from the same call.
  view->receipts["p1"] = "MIIT-receipt-data";

  struct row {
    std::function<void()> call;
    std::string trace;
    std::string view_call;
  };
  const row rows[] = {
      {[&] { proxy.register_store_vm(viewmodel); }, "register_store_vm", "register_store_vm"},
      {[&] { EXPECT_FALSE(proxy.authorized_for_payments()); }, "not authorized for payments",
       "authorized_for_payments"},
      {[&] {
         // Set inside the row, after the row before has asked with the flag unset. Swapping the
         // two rows would fail the EXPECT_FALSE.
         view->payments_authorised = true;
         EXPECT_TRUE(proxy.authorized_for_payments());
       },
       "authorized for payments", "authorized_for_payments"},
      {[&] {
         proxy.fetch_products({"p1", "p2"});
       },
       "fetch_products\np1\np2", "fetch_products p1 p2"},
      {[&] { proxy.subscription_purchase("a@b.c", "p2"); }, "subscription_purchase\na@b.c\np2",
       "subscription_purchase a@b.c p2"},
      {[&] { proxy.subscription_restore("a@b.c"); }, "subscription_restore\na@b.c", "subscription_restore a@b.c"},
      {[&] { proxy.subscription_cancel("p1"); }, "subscription_cancel\np1", "subscription_cancel p1"},
      {[&] { EXPECT_EQ(proxy.subscription_receipt("p1"), "MIIT-receipt-data"); }, "subscription_receipt\np1",
       "subscription_receipt p1"},
      {[&] { EXPECT_EQ(proxy.subscription_receipt("p2"), ""); }, "subscription_receipt\np2", "subscription_receipt p2"},
      {[&] { proxy.subscription_manage(); }, "subscription_manage", "subscription_manage"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.trace);
    const auto traced = traces(proxy_source).size();
    const auto forwarded = view->calls.size();
    r.call();
    const auto now = traces(proxy_source);
    // An ASSERT, because back() on the next line needs at least one entry.
    ASSERT_EQ(now.size(), traced + 1);
    EXPECT_EQ(now.back(), r.trace);
    ASSERT_EQ(view->calls.size(), forwarded + 1);
    EXPECT_EQ(view->calls.back(), r.view_call);
  }

  // The view holds a weak reference, so the local viewmodel has to be alive here for lock() to
  // return it.
  EXPECT_EQ(view->store_viewmodel.lock(), viewmodel);
  // The p1 row did return the receipt, so its absence here shows that the proxy traces the product
  // id and not the data.
  for (const auto& t : traces(proxy_source)) EXPECT_EQ(t.find("MIIT"), std::string::npos) << t;
  EXPECT_EQ(subject->platform.log_text().find("MIIT"), std::string::npos);
}

TEST_F(StoreProxyTest, ForwardsWithoutTracesWhileLoggingIsOff) {
  subject->platform.set_logging_enabled(false);
  store_proxy proxy(subject.get(), view);
  proxy.fetch_products({"p1"});
  proxy.subscription_manage();
  EXPECT_TRUE(traces(proxy_source).empty());
  EXPECT_EQ(view->calls, (std::vector<std::string>{"fetch_products p1", "subscription_manage"}));
}

}  // namespace
}  // namespace ov
