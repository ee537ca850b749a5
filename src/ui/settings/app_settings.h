#pragma once

namespace ov {

// The one setting of the user, in the native settings store: logging is on
// exactly when it holds "true".
constexpr const char* logging_enabled_key = "logging_enabled";

// Shown by the about screen after "Version ".
constexpr const char* app_version = "0.9.14";

}  // namespace ov
