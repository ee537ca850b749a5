#pragma once

#include <cstddef>
#include <string>

namespace ov {

// The per-user secret store (the desktop's Secret Service), one byte value
// under a string key. The calls block until the store answers; they are run
// on the I/O thread.

// The longest value and key the store takes; longer ones are refused and an
// earlier value stays.
constexpr std::size_t credential_value_limit = 2560;
constexpr std::size_t credential_key_limit = 32767;  // characters

// On failure, reason tells why, fit for the debug output; it never holds the
// value.
bool store_credential(const std::string& key, const std::string& value, std::string& reason);

// Removes the key's entry; a key without one is no failure. On failure,
// reason tells why.
bool remove_credential(const std::string& key, std::string& reason);

// The stored value; empty when there is none or the store failed, in which
// case reason is set.
std::string load_credential(const std::string& key, std::string& reason);

}  // namespace ov
