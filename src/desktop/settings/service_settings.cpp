/*
 * Reads the service addresses and the stall timeout from the settings store and puts a built-in
 * value in place of whatever is missing or unusable. Addresses are trimmed but not checked as
 * URLs; the timeout is parsed and held to a range.
 */
#include "desktop/settings/service_settings.h"

#include <QSettings>
#include <QString>

namespace ov {

const char* const tokens_url_key = "tokens_url";
const char* const account_api_url_key = "account_api_url";
const char* const recovery_url_key = "recovery_url";
const char* const stall_timeout_key = "stall_timeout_seconds";

service_addresses default_service_addresses() {
  service_addresses a;
  a.tokens_url = "https://identity.kelvo.com/v2.0/tokens";
  a.account_api_url = "https://api.kelvo.com";
  a.recovery_url = "https://dashboard.kelvo.com/recovery/";
  return a;
}

namespace {

// Trims before testing, so a value of blanks alone counts as unset too.
std::string read_or(const QSettings& settings, const char* key, const std::string& fallback) {
  const QString value = settings.value(QLatin1String(key)).toString().trimmed();
  return value.isEmpty() ? fallback : value.toStdString();
}

}  // namespace

service_addresses read_service_addresses(const QSettings& settings) {
  const service_addresses defaults = default_service_addresses();
  service_addresses a;
  a.tokens_url = read_or(settings, tokens_url_key, defaults.tokens_url);
  a.account_api_url = read_or(settings, account_api_url_key, defaults.account_api_url);
  a.recovery_url = read_or(settings, recovery_url_key, defaults.recovery_url);
  // Account paths are appended with a leading "/", so a base written with a
  // trailing one would double it.
  while (!a.account_api_url.empty() && a.account_api_url.back() == '/') a.account_api_url.pop_back();
  return a;
}

// The result is in milliseconds: a stored "90" gives 90000, while "0", "1.5" and "86401" each give
// 60000.
std::chrono::milliseconds read_stall_timeout(const QSettings& settings) {
  bool ok = false;
  // toLongLong clears ok for an empty, non-numeric or overflowing string, so one test covers them.
  const qlonglong seconds = settings.value(QLatin1String(stall_timeout_key)).toString().trimmed().toLongLong(&ok);
  // A day is more than any transfer waits for a byte.
  if (!ok || seconds <= 0 || seconds > 86400) return std::chrono::seconds(60);
  return std::chrono::seconds(seconds);
}

}  // namespace ov
