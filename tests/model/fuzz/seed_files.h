#pragma once

// What the seed writers share: writing one seed file into the directory that
// the fuzz script names on the command line.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace ov::test {

inline bool write_seed(const std::string& directory, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(directory + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace ov::test
