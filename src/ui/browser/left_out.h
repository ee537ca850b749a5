#pragma once

#include <string>
#include <vector>

namespace ov {

// The names of files an action did not take, as the explorer's message line
// lists them: the first few, then how many more, so that the line stays
// readable ("a, b, c, d, e and 3 more").
std::string listed_names(const std::vector<std::string>& names);

// A file left out of an action, and why in a few words.
struct left_out_file {
  std::string name;
  std::string reason;
};

// "<lead>: a, b (why); c (other why)." Files of one reason are listed
// together, the reasons in the order they first come; empty when no file
// was left out.
std::string left_out_sentence(const std::string& lead, const std::vector<left_out_file>& files);

}  // namespace ov
