// libsecret pulls in glib, whose headers clash with Qt's keyword macros; this
// file includes no Qt header.
#include <libsecret/secret.h>

#include "desktop/os/credential_store.h"

#include <cstring>

namespace ov {

namespace {

constexpr const char* entry_label = "KelvoKeychain";
// Store, remove and load all pass this same attribute name, so entries saved under one name are
// not found under another.
constexpr const char* key_attribute = "target";

// Built once, on first use, and shared by all three calls. With no flags set, libsecret also
// matches on the schema name, so changing that name hides entries already stored.
const SecretSchema* credential_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s;
    // Zeroing leaves a null name after the single attribute, which is what ends the list for
    // libsecret.
    std::memset(&s, 0, sizeof s);
    s.name = "orvak.kelvo.Credential";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = key_attribute;
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

// D-Bus carries attribute values as UTF-8 strings; anything else would be
// rejected deep inside the library, or cut at a NUL.
bool usable_key(const std::string& key, std::string& reason) {
  if (key.find('\0') != std::string::npos || !g_utf8_validate(key.data(), static_cast<gssize>(key.size()), nullptr)) {
    reason = "Credential key is not valid UTF-8";
    return false;
  }
  // Counts characters, not bytes: 32767 two-byte characters pass although they take 65534 bytes.
  // The count needs valid UTF-8, hence its place after the check above.
  if (g_utf8_strlen(key.data(), static_cast<gssize>(key.size())) > static_cast<glong>(credential_key_limit)) {
    reason = "Credential key is too long";
    return false;
  }
  return true;
}

// Takes ownership of the error: the message is copied out before it is freed. A null error gives
// "unknown error".
std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  g_clear_error(&error);
  return "Credential store: " + text;
}

}  // namespace

bool store_credential(const std::string& key, const std::string& value, std::string& reason) {
  if (!usable_key(key, reason)) return false;
  // 2560 bytes pass and 2561 are refused, before the store is contacted.
  if (value.size() > credential_value_limit) {
    reason = "Credential value is longer than " + std::to_string(credential_value_limit) + " bytes";
    return false;
  }
  SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "application/octet-stream");
  GError* error = nullptr;
  gboolean stored = secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, entry_label,
                                                      secret, nullptr, &error, key_attribute, key.c_str(), nullptr);
  // Released before the result is looked at, so both outcomes free it.
  secret_value_unref(secret);
  if (!stored) {
    reason = take_error(error);
    return false;
  }
  if (error) g_clear_error(&error);
  return true;
}

bool remove_credential(const std::string& key, std::string& reason) {
  if (!usable_key(key, reason)) return false;
  GError* error = nullptr;
  // False without an error only says that there was nothing to remove.
  secret_password_clear_sync(credential_schema(), nullptr, &error, key_attribute, key.c_str(), nullptr);
  if (error) {
    reason = take_error(error);
    return false;
  }
  return true;
}

std::string load_credential(const std::string& key, std::string& reason) {
  if (!usable_key(key, reason)) return {};
  GError* error = nullptr;
  SecretValue* secret =
      secret_password_lookup_binary_sync(credential_schema(), nullptr, &error, key_attribute, key.c_str(), nullptr);
  if (error) {
    if (secret) secret_value_unref(secret);
    reason = take_error(error);
    return {};
  }
  // No entry: `reason` stays as the caller passed it, so it must start empty to tell this from a
  // failure.
  if (!secret) return {};
  gsize length = 0;
  const gchar* bytes = secret_value_get(secret, &length);
  // Copied by length, which keeps embedded NULs, and before the unref, since the bytes belong to
  // `secret`.
  std::string value(bytes ? bytes : "", bytes ? length : 0);
  secret_value_unref(secret);
  return value;
}

}  // namespace ov
