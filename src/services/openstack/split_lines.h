#pragma once

#include <string>
#include <vector>

namespace ov::openstack {

// The names of a plain listing: one per line feed, with one carriage return
// before it removed. Empty lines give nothing; every other byte of a line,
// leading and trailing spaces included, is part of the name.
std::vector<std::string> split_lines(const std::string& body);

}  // namespace ov::openstack
