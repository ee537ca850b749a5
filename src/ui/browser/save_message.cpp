/*
 * Composes the message after a save from up to four sentences, each added only when its count or
 * list is not empty.
 */
#include "ui/browser/save_message.h"

#include <cstddef>

#include "ui/browser/left_out.h"

namespace ov {

namespace {

std::string files(std::size_t count) { return std::to_string(count) + (count == 1 ? " file" : " files"); }

void add_sentence(std::string& text, const std::string& sentence) {
  if (sentence.empty()) return;
  if (!text.empty()) text += " ";
  text += sentence;
}

}  // namespace

std::string save_message(const model::save_report& report) {
  std::string text;
  // A count of none says nothing on its own: what was left out says why.
  if (report.saved > 0) text = "Saved " + files(report.saved) + ".";
  if (report.renamed > 0) {
    // With 3 saved and 1 renamed the text reads "Saved 3 files. 1 file was saved under another
    // name, ...": the renamed file is counted in both.
    add_sentence(text, files(report.renamed) + (report.renamed == 1 ? " was" : " were") +
                           " saved under another name, as the name was taken.");
  }
  if (!report.failed.empty()) add_sentence(text, "Could not save: " + listed_names(report.failed) + ".");
  std::vector<left_out_file> waiting;
  for (const auto& path : report.not_downloaded) waiting.push_back({path, "not downloaded yet"});
  // All these files share one reason, so they form a single group with one shortened name list.
  add_sentence(text, left_out_sentence("Not saved", waiting));
  return text.empty() ? "Nothing was saved." : text;
}

}  // namespace ov
