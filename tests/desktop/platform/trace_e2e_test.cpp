// A whole session against the local service with logging on: the storage and
// account clients sign in, change the password and work with the container
// through the adapter, and error.log holds a trace of all of it but neither
// password nor any token.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <QCoreApplication>

#include "desktop/os/os_test_support.h"
#include "desktop/os/qt_os_io.h"
#include "model/platform/custom_platform.h"
#include "services/kelvo/kelvo_session.h"
#include "services/openstack/session.h"
#include "support/local_service.h"

namespace ov {
namespace {

using namespace std::chrono_literals;

// Both passwords mix quotes, a backslash and a non-ASCII letter, which encoders may rewrite.
// PWMARK is plain ASCII letters, so it can be searched for even where the rest of a password was
// escaped.
const std::string password = "P&s'\"\\\n\xC3\xA9-PWMARK-old";
const std::string new_password = "N\xC3\xA9w&'\"\\-PWMARK-new";

// Logging is on from the moment the platform is made, so the log covers the first sign-in too.
// Each test gets a user of its own, which lets it change the password without disturbing others.
class TraceE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    data = test::scratch_dir() + "/data";
    io = std::make_shared<qt_os_io>(qApp, data);
    platform = std::make_unique<custom_platform>(data, io, true);
    user = service.create_user(test::local_service::unique_email(), password);
  }

  // Runs the event loop while it waits, so that the callbacks that fill the optional can be
  // delivered.
  template <class T>
  static bool wait_for(const std::optional<T>& value) {
    return test::run_events_until([&value] { return value.has_value(); }, 30000ms);
  }

  std::unique_ptr<openstack::session> storage_sign_in(const std::string& with) {
    // The outer optional says whether the callback has come, the inner pointer whether it brought
    // a session. The caller gets nullptr in both failing cases, but only a missing answer is
    // reported here.
    std::optional<std::unique_ptr<openstack::session>> made;
    auto token = openstack::session::sign_in(platform.get(), user.email, with, service.tenant(), service.tokens_url(),
                                             [&made](std::unique_ptr<openstack::session> s, std::string) { made = std::move(s); });
    EXPECT_TRUE(wait_for(made));
    return made ? std::move(*made) : nullptr;
  }

  std::string error_log() const {
    const auto bytes = test::file_bytes(data + "/error.log");
    return std::string(bytes.begin(), bytes.end());
  }

  // Members are destroyed from the bottom up: the platform goes first, then this handle on the I/O
  // layer, and the service that they talked to last.
  test::local_service service;
  test::local_service::user user;
  std::string data;
  std::shared_ptr<qt_os_io> io;
  std::unique_ptr<custom_platform> platform;
};

TEST_F(TraceE2e, ErrorLogOfAWholeSessionHoldsNoPasswordAndNoToken) {
  auto storage = storage_sign_in(password);
  ASSERT_NE(storage, nullptr);

  std::optional<int> created;
  auto a = storage->create_folder(
      "trace test", [&created](int status, const std::vector<Header>&, std::string) { created = status; });
  ASSERT_TRUE(wait_for(created));
  EXPECT_EQ(*created, 201);

  std::optional<std::unique_ptr<kelvo_session>> account;
  auto b =
      kelvo_session::sign_in(platform.get(), service.account_api_url(), user.email, password,
                             [&account](http_status, std::unique_ptr<kelvo_session> s) { account = std::move(s); });
  ASSERT_TRUE(wait_for(account));
  ASSERT_NE(*account, nullptr);

  std::optional<http_status> changed;
  auto c = (*account)->change_password(password, new_password, [&changed](http_status s) { changed = s; });
  ASSERT_TRUE(wait_for(changed));
  EXPECT_EQ(*changed, http_status::success);

  std::optional<http_status> profiled;
  auto d = (*account)->get_profile([&profiled](http_status s, kelvo_session::user_profile) { profiled = s; });
  ASSERT_TRUE(wait_for(profiled));
  EXPECT_EQ(*profiled, http_status::success);

  // Signing in with the new password proves that the change took effect, and puts a second storage
  // sign-in into the log.
  auto again = storage_sign_in(new_password);
  ASSERT_NE(again, nullptr);

  const std::string secrets[] = {"PWMARK", storage->token, again->token, (*account)->token};
  // The file lags behind the log in memory. Searching it before the two agree could miss a secret
  // that was still on its way to the disk.
  ASSERT_TRUE(test::run_events_until([this] { return error_log() == platform->log_text(); }, 30000ms));
  const auto log = error_log();
  // These checks come before the search for secrets: they show that addresses, headers and bodies
  // were really traced, so that a log without secrets is not merely an empty one.
  EXPECT_NE(log.find("POST " + service.tokens_url() + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("X-Auth-Token: [masked]\n"), std::string::npos) << log;
  EXPECT_NE(log.find("token: [masked]\n"), std::string::npos) << log;
  // The keys stay readable and each value is replaced as a whole, so not even the length of a
  // password shows.
  EXPECT_NE(log.find(R"({"current_password":"[masked]","new_password":"[masked]","repeat_password":"[masked]"})"),
            std::string::npos)
      << log;
  for (const auto& secret : secrets) {
    // An empty string is found at position 0 of any text, so a missing token would look like a
    // leak; it stops the test here instead.
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  }
  EXPECT_EQ(test::mode_of(data + "/error.log"), 0600u);
}

}  // namespace
}  // namespace ov
