/*
 * Pins the sentences shown after a save and for files left out of an upload. One test turns a
 * report of counts and name lists into a single message, the other joins the names that share a
 * reason.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/browser/left_out.h"
#include "ui/browser/save_message.h"

namespace ov {
namespace {

using strings = std::vector<std::string>;

model::save_report report(std::size_t saved, std::size_t renamed, strings failed, strings not_downloaded) {
  model::save_report r;
  r.saved = saved;
  r.renamed = renamed;
  r.failed = std::move(failed);
  r.not_downloaded = std::move(not_downloaded);
  return r;
}

// The line after a save says what happened to each file, and never answers
// with a count of none alone.
TEST(SaveMessage, SaysWhatWasSavedAndWhatWasLeftOut) {
  struct message_case {
    model::save_report given;
    const char* text;
  };
  // Parts with nothing to report drop out, and the rest keep a fixed order: saved, renamed,
  // failed, not downloaded. Of the seven names a to g five are printed, which leaves 7 - 5 = 2
  // more.
  const message_case cases[] = {
      {report(1, 0, {}, {}), "Saved 1 file."},
      {report(0, 0, {}, {"b.jpg"}), "Not saved: b.jpg (not downloaded yet)."},
      {report(2, 1, {}, {"docs/d.txt"}),
       "Saved 2 files. 1 file was saved under another name, as the name was taken. "
       "Not saved: docs/d.txt (not downloaded yet)."},
      {report(0, 0, {"x.jpg"}, {}), "Could not save: x.jpg."},
      {report(0, 0, {"x.jpg"}, {"a", "b", "c", "d", "e", "f", "g"}),
       "Could not save: x.jpg. Not saved: a, b, c, d, e and 2 more (not downloaded yet)."},
      {report(0, 0, {}, {}), "Nothing was saved."},
  };
  for (const auto& c : cases) EXPECT_EQ(save_message(c.given), c.text);
}

TEST(LeftOutSentence, GroupsTheNamesByTheirReason) {
  EXPECT_EQ(left_out_sentence("Not uploaded", {}), "");
  EXPECT_EQ(left_out_sentence("Not uploaded", {{"pipe.fifo", "not a regular file"}}),
            "Not uploaded: pipe.fifo (not a regular file).");
  // The reasons alternate here, so grouping cannot rely on neighbours: the groups follow the first
  // use of each reason, and names keep their given order.
  EXPECT_EQ(left_out_sentence("Not uploaded",
                              {{"a", "a link"}, {"p", "not a regular file"}, {"b", "a link"}, {"q", "not a regular file"}}),
            "Not uploaded: a, b (a link); p, q (not a regular file).");
}

}  // namespace
}  // namespace ov
