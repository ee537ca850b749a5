/*
 * Runs the model's account operations against an OS layer that answers HTTP requests from routes,
 * and checks the status, value and thread of each answer and the requests sent. A table wraps
 * every operation so that its result becomes text, which lets one helper post it, wait and
 * compare. Tests about timing hold the completions, wait until the request is out, then sign out
 * or cancel, and only then release; in another order the reply could win. Two derived fixtures add
 * stored passwords and logging.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "model_fixture.h"
#include "services/kelvo/kelvo_session.h"

namespace ov::test {
namespace {

const std::string account(account_url);
const std::string profile_reply =
    R"({"id":42,"email":"a@b.c","name":"A & B","address":"1 O'Neil St","phone":"+1 \"5\"","company":"Caf\u00e9",)"
    R"("forum username":"ab","registration date":"2024-05-01","confirmed":true})";

// What one account operation gave its callback, as text, and whether the
// callback ran on the model thread.
struct answer {
  // The defaults describe an answer that never came: run() returns them after a timeout, and they
  // match no success.
  http_status status = http_status::fail;
  std::string value;
  bool on_model_thread = false;
};

// Joins all the fields in a fixed order. A default record gives a text of its own, and the tests
// compare with that to show that a failed request filled in nothing.
std::string describe(const kelvo_session::user_profile& p) {
  return std::to_string(p.id) + "|" + p.email + "|" + p.name + "|" + p.address + "|" + p.phone + "|" + p.company + "|" +
         p.forum_username + "|" + p.registration_date + "|" + (p.confirmed ? "confirmed" : "unconfirmed");
}

std::string describe(const kelvo_session::billing& b) {
  return std::to_string(b.id) + "|" + b.plan + "|" + b.billing_date + "|" + b.email + "|" + b.product_id;
}

// A missing field leaves its place empty, so a plan with only the name Free becomes "Free//;", and
// an empty list becomes "".
std::string describe(const std::vector<kelvo_session::plan>& plans) {
  std::string out;
  for (const auto& p : plans) out += p.name + "/" + p.price + "/" + p.product_id + ";";
  return out;
}

// Runs one operation on the model thread, handing it a callback that
// reports through `done`.
using operation = std::function<void(model&, std::function<void(http_status, std::string)> done)>;

struct named_operation {
  const char* name;
  operation run;
};

// The nine operations, each turning its value into text.
const std::vector<named_operation>& operations() {
  // Built on first use and kept until the program ends, so references to its elements stay valid
  // even in commands that run late on the model thread.
  static const std::vector<named_operation> all = {
      {"get_profile",
       [](model& m, auto done) {
         // Operations with a record convert it here; those that report only a status pass an empty
         // text, and those whose callback already takes a status and a text get done itself.
         m.get_profile([done](http_status s, kelvo_session::user_profile p) { done(s, describe(p)); });
       }},
      {"get_billing",
       [](model& m, auto done) {
         m.get_billing([done](http_status s, kelvo_session::billing b) { done(s, describe(b)); });
       }},
      {"get_plans",
       [](model& m, auto done) {
         m.get_plans([done](http_status s, std::vector<kelvo_session::plan> p) { done(s, describe(p)); });
       }},
      {"check_forumname", [](model& m, auto done) { m.check_forumname("ab", done); }},
      {"change_forumname",
       [](model& m, auto done) { m.change_forumname("cd", [done](http_status s) { done(s, ""); }); }},
      {"change_password",
       [](model& m, auto done) { m.change_password("old", "new", [done](http_status s) { done(s, ""); }); }},
      {"edit_profile",
       [](model& m, auto done) { m.edit_profile("n", "a", "p", "c", [done](http_status s) { done(s, ""); }); }},
      {"sign_up", [](model& m, auto done) { m.sign_up("x@y.z", "n", "f", "pw", done); }},
      {"send_store_receipt",
       [](model& m, auto done) { m.send_store_receipt("Plus", "r", [done](http_status s) { done(s, ""); }); }},
  };
  return all;
}

// A misspelt name throws, which fails the test, instead of quietly running nothing. The reference
// points into the static table.
const named_operation& op(const std::string& name) {
  for (const auto& o : operations()) {
    if (name == o.name) return o;
  }
  throw std::logic_error("no operation " + name);
}

class Account : public ModelTest {
 protected:
  // Posts the operation and waits for its one answer.
  answer run(const named_operation& o) {
    // Shared with the callback because the callback may still come after the wait has given up and
    // this function has returned.
    auto got = std::make_shared<std::promise<answer>>();
    auto future = got->get_future();
    subject->post([&o, got](model& m) {
      // Read inside the posted command, so it is the model thread's own id; the callback compares
      // the thread it runs on with it.
      const auto model_thread = std::this_thread::get_id();
      o.run(m, [got, model_thread](http_status s, std::string value) {
        // A promise takes one value only, so a second answer would throw instead of passing
        // unnoticed.
        got->set_value({s, std::move(value), std::this_thread::get_id() == model_thread});
      });
    });
    // The time limit turns a lost answer into a failure that names the operation. ADD_FAILURE is
    // used because this function returns a value.
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer from " << o.name;
      return {};
    }
    return future.get();
  }

  // A sign-in whose account half answers as given.
  void sign_in_with_account(int status, const std::string& body) {
    // The sign-in has to return "" whatever the account half answers. Settling before the calls
    // are cleared keeps late sign-in requests out of the log, so that tests count requests from
    // zero. A failed ASSERT leaves only this helper, not the test that called it.
    route_sign_in();
    os->route("?format=plain", reply(204));
    os->route(account + "/users/tokens", reply(status, body));
    ASSERT_EQ(sign_in("a@b.c", "pw", true), "");
    settle();
    os->inner->clear_calls();
  }

  std::vector<os_call> requests() const { return os->calls("http_request"); }

  // Runs the held completions into the queue of a blocked model thread and
  // holds again before the model thread goes on, so that what the model
  // starts next waits.
  void deliver_held_completions() {
    // The model thread has to be blocked first; otherwise it could handle a completion and start
    // its next request while completions still run freely, and that request would be answered too
    // early.
    auto release = block_model_thread();
    os->inner->release_completions();
    os->inner->wait_idle();
    os->inner->hold_completions();
    release->set_value();
  }

  // Polls for up to 4000 * 5 ms = 20 s. It is satisfied by more requests than asked for, so tests
  // that need an exact number check it again.
  bool wait_for_requests(std::size_t count) {
    for (int i = 0; i < 4000; ++i) {
      if (requests().size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Returns "(none)" for an absent header, which tells it apart from one sent with an empty value.
  // Names are compared with case.
  static std::string header(const os_call& c, const std::string& name) {
    for (const auto& h : c.headers) {
      if (h.name == name) return h.value;
    }
    return "(none)";
  }
};

TEST_F(Account, WithoutAnAccountSessionTheAccountsOwnOperationsAnswerSevenAtOnce) {
  for (const char* name : {"get_profile", "get_billing", "change_forumname", "change_password", "edit_profile"}) {
    const auto& o = op(name);
    // Answered before the operation returns.
    const auto got = on_model([&o](model& m) {
      // The callback must run before o.run returns. If it has not, called is still false and a
      // default answer goes back, whose status fails the check. Here on_model_thread only marks
      // that the callback ran, as everything happens inside on_model.
      auto a = std::make_shared<answer>();
      a->on_model_thread = false;
      bool called = false;
      o.run(m, [a, &called](http_status s, std::string value) {
        *a = {s, std::move(value), true};
        called = true;
      });
      return called ? *a : answer{};
    });
    EXPECT_EQ(got.status, http_status::kelvo_session) << name;
    EXPECT_TRUE(got.on_model_thread) << name;
    if (std::string(name) == "get_profile") {
      EXPECT_EQ(got.value, describe(kelvo_session::user_profile{}));
    }
    if (std::string(name) == "get_billing") {
      EXPECT_EQ(got.value, describe(kelvo_session::billing{}));
    }
  }
  settle();
  EXPECT_TRUE(requests().empty());
  // The next id is still the first one, so the refused operations did not even start a request.
  EXPECT_EQ(on_model([](model& m) { return m.next_request_id(); }), 1) << "no id was issued";
}

TEST_F(Account, TheOperationsWithoutAnAccountWorkBeforeAnySignIn) {
  os->route(account + "/users/forum/availability/", reply(200, R"({"message":"Available"})"));
  os->route(account + "/users/register", reply(201, R"({"message":"Registration successful"})"));
  os->route(account + "/kelvo/plans", reply(200, R"([{"name":"Free","price":"0.00"},{"name":"Plus","price":4.99,)"
                                                 R"("product_id":"kelvo.plan.plus"}])"));
  os->route(account + "/users/payments/apple", reply(200, R"({"message":"Plan updated"})"));

  // run() waits for each answer before the next operation is posted, which is why the requests
  // below can be checked by position.
  auto checked = run(op("check_forumname"));
  EXPECT_EQ(std::make_tuple(checked.status, checked.value), std::make_tuple(http_status::success, "Available"));
  auto signed_up = run(op("sign_up"));
  EXPECT_EQ(std::make_tuple(signed_up.status, signed_up.value),
            std::make_tuple(http_status::success, R"({"message":"Registration successful"})"))
      << "a registration hands on the reply as it came";
  auto plans = run(op("get_plans"));
  // The price may come as text or as a number: "0.00" and 4.99 both end up as written. Free has no
  // product_id, so nothing follows its last slash.
  EXPECT_EQ(std::make_tuple(plans.status, plans.value),
            std::make_tuple(http_status::success, "Free/0.00/;Plus/4.99/kelvo.plan.plus;"));
  auto receipt = run(op("send_store_receipt"));
  EXPECT_EQ(receipt.status, http_status::success);
  EXPECT_TRUE(checked.on_model_thread && signed_up.on_model_thread && plans.on_model_thread && receipt.on_model_thread);
  settle();

  auto made = requests();
  ASSERT_EQ(made.size(), 4u);
  // The recorded arguments are the method number, the URL and the body. Number 0 goes with an
  // empty body here, 1 with a JSON one.
  EXPECT_EQ(made[0].args, (std::vector<std::string>{"0", account + "/users/forum/availability/ab", ""}));
  EXPECT_TRUE(made[0].headers.empty());
  EXPECT_EQ(made[1].args, (std::vector<std::string>{"1", account + "/users/register",
                                                    R"({"email":"x@y.z","password":"pw","name":"n",)"
                                                    R"("forum_username":"f"})"}));
  EXPECT_EQ(header(made[1], "app-name"), "KelvoLive");
  EXPECT_EQ(made[2].args, (std::vector<std::string>{"0", account + "/kelvo/plans", ""}));
  // Nobody is signed in: the receipt goes with an empty e-mail.
  EXPECT_EQ(made[3].args, (std::vector<std::string>{"1", account + "/users/payments/apple",
                                                    R"({"email":"","plan":"Plus","receipt-data":"r"})"}));
  // Finished requests must leave the registry, or it would grow with every operation.
  EXPECT_EQ(subject->registry->size(), 0u);
}

TEST_F(Account, ASignInWhoseAccountHalfIsRefusedStillSucceedsWithoutAnAccountSession) {
  // Refused, not answered at all, and failed on the server: none of them may spoil the storage
  // sign-in, whose user name has to be set each time.
  for (int status : {401, 0, 500}) {
    sign_in_with_account(status, R"({"message":"no"})");
    EXPECT_FALSE(on_model([](model& m) { return m.account_session != nullptr; })) << status;
    EXPECT_EQ(on_model([](model& m) { return m.user_name; }), "a@b.c");
    EXPECT_EQ(run(op("get_profile")).status, http_status::kelvo_session) << status;
  }
  // Answered without a token.
  sign_in_with_account(200, R"({"email":"a@b.c"})");
  EXPECT_FALSE(on_model([](model& m) { return m.account_session != nullptr; }));
  EXPECT_EQ(run(op("change_password")).status, http_status::kelvo_session);
  // The helper cleared the log after the sign-in, so this shows that the refused operation sent
  // nothing.
  EXPECT_TRUE(requests().empty());
}

TEST_F(Account, ASignInOpensTheAccountSessionWithItsOwnRequest) {
  route_sign_in();
  os->route("?format=plain", reply(204));
  os->route(account + "/users/tokens", reply(200, R"({"token":"acct-tok"})"));
  ASSERT_EQ(sign_in("a@b.c", "p&'w", true), "");
  settle();

  auto made = requests();
  // Request 0 belongs to the storage sign-in and request 1 to the account. More may follow, hence
  // at least two.
  ASSERT_GE(made.size(), 2u);
  EXPECT_EQ(made[1].args,
            (std::vector<std::string>{"1", account + "/users/tokens", R"({"email":"a@b.c","password":"p&'w"})"}));
  // The fields are joined on the model thread and returned as text, so that the test never holds a
  // pointer into the model. A missing session gives "(none)" instead of a null access.
  auto session = on_model([](model& m) {
    return m.account_session
               ? m.account_session->email + " " + m.account_session->token + " " + m.account_session->base_url
               : std::string("(none)");
  });
  EXPECT_EQ(session, "a@b.c acct-tok " + account);
  EXPECT_EQ(subject->registry->size(), 0u) << "both sign-in requests are forgotten";
}

// Each answer belongs to the screens of the account that asked; after a
// sign-out it reaches nobody, and the next account's screens never see it.
TEST_F(Account, AnswersForTheAccountThatSignedOutMeanwhileAreDropped) {
  sign_in_with_account(200, R"({"token":"acct-tok"})");
  os->route(account, reply(200, profile_reply));
  os->inner->hold_completions();
  // Shared and atomic, since the callbacks would count on the model thread while the test reads on
  // its own.
  auto answered = std::make_shared<std::atomic<int>>(0);
  // The operations tied to the signed-in account. The plans, the name check and the registration
  // work without one and are left out. The receipt is in because it carries the account's e-mail
  // address.
  const std::vector<std::string> bound = {"get_profile",     "get_billing",  "change_forumname",
                                          "change_password", "edit_profile", "send_store_receipt"};
  for (const std::string& name : bound) {
    const auto& o = op(name);
    subject->post([&o, answered](model& m) { o.run(m, [answered](http_status, std::string) { ++*answered; }); });
  }
  // All six requests have to be out before the sign-out is posted; one that had not started would
  // prove nothing about a late answer.
  ASSERT_TRUE(wait_for_requests(bound.size()));
  auto signed_out = std::make_shared<std::promise<void>>();
  // Posted without waiting for its end, because the completions are still held. The emptied user
  // name, polled below, is the sign that it has started.
  subject->post([signed_out](model& m) { m.sign_out([signed_out] { signed_out->set_value(); }); });
  // The sign-out has begun before any answer is let through.
  for (int i = 0; i < 4000 && on_model([](model& m) { return !m.user_name.empty(); }); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  os->inner->release_completions();
  ASSERT_EQ(signed_out->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  settle();
  // No callback may have run, neither with a value nor with a failure.
  EXPECT_EQ(answered->load(), 0);
  EXPECT_EQ(subject->registry->size(), 0u) << "the requests are forgotten all the same";
}

TEST_F(Account, WithASessionEachOperationSendsTheTokenAndHandsOnTheReply) {
  sign_in_with_account(200, R"({"token":"acct-tok"})");
  os->route(account + "/users/profile/", reply(200, profile_reply));
  os->route(account + "/users/billing/", reply(200, R"({"id":"7","plan":"Plus","billing_date":"2024-06-01",)"
                                                    R"("email":"a@b.c","product_id":"kelvo.plan.plus"})"));
  os->route(account + "/users/forum/username/change/", reply(200, R"({"message":"ok"})"));
  os->route(account + "/users/password/change/", reply(200, R"({"message":"ok"})"));

  // One row for each operation. The last field joins method, URL and body with spaces, so a
  // request without a body ends in a space.
  struct expectation {
    const char* name;
    std::string value;
    std::string method_url_body;
  };
  const expectation table[] = {
      {"get_profile", "42|a@b.c|A & B|1 O'Neil St|+1 \"5\"|Caf\xC3\xA9|ab|2024-05-01|confirmed",
       "0 " + account + "/users/profile/a%40b.c "},
      {"get_billing", "7|Plus|2024-06-01|a@b.c|kelvo.plan.plus", "0 " + account + "/users/billing/a%40b.c "},
      {"change_forumname", "", "1 " + account + R"(/users/forum/username/change/a%40b.c {"username":"cd"})"},
      {"change_password", "",
       "1 " + account +
           R"(/users/password/change/a%40b.c {"current_password":"old","new_password":"new","repeat_password":"new"})"},
      {"edit_profile", "",
       "1 " + account + R"(/users/profile/a%40b.c {"name":"n","address":"a","phone":"p","company":"c"})"},
  };
  for (const auto& e : table) {
    // Cleared for each row, so that exactly one request can be expected after it.
    os->inner->clear_calls();
    const auto got = run(op(e.name));
    EXPECT_EQ(got.status, http_status::success) << e.name;
    EXPECT_EQ(got.value, e.value) << e.name;
    EXPECT_TRUE(got.on_model_thread) << e.name;
    auto made = requests();
    ASSERT_EQ(made.size(), 1u) << e.name;
    EXPECT_EQ(made[0].args.at(0) + " " + made[0].args.at(1) + " " + made[0].args.at(2), e.method_url_body);
    EXPECT_EQ(header(made[0], "token"), "acct-tok") << e.name;
  }
  settle();
  EXPECT_EQ(subject->registry->size(), 0u);
}

TEST_F(Account, RefusedRequestsAnswerTheMappedStatusWithAnEmptyRecord) {
  sign_in_with_account(200, R"({"token":"acct-tok"})");
  // Status 0 stands for no answer. 409 and 302 have no status of their own and become fail, as 0
  // does. A 401 must not end the account session, or the rows after it would get kelvo_session
  // instead of their own status.
  const std::pair<int, http_status> statuses[] = {
      {400, http_status::bad_request}, {401, http_status::authn}, {403, http_status::authz},
      {404, http_status::not_found},   {409, http_status::fail},  {503, http_status::internal_server},
      {0, http_status::fail},          {302, http_status::fail},
  };
  for (const auto& [status, mapped] : statuses) {
    for (const char* part : {"/users/profile/", "/users/billing/", "/kelvo/plans", "/users/forum/", "/users/password/",
                             "/users/payments/apple"}) {
      // Routed again in each round with the next status. The body holds an id and a name on
      // purpose: they must not leak into the record of a refused request.
      os->route(account + part, reply(status, R"({"message":"refused","id":9,"name":"x"})"));
    }
    for (const char* name : {"get_profile", "get_billing", "get_plans", "change_forumname", "change_password",
                             "edit_profile", "send_store_receipt"}) {
      const auto got = run(op(name));
      EXPECT_EQ(got.status, mapped) << name << " " << status;
      if (std::string(name) == "get_profile") {
        EXPECT_EQ(got.value, describe(kelvo_session::user_profile{}));
      }
      if (std::string(name) == "get_billing") {
        EXPECT_EQ(got.value, describe(kelvo_session::billing{}));
      }
      if (std::string(name) == "get_plans") {
        EXPECT_EQ(got.value, "");
      }
    }
  }
  settle();
  EXPECT_EQ(subject->registry->size(), 0u);
}

TEST_F(Account, TheTwoMessageOperationsHandOnTheirFailureTexts) {
  os->route(account + "/users/register", reply(409, R"({"message":"The email or name already exists"})"));
  os->route(account + "/users/forum/availability/", reply(409, R"({"message":"Taken"})"));
  auto signed_up = run(op("sign_up"));
  // A refused registration hands on the server's message, while the name check answers its own
  // fixed text, "Not available", even though the server said "Taken".
  EXPECT_EQ(std::make_tuple(signed_up.status, signed_up.value),
            std::make_tuple(http_status::fail, "The email or name already exists"));
  auto checked = run(op("check_forumname"));
  EXPECT_EQ(std::make_tuple(checked.status, checked.value), std::make_tuple(http_status::fail, "Not available"));

  // Without a body there is no message to take, so the text is empty and the status alone tells
  // what happened.
  os->route(account + "/users/register", reply(400));
  signed_up = run(op("sign_up"));
  EXPECT_EQ(std::make_tuple(signed_up.status, signed_up.value), std::make_tuple(http_status::bad_request, ""));
}

TEST_F(Account, TheRequestStaysRegisteredUntilItsCompletionIsHandled) {
  sign_in_with_account(200, R"({"token":"acct-tok"})");
  os->route(account + "/users/profile/", reply(200, profile_reply));
  // Held before posting, so the request is certain to be running when the registry is read.
  os->inner->hold_completions();
  auto got = std::make_shared<std::promise<http_status>>();
  subject->post_get_profile([got](http_status s, kelvo_session::user_profile) { got->set_value(s); });
  auto future = got->get_future();
  ASSERT_TRUE(wait_for_requests(1));
  ASSERT_EQ(requests().size(), 1u);
  // The request goes out before the model thread registers it: the registry
  // is read by the next command on that thread.
  auto registered = std::make_shared<std::promise<std::size_t>>();
  subject->post([registered](model& m) { registered->set_value(m.registry->size()); });
  EXPECT_EQ(registered->get_future().get(), 1u);
  os->inner->release_completions();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(future.get(), http_status::success);
  // The callback may run before the request is taken off the registry, so the size is read only
  // once the model is at rest.
  settle();
  EXPECT_EQ(subject->registry->size(), 0u);
}

TEST_F(Account, CancelAllEndsARunningOperationAsAFailedRequest) {
  sign_in_with_account(200, R"({"token":"acct-tok"})");
  // The route would answer 200, yet the callback has to get fail: once cancelled, a request stays
  // failed even when its reply arrives.
  os->route(account + "/users/password/change/", reply(200));
  os->inner->hold_completions();
  auto got = std::make_shared<std::promise<http_status>>();
  subject->post_change_password("old", "new", [got](http_status s) { got->set_value(s); });
  ASSERT_TRUE(wait_for_requests(1));
  ASSERT_EQ(requests().size(), 1u);
  auto cancelled = std::make_shared<std::promise<unsigned long long>>();
  subject->post(
      [cancelled](model& m) { m.cancel_all_tasks([cancelled](unsigned long long n) { cancelled->set_value(n); }); });
  // The count covers just the one running operation, and it is reported while the reply is still
  // held.
  EXPECT_EQ(cancelled->get_future().get(), 1u);
  os->inner->release_completions();
  auto future = got->get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(future.get(), http_status::fail);
}

TEST_F(Account, SignOutEndsTheAccountSession) {
  sign_in_with_account(200, R"({"token":"acct-tok"})");
  auto out = std::make_shared<std::promise<void>>();
  subject->post([out](model& m) { m.sign_out([out] { out->set_value(); }); });
  // The operations are tried only after the sign-out has finished, when no session is left for
  // them to use.
  ASSERT_EQ(out->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(run(op("get_profile")).status, http_status::kelvo_session);
  EXPECT_EQ(run(op("edit_profile")).status, http_status::kelvo_session);
  settle();
  EXPECT_TRUE(requests().empty()) << "no request goes out with the old account's token";
}

TEST_F(Account, ASignOutWhileTheAccountHalfRunsEndsTheSignIn) {
  route_sign_in();
  os->route(account + "/users/tokens", reply(200, R"({"token":"acct-tok"})"));
  auto io = os->inner;
  auto answered = std::make_shared<std::promise<std::string>>();
  io->hold_completions();
  subject->post_sign_in("a@b.c", "pw", true, [answered](std::string e) { answered->set_value(e); });
  // The first request is the storage token's. Its reply has to be handled before the model sends
  // the second one, to the account.
  ASSERT_TRUE(wait_for_requests(1));
  // The token reply is delivered into the queue of a blocked model thread;
  // once it runs, the account request waits.
  deliver_held_completions();
  ASSERT_TRUE(wait_for_requests(2));
  EXPECT_EQ(requests()[1].args.at(1), account + "/users/tokens");

  auto out = std::make_shared<std::promise<void>>();
  // The sign-out has begun before the account reply can arrive.
  on_model([out](model& m) { m.sign_out([out] { out->set_value(); }); });
  io->release_completions();
  ASSERT_EQ(out->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto future = answered->get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // The caller still gets an answer although the sign-in was cut short; a dropped callback would
  // leave it waiting.
  EXPECT_EQ(future.get(), "Login failed");
  settle();
  EXPECT_FALSE(on_model([](model& m) { return m.account_session != nullptr; }));
}

// Lets the OS layer really keep credentials, so that tests can read back which password is stored
// after each step.
class RememberedPassword : public Account {
 protected:
  void SetUp() override {
    Account::SetUp();
    os->inner->keep_credentials();
    route_sign_in();
    os->route("?format=plain", reply(204));
    os->route(account + "/users/tokens", reply(200, R"({"token":"acct-tok"})"));
    os->route(account + "/users/password/change/", reply(200, "{}"));
  }

  // Settles first, so that writes under way are finished. An empty text means that nothing is
  // stored. The last wait has no time limit: completions must not be held here, or it would never
  // end.
  std::string stored() {
    settle();
    auto got = std::make_shared<std::promise<std::string>>();
    os->read_credential("a@b.c", std::make_shared<lambda_string_result>([got](std::string v) { got->set_value(v); }));
    return got->get_future().get();
  }
};

TEST_F(RememberedPassword, AChangedPasswordReplacesOnlyARememberedOne) {
  // The order matters: the first round leaves "new" stored, so the second also shows that signing
  // in without remembering removes it. The change must then not bring it back.
  for (const bool remember : {true, false}) {
    SCOPED_TRACE(remember);
    ASSERT_EQ(sign_in("a@b.c", "old", remember), "");
    EXPECT_EQ(stored(), remember ? "old" : "");
    EXPECT_EQ(run(op("change_password")).status, http_status::success);
    EXPECT_EQ(stored(), remember ? "new" : "");
  }
  os->route(account + "/users/password/change/", reply(403));
  ASSERT_EQ(sign_in("a@b.c", "old", true), "");
  EXPECT_EQ(run(op("change_password")).status, http_status::authz);
  EXPECT_EQ(stored(), "old") << "a refused change keeps the password";
}

TEST_F(RememberedPassword, ASignOutBeforeTheRememberedOneIsReadStoresNothing) {
  ASSERT_EQ(sign_in("a@b.c", "old", true), "");
  settle();
  auto io = os->inner;
  // Drops the requests of the sign-in, so that the first one counted below is the password change.
  io->clear_calls();
  io->hold_completions();
  subject->post_change_password("old", "new", [](http_status) {});
  ASSERT_TRUE(wait_for_requests(1));
  // The change's reply reaches a blocked model thread; the read of the
  // remembered password it starts then waits.
  deliver_held_completions();
  // Waits until the model has asked for the remembered password. Its answer is held, which puts
  // the sign-out exactly between the read and the write that would follow.
  for (int i = 0; i < 4000 && os->calls("read_credential").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(os->calls("read_credential").size(), 1u);

  auto out = std::make_shared<std::promise<void>>();
  on_model([out](model& m) { m.sign_out([out] { out->set_value(); }); });
  io->release_completions();
  ASSERT_EQ(out->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // Neither password may remain: the sign-out removed "old", and the late read must not lead to
  // storing "new".
  EXPECT_EQ(stored(), "");
}

TEST_F(Account, TheWrappersRunTheirOperations) {
  sign_in_with_account(200, R"({"token":"acct-tok"})");
  os->route(account + "/", reply(200, R"({"message":"fine"})"));
  std::vector<std::future<std::string>> answers;
  // Gives each wrapper a promise of its own and keeps the futures in the order of posting, so the
  // texts can be compared in that order whichever reply comes first.
  auto expect = [&answers](auto&& post) {
    auto p = std::make_shared<std::promise<std::string>>();
    answers.push_back(p->get_future());
    post(p);
  };
  using promise = std::shared_ptr<std::promise<std::string>>;
  expect([this](promise p) { subject->post_change_forumname("f", [p](http_status) { p->set_value("forum"); }); });
  expect(
      [this](promise p) { subject->post_change_password("o", "n", [p](http_status) { p->set_value("password"); }); });
  expect([this](promise p) {
    subject->post_edit_profile("n", "a", "p", "c", [p](http_status) { p->set_value("edit"); });
  });
  expect(
      [this](promise p) { subject->post_store_receipt("Plus", "r", [p](http_status) { p->set_value("receipt"); }); });
  expect([this](promise p) {
    subject->post_check_forumname("f", [p](http_status, std::string m) { p->set_value("check " + m); });
  });
  expect([this](promise p) {
    subject->post_sign_up("e@f.g", "n", "f", "pw", [p](http_status, std::string m) { p->set_value("sign up " + m); });
  });
  expect([this](promise p) {
    subject->post_get_profile([p](http_status, kelvo_session::user_profile) { p->set_value("profile"); });
  });
  std::vector<std::string> got;
  for (auto& f : answers) {
    ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    got.push_back(f.get());
  }
  // The same reply reaches all of them, which shows the difference again: the name check takes the
  // message out of the JSON, the registration hands it on whole.
  EXPECT_EQ(got, (std::vector<std::string>{"forum", "password", "edit", "receipt", "check fine",
                                           R"(sign up {"message":"fine"})", "profile"}));
  settle();
  std::vector<std::string> urls;
  // Cuts off the common base and sorts, so the comparison does not depend on the order of sending.
  // The profile URL appears twice, once for reading and once for editing.
  for (const auto& c : requests()) urls.push_back(c.args.at(1).substr(account.size()));
  std::sort(urls.begin(), urls.end());
  EXPECT_EQ(urls, (std::vector<std::string>{"/users/forum/availability/f", "/users/forum/username/change/a%40b.c",
                                            "/users/password/change/a%40b.c", "/users/payments/apple",
                                            "/users/profile/a%40b.c", "/users/profile/a%40b.c", "/users/register"}));
}

class AccountLogging : public Account {
 protected:
  // Starts the model itself, with true, in place of the inherited SetUp; calling both would start
  // it twice.
  void SetUp() override { start(true); }
};

TEST_F(AccountLogging, ThePlansFetchLogsHowManyCame) {
  os->route(account + "/kelvo/plans", reply(200, R"([{"name":"Free"},{"name":"Plus"},{"name":"Pro"}])"));
  auto got = run(op("get_plans"));
  EXPECT_EQ(got.status, http_status::success);
  EXPECT_EQ(got.value, "Free//;Plus//;Pro//;");
  settle();
  std::vector<std::vector<std::string>> counts;
  for (const auto& c : os->calls("log")) {
    // Three plans are served, so the entry wanted is the one whose fourth argument is "3". Exactly
    // one may match, so a count logged twice fails too.
    if (c.args.at(3) == "3") counts.push_back(c.args);
  }
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].at(0), "1");
  EXPECT_EQ(counts[0].at(2), "src/model/model");
}

}  // namespace
}  // namespace ov::test
