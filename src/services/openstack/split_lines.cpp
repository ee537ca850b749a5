/*
 * Cuts a listing into names in one pass; a last line without a line feed still counts.
 */
#include "services/openstack/split_lines.h"

namespace ov::openstack {

std::vector<std::string> split_lines(const std::string& body) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < body.size()) {
    auto end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    auto stop = end;
    // The first test keeps the look-back inside this line.
    if (stop > start && body[stop - 1] == '\r') --stop;
    if (stop > start) lines.emplace_back(body, start, stop - start);
    start = end + 1;
  }
  return lines;
}

}  // namespace ov::openstack
