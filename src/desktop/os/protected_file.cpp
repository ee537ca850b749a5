#include "desktop/os/protected_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/os/file_jobs.h"

namespace ov {

namespace {

bool sync_fully(int fd) {
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// Makes the rename itself durable; a folder that cannot be opened or synced
// only loses that guarantee, not the file.
void sync_folder_of(const std::string& path) {
  std::string folder = folder_of(path);
  if (folder.empty()) folder = ".";
  unique_fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) sync_fully(dir.get());
}

}  // namespace

std::array<std::uint8_t, protected_digest_size> sha256(const std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, protected_digest_size> digest{};
  unsigned int length = 0;
  static const std::uint8_t nothing = 0;
  EVP_Digest(size ? data : &nothing, size, digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

bool write_protected_file(const std::string& path, const std::vector<std::uint8_t>& payload) {
  const std::string side = path + ".bak";
  unique_fd fd(::open(side.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd) return false;
  // A side file left by an older build may be wider open; the state file
  // inherits this mode through the rename.
  ::fchmod(fd.get(), 0600);

  auto digest = sha256(payload.data(), payload.size());
  bool complete = write_fully(fd.get(), payload.data(), payload.size()) &&
                  write_fully(fd.get(), digest.data(), digest.size()) && sync_fully(fd.get());
  complete = fd.close() && complete;
  if (!complete || std::rename(side.c_str(), path.c_str()) != 0) {
    ::unlink(side.c_str());
    return false;
  }
  sync_folder_of(path);
  return true;
}

std::vector<std::uint8_t> read_protected_file(const std::string& path) {
  std::vector<std::uint8_t> bytes = read_whole_file(path);
  if (bytes.size() <= protected_digest_size) return {};
  const std::size_t payload = bytes.size() - protected_digest_size;
  auto digest = sha256(bytes.data(), payload);
  if (std::memcmp(digest.data(), bytes.data() + payload, protected_digest_size) != 0) return {};
  bytes.resize(payload);
  return bytes;
}

}  // namespace ov
