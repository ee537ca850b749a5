/*
 * Loads the stored user name and, where the file asks for it, the password from the credential
 * store, then hands both to one callback. The file is read first and parsed in the read's
 * completion; only a password lookup goes on through the model thread.
 */
#include <utility>

#include "model/model/config_file.h"
#include "model/model/model.h"
#include "model/os/results.h"

namespace ov {

namespace {

constexpr const char* config_file = "config.bin";

}  // namespace

void model::read_data_file(const std::string& name, std::function<void(std::vector<std::uint8_t>)> done) {
  platform.os_io->read_protected_file(platform.data_dir + "/" + name, make_binary_result(done));
}

void model::load_config(config_callback callback) {
  // Captures the poster instead of the model, whose members belong to another thread.
  read_data_file(config_file, [callback = std::move(callback), poster = poster](std::vector<std::uint8_t> bytes) {
    parse_config(bytes, callback, poster);
  });
}

// The callback gets two empty strings for an unreadable file, and a name with an empty password
// when no lookup is wanted.
void model::parse_config(const std::vector<std::uint8_t>& bytes, const config_callback& callback,
                         const std::function<void(command)>& poster) {
  auto contents = read_config_file(bytes.data(), bytes.size());
  if (!contents) {
    callback({}, {});
    return;
  }
  if (!contents->look_up_password()) {
    callback(std::move(contents->name), {});
    return;
  }
  // The credential store is reached from the model thread, through the
  // platform adapter; its answer comes back on the I/O thread.
  poster([callback, name = std::move(contents->name)](model& m) {
    m.platform.load_secret(name, [callback, name](std::string password) { callback(name, std::move(password)); });
  });
}

std::vector<std::uint8_t> model::config_payload(const std::string& name) { return config_file_payload(name); }

}  // namespace ov
