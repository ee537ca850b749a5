// Renewals that meet a password changed in the app, an identity service that
// fails, trickles or names a far end, and what of the password is left in
// memory once the account has signed out.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "support/report_catcher.h"
#include "token_life_e2e_support.h"

namespace ov::test {
namespace {

// The identity service's token requests since `before`.
std::size_t since(std::size_t before, const rewriting_relay& relay) { return relay.requests().size() - before; }

TEST_F(TokenLifeE2e, APasswordChangedInTheAppIsTheOneTheNextRenewalUses) {
  stopwatch time;
  put("a.txt", "the first file\n");
  sign_in(root);
  const std::int32_t a = file_id(*app, "a.txt");
  const std::string changed = user.password + "-Changed";
  auto answer = std::make_shared<std::promise<http_status>>();
  auto status = answer->get_future();
  app->subject->post_change_password(user.password, changed, [answer](http_status s) { answer->set_value(s); });
  ASSERT_EQ(spin_for(status, long_wait), http_status::success);
  user.password = changed;
  // The identity service takes the new password now.
  ASSERT_FALSE(token_in(service.identity_sign_in(user.email, changed).body).empty());

  wait_until_client_token_ended();
  const std::size_t before = identity.requests().size();
  report_catcher downloaded;
  app->subject->post_download_selection({}, {a}, downloaded.reply());
  ASSERT_TRUE(settled());
  EXPECT_TRUE(downloaded.told().empty()) << ::testing::PrintToString(downloaded.told());
  EXPECT_EQ(state_of(*app, a), FileState::cached);

  const std::string dir = app->data_dir() + "-local";
  fs::remove_all(dir);
  write_local(dir + "/b.txt", "sent after the change\n");
  wait_until_client_token_ended();
  app->on_model([&](model& m) {
    m.upload_files(0, {"b.txt"}, {dir + "/b.txt"}, {});
    return true;
  });
  ASSERT_TRUE(spin_until(
      [&] {
        const auto files = app->files();
        return files.count("b.txt") && files.at("b.txt").state == FileState::cached;
      },
      long_wait));
  ASSERT_TRUE(settled());
  EXPECT_EQ(content_of("b.txt"), "sent after the change\n");
  EXPECT_EQ(app->files().at("b.txt").hash, store_send("HEAD", object_url("b.txt")).etag_md5());
  EXPECT_EQ(store_names(), (strings{"a.txt", "b.txt"}));
  std::cerr << "token requests for the download and the upload after the change: " << since(before, identity)
            << "\n";
  EXPECT_EQ(since(before, identity), 2u) << "one renewal for each token's end";
  fs::remove_all(dir);
}

struct identity_fault {
  const char* what;
  // The relay's own answer to the token request (status 0: the connection
  // closed unanswered); hold: the request waits, and the transport's stall
  // timer ends it.
  int status;
  bool hold;
  failure_reason told;
};

class IdentityFaultE2e : public TokenLifeE2e, public ::testing::WithParamInterface<identity_fault> {
 protected:
  // The token requests the client's session has made.
  std::size_t renewals() {
    return app->on_model([](model& m) {
      return m.storage_session && m.storage_session->renewal ? m.storage_session->renewal->renewals() : 0;
    });
  }
  void fail_identity() {
    if (GetParam().hold) {
      identity.hold(true);
    } else {
      identity.answer_itself("POST", "/tokens", {GetParam().status, "down for a moment"});
    }
  }
  void mend_identity() {
    identity.stop_answering_itself();
    identity.hold(false);
  }
};

// A fault during a renewal fails the actions that waited for it with their
// own cause and leaves the store and the rows as they were; once the
// identity service answers again, the next action renews and goes on.
TEST_P(IdentityFaultE2e, FailsTheWaitingActionsAndTheSessionGoesOn) {
  stopwatch time;
  put("a.txt", "first\n");
  put("b.txt", "second\n");
  put("c.txt", "to delete\n");
  sign_in(root);
  const std::int32_t a = file_id(*app, "a.txt");
  const std::int32_t b = file_id(*app, "b.txt");
  const std::int32_t c = file_id(*app, "c.txt");
  fail_identity();

  wait_until_client_token_ended();
  std::size_t before = identity.requests().size();
  const std::size_t renewals_before = renewals();
  report_catcher downloaded, deleted;
  app->subject->post_download_selection({}, {a, b}, downloaded.reply());
  app->subject->post_delete_selection({}, {c}, deleted.reply());
  auto folder_reply = std::make_shared<std::promise<folder_create_result>>();
  auto folder_result = folder_reply->get_future();
  app->subject->post([folder_reply](model& m) {
    m.create_folder(0, "New", [folder_reply](folder_create_result r) { folder_reply->set_value(r); });
  });
  const auto folder = spin_for(folder_result, long_wait);
  ASSERT_TRUE(settled());
  const told_files expected{{"a.txt", GetParam().told}, {"b.txt", GetParam().told}};
  EXPECT_EQ(downloaded.told(), expected);
  EXPECT_EQ(deleted.told(), (told_files{{"c.txt", GetParam().told}}));
  EXPECT_EQ(folder, GetParam().told == failure_reason::sign_in_no_answer ? folder_create_result::sign_in_no_answer
                                                                         : folder_create_result::sign_in_failed);
  // Qt sends a request once more by itself when the connection closes
  // before any reply: the relay may see two for the one renewal.
  std::cerr << GetParam().what << ": renewals for the actions during the fault: " << renewals() - renewals_before
            << ", token requests that reached the identity service: " << since(before, identity) << "\n";
  EXPECT_EQ(renewals() - renewals_before, 1u) << "one for the burst";
  EXPECT_GE(since(before, identity), 1u);
  EXPECT_EQ(store_names(), (strings{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(app->tree(), (strings{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(state_of(*app, a), FileState::remote);
  EXPECT_EQ(state_of(*app, c), FileState::remote);

  mend_identity();
  before = identity.requests().size();
  report_catcher again, removed;
  app->subject->post_download_selection({}, {a}, again.reply());
  app->subject->post_delete_selection({}, {c}, removed.reply());
  ASSERT_TRUE(settled());
  EXPECT_TRUE(again.told().empty()) << ::testing::PrintToString(again.told());
  EXPECT_TRUE(removed.told().empty()) << ::testing::PrintToString(removed.told());
  EXPECT_EQ(state_of(*app, a), FileState::cached);
  EXPECT_EQ(store_names(), (strings{"a.txt", "b.txt"}));
  EXPECT_EQ(app->tree(), (strings{"a.txt", "b.txt"}));
  std::cerr << GetParam().what << ": token requests once it answers again: " << since(before, identity) << "\n";
  EXPECT_GE(since(before, identity), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, IdentityFaultE2e,
    ::testing::Values(identity_fault{"closed unanswered", 0, false, failure_reason::sign_in_no_answer},
                      identity_fault{"answered 500", 500, false, failure_reason::sign_in_failed},
                      identity_fault{"hangs", 0, true, failure_reason::sign_in_no_answer}),
    [](const ::testing::TestParamInfo<identity_fault>& info) {
      return std::string(info.param.status == 500 ? "Status500" : info.param.hold ? "Hang" : "Closed");
    });

// A reply that comes a byte every 2 s never stalls the transport; the
// renewal's deadline answers the six downloads that wait for it.
TEST_F(TokenLifeE2e, ARenewalThatTricklesIsEndedByItsDeadline) {
  stopwatch time;
  std::vector<std::int32_t> ids;
  for (int i = 0; i < 6; ++i) put("f" + std::to_string(i) + ".txt", "file " + std::to_string(i) + "\n");
  sign_in(root);
  for (int i = 0; i < 6; ++i) ids.push_back(file_id(*app, "f" + std::to_string(i) + ".txt"));
  identity.trickle_replies(std::chrono::milliseconds(2000));

  wait_until_client_token_ended();
  const std::size_t before = identity.requests().size();
  const auto asked = clock_type::now();
  report_catcher report;
  app->subject->post_download_selection({}, ids, report.reply());
  ASSERT_TRUE(spin_until([&] { return report.answers() > 0; }, long_wait));
  std::cerr << "the waiting downloads were answered after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - asked).count() << " ms\n";
  told_files expected;
  for (int i = 0; i < 6; ++i) expected.emplace_back("f" + std::to_string(i) + ".txt", failure_reason::sign_in_no_answer);
  EXPECT_EQ(report.told(), expected);
  EXPECT_EQ(since(before, identity), 1u);
  for (const std::int32_t g : ids) EXPECT_EQ(state_of(*app, g), FileState::remote);

  identity.trickle_replies(std::chrono::milliseconds(0));
  report_catcher again;
  app->subject->post_download_selection({}, ids, again.reply());
  ASSERT_TRUE(settled());
  EXPECT_TRUE(again.told().empty()) << ::testing::PrintToString(again.told());
  for (const std::int32_t g : ids) EXPECT_EQ(state_of(*app, g), FileState::cached);
  EXPECT_EQ(store_names().size(), 6u);
}

// Tokens said to end in the year 9999, past what a clock of nanoseconds
// counts: each one the store refuses is renewed once, and a burst of
// refusals costs one token request.
TEST_F(TokenLifeE2e, ATokenSaidToEndInTheYear9999IsRenewedOncePerRefusal) {
  stopwatch time;
  std::vector<std::int32_t> ids;
  for (int i = 0; i < 6; ++i) put("f" + std::to_string(i) + ".txt", "file " + std::to_string(i) + "\n");
  identity.rewrite_replies([](const std::string&, std::string body) {
    return std::regex_replace(body, std::regex(R"("expires": *"[^"]*")"), R"("expires": "9999-12-31T23:59:59Z")");
  });
  sign_in(root);
  ASSERT_NE(identity.replies().back().find("9999-12-31"), std::string::npos) << identity.replies().back();
  for (int i = 0; i < 6; ++i) ids.push_back(file_id(*app, "f" + std::to_string(i) + ".txt"));

  for (int round = 0; round < 2; ++round) {
    wait_until_client_token_ended();
    const std::size_t before = identity.requests().size();
    report_catcher report;
    app->subject->post_download_selection({}, {ids[round * 3], ids[round * 3 + 1], ids[round * 3 + 2]},
                                          report.reply());
    ASSERT_TRUE(settled());
    EXPECT_TRUE(report.told().empty()) << ::testing::PrintToString(report.told());
    std::cerr << "token requests for three downloads refused at once: " << since(before, identity) << "\n";
    EXPECT_EQ(since(before, identity), 1u);
  }
  for (const std::int32_t g : ids) EXPECT_EQ(state_of(*app, g), FileState::cached);
}

}  // namespace
}  // namespace ov::test
