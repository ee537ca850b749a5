/*
 * Reads and writes the config payload. Words are put together byte by byte with shifts, so the
 * result does not depend on the machine's byte order, and the reader and the writer must keep to
 * the same offsets.
 */
#include "model/model/config_file.h"

#include <cstring>

namespace ov {

namespace {

constexpr std::size_t config_overhead = 24;

std::uint64_t read_u64(const std::uint8_t* at) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(at[i]) << (8 * i);
  return v;
}

void write_u64(std::uint8_t* at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::optional<config_contents> read_config_file(const std::uint8_t* bytes, std::size_t size) {
  // The size test also keeps the subtraction below from wrapping around.
  if (bytes == nullptr || size < config_overhead) return std::nullopt;
  const std::uint64_t n = read_u64(bytes + 8);
  // The stored length is checked against the bytes there before it is used.
  if (n > size - config_overhead) return std::nullopt;
  config_contents out;
  out.flag = read_u64(bytes);
  out.name.assign(reinterpret_cast<const char*>(bytes + 16), static_cast<std::size_t>(n));
  // A wrong trailer does not reject the payload; the name is still returned and the mismatch only
  // recorded.
  out.trailer_ok = read_u64(bytes + 16 + n) == n + config_overhead;
  return out;
}

std::vector<std::uint8_t> config_file_payload(std::string_view name) {
  // For "bob" this is 27 bytes, with 3 stored at offset 8 and 27 at offset 19.
  std::vector<std::uint8_t> payload(name.size() + config_overhead, 0);
  write_u64(payload.data(), 1);
  write_u64(payload.data() + 8, name.size());
  // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
  if (!name.empty()) std::memcpy(payload.data() + 16, name.data(), name.size());
  write_u64(payload.data() + 16 + name.size(), name.size() + config_overhead);
  return payload;
}

}  // namespace ov
