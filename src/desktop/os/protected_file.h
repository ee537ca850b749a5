#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ov {

// A protected file is its payload followed by the payload's SHA-256 digest
// (32 raw bytes), with nothing else before or after.
constexpr std::size_t protected_digest_size = 32;

std::array<std::uint8_t, protected_digest_size> sha256(const std::uint8_t* data, std::size_t size);

// Writes payload and digest to the path followed by ".bak", forces them to
// disk and renames the side file over the path in one step, so that a reader
// (or a crash at any moment) finds the old file or the new one, never a gap.
// True only when the rename succeeded; on failure the file at the path is
// untouched and the side file is removed.
bool write_protected_file(const std::string& path, const std::vector<std::uint8_t>& payload);

// The payload, or nothing when the file is missing, holds 32 bytes or fewer,
// or its digest does not match. The side file is never read.
std::vector<std::uint8_t> read_protected_file(const std::string& path);

}  // namespace ov
