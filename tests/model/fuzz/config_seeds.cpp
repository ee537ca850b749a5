// Writes seed config.bin payloads made by the real writer into the directory
// given, with cuts, a flag of 0, a wrong trailer and a name length past the
// end.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "model/model/config_file.h"
#include "seed_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const auto user = ov::config_file_payload("a@b.c");
  bool ok = ov::test::write_seed(dir, "user.bin", user);
  ok = ov::test::write_seed(dir, "empty-name.bin", ov::config_file_payload("")) && ok;
  ok = ov::test::write_seed(dir, "long-name.bin",
                            ov::config_file_payload(std::string(300, 'x') + "@\xc3\xa9xample.org")) &&
       ok;
  // 23 is one byte short of the smallest payload, and 28 leaves room for 4 name bytes where the
  // length says 5.
  for (const std::size_t cut : {std::size_t{0}, std::size_t{8}, std::size_t{16}, std::size_t{23}, user.size() - 1}) {
    ok = ov::test::write_seed(
             dir, "user-cut-" + std::to_string(cut) + ".bin",
             std::vector<std::uint8_t>(user.begin(), user.begin() + static_cast<std::ptrdiff_t>(cut))) &&
         ok;
  }
  auto flag0 = user;
  flag0[0] = 0;
  ok = ov::test::write_seed(dir, "user-flag-0.bin", flag0) && ok;
  auto trailer = user;
  trailer[user.size() - 8] ^= 1;
  ok = ov::test::write_seed(dir, "user-trailer-off.bin", trailer) && ok;
  auto past = user;
  // The low byte of the length goes from 5 to 6, one more than the 29 - 24 = 5 bytes available.
  past[8] = 6;
  ok = ov::test::write_seed(dir, "user-length-past-end.bin", past) && ok;
  auto trailing = user;
  trailing.insert(trailing.end(), {9, 9, 9});
  ok = ov::test::write_seed(dir, "user-trailing.bin", trailing) && ok;
  return ok ? 0 : 1;
}
