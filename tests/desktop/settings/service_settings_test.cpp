/*
 * Checks how the service addresses and the stall timeout are read from an INI file: a usable
 * stored value wins, and an unset or unusable one gives the default. Each test opens a QSettings
 * on a file in its own temporary directory, so the user's real settings play no part.
 */
#include "desktop/settings/service_settings.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ov {
namespace {

class ServiceSettings : public ::testing::Test {
 protected:
  // The parent directory must exist and be writable; otherwise isValid() is false, which is why
  // each test asserts it first.
  QTemporaryDir dir{QString::fromLocal8Bit(qgetenv("KELVO_TEST_TMP")) + "/settings-XXXXXX"};
  QString path() const { return dir.filePath("kelvo.conf"); }
};

TEST_F(ServiceSettings, UnsetKeysGiveTheBuiltInAddresses) {
  ASSERT_TRUE(dir.isValid());
  QSettings settings(path(), QSettings::IniFormat);
  const service_addresses a = read_service_addresses(settings);
  const service_addresses d = default_service_addresses();
  EXPECT_EQ(a.tokens_url, d.tokens_url);
  EXPECT_EQ(a.account_api_url, d.account_api_url);
  EXPECT_EQ(a.recovery_url, d.recovery_url);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(d.tokens_url.rfind("https://", 0), 0u) << "built-in addresses must be TLS";
  EXPECT_EQ(d.account_api_url.rfind("https://", 0), 0u);
}

TEST_F(ServiceSettings, StoredKeysOverrideAndLoseATrailingSlash) {
  ASSERT_TRUE(dir.isValid());
  {
    // The block ends the writer's life, and a QSettings stores its pending changes when it is
    // destroyed, before the reader below opens the file.
    QSettings settings(path(), QSettings::IniFormat);
    settings.setValue("logging_enabled", "true");
    settings.setValue(tokens_url_key, "http://127.0.0.1:25000/v2.0/tokens");
    // Both slashes must go, not just the last one.
    settings.setValue(account_api_url_key, "http://127.0.0.1:25001//");
    settings.setValue(recovery_url_key, "  ");
  }
  QSettings settings(path(), QSettings::IniFormat);
  const service_addresses a = read_service_addresses(settings);
  EXPECT_EQ(a.tokens_url, "http://127.0.0.1:25000/v2.0/tokens");
  EXPECT_EQ(a.account_api_url, "http://127.0.0.1:25001");
  EXPECT_EQ(a.recovery_url, default_service_addresses().recovery_url) << "a blank value falls back";
}

TEST_F(ServiceSettings, TheStallTimeoutIsSecondsAndFallsBackToAMinute) {
  ASSERT_TRUE(dir.isValid());
  struct stall_case {
    const char* stored;  // nullptr: unset
    long long seconds;
  };
  // Blanks around a number are ignored, so " 300 " gives 300. Zero, a negative number, a word, a
  // fraction and the too large 86401 all give 60.
  for (const stall_case c :
       {stall_case{nullptr, 60}, stall_case{"15", 15}, stall_case{" 300 ", 300}, stall_case{"0", 60},
        stall_case{"-5", 60}, stall_case{"ten", 60}, stall_case{"1.5", 60}, stall_case{"86401", 60}}) {
    QSettings settings(path(), QSettings::IniFormat);
    if (c.stored) {
      settings.setValue(stall_timeout_key, c.stored);
    } else {
      // The cases share one file, so the key is removed explicitly and the unset case holds
      // wherever it stands in the list.
      settings.remove(stall_timeout_key);
    }
    EXPECT_EQ(read_stall_timeout(settings), std::chrono::seconds(c.seconds)) << (c.stored ? c.stored : "(unset)");
  }
}

}  // namespace
}  // namespace ov
