// The account operations of the model against the local account service,
// over the desktop's own OS layer: registration and the sign-in that
// follows, the profile with awkward text, password and forum-name changes,
// store receipts, and error.log with logging on.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "model_e2e_support.h"
#include "services/kelvo/kelvo_session.h"

namespace ov::test {
namespace {

// Every byte a hand-built JSON body could get wrong, and text beyond ASCII.
const std::string awkward = "A & B's \"quoted\" back\\slash \xC3\xA9\xE6\x97\xA5\xF0\x9F\x93\x81";
// Besides characters that need escaping, it holds PWMARK. That part is plain letters, which no
// escaping alters, so the log test can search for it however the password was written.
const std::string awkward_password = "P&s'\"\\\nw\xC3\xB6rd-PWMARK";

// Keeps a parameter out of template argument deduction.
template <class T>
struct exactly {
  using type = T;
};

// Joins a fresh model to the local service and turns the model's callbacks into return values, so
// that a test reads as a sequence of steps.
class AccountE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    email = local_service::unique_email();
    // Unique for this run, as the service wants, and awkward in a path.
    const auto at = email.find('@');
    const auto dot = email.find('.');
    // The suffix is what stands between the first dot and the "@": with the dot at 4 and the "@"
    // at 10 it is the 5 characters from position 5. The dot must come before the "@".
    suffix = email.substr(dot + 1, at - dot - 1);
    forum_name = "Zo\xC3\xAB's & co " + suffix;
    app = std::make_unique<desktop_model>(service, fresh_data_dir());
  }

  // Ends the model here, while the other members of the fixture still exist.
  void TearDown() override { app.reset(); }

  // Posts through one of the model's wrappers and waits for its answer.
  template <class... Values>
  std::optional<std::tuple<http_status, Values...>> call(
      const typename exactly<std::function<void(std::function<void(http_status, Values...)>)>>::type& post) {
    // A std::function needs a callable that can be copied, and a promise cannot be, so the
    // callback shares it by pointer. That also keeps the promise alive for an answer that comes
    // after the wait has been given up.
    auto got = std::make_shared<std::promise<std::tuple<http_status, Values...>>>();
    auto future = got->get_future();
    post([got](http_status status, Values... values) { got->set_value({status, std::move(values)...}); });
    auto answer = spin_for(future);
    if (!answer) ADD_FAILURE() << "no answer from the model";
    return answer;
  }

  // Without an answer it returns a status that no test here expects, so the caller's comparison
  // fails too.
  http_status status_of(const std::function<void(model::status_callback)>& post) {
    auto got = call<>(post);
    return got ? std::get<0>(*got) : http_status::kelvo_session;
  }

  // A missing answer becomes fail with an empty message. The refusals tested here have a text, so
  // the two can be told apart.
  std::pair<http_status, std::string> sign_up(const std::string& password) {
    auto got = call<std::string>(
        [&](model::message_callback done) { app->subject->post_sign_up(email, awkward, forum_name, password, done); });
    return got ? std::make_pair(std::get<0>(*got), std::get<1>(*got))
               : std::make_pair(http_status::fail, std::string());
  }

  std::pair<http_status, kelvo_session::user_profile> profile() {
    auto got =
        call<kelvo_session::user_profile>([&](model::profile_callback done) { app->subject->post_get_profile(done); });
    return got ? std::make_pair(std::get<0>(*got), std::get<1>(*got))
               : std::make_pair(http_status::fail, kelvo_session::user_profile{});
  }

  std::pair<http_status, std::string> check(const std::string& name) {
    auto got = call<std::string>([&](model::message_callback done) { app->subject->post_check_forumname(name, done); });
    return got ? std::make_pair(std::get<0>(*got), std::get<1>(*got))
               : std::make_pair(http_status::fail, std::string());
  }

  // Billing is fetched by posting a function that calls get_billing on the model, where the other
  // helpers use a wrapper made for their request.
  std::pair<http_status, kelvo_session::billing> billing() {
    auto got = call<kelvo_session::billing>(
        [&](model::billing_callback done) { app->subject->post([done](model& m) { m.get_billing(done); }); });
    return got ? std::make_pair(std::get<0>(*got), std::get<1>(*got))
               : std::make_pair(http_status::fail, kelvo_session::billing{});
  }

  // The account session's e-mail and token, empty without one.
  std::pair<std::string, std::string> account_session() {
    // The strings are copied out inside the function that runs on the model, so the test holds no
    // pointer to a session that a later sign-in may replace.
    return app->on_model([](model& m) {
      return m.account_session ? std::make_pair(m.account_session->email, m.account_session->token)
                               : std::make_pair(std::string(), std::string());
    });
  }

  local_service service;
  std::string email;
  std::string suffix;
  std::string forum_name;
  std::unique_ptr<desktop_model> app;
};

TEST_F(AccountE2e, ASignUpThroughTheModelThenSignsInToStorageAndAccount) {
  const auto [status, message] = sign_up(awkward_password);
  ASSERT_EQ(status, http_status::success) << message;
  EXPECT_NE(message.find("Registration successful"), std::string::npos) << message;

  // sign_in returns the error text, so an empty string means success. Signing in with the awkward
  // password also proves that registration stored it unchanged.
  ASSERT_EQ(app->sign_in(email, awkward_password, true), "");
  EXPECT_TRUE(app->settle());
  EXPECT_EQ(app->on_model([](model& m) { return m.storage_session != nullptr && m.catalogue != nullptr; }), true);
  const auto session = account_session();
  EXPECT_EQ(session.first, email);
  EXPECT_FALSE(session.second.empty());

  const auto [got, p] = profile();
  ASSERT_EQ(got, http_status::success);
  EXPECT_EQ(p.email, email);
  EXPECT_EQ(p.name, awkward);
  EXPECT_EQ(p.forum_username, forum_name);
  EXPECT_FALSE(p.confirmed) << "a new registration is not confirmed yet";
  EXPECT_GT(p.id, 0);
  EXPECT_FALSE(p.registration_date.empty());

  // The same address again is refused with the service's own text.
  const auto again = sign_up("other");
  // The password differs this time, so the refusal rests on the address and forum name being
  // taken.
  EXPECT_EQ(again, std::make_pair(http_status::not_found, std::string("The email or name already exists")));
}

TEST_F(AccountE2e, AnEditedProfileComesBackByteForByte) {
  auto user = service.create_user(email, "pw-" + suffix);
  ASSERT_EQ(app->sign_in(user.email, user.password, false), "");
  // The values are in the order of the call: name, address, phone, company. Between them they have
  // quotes, a line end, a backslash and letters beyond ASCII.
  const std::string values[] = {awkward, "1 O'Neil St & \"Sons\"\nFloor \\2", "+44 (0) 20 \xE2\x80\x93 7946",
                                "Caf\xC3\xA9 \xE2\x80\x9CLe Coin\xE2\x80\x9D"};
  EXPECT_EQ(status_of([&](model::status_callback done) {
              app->subject->post_edit_profile(values[0], values[1], values[2], values[3], done);
            }),
            http_status::success);
  const auto [got, p] = profile();
  ASSERT_EQ(got, http_status::success);
  // Comparing the four as one tuple also catches values that came back in each other's place.
  EXPECT_EQ(std::make_tuple(p.name, p.address, p.phone, p.company),
            std::make_tuple(values[0], values[1], values[2], values[3]));

  // Four empty values clear the profile.
  EXPECT_EQ(status_of([&](model::status_callback done) { app->subject->post_edit_profile("", "", "", "", done); }),
            http_status::success);
  const auto cleared = profile().second;
  // Joined together, the four are empty only if each of them is.
  EXPECT_EQ(cleared.name + cleared.address + cleared.phone + cleared.company, "");
}

TEST_F(AccountE2e, AChangedPasswordRefusesTheOldOneAndSignsInWithTheNew) {
  auto user = service.create_user(email, awkward_password);
  ASSERT_EQ(app->sign_in(user.email, user.password, true), "");
  const std::string changed = "N\xC3\xA9w & 'improved' \"\\\" pass";

  // The wrong current password is tried first: it must be refused and leave the old one in force,
  // or the accepted change after it would fail.
  EXPECT_EQ(
      status_of([&](model::status_callback done) { app->subject->post_change_password("not it", changed, done); }),
      http_status::authz)
      << "a wrong current password";
  EXPECT_EQ(status_of([&](model::status_callback done) {
              app->subject->post_change_password(awkward_password, changed, done);
            }),
            http_status::success);
  EXPECT_TRUE(app->settle());

  // The model still has a session from the first sign-in, so the old password is shown to be
  // refused by a new sign-in and not by a request on that session.
  EXPECT_EQ(app->sign_in(user.email, awkward_password, true), "Login failed");
  ASSERT_EQ(app->sign_in(user.email, changed, true), "");
  EXPECT_EQ(account_session().first, user.email);
  EXPECT_EQ(profile().first, http_status::success);
  // The stored credential is waited for, not read once, as it need not be written by the time
  // sign_in returns.
  EXPECT_TRUE(spin_until([&] { return app->read_credential(user.email) == changed; }));
}

TEST_F(AccountE2e, AForumNameIsCheckedAndChanged) {
  // Checked before anybody is signed in.
  EXPECT_EQ(check(forum_name), std::make_pair(http_status::success, std::string("Available")));

  auto user = service.create_user(email, "pw-" + suffix);
  ASSERT_EQ(app->sign_in(user.email, user.password, false), "");
  EXPECT_EQ(status_of([&](model::status_callback done) { app->subject->post_change_forumname(forum_name, done); }),
            http_status::success);
  EXPECT_EQ(profile().second.forum_username, forum_name);
  // The same check that said "Available" at the start now fails, even though the name was taken by
  // the user who is signed in.
  EXPECT_EQ(check(forum_name), std::make_pair(http_status::fail, std::string("Not available")));
  // A name with a slash is refused, and the profile read after it shows that the earlier name was
  // kept.
  EXPECT_EQ(status_of([&](model::status_callback done) { app->subject->post_change_forumname("bad/name", done); }),
            http_status::bad_request);
  EXPECT_EQ(profile().second.forum_username, forum_name);
}

TEST_F(AccountE2e, AStoreReceiptMovesTheAccountToItsPlan) {
  auto user = service.create_user(email, "pw-" + suffix);
  ASSERT_EQ(app->sign_in(user.email, user.password, false), "");
  EXPECT_EQ(billing().second.plan, "Free");

  // The empty receipt goes first, while the account is on Free, so the move to Plus can only come
  // from the second one.
  EXPECT_EQ(status_of([&](model::status_callback done) { app->subject->post_store_receipt("Plus", "", done); }),
            http_status::bad_request)
      << "an empty receipt";
  EXPECT_EQ(status_of([&](model::status_callback done) {
              app->subject->post_store_receipt("Plus", "receipt-RCPTMARK", done);
            }),
            http_status::success);
  const auto [got, b] = billing();
  ASSERT_EQ(got, http_status::success);
  EXPECT_EQ(std::make_tuple(b.plan, b.email, b.product_id), std::make_tuple("Plus", user.email, "kelvo.plan.plus"));
}

TEST_F(AccountE2e, WithLoggingOnErrorLogHoldsTheRequestsButNoPasswordOrToken) {
  // Logging goes on before the first request, so that the registration, which carries a password,
  // is in the log as well.
  app->subject->platform.set_logging_enabled(true);
  // The new password has the same PWMARK as the first, so one search covers both.
  const std::string changed = "second-PWMARK-&'\"\\";
  ASSERT_EQ(sign_up(awkward_password).first, http_status::success);
  ASSERT_EQ(app->sign_in(email, awkward_password, true), "");
  EXPECT_TRUE(app->settle());
  // The first pair of tokens is read now, because the second sign-in below replaces the sessions
  // that hold them.
  const auto first_account_token = account_session().second;
  const auto first_storage_token = app->on_model([](model& m) { return m.storage_session->token; });
  EXPECT_EQ(profile().first, http_status::success);
  EXPECT_EQ(status_of([&](model::status_callback done) {
              app->subject->post_change_password(awkward_password, changed, done);
            }),
            http_status::success);
  EXPECT_EQ(status_of([&](model::status_callback done) {
              app->subject->post_store_receipt("Pro", "receipt-RCPTMARK", done);
            }),
            http_status::success);
  ASSERT_EQ(app->sign_in(email, changed, true), "");
  EXPECT_TRUE(app->settle());
  const auto second_account_token = account_session().second;
  const auto second_storage_token = app->on_model([](model& m) { return m.storage_session->token; });

  const std::string path = app->data_dir() + "/error.log";
  auto error_log = [&path] {
    const auto bytes = file_bytes(path);
    return std::string(bytes.begin(), bytes.end());
  };
  // The file may lag behind the log in memory. Waiting until they are equal keeps the searches
  // below from passing merely because a line was not yet written.
  ASSERT_TRUE(spin_until([&] { return error_log() == app->subject->platform.log_text(); }));
  const auto log = error_log();
  const std::string account = service.account_api_url();
  // A line end closes the entries whose URL is complete. The profile and password entries end with
  // a slash, since the address follows it.
  for (const std::string& request :
       {"POST " + account + "/users/register\n", "POST " + account + "/users/tokens\n",
        "GET " + account + "/users/profile/", "POST " + account + "/users/password/change/",
        "POST " + account + "/users/payments/apple\n", "POST " + service.tokens_url() + "\n"}) {
    EXPECT_NE(log.find(request), std::string::npos) << request << " not in\n" << log;
  }
  // The masks must be present: without them, finding no secret could simply mean that headers and
  // bodies were not logged at all.
  EXPECT_NE(log.find("token: [masked]\n"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("password":"[masked]")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("receipt-data":"[masked]")"), std::string::npos) << log;
  for (const std::string& secret : {std::string("PWMARK"), std::string("RCPTMARK"), first_account_token,
                                    second_account_token, first_storage_token, second_storage_token}) {
    // An empty string is found at position 0 of any text, so a token that was not obtained would
    // look like a leaked one. This stops the test with the true reason.
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  }
}

}  // namespace
}  // namespace ov::test
