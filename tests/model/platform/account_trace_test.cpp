/*
 * Runs the account requests of kelvo_session through custom_platform with logging on, over a
 * recording OS layer that gives prepared answers. Each secret carries a mark, and at the end the
 * marks are looked for in the log and in the bytes sent to error.log. The same test checks that
 * the real values did go out, so masking cannot pass by spoiling the requests. Each step sets its
 * answer first, then waits for the reply and for the OS layer to become idle.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "model/platform/custom_platform.h"
#include "services/kelvo/kelvo_session.h"
#include "support/recording_os_io.h"

namespace ov {
namespace {

using test::os_outcome;

const std::string base_url = "https://127.0.0.1:8443";
const std::string email = "zo\xC3\xAB@example.org";
// The quote, backslash and newline have to be escaped in JSON, and the mark comes after them.
// Masking that ended at the escaped quote would leave the mark in the log.
const std::string password = "Pa&s'\"\\\n-PWMARK-1";
const std::string new_password = "N\xC3\xA9w&'\"-PWMARK-2";
const std::string api_token = "eyJhbGciOi-TKMARK-3";
// With the mark at the very end, masking only the start of the value would show.
const std::string receipt =
    "MIITtgYJKoZIhvcNAQcCoIITpzCCE6MCAQExCzAJBgUrDgMCGgUAMIIDVwYJKoZIhvcNAQcBoIIDSASCA0Qx-RCMARK";

class AccountTrace : public ::testing::Test {
 protected:
  // Has to run before the request it is meant for.
  void answer(int status, std::string body) {
    os_outcome reply;
    reply.status = status;
    reply.headers = {Header("Content-Type", "application/json")};
    reply.text = std::move(body);
    os->set_outcome("http_request", reply);
  }
  // Replays the recorded calls: a write replaces the content, an append extends it.
  std::string error_log_bytes() const {
    std::string last;
    for (const auto& call : os->calls()) {
      if (call.operation == "write_file") last.assign(call.bytes.begin(), call.bytes.end());
    // Between rewrites the log is appended to.
    if (call.operation == "append_file") last.append(call.bytes.begin(), call.bytes.end());
    }
    return last;
  }

  std::shared_ptr<test::recording_os_io> os = std::make_shared<test::recording_os_io>();
  custom_platform platform{"/d", os, true};
};

// Every account request that carries a secret, built by the account client
// itself and sent through the adapter with logging on.
TEST_F(AccountTrace, AccountRequestsLeaveNoSecretInTheLog) {
  answer(200, R"({"token":")" + api_token + R"(","message":"ok"})");
  std::promise<std::unique_ptr<kelvo_session>> signed_in;
  auto a = kelvo_session::sign_in(
      &platform, base_url, email, password,
      [&signed_in](http_status, std::unique_ptr<kelvo_session> made) { signed_in.set_value(std::move(made)); });
  auto session = signed_in.get_future().get();
  // The caller's completion runs before the trace is logged, so a ready future does not yet mean
  // that the entry is in the log.
  os->wait_idle();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->token, api_token);

  answer(200, "");
  std::promise<http_status> changed;
  auto b = session->change_password(password, new_password, [&changed](http_status s) { changed.set_value(s); });
  EXPECT_EQ(changed.get_future().get(), http_status::success);
  os->wait_idle();

  answer(201, R"({"message":"registered"})");
  std::promise<http_status> registered;
  auto c = kelvo_session::sign_up(&platform, base_url, email, "Zo\xC3\xAB", "zoe", new_password,
                                  [&registered](http_status s, std::string) { registered.set_value(s); });
  EXPECT_EQ(registered.get_future().get(), http_status::success);
  os->wait_idle();

  answer(200, "");
  std::promise<http_status> verified;
  auto d = kelvo_session::send_store_receipt(&platform, base_url, email, "plan.100", receipt,
                                             [&verified](http_status s) { verified.set_value(s); });
  EXPECT_EQ(verified.get_future().get(), http_status::success);
  os->wait_idle();

  answer(200, R"({"id":7,"email":"zo\u00eb@example.org","name":"Zo\u00eb","token":")" + api_token + R"("})");
  std::promise<http_status> profiled;
  auto e = session->get_profile([&profiled](http_status s, kelvo_session::user_profile) { profiled.set_value(s); });
  EXPECT_EQ(profiled.get_future().get(), http_status::success);
  os->wait_idle();

  // The service got the real values.
  const auto calls = os->calls();
  // The first call is the sign-in and its third argument the body. Only the mark is searched for,
  // as the rest of the password is escaped there.
  EXPECT_NE(calls[0].args[2].find("PWMARK-1"), std::string::npos);
  bool token_sent = false;
  for (const auto& call : calls) {
    for (const auto& header : call.headers) token_sent = token_sent || header.value == api_token;
  }
  EXPECT_TRUE(token_sent);

  const auto log = platform.log_text();
  EXPECT_NE(log.find(R"("password":"[masked]")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"({"current_password":"[masked]","new_password":"[masked]","repeat_password":"[masked]"})"),
            std::string::npos)
      << log;
  // Only the receipt is masked; the plan beside it stays readable.
  EXPECT_NE(log.find(R"("plan":"plan.100","receipt-data":"[masked]")"), std::string::npos) << log;
  EXPECT_NE(log.find("token: [masked]\n"), std::string::npos) << log;
  EXPECT_NE(log.find(R"({"token":"[masked]","message":"ok"})"), std::string::npos) << log;
  // Searching for the marks instead of whole values also finds a secret that was escaped or masked
  // in part.
  for (const auto& text : {log, error_log_bytes()}) {
    for (const char* mark : {"PWMARK", "TKMARK", "RCMARK"}) EXPECT_EQ(text.find(mark), std::string::npos) << mark;
  }
}

}  // namespace
}  // namespace ov
