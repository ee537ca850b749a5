// The identity token request over the real transport: the Qt OS layer, the
// platform adapter, our identity service and the real Swift behind it.

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "desktop/os/qt_os_io.h"
#include "model/platform/device_platform.h"
#include "services/openstack/session.h"
#include "support/http_client.h"
#include "support/local_service.h"
#include "support/setup_retry.h"

namespace ov {
namespace {

namespace fs = std::filesystem;

// The temporary directory has a fixed name, so tests that run at the same time need different
// values of KELVO_TEST_TMP. The platform gets the I/O layer and the same directory, so os must be
// made before it.
class TokenRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("KELVO_TEST_TMP");
    dir = (tmp && *tmp ? fs::path(tmp) : fs::temp_directory_path()) / "token-request-e2e";
    // Clears what an earlier test or run left, so that no stored state can influence the sign-in.
    // A directory that doesn't exist is no error here.
    fs::remove_all(dir);
    os = std::make_shared<qt_os_io>(QCoreApplication::instance(), dir.string());
    platform = std::make_unique<device_platform>(dir.string(), os);
  }

  // Signs in and waits, with the event loop running, for the one answer.
  std::optional<std::unique_ptr<openstack::session>> sign_in(const std::string& user, const std::string& password) {
    // The result has two levels: an empty optional means that no answer came in time, a held null
    // pointer that the answer was "no session". The flag is needed because got is null both before
    // an answer and after a refusal.
    bool answered = false;
    std::unique_ptr<openstack::session> got;
    // The callback writes to locals by reference, so it may run only while this function does.
    auto token = openstack::session::sign_in(platform.get(), user, password, service.tenant(), service.tokens_url(),
                                             [&](std::unique_ptr<openstack::session> s, std::string) {
                                               answered = true;
                                               got = std::move(s);
                                             });
    // A steady clock keeps the limit at 30 seconds even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!answered && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    if (!answered) return std::nullopt;
    return got;
  }

  test::local_service service;
  fs::path dir;
  std::shared_ptr<qt_os_io> os;
  std::unique_ptr<device_platform> platform;
};

TEST_F(TokenRequest, TheRightPasswordGivesASessionWhoseStorageAnswers) {
  const auto user = service.create_user();
  auto answer = sign_in(user.email, user.password);
  ASSERT_TRUE(answer.has_value()) << "no answer from the identity service";
  ASSERT_NE(*answer, nullptr);
  const openstack::session& s = **answer;
  EXPECT_FALSE(s.token.empty());
  EXPECT_EQ(s.storage_url, user.storage_url);
  EXPECT_EQ(s.container, user.email);

  // The token and URL it learnt reach the user's container on Swift.
  const auto put = test::setup_send("PUT", s.storage_url + "/" + test::http_client::encode(user.email) + "/hello",
                                    {Header("X-Auth-Token", s.token)}, "hi");
  // Swift answers 201 for a stored object and 404 when the container is missing, so this also
  // shows that the user's container exists already.
  EXPECT_EQ(put.status, 201) << put.error << put.body;
  const auto get = test::setup_send("GET", s.storage_url + "/" + test::http_client::encode(user.email) + "/hello",
                                    {Header("X-Auth-Token", s.token)});
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.body, "hi");
}

TEST_F(TokenRequest, AWrongPasswordOrUnknownUserGivesNoSession) {
  const auto user = service.create_user();
  // Each pair spoils one half of a valid sign-in: first the password, then the name.
  for (const auto& [name, password] : {std::make_pair(user.email, user.password + "x"),
                                       std::make_pair(test::local_service::unique_email(), user.password)}) {
    auto answer = sign_in(name, password);
    // Without this check a service that is down would pass for one that refuses.
    ASSERT_TRUE(answer.has_value()) << "no answer for " << name;
    EXPECT_EQ(*answer, nullptr) << name;
  }
}

}  // namespace
}  // namespace ov
