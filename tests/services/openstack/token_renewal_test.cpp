#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "services/openstack/session.h"
#include "services/platform/unsent_request.h"
#include "support/fake_plat.h"

namespace {

using ov::Header;
using ov::openstack::session;
using ov::openstack::token_renewal;
using ov::test::completed;
using headers = std::vector<Header>;

const std::string tokens_url = "https://127.0.0.1:5000/v2.0/tokens";
const std::string storage = "http://127.0.0.1:8080/v1/AUTH_alice";
const std::string container = storage + "/alice";

std::string token_reply(const std::string& token) {
  return R"({"access":{"token":{"id":")" + token +
         R"("},"serviceCatalog":[{"name":"swift","type":"object-store","endpoints":[{"publicURL":")" + storage +
         R"("}]}]}})";
}

std::string token_of(const ov::test::fake_plat::request& r) {
  for (const auto& h : r.headers)
    if (h.name == "X-Auth-Token") return h.value;
  return "<none>";
}

class Renewal : public ::testing::Test {
 protected:
  Renewal() {
    account.renewal = std::make_shared<token_renewal>(
        &platform, "AUTH_old", token_renewal::credentials{"alice", "pw\"1", "Storage", tokens_url});
  }

  std::future<int> remove(const std::string& name) {
    auto promise = std::make_shared<std::promise<int>>();
    tokens.push_back(account.delete_object(name, [promise](int status) { promise->set_value(status); }));
    return promise->get_future();
  }

  ov::test::fake_plat::request request(std::size_t index) {
    const auto got = platform.wait_for_request(index);
    EXPECT_TRUE(got) << "no request " << index;
    return got.value_or(ov::test::fake_plat::request{});
  }

  std::size_t token_requests() {
    std::size_t n = 0;
    for (const auto& r : platform.requests()) n += r.url == tokens_url ? 1 : 0;
    return n;
  }

  ov::test::fake_plat platform;
  session account{&platform, "AUTH_old", storage, "alice"};
  std::vector<std::shared_ptr<ov::CancellationToken>> tokens;
};

TEST_F(Renewal, ARefusedTokenIsRenewedWithTheSignInsCredentialsAndTheRequestSentAgain) {
  auto status = remove("a.txt");
  EXPECT_EQ(token_of(request(0)), "AUTH_old");
  platform.reply(0, 401);
  const auto asked = request(1);
  EXPECT_EQ(asked.url, tokens_url);
  EXPECT_EQ(asked.body, session::sign_in_body("alice", "pw\"1", "Storage"));
  platform.reply(1, 200, {}, token_reply("AUTH_new"));
  const auto again = request(2);
  EXPECT_EQ(again.method, ov::http_method::delete_);
  EXPECT_EQ(again.url, container + "/a.txt");
  EXPECT_EQ(again.headers, (headers{{"X-Auth-Token", "AUTH_new"}}));
  platform.reply(2, 204);
  EXPECT_EQ(completed(status), 204);
  EXPECT_EQ(account.authorised().token(), "AUTH_new");
  // Later requests carry the new token from the start.
  auto later = remove("b.txt");
  EXPECT_EQ(token_of(request(3)), "AUTH_new");
  platform.reply(3, 204);
  EXPECT_EQ(completed(later), 204);
}

// Six refusals at once, and one more that comes after the renewal ended:
// one token request in all, and each request goes again with the new token.
TEST_F(Renewal, ABurstOfRefusalsMakesOneTokenRequest) {
  std::vector<std::future<int>> statuses;
  for (int i = 0; i < 7; ++i) statuses.push_back(remove("f" + std::to_string(i)));
  for (std::size_t i = 0; i < 7; ++i) request(i);
  for (std::size_t i = 0; i < 6; ++i) platform.reply(i, 401);
  EXPECT_EQ(request(7).url, tokens_url);
  platform.drain();
  EXPECT_EQ(platform.request_count(), 8u) << "nothing goes again before the renewal ends";
  platform.reply(7, 200, {}, token_reply("AUTH_new"));
  platform.drain();
  platform.reply(6, 401);
  for (std::size_t i = 8; i < 15; ++i) {
    const auto again = request(i);
    EXPECT_EQ(token_of(again), "AUTH_new");
    platform.reply(i, 204);
  }
  for (auto& s : statuses) EXPECT_EQ(completed(s), 204);
  EXPECT_EQ(token_requests(), 1u);
  EXPECT_EQ(account.renewal->renewals(), 1u);
}

TEST_F(Renewal, ARefusalOfTheRenewedTokenIsFinal) {
  auto status = remove("a.txt");
  request(0);
  platform.reply(0, 401);
  request(1);
  platform.reply(1, 200, {}, token_reply("AUTH_new"));
  request(2);
  platform.reply(2, 401, {{"X-Trans-Id", "tx2"}});
  EXPECT_EQ(completed(status), 401);
  platform.drain();
  EXPECT_EQ(platform.request_count(), 3u);
}

// A reply that gives the token's life.
std::string token_reply(const std::string& token, int seconds) {
  std::string reply = token_reply(token);
  const std::string times = R"("issued_at":"2026-12-17T20:00:00Z","expires":"2026-12-17T20:)" +
                            std::string(seconds < 600 ? "0" : "") + std::to_string(seconds / 60) + ":" +
                            (seconds % 60 < 10 ? "0" : "") + std::to_string(seconds % 60) + R"(Z",)";
  return reply.insert(reply.find("\"id\""), times);
}

// A burst that outlives the renewed token too: a request still waiting its
// turn when that token has lived its life is renewed once more; a renewed
// token that the store refuses while it should live is not.
TEST_F(Renewal, ARenewedTokenThatLivedItsLifeIsRenewedOnceMore) {
  auto slow = remove("slow.txt");
  request(0);
  platform.reply(0, 401);
  EXPECT_EQ(request(1).url, tokens_url);
  platform.reply(1, 200, {}, token_reply("AUTH_two", 0));
  EXPECT_EQ(token_of(request(2)), "AUTH_two");
  platform.reply(2, 401);
  EXPECT_EQ(request(3).url, tokens_url);
  platform.reply(3, 200, {}, token_reply("AUTH_three", 3600));
  const auto third = request(4);
  EXPECT_EQ(token_of(third), "AUTH_three");
  EXPECT_EQ(third.url, container + "/slow.txt");
  platform.reply(4, 401);
  EXPECT_EQ(completed(slow), 401);
  platform.drain();
  EXPECT_EQ(platform.request_count(), 5u);
}

// A reply whose token ends when `expires` says, as written.
std::string token_reply_expiring(const std::string& token, const std::string& expires) {
  std::string reply = token_reply(token);
  std::string times = R"("issued_at":"2026-12-17T20:00:00Z",)";
  if (!expires.empty()) times += R"("expires":")" + expires + R"(",)";
  return reply.insert(reply.find("\"id\""), times);
}

struct told_end {
  const char* what;
  std::string expires;
};

class TokenEnd : public Renewal, public ::testing::WithParamInterface<told_end> {};

// An end the clock cannot count, one that cannot be read, or none: the
// renewed token is taken to live, so a refusal of it is final. One token
// request and two sendings for the refusal.
TEST_P(TokenEnd, ARenewedTokenThatLivesOnIsRenewedOncePerRefusal) {
  SCOPED_TRACE(GetParam().what);
  auto status = remove("a.txt");
  request(0);
  platform.reply(0, 401);
  EXPECT_EQ(request(1).url, tokens_url);
  platform.reply(1, 200, {}, token_reply_expiring("AUTH_new", GetParam().expires));
  EXPECT_EQ(token_of(request(2)), "AUTH_new");
  EXPECT_FALSE(account.renewal->outlived("AUTH_new"));
  platform.reply(2, 401);
  EXPECT_EQ(completed(status), 401);
  platform.drain();
  EXPECT_EQ(platform.request_count(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Cases, TokenEnd,
                         ::testing::Values(told_end{"the year 9999", "9999-12-31T23:59:59Z"},
                                           told_end{"past 2318", "2400-01-01T00:00:00Z"},
                                           told_end{"a time zone it does not read", "2026-12-17T21:00:00+01:00"},
                                           told_end{"not a time", "tomorrow"},
                                           told_end{"none", ""}));

// An end already past when the reply came: the token is taken as ended,
// and one refused is renewed again, as far as the sendings go.
TEST_F(Renewal, ARenewedTokenSaidToHaveEndedIsRenewedAgainUpToTheLastSending) {
  auto status = remove("a.txt");
  request(0);
  platform.reply(0, 401);
  std::size_t at = 1;
  for (int sending = 2; sending <= 8; ++sending) {
    EXPECT_EQ(request(at).url, tokens_url);
    platform.reply(at++, 200, {}, token_reply_expiring("AUTH_" + std::to_string(sending), "2000-01-01T00:00:00Z"));
    EXPECT_EQ(token_of(request(at)), "AUTH_" + std::to_string(sending));
    platform.reply(at++, 401);
  }
  EXPECT_EQ(completed(status), 401);
  platform.drain();
  EXPECT_EQ(token_requests(), 7u);
}

// A token request with no answer by the deadline (a service that trickles
// its reply a byte at a time): it is cancelled, the waiters are told, and
// its late answer counts for nothing. The next refusal asks again.
TEST_F(Renewal, ARenewalPastItsDeadlineFailsItsWaitersAndIsCancelled) {
  account.renewal = std::make_shared<token_renewal>(&platform, "AUTH_old",
                                                    token_renewal::credentials{"alice", "pw\"1", "Storage", tokens_url},
                                                    -1, std::chrono::milliseconds(200));
  auto first = remove("a.txt");
  request(0);
  platform.reply(0, 401);
  EXPECT_EQ(request(1).url, tokens_url);
  EXPECT_EQ(completed(first), ov::openstack::identity_no_answer_status);
  platform.drain();
  EXPECT_TRUE(platform.cancelled(1));
  EXPECT_FALSE(platform.reply(1, 200, {}, token_reply("AUTH_late")));
  EXPECT_EQ(account.authorised().token(), "AUTH_old");

  auto later = remove("b.txt");
  request(2);
  platform.reply(2, 401);
  EXPECT_EQ(request(3).url, tokens_url);
  platform.reply(3, 200, {}, token_reply("AUTH_new"));
  EXPECT_EQ(token_of(request(4)), "AUTH_new");
  platform.reply(4, 204);
  EXPECT_EQ(completed(later), 204);
}

// A renewal that fails for a fault answers the requests still waiting for
// a turn too: they would go with the refused token. The burst in flight
// costs no other token request.
TEST_F(Renewal, AFaultAnswersTheRequestsWaitingForATurn) {
  const std::size_t turns = token_renewal::most_in_flight;
  std::vector<std::future<int>> statuses;
  for (std::size_t i = 0; i < turns + 1; ++i) statuses.push_back(remove("f" + std::to_string(i)));
  for (std::size_t i = 0; i < turns; ++i) request(i);
  platform.reply(0, 401);
  EXPECT_EQ(request(turns).url, tokens_url);
  platform.reply(turns, 503);
  EXPECT_EQ(completed(statuses[0]), ov::openstack::identity_failed_status);
  EXPECT_EQ(completed(statuses[turns]), ov::openstack::identity_failed_status);
  for (std::size_t i = 1; i < turns; ++i) platform.reply(i, 401);
  for (std::size_t i = 1; i < turns; ++i) EXPECT_EQ(completed(statuses[i]), ov::openstack::identity_failed_status);
  platform.drain();
  EXPECT_EQ(platform.request_count(), turns + 1);
}

// A password changed in the app: the next renewal signs in with it, and
// one under way with the old password that is refused is asked again.
TEST_F(Renewal, ANewPasswordIsTheOneRenewalsSignInWith) {
  account.renewal->change_password("the new one");
  auto first = remove("a.txt");
  request(0);
  platform.reply(0, 401);
  EXPECT_EQ(request(1).body, session::sign_in_body("alice", "the new one", "Storage"));
  platform.reply(1, 200, {}, token_reply("AUTH_two"));
  request(2);
  platform.reply(2, 204);
  EXPECT_EQ(completed(first), 204);

  auto second = remove("b.txt");
  request(3);
  platform.reply(3, 401);
  EXPECT_EQ(request(4).body, session::sign_in_body("alice", "the new one", "Storage"));
  account.renewal->change_password("newer still");
  platform.reply(4, 401);
  EXPECT_EQ(request(5).body, session::sign_in_body("alice", "newer still", "Storage"));
  platform.reply(5, 200, {}, token_reply("AUTH_three"));
  EXPECT_EQ(token_of(request(6)), "AUTH_three");
  platform.reply(6, 204);
  EXPECT_EQ(completed(second), 204);
  EXPECT_EQ(token_requests(), 3u);
}

struct failed_renewal {
  const char* what;
  int status;  // of the token request; 0: the identity service is not reached
  std::string body;
};

class RefusedRenewal : public Renewal, public ::testing::WithParamInterface<failed_renewal> {};

// The identity service refuses the credentials: every request that waited
// gets the 401; later refusals of the same token are final at once, with
// no token request of their own.
TEST_P(RefusedRenewal, EndsTheSession) {
  SCOPED_TRACE(GetParam().what);
  auto first = remove("a.txt");
  auto second = remove("b.txt");
  request(0);
  request(1);
  platform.reply(0, 401);
  platform.reply(1, 401);
  request(2);
  platform.reply(2, GetParam().status, {}, GetParam().body);
  EXPECT_EQ(completed(first), 401);
  EXPECT_EQ(completed(second), 401);
  auto later = remove("c.txt");
  EXPECT_EQ(token_of(request(3)), "AUTH_old");
  platform.reply(3, 401);
  EXPECT_EQ(completed(later), 401);
  EXPECT_EQ(token_requests(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedRenewal,
                         ::testing::Values(failed_renewal{"password changed elsewhere", 401, "{}"},
                                           failed_renewal{"account not let in", 403, ""}));

struct identity_fault {
  const char* what;
  int status;
  std::string body;
  int told;  // what the waiting requests answer
};

class FaultyRenewal : public Renewal, public ::testing::WithParamInterface<identity_fault> {};

// The identity service fails: the waiting requests are told why, and the
// session stays; a refusal after it renews again, and the request goes on.
TEST_P(FaultyRenewal, FailsTheWaitersAndTheNextRefusalRenewsAgain) {
  SCOPED_TRACE(GetParam().what);
  auto first = remove("a.txt");
  auto second = remove("b.txt");
  request(0);
  request(1);
  platform.reply(0, 401);
  EXPECT_EQ(request(2).url, tokens_url);
  platform.reply(2, GetParam().status, {}, GetParam().body);
  EXPECT_EQ(completed(first), GetParam().told);
  // Sent before the renewal failed: of the same burst, told the same.
  platform.reply(1, 401);
  EXPECT_EQ(completed(second), GetParam().told);
  EXPECT_EQ(token_requests(), 1u);

  auto later = remove("c.txt");
  EXPECT_EQ(token_of(request(3)), "AUTH_old");
  platform.reply(3, 401);
  EXPECT_EQ(request(4).url, tokens_url);
  platform.reply(4, 200, {}, token_reply("AUTH_new"));
  EXPECT_EQ(token_of(request(5)), "AUTH_new");
  platform.reply(5, 204);
  EXPECT_EQ(completed(later), 204);
  EXPECT_EQ(token_requests(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultyRenewal,
    ::testing::Values(identity_fault{"identity unreachable", 0, "", ov::openstack::identity_no_answer_status},
                      identity_fault{"a server fault", 500, "oops", ov::openstack::identity_failed_status},
                      identity_fault{"overloaded", 503, "", ov::openstack::identity_failed_status},
                      identity_fault{"tokens not found there", 404, "", ov::openstack::identity_failed_status},
                      identity_fault{"a reply without a token", 200, "{}", ov::openstack::identity_failed_status}));

TEST_F(Renewal, ACancelWhileWaitingForTheRenewalAnswersAtOnceAndSendsNothingMore) {
  auto status = remove("a.txt");
  request(0);
  platform.reply(0, 401);
  request(1);
  tokens.back()->cancel();
  EXPECT_EQ(completed(status), 0);
  platform.reply(1, 200, {}, token_reply("AUTH_new"));
  platform.drain();
  EXPECT_EQ(platform.request_count(), 2u);
}

TEST_F(Renewal, ARequestReleasedWhileWaitingIsAbandoned) {
  bool answered = false;
  tokens.push_back(account.delete_object("a.txt", [&answered](int) { answered = true; }));
  request(0);
  platform.reply(0, 401);
  request(1);
  tokens.clear();
  platform.reply(1, 200, {}, token_reply("AUTH_new"));
  platform.drain();
  EXPECT_EQ(platform.request_count(), 2u);
  EXPECT_FALSE(answered);
}

// Sign-out: the credentials go, a renewal under way ends, and nothing is
// renewed after it.
TEST_F(Renewal, ForgottenCredentialsEndTheSession) {
  auto waiting = remove("a.txt");
  request(0);
  platform.reply(0, 401);
  request(1);
  account.renewal->forget();
  EXPECT_EQ(completed(waiting), 401);
  auto later = remove("b.txt");
  request(2);
  platform.reply(2, 401);
  EXPECT_EQ(completed(later), 401);
  EXPECT_EQ(token_requests(), 1u);
}

// Each kind of request goes again as it went, with the new token first.
TEST_F(Renewal, EveryKindOfRequestIsSentAgainAsItWas) {
  std::promise<int> copied, made, listed_status;
  std::promise<std::pair<int, long long>> uploaded, downloaded;
  tokens.push_back(account.copy_object("a.txt", "b.txt", [&](int s) { copied.set_value(s); }));
  tokens.push_back(account.create_folder("docs", [&](int s, const headers&, std::string) { made.set_value(s); }));
  tokens.push_back(account.upload_object("up.txt", "/tmp/up.txt", "text/plain", {}, {},
                                         [&](int s, long long n, auto) { uploaded.set_value({s, n}); }));
  tokens.push_back(account.download_object("down.txt", "/tmp/down.txt", 5, {1, 2}, {},
                                           [&](int s, long long n, auto) { downloaded.set_value({s, n}); }));
  tokens.push_back(account.head_object("h.txt", [&](int s) { listed_status.set_value(s); }));
  std::vector<ov::test::fake_plat::request> first;
  for (std::size_t i = 0; i < 5; ++i) first.push_back(request(i));
  platform.reply(0, 401);
  platform.reply(1, 401);
  platform.finish_transfer(2, 401);
  platform.finish_transfer(3, 401);
  platform.reply(4, 401);
  EXPECT_EQ(request(5).url, tokens_url);
  platform.reply(5, 200, {}, token_reply("AUTH_new"));
  for (std::size_t i = 6; i < 11; ++i) {
    const auto again = request(i);
    // The same request as the first sending, the token apart.
    bool found = false;
    for (const auto& was : first) {
      if (was.url != again.url) continue;
      found = true;
      EXPECT_EQ(again.method, was.method);
      EXPECT_EQ(again.path, was.path);
      EXPECT_EQ(again.body, was.body);
      auto expected = was.headers;
      expected[0].value = "AUTH_new";
      EXPECT_EQ(again.headers, expected) << again.url;
    }
    EXPECT_TRUE(found) << again.url;
    if (again.path.empty()) {
      platform.reply(i, 201);
    } else {
      platform.finish_transfer(i, 201, {}, 5);
    }
  }
  auto c = copied.get_future(), m = made.get_future(), h = listed_status.get_future();
  auto u = uploaded.get_future(), d = downloaded.get_future();
  EXPECT_EQ(completed(c), 201);
  EXPECT_EQ(completed(m), 201);
  EXPECT_EQ(completed(h), 201);
  EXPECT_EQ(completed(u), (std::pair<int, long long>{201, 5}));
  EXPECT_EQ(completed(d), (std::pair<int, long long>{201, 5}));
  EXPECT_EQ(token_requests(), 1u);
}

// A page of a paged listing that meets the token's end is asked for again
// from the same marker: no name twice, none missed.
TEST_F(Renewal, AListingGoesOnFromThePageThatWasRefused) {
  auto promise = std::make_shared<std::promise<std::vector<std::string>>>();
  tokens.push_back(account.list_names("", "", [promise](std::vector<std::string> names) { promise->set_value(names); }));
  platform.reply(0, 200, {}, "a\nb\n");
  const auto second = request(1);
  platform.reply(1, 401);
  EXPECT_EQ(request(2).url, tokens_url);
  platform.reply(2, 200, {}, token_reply("AUTH_new"));
  const auto again = request(3);
  EXPECT_EQ(again.url, second.url);
  EXPECT_EQ(token_of(again), "AUTH_new");
  platform.reply(3, 200, {}, "c\nd\n");
  EXPECT_EQ(token_of(request(4)), "AUTH_new");
  platform.reply(4, 204);
  auto future = promise->get_future();
  EXPECT_EQ(completed(future), (std::vector<std::string>{"a", "b", "c", "d"}));
}

// A session that a sign-in made renews with that sign-in's own credentials.
TEST(SignedInRenewal, UsesTheSignInsCredentials) {
  ov::test::fake_plat platform;
  std::promise<std::unique_ptr<session>> made;
  auto sign_in = session::sign_in(&platform, "bob@example.com", "secret", "Storage", tokens_url,
                                  [&](std::unique_ptr<session> s, std::string) { made.set_value(std::move(s)); });
  ASSERT_TRUE(platform.wait_for_request(0));
  platform.reply(0, 200, {}, token_reply("AUTH_one"));
  auto future = made.get_future();
  auto s = completed(future);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->renewal);
  std::promise<int> status;
  auto token = s->delete_object("x", [&](int st) { status.set_value(st); });
  ASSERT_TRUE(platform.wait_for_request(1));
  platform.reply(1, 401);
  const auto asked = platform.wait_for_request(2);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->url, tokens_url);
  EXPECT_EQ(asked->body, session::sign_in_body("bob@example.com", "secret", "Storage"));
  platform.reply(2, 200, {}, token_reply("AUTH_two"));
  ASSERT_TRUE(platform.wait_for_request(3));
  platform.reply(3, 204);
  auto st = status.get_future();
  EXPECT_EQ(completed(st), 204);
}

}  // namespace

namespace {

// Requests beyond the turns wait unsent and take the token of the moment
// they go: one that waited through a renewal goes with the new token; one
// cancelled while it waits answers as never sent.
TEST_F(Renewal, RequestsBeyondTheTurnsWaitAndTakeTheTokenOfTheirTurn) {
  const std::size_t turns = token_renewal::most_in_flight;
  std::vector<std::future<int>> statuses;
  for (std::size_t i = 0; i < turns + 2; ++i) statuses.push_back(remove("f" + std::to_string(i)));
  for (std::size_t i = 0; i < turns; ++i) request(i);
  platform.drain();
  EXPECT_EQ(platform.request_count(), turns);
  tokens.back()->cancel();
  EXPECT_EQ(completed(statuses.back()), ov::unsent_status);
  platform.reply(0, 401);
  EXPECT_EQ(request(turns).url, tokens_url);
  platform.reply(turns, 200, {}, token_reply("AUTH_new"));
  const auto again = request(turns + 1);
  EXPECT_EQ(token_of(again), "AUTH_new");
  platform.reply(turns + 1, 204);
  // The turn given back lets the one that waited go, with the new token.
  const auto waited = request(turns + 2);
  EXPECT_EQ(waited.url, container + "/f" + std::to_string(turns));
  EXPECT_EQ(token_of(waited), "AUTH_new");
  platform.reply(turns + 2, 204);
  EXPECT_EQ(completed(statuses[0]), 204);
  EXPECT_EQ(completed(statuses[turns]), 204);
  for (std::size_t i = 1; i < turns; ++i) platform.reply(i, 204);
  platform.drain();
  EXPECT_EQ(platform.request_count(), turns + 3);
}

}  // namespace
