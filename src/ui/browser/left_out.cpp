/*
 * Builds one message sentence out of a list of files: they are grouped by reason, and each group's
 * names are shortened separately before being joined to the text.
 */
#include "ui/browser/left_out.h"

#include <cstddef>

namespace ov {

namespace {

// Names beyond these are counted, not listed.
constexpr std::size_t listed_at_most = 5;

}  // namespace

std::string listed_names(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < listed_at_most; ++i) {
    if (i > 0) text += ", ";
    text += names[i];
  }
  // Seven names give five and " and 2 more"; exactly five get no tail, and the test keeps the
  // unsigned subtraction from wrapping.
  if (names.size() > listed_at_most) text += " and " + std::to_string(names.size() - listed_at_most) + " more";
  return text;
}

std::string left_out_sentence(const std::string& lead, const std::vector<left_out_file>& files) {
  std::vector<std::string> reasons;
  for (const auto& file : files) {
    bool known = false;
    for (const auto& reason : reasons) known = known || reason == file.reason;
    if (!known) reasons.push_back(file.reason);
  }
  std::string text;
  for (const auto& reason : reasons) {
    std::vector<std::string> names;
    for (const auto& file : files) {
      if (file.reason == reason) names.push_back(file.name);
    }
    // Text is empty only at the first group, so the lead is written once and later groups follow
    // "; ".
    text += (text.empty() ? lead + ": " : "; ") + listed_names(names) + " (" + reason + ")";
  }
  return text.empty() ? text : text + ".";
}

}  // namespace ov
