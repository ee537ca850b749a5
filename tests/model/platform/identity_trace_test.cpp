#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "model/platform/custom_platform.h"
#include "services/openstack/session.h"
#include "support/recording_os_io.h"

namespace ov {
namespace {

using test::os_outcome;

// Marked parts of each secret, so the log can be searched for any trace of
// them, escaped or not.
const std::string password = "Pa&s'\"\\\n\xC3\xA9-PWMARK";
const std::string identity_token = "gAAAAB-TKMARK-1";

const std::string identity_reply = R"({"access":{"token":{"id":")" + identity_token +
                                   R"(","expires":"2030-01-01T00:00:00Z","tenant":{"id":"t1","name":"Storage"}},)"
                                   R"("serviceCatalog":[{"name":"swift","type":"object-store",)"
                                   R"("endpoints":[{"publicURL":"https://127.0.0.1:8080/v1/AUTH_alice"}]}],)"
                                   R"("user":{"name":"alice@example.com"}}})";

std::string error_log_bytes(test::recording_os_io& os) {
  std::string last;
  for (const auto& call : os.calls()) {
    if (call.operation == "write_file") last.assign(call.bytes.begin(), call.bytes.end());
    // Between rewrites the log is appended to.
    if (call.operation == "append_file") last.append(call.bytes.begin(), call.bytes.end());
  }
  return last;
}

// The storage session's own requests, made through the adapter with logging
// on: the token request's password and the token in the reply and in every
// later request's header stay out of the log, while the session works with
// the real values.
TEST(IdentityTrace, SignInAndObjectRequestsLeaveNoSecretInTheLog) {
  auto os = std::make_shared<test::recording_os_io>();
  custom_platform platform("/d", os, true);

  os_outcome reply;
  reply.status = 200;
  reply.headers = {Header("Content-Type", "application/json"), Header("X-Subject-Token", identity_token)};
  reply.text = identity_reply;
  os->set_outcome("http_request", reply);
  std::promise<std::unique_ptr<openstack::session>> signed_in;
  auto sign_in = openstack::session::sign_in(
      &platform, "alice@example.com", password, "Storage", "https://127.0.0.1:5000/v2.0/tokens",
      [&signed_in](std::unique_ptr<openstack::session> made, std::string) { signed_in.set_value(std::move(made)); });
  auto session = signed_in.get_future().get();
  os->wait_idle();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->token, identity_token);
  EXPECT_EQ(os->calls()[0].args[2], openstack::session::sign_in_body("alice@example.com", password, "Storage"));

  os_outcome deleted;
  deleted.status = 204;
  os->set_outcome("http_request", deleted);
  std::promise<int> status;
  auto remove = session->delete_object("a%20b.txt", [&status](int s) { status.set_value(s); });
  EXPECT_EQ(status.get_future().get(), 204);
  os->wait_idle();

  const auto log = platform.log_text();
  EXPECT_NE(log.find("POST https://127.0.0.1:5000/v2.0/tokens\n"), std::string::npos);
  EXPECT_NE(log.find(R"("passwordCredentials":{"password":"[masked]","username":"alice@example.com"})"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(R"({"access":{"token":"[masked]","serviceCatalog")"), std::string::npos) << log;
  EXPECT_NE(log.find("DELETE https://127.0.0.1:8080/v1/AUTH_alice/alice@example.com/a%20b.txt\n"
                     "X-Auth-Token: [masked]\n"),
            std::string::npos)
      << log;
  for (const auto& text : {log, error_log_bytes(*os)}) {
    EXPECT_EQ(text.find("PWMARK"), std::string::npos);
    EXPECT_EQ(text.find("TKMARK"), std::string::npos);
  }
}

}  // namespace
}  // namespace ov
