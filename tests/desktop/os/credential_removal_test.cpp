// libsecret before anything of Qt: glib's headers clash with Qt's keywords.
#include <libsecret/secret.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "desktop/os/credential_store.h"
#include "os_test_support.h"

namespace ov {
namespace {

// Whether the test keyring holds an entry for the key at all, empty or not:
// what a keyring browser would list. Asked of the Secret Service directly,
// by the attributes the client's entries carry.
bool keyring_lists(const std::string& key) {
  static const SecretSchema schema = [] {
    SecretSchema s;
    std::memset(&s, 0, sizeof s);
    s.name = "orvak.kelvo.Credential";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = "target";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(&schema, nullptr, &error, "target", key.c_str(), nullptr);
  if (error) {
    ADD_FAILURE() << error->message;
    g_clear_error(&error);
  }
  const bool listed = value != nullptr;
  if (value) secret_value_unref(value);
  return listed;
}

class CredentialRemovalTest : public test::qt_io_test {
 protected:
  std::string key(const std::string& local) const {
    return local + "." + std::to_string(::getpid()) + "@example.org";
  }
};

TEST_F(CredentialRemovalTest, ClearingRemovesTheEntryAndReadingItGivesTheEmptyPassword) {
  const std::string email = key("forget");
  ASSERT_TRUE(sync->write_credential(email, "remembered"));
  ASSERT_TRUE(keyring_lists(email));
  ASSERT_TRUE(sync->clear_credential(email));
  EXPECT_FALSE(keyring_lists(email)) << "no entry, not an empty one, is left for the account";
  EXPECT_EQ(sync->read_credential(email), "");
  // Clearing what is not there is no failure.
  EXPECT_TRUE(sync->clear_credential(email));
  EXPECT_TRUE(sync->clear_credential(key("never")));
}

TEST_F(CredentialRemovalTest, ClearingOneKeyLeavesTheOthers) {
  ASSERT_TRUE(sync->write_credential(key("stays"), "kept"));
  ASSERT_TRUE(sync->write_credential(key("goes"), "gone"));
  ASSERT_TRUE(sync->clear_credential(key("goes")));
  EXPECT_EQ(sync->read_credential(key("stays")), "kept");
  EXPECT_TRUE(keyring_lists(key("stays")));
}

TEST_F(CredentialRemovalTest, KeysTheStoreCannotCarryAreRefused) {
  std::string reason;
  EXPECT_FALSE(remove_credential("not utf-8 \xFF\xFE", reason));
  EXPECT_FALSE(reason.empty());
}

}  // namespace
}  // namespace ov
