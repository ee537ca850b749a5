// Feeds arbitrary bytes to the config.bin reader. Besides the sanitizers'
// own checks: a payload it accepts holds a name that fits in it, bytes after
// a correct trailer change nothing, and a payload with flag 1 and a correct
// trailer is exactly what the writer makes of its name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/model/config_file.h"

namespace {

std::uint64_t u64_at(const std::uint8_t* at) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(at[i]) << (8 * i);
  return v;
}

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto contents = ov::read_config_file(data, size);
  if (!contents) {
    require(size < 24 || u64_at(data + 8) > size - 24);
    return 0;
  }
  const std::size_t n = contents->name.size();
  require(size >= 24 && n <= size - 24);
  require(contents->flag == u64_at(data));
  require(std::memcmp(contents->name.data(), data + 16, n) == 0);
  if (!contents->trailer_ok) return 0;

  const std::size_t length = n + 24;
  std::vector<std::uint8_t> longer(data, data + length);
  longer.insert(longer.end(), data, data + size);
  const auto again = ov::read_config_file(longer.data(), longer.size());
  require(again && again->flag == contents->flag && again->name == contents->name && again->trailer_ok);

  const auto written = ov::config_file_payload(contents->name);
  require(written.size() == length);
  if (contents->flag == 1) require(std::memcmp(written.data(), data, length) == 0);
  const auto reread = ov::read_config_file(written.data(), written.size());
  require(reread && reread->flag == 1 && reread->name == contents->name && reread->look_up_password());
  return 0;
}
