#include <cstring>
#include <utility>

#include "model/model/model.h"
#include "model/os/results.h"

namespace ov {

namespace {

constexpr const char* config_file = "config.bin";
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

void model::read_data_file(const std::string& name, std::function<void(std::vector<std::uint8_t>)> done) {
  platform.os_io->read_protected_file(platform.data_dir + "/" + name, make_binary_result(done));
}

void model::load_config(config_callback callback) {
  read_data_file(config_file, [callback = std::move(callback), poster = poster](std::vector<std::uint8_t> bytes) {
    parse_config(bytes, callback, poster);
  });
}

void model::parse_config(const std::vector<std::uint8_t>& bytes, const config_callback& callback,
                         const std::function<void(command)>& poster) {
  const std::size_t size = bytes.size();
  if (size < config_overhead) {
    callback({}, {});
    return;
  }
  const std::uint64_t flag = read_u64(bytes.data());
  const std::uint64_t n = read_u64(bytes.data() + 8);
  // The stored length is checked against the bytes there before it is used.
  if (n > size - config_overhead) {
    callback({}, {});
    return;
  }
  std::string name(reinterpret_cast<const char*>(bytes.data() + 16), static_cast<std::size_t>(n));
  const std::uint64_t trailer = read_u64(bytes.data() + 16 + n);
  if (flag == 0 || trailer != n + config_overhead) {
    callback(std::move(name), {});
    return;
  }
  // The credential store is reached from the model thread, through the
  // platform adapter; its answer comes back on the I/O thread.
  poster([callback, name = std::move(name)](model& m) {
    m.platform.load_secret(name, [callback, name](std::string password) { callback(name, std::move(password)); });
  });
}

std::vector<std::uint8_t> model::config_payload(const std::string& name) {
  std::vector<std::uint8_t> payload(name.size() + config_overhead, 0);
  write_u64(payload.data(), 1);
  write_u64(payload.data() + 8, name.size());
  if (!name.empty()) std::memcpy(payload.data() + 16, name.data(), name.size());
  write_u64(payload.data() + 16 + name.size(), name.size() + config_overhead);
  return payload;
}

}  // namespace ov
