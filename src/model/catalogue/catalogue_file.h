#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/catalogue/content_index.h"

namespace ov {

// The catalogue file (<user>.bin) holds, inside the protected-file wrapper:
// u64 version, the catalogue block, u64 length of the whole payload. All
// integers little-endian, no padding.
constexpr std::uint64_t catalogue_file_version = 5;

// The payload for the given catalogue: built in one allocation of exactly
// the right size.
std::vector<std::uint8_t> catalogue_payload(const content_index& index);

// The catalogue held by a payload, or null when the bytes are too short, too
// old, inconsistent in any column or missing their trailer. Bytes after a
// correct trailer are not looked at.
std::unique_ptr<content_index> parse_catalogue_payload(const std::uint8_t* bytes, std::size_t size);

// The same, falling back to a catalogue that holds the root only, which is
// what a sign-in goes on with when the file is missing or damaged.
std::unique_ptr<content_index> load_catalogue_payload(const std::vector<std::uint8_t>& bytes);

// The file name of a user's catalogue, the user name followed by ".bin";
// empty for a user name that would make it name another file (one holding
// "/", "\\" or NUL, or being empty, "." or "..").
std::optional<std::string> catalogue_file_name(std::string_view user_name);

}  // namespace ov
