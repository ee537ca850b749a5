/*
 * Checks what callers of a session get back for given server replies, using a fake platform in
 * place of a network. A test starts an operation with a callback that fulfils a promise, then
 * answer replies to the newest request and returns the value the callback delivered. Helpers in
 * the fixture wrap these steps for sign-up, the forum name check and the profile; the other
 * operations go through them in the test itself. A request has to be answered before the next one
 * is started, because only the newest is looked up.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "services/kelvo/kelvo_session.h"
#include "support/fake_plat.h"

namespace {

using ov::http_status;
using ov::kelvo_session;

const std::string base = "https://127.0.0.1:8443";

// Sends a request through the fake platform, answers it and waits for done.
class Replies : public ::testing::Test {
 protected:
  template <typename T>
  T answer(std::shared_ptr<std::promise<T>> promise, int status, const std::string& body) {
    // The operation must have sent its request already; with a count of 0 there would be no valid
    // index to answer.
    const auto index = platform.request_count() - 1;
    EXPECT_TRUE(platform.reply(index, status, {}, body));
    // The callback may have run by now, which does no harm, as the promise's shared state keeps
    // the value. get_future works once per promise, so each answer needs a new one.
    auto future = promise->get_future();
    return ov::test::completed(future);
  }

  using message = std::pair<http_status, std::string>;

  message sign_up(int status, const std::string& body) {
    // A promise cannot be copied, so the callback and this function share one through the pointer.
    auto promise = std::make_shared<std::promise<message>>();
    tokens.push_back(
        kelvo_session::sign_up(&platform, base, "e", "n", "f", "p", [promise](http_status s, std::string m) {
          promise->set_value({s, m});
        }));
    return answer(promise, status, body);
  }

  message forum(int status, const std::string& body) {
    auto promise = std::make_shared<std::promise<message>>();
    tokens.push_back(kelvo_session::check_forumname(&platform, base, "jo", [promise](http_status s, std::string m) {
      promise->set_value({s, m});
    }));
    return answer(promise, status, body);
  }

  // Unlike sign-up and the forum name check, which are static and take the platform and base URL,
  // this goes through the account member that was built with them.
  std::pair<http_status, kelvo_session::user_profile> profile(int status, const std::string& body) {
    auto promise = std::make_shared<std::promise<std::pair<http_status, kelvo_session::user_profile>>>();
    tokens.push_back(account.get_profile([promise](http_status s, kelvo_session::user_profile p) {
      promise->set_value({s, p});
    }));
    return answer(promise, status, body);
  }

  // account is given this object's address, and members are destroyed in reverse order, so the
  // platform has to be declared first to go last.
  ov::test::fake_plat platform;
  kelvo_session account{&platform, "e@x", "t", base};
  // Holds the token of each operation until the test ends, so none is released while its reply is
  // pending.
  std::vector<std::shared_ptr<ov::CancellationToken>> tokens;
};

// Plain copies of what the sign-in callback saw, since the session belongs to the callback's
// unique_ptr and is gone once the callback returns. The status starts at a value the test does not
// expect.
struct sign_in_seen {
  http_status status = http_status::kelvo_session;
  bool made = false;
  std::string email, token, base_url;
  bool own_platform = false;
};

TEST_F(Replies, SignInMakesASessionFromTheToken) {
  auto promise = std::make_shared<std::promise<sign_in_seen>>();
  tokens.push_back(kelvo_session::sign_in(&platform, base, "a@x", "pw",
                                          [promise, this](http_status s, std::unique_ptr<kelvo_session> made) {
                                            sign_in_seen seen{s, made != nullptr};
                                            if (made) {
                                              seen.email = made->email;
                                              seen.token = made->token;
                                              seen.base_url = made->base_url;
                                              seen.own_platform = made->platform == &platform;
                                            }
                                            promise->set_value(seen);
                                          }));
  // The token is found although it lies one level down, inside the user object.
  const auto seen = answer(promise, 200, R"({"user":{"token":"T-9"},"message":"ok"})");
  EXPECT_EQ(seen.status, http_status::success);
  ASSERT_TRUE(seen.made);
  EXPECT_EQ(seen.email, "a@x");
  EXPECT_EQ(seen.token, "T-9");
  EXPECT_EQ(seen.base_url, base);
  EXPECT_TRUE(seen.own_platform);
}

TEST_F(Replies, SignInWithoutATokenOrRefused) {
  struct sign_in_case {
    int status;
    std::string body;
    http_status expected;
  };
  // A 200 without a usable token becomes not_found, whether the token is empty, the body is empty
  // or the text is cut. The other codes keep their mapped status, and the 401 makes no session
  // even though its body has a token.
  for (const auto& c : std::vector<sign_in_case>{{200, R"({"token":""})", http_status::not_found},
                                                 {200, "", http_status::not_found},
                                                 {200, R"({"token":)", http_status::not_found},
                                                 {401, R"({"token":"T"})", http_status::authn},
                                                 {0, "", http_status::fail}}) {
    auto promise = std::make_shared<std::promise<std::pair<http_status, bool>>>();
    tokens.push_back(kelvo_session::sign_in(&platform, base, "a", "b",
                                            [promise](http_status s, std::unique_ptr<kelvo_session> made) {
                                              promise->set_value({s, made != nullptr});
                                            }));
    const auto seen = answer(promise, c.status, c.body);
    EXPECT_EQ(seen.first, c.expected) << c.status << " " << c.body;
    EXPECT_FALSE(seen.second);
  }
}

TEST_F(Replies, SignUpHandsOnTheMessageOfARefusalAndTheBodyOfASuccess) {
  // A refusal passes on the message with its escapes decoded; 409 has no status of its own and
  // arrives as fail. A body that is empty or not JSON gives an empty message, while the 201 hands
  // over the raw body, braces and all.
  EXPECT_EQ(sign_up(409, R"({"message":"E-mail \"taken\""})"), (message{http_status::fail, "E-mail \"taken\""}));
  EXPECT_EQ(sign_up(400, ""), (message{http_status::bad_request, ""}));
  EXPECT_EQ(sign_up(500, "not json"), (message{http_status::internal_server, ""}));
  EXPECT_EQ(sign_up(201, R"({"message":"welcome"})"), (message{http_status::success, R"({"message":"welcome"})"}));
}

TEST_F(Replies, ForumNameCheck) {
  EXPECT_EQ(forum(200, R"({"message":"jo is free"})"), (message{http_status::success, "jo is free"}));
  EXPECT_EQ(forum(200, "{}"), (message{http_status::success, ""}));
  // On a 404 the caller gets a fixed text in place of the server's message, so "taken" is dropped.
  EXPECT_EQ(forum(404, R"({"message":"taken"})"), (message{http_status::not_found, "Not available"}));
}

TEST_F(Replies, AProfileIsFilledFromTheFlatMap) {
  // Raw literals leave the backslash in place, so the reader is given the six-character escape in
  // the name and has to turn it into the UTF-8 bytes c3 ab.
  const auto [status, p] = profile(200, R"({"profile":{"id":"4x2","email":"e@x","name":"Zo\u00eb","address":"A",)"
                                        R"("phone":"+1","company":"C","forum username":"zo","forum_username":"no",)"
                                        R"("registration date":"2026-01-02","confirmed":true}})");
  EXPECT_EQ(status, http_status::success);
  // The digits of the id string are joined and the x between them is passed over: 4x2 gives 42.
  EXPECT_EQ(p.id, 42);
  EXPECT_EQ(p.email, "e@x");
  EXPECT_EQ(p.name, "Zo\xc3\xab");
  EXPECT_EQ(p.address, "A");
  EXPECT_EQ(p.phone, "+1");
  EXPECT_EQ(p.company, "C");
  // Both spellings are in the body; the key with the space is used, and the later one with the
  // underscore does not replace it.
  EXPECT_EQ(p.forum_username, "zo");
  EXPECT_EQ(p.registration_date, "2026-01-02");
  EXPECT_TRUE(p.confirmed);
}

// The profile above has true as a bare literal and here it is a string, so the quotes make no
// difference. Letter case does, and 1 or a missing key counts as false.
TEST_F(Replies, ConfirmedMeansExactlyTheFourLettersTrue) {
  EXPECT_TRUE(profile(200, R"({"confirmed":"true"})").second.confirmed);
  EXPECT_FALSE(profile(200, R"({"confirmed":"True"})").second.confirmed);
  EXPECT_FALSE(profile(200, R"({"confirmed":1})").second.confirmed);
  EXPECT_FALSE(profile(200, R"({})").second.confirmed);
}

TEST_F(Replies, AFailedProfileIsEmpty) {
  // The body holds usable fields, but after a 403 they are not handed on and the profile keeps its
  // empty values.
  const auto [status, p] = profile(403, R"({"id":5,"name":"x"})");
  EXPECT_EQ(status, http_status::authz);
  EXPECT_EQ(p.id, 0);
  EXPECT_EQ(p.name, "");
  EXPECT_FALSE(p.confirmed);
}

TEST_F(Replies, ATruncatedProfileKeepsTheFieldsFound) {
  // The email string has no closing quote, so it yields no value, while id and name came before
  // the break. The status stays success because it follows the HTTP code and not how far the body
  // could be read.
  const auto [status, p] = profile(200, R"({"id":7,"name":"N","email":"e)");
  EXPECT_EQ(status, http_status::success);
  EXPECT_EQ(p.id, 7);
  EXPECT_EQ(p.name, "N");
  EXPECT_EQ(p.email, "");
}

TEST_F(Replies, Billing) {
  auto promise = std::make_shared<std::promise<std::pair<http_status, kelvo_session::billing>>>();
  tokens.push_back(account.get_billing([promise](http_status s, kelvo_session::billing b) {
    promise->set_value({s, b});
  }));
  // The id is a bare number here and was a string in the full profile above; both forms arrive as
  // an integer.
  const auto [status, b] =
      answer(promise, 200, R"({"id":3,"plan":"Pro","billing_date":"2027-01-01","email":"e@x","product_id":"p1"})");
  EXPECT_EQ(status, http_status::success);
  EXPECT_EQ(b.id, 3);
  EXPECT_EQ(b.plan, "Pro");
  EXPECT_EQ(b.billing_date, "2027-01-01");
  EXPECT_EQ(b.email, "e@x");
  EXPECT_EQ(b.product_id, "p1");
}

TEST_F(Replies, PlansInTheOrderTheirObjectsClosed) {
  auto promise = std::make_shared<std::promise<std::pair<http_status, std::vector<kelvo_session::plan>>>>();
  tokens.push_back(
      kelvo_session::get_plans(&platform, base, [promise](http_status s, std::vector<kelvo_session::plan> p) {
        promise->set_value({s, p});
      }));
  // Prices are numbers in the reply but text in a plan, so 5.0 keeps its final zero, which a trip
  // through a floating-point value could lose.
  const auto [status, plans] = answer(promise, 200, R"([{"name":"A","price":4.99},{"name":"B","price":5.0}])");
  EXPECT_EQ(status, http_status::success);
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans[0].price, "4.99");
  EXPECT_EQ(plans[1].name, "B");
  EXPECT_EQ(plans[1].price, "5.0");

  // A promise can be set only once, so the second request needs its own.
  auto failed = std::make_shared<std::promise<std::pair<http_status, std::vector<kelvo_session::plan>>>>();
  tokens.push_back(
      kelvo_session::get_plans(&platform, base, [failed](http_status s, std::vector<kelvo_session::plan> p) {
        failed->set_value({s, p});
      }));
  // The body still lists a plan, but after a 502 it is ignored and the list comes back empty.
  const auto [fail_status, none] = answer(failed, 502, R"([{"name":"A"}])");
  EXPECT_EQ(fail_status, http_status::internal_server);
  EXPECT_TRUE(none.empty());
}

TEST_F(Replies, StatusOnlyOperationsMapTheStatus) {
  // The callback takes a status alone, so the message in each body has no effect on the outcome.
  for (const auto& [answer_status, expected] : std::vector<std::pair<int, http_status>>{
           {200, http_status::success}, {400, http_status::bad_request}, {0, http_status::fail}}) {
    auto promise = std::make_shared<std::promise<http_status>>();
    // Each pass sends a new request on the same platform, and answer picks the newest, so earlier
    // ones do not get in the way.
    tokens.push_back(account.change_password("a", "b", [promise](http_status s) { promise->set_value(s); }));
    EXPECT_EQ(answer(promise, answer_status, R"({"message":"x"})"), expected);
  }
}

}  // namespace
