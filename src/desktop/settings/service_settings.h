#pragma once

#include <chrono>

#include "model/model/service_addresses.h"

class QSettings;

namespace ov {

// The service addresses live in the native settings store beside
// "logging_enabled", so a test or a staging set-up can point the client at
// other servers; an unset or empty key falls back to the built-in address.
extern const char* const tokens_url_key;
extern const char* const account_api_url_key;
extern const char* const recovery_url_key;
// Seconds without a byte after which a request is stopped (the OS layer's
// stall timeout); unset, empty or not a positive whole number gives 60.
extern const char* const stall_timeout_key;

service_addresses default_service_addresses();
service_addresses read_service_addresses(const QSettings& settings);
std::chrono::milliseconds read_stall_timeout(const QSettings& settings);

}  // namespace ov
