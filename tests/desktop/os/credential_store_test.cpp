/*
 * Checks the credential operations by writing through the synchronous wrapper of the fixture and
 * reading the value back. Reading reports a missing entry, an empty value and a refused key alike
 * as an empty string, so the tests assert the result of each write separately. The last two tests
 * work as a pair: one starts this program again as a child that cannot reach a Secret Service, the
 * other is what the child runs.
 */
#include <chrono>
#include <memory>
#include <string>

#include <unistd.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "desktop/os/credential_store.h"
#include "desktop/os/qt_os_io.h"
#include "os_test_support.h"

namespace ov {
namespace {

// The tests talk to the private Secret Service of the test keyring; keys
// carry the process id so that runs never see each other's entries.
class CredentialStoreTest : public test::qt_io_test {
 protected:
  std::string key(const std::string& local) const {
    return local + "." + std::to_string(::getpid()) + "@example.org";
  }
};

TEST_F(CredentialStoreTest, RoundTripUnderANonAsciiEmail) {
  const std::string email = key("j\xC3\xB6rg.m\xC3\xBCller+\xE6\x97\xA5\xE6\x9C\xAC");
  ASSERT_TRUE(sync->write_credential(email, "s3cr\xC3\xA9t p\xC3\xA4ss"));
  EXPECT_EQ(sync->read_credential(email), "s3cr\xC3\xA9t p\xC3\xA4ss");
}

TEST_F(CredentialStoreTest, ANewValueReplacesTheOld) {
  const std::string email = key("replace");
  ASSERT_TRUE(sync->write_credential(email, "first"));
  ASSERT_TRUE(sync->write_credential(email, "second"));
  EXPECT_EQ(sync->read_credential(email), "second");
}

TEST_F(CredentialStoreTest, AnEmptyValueReadsBackEmpty) {
  const std::string email = key("empty");
  // A value goes in first, so that an ignored empty write would show up as "remembered".
  ASSERT_TRUE(sync->write_credential(email, "remembered"));
  ASSERT_TRUE(sync->write_credential(email, ""));
  EXPECT_EQ(sync->read_credential(email), "");
}

TEST_F(CredentialStoreTest, ValuesKeepEveryByte) {
  const std::string email = key("bytes");
  std::string value;
  // Starts with a zero byte and includes sequences that are not UTF-8, so handling the value as a
  // C string or as text would change it.
  for (int i = 0; i < 256; ++i) value += static_cast<char>(i);
  ASSERT_TRUE(sync->write_credential(email, value));
  EXPECT_EQ(sync->read_credential(email), value);
}

TEST_F(CredentialStoreTest, AKeyNeverWrittenReadsEmpty) { EXPECT_EQ(sync->read_credential(key("never")), ""); }

TEST_F(CredentialStoreTest, KeysAreDistinct) {
  ASSERT_TRUE(sync->write_credential(key("one"), "1"));
  ASSERT_TRUE(sync->write_credential(key("two"), "2"));
  EXPECT_EQ(sync->read_credential(key("one")), "1");
  EXPECT_EQ(sync->read_credential(key("two")), "2");
}

TEST_F(CredentialStoreTest, TheLongestValueIsTakenAndOneByteMoreIsRefused) {
  const std::string email = key("limit");
  const std::string longest(credential_value_limit, 'x');
  ASSERT_TRUE(sync->write_credential(email, longest));
  EXPECT_EQ(sync->read_credential(email), longest);

  // A short value replaces the longest one, so the last read shows that the refused write left the
  // entry as it was.
  ASSERT_TRUE(sync->write_credential(email, "kept"));
  EXPECT_FALSE(sync->write_credential(email, std::string(credential_value_limit + 1, 'y')));
  EXPECT_EQ(sync->read_credential(email), "kept");
}

TEST_F(CredentialStoreTest, KeysTheStoreCannotCarryAreRefused) {
  EXPECT_FALSE(sync->write_credential("not utf-8 \xFF\xFE", "v"));
  EXPECT_EQ(sync->read_credential("not utf-8 \xFF\xFE"), "");
  // The explicit length of 10 keeps the bytes after the zero; without it the key would be just
  // "nul", which is valid.
  EXPECT_FALSE(sync->write_credential(std::string("nul\0inside", 10), "v"));
  EXPECT_FALSE(sync->write_credential(std::string(credential_key_limit + 1, 'k'), "v"));
}

// Child role: the credential operations with no Secret Service to reach.
TEST(CredentialStoreChild, WithoutASecretService) {
  // An ordinary run of the whole program also reaches this test, without the role, and must not
  // try it against the real test keyring.
  if (test::child_role() != "no-service") GTEST_SKIP() << "runs only as the child of NoSecretService";
  qt_os_io io(qApp, test::scratch_dir() + "/data");
  test::sync_io sync(io);
  EXPECT_FALSE(sync.write_credential("someone@example.org", "the-secret-value"));
  EXPECT_EQ(sync.read_credential("someone@example.org"), "");
}

TEST(CredentialStoreNoService, FailsAndSaysWhyWithoutTheSecret) {
  // Nothing is created at this path, so connecting to the bus address made from it fails.
  const std::string nowhere = test::scratch_dir() + "/no-bus";
  auto child = test::spawn_self("CredentialStoreChild.WithoutASecretService", "no-service",
                                {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + nowhere});
  ASSERT_GT(child.pid, 0);
  auto outcome = test::finish(child);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output << outcome.errors;
  // A skipped or unmatched test can also end with exit code 0; the OK line proves that the child's
  // checks ran and passed.
  EXPECT_NE(outcome.output.find("[       OK ] CredentialStoreChild.WithoutASecretService"), std::string::npos)
      << outcome.output;
  // The failure has to be reported on standard error, while the value that was to be stored may
  // appear in neither stream.
  EXPECT_NE(outcome.errors.find("Credential store: "), std::string::npos) << outcome.errors;
  EXPECT_EQ(outcome.errors.find("the-secret-value"), std::string::npos);
  EXPECT_EQ(outcome.output.find("the-secret-value"), std::string::npos);
}

}  // namespace
}  // namespace ov
