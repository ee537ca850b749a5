#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ov {

// config.bin remembers the account name of the last sign-in, never its
// password. Payload, little-endian: u64 flag (always written as 1), u64 n,
// the n bytes of the name, u64 n + 24.
struct config_contents {
  std::uint64_t flag = 0;
  std::string name;
  // The word after the name holds the payload length.
  bool trailer_ok = false;

  // A flag of 0 or a wrong trailer means the file cannot vouch for a stored
  // password, so only the name is used.
  bool look_up_password() const { return flag != 0 && trailer_ok; }
};

// What a payload holds; nothing when it is shorter than 24 bytes or its name
// length runs past the bytes there. Bytes after the trailer are not looked at.
std::optional<config_contents> read_config_file(const std::uint8_t* bytes, std::size_t size);

// The payload for an account name, as a sign-in writes it.
std::vector<std::uint8_t> config_file_payload(std::string_view name);

}  // namespace ov
