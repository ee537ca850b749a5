#include "ui/browser/save_message.h"

#include <cstddef>

namespace ov {

namespace {

// Names beyond these are counted, not listed: the line stays readable.
constexpr std::size_t listed_failures = 5;

std::string files(std::size_t count) { return std::to_string(count) + (count == 1 ? " file" : " files"); }

}  // namespace

std::string save_message(const model::save_report& report) {
  std::string text = "Saved " + files(report.saved) + ".";
  if (report.renamed > 0) {
    text += " " + files(report.renamed) + (report.renamed == 1 ? " was" : " were") +
            " saved under another name, as the name was taken.";
  }
  if (!report.failed.empty()) {
    text += " Could not save: ";
    for (std::size_t i = 0; i < report.failed.size() && i < listed_failures; ++i) {
      if (i > 0) text += ", ";
      text += report.failed[i];
    }
    if (report.failed.size() > listed_failures) {
      text += " and " + std::to_string(report.failed.size() - listed_failures) + " more";
    }
    text += ".";
  }
  return text;
}

}  // namespace ov
