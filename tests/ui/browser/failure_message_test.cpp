/*
 * Checks the exact sentences built for files an action left undone and for an account listing that
 * failed. The file messages are tested with hand-made reports, passed with the opening words the
 * caller chooses. The listing messages run as a table, one named test for each cause. The texts
 * are compared whole, so a change of wording, order or punctuation must be made here too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/browser/failure_message.h"

namespace ov {
namespace {

// Grouped by why, in the order the reasons first come, each in its own
// words; nothing at all when no file was left.
TEST(FailureMessage, TellsEachFileLeftWithItsReason) {
  // An empty report gives an empty string, not the opening words alone, so a caller can tell that
  // there is nothing to show.
  EXPECT_EQ(failure_message("Not deleted", {}), "");
  action_report report;
  // Files a and c share a reason though b stands between them. They are joined as "a, c" in the
  // first group, since refused is met first; the other groups follow in the order b, d, e, f.
  report.failed = {{"a", failure_reason::refused},   {"b", failure_reason::cancelled},
                   {"c", failure_reason::refused},   {"d", failure_reason::no_answer},
                   {"e", failure_reason::not_whole}, {"f", failure_reason::not_on_store}};
  EXPECT_EQ(failure_message("Not downloaded", report),
            "Not downloaded: a, c (refused by the storage service); b (cancelled); d (no answer from the storage "
            "service); e (not received whole); f (not on the storage service).");
}

// What the store said of a refused upload, a failed download or a delete
// that brought an older version back, each in its own words.
TEST(FailureMessage, TellsTheStoresReasons) {
  action_report uploads;
  // Five different reasons give five groups, separated by semicolons, with one full stop at the
  // end. The session_ended words hold a semicolon of their own, so the text cannot be split on
  // that sign.
  uploads.failed = {{"big.iso", failure_reason::too_large},
                    {"full.bin", failure_reason::over_quota},
                    {"locked.txt", failure_reason::refused},
                    {"late.txt", failure_reason::session_ended},
                    {"far.txt", failure_reason::no_answer}};
  EXPECT_EQ(failure_message("Not uploaded", uploads),
            "Not uploaded: big.iso (too large for the storage service); full.bin (over the storage quota); "
            "locked.txt (refused by the storage service); late.txt (the session has ended; sign in again to go "
            "on); far.txt (no answer from the storage service).");
  action_report downloads;
  downloads.failed = {{"a", failure_reason::changed_on_store}, {"b", failure_reason::not_on_store}};
  EXPECT_EQ(failure_message("Not downloaded", downloads),
            "Not downloaded: a (changed on the storage service since it was listed); b (not on the storage "
            "service).");
  action_report deletes;
  deletes.failed = {{"report.pdf", failure_reason::older_version_back}};
  EXPECT_EQ(failure_message("Not deleted", deletes),
            "Not deleted: report.pdf (the storage service shows an older version again).");
}

// One row of the table: name becomes the test's name, so it may hold only letters, digits and
// underscores and must not occur twice.
struct listing_case {
  const char* name;
  listing_failure failure;
  const char* message;
};

class ListingFailureMessage : public ::testing::TestWithParam<listing_case> {};

TEST_P(ListingFailureMessage, SaysWhyAndWhatIsShown) { EXPECT_EQ(listing_failure_message(GetParam().failure), GetParam().message); }

// In the failures below, the last value picks the ending: true gives "this is the view last read",
// false gives "nothing of it can be shown". The number is the HTTP status. It is told for the
// refused case, as "status 500", but the ended session carries 401 and its sentence leaves that
// out.
INSTANTIATE_TEST_SUITE_P(
    causes, ListingFailureMessage,
    ::testing::Values(
        listing_case{"refused_nothing_saved", {listing_failure::cause::refused, 500, false},
                     "Listing the account failed (refused by the storage service, status 500): nothing of it can be "
                     "shown."},
        listing_case{"no_answer_saved", {listing_failure::cause::no_answer, 0, true},
                     "Listing the account failed (no answer from the storage service): this is the view last read."},
        listing_case{"session_ended", {listing_failure::cause::session_ended, 401, true},
                     "Listing the account failed (the session has ended; sign in again to go on): this is the view "
                     "last read."},
        listing_case{"cut_short", {listing_failure::cause::unreadable, 0, false},
                     "Listing the account failed (a page of it came cut short or damaged): nothing of it can be "
                     "shown."},
        listing_case{"too_large", {listing_failure::cause::too_large, 0, false},
                     "Listing the account failed (it holds more than can be listed at once): nothing of it can be "
                     "shown."},
        listing_case{"cancelled", {listing_failure::cause::cancelled, 0, true},
                     "Listing the account failed (cancelled): this is the view last read."}),
    [](const ::testing::TestParamInfo<listing_case>& info) { return std::string(info.param.name); });

// The store refused the token and no new one could be had: what is left
// can be done only after signing in again, and the words say so.
TEST(FailureMessage, AnEndedSessionSaysToSignInAgain) {
  action_report report;
  // Both files have the same reason, so the advice to sign in again is given once, after "a, b".
  report.failed = {{"a", failure_reason::session_ended}, {"b", failure_reason::session_ended}};
  EXPECT_EQ(failure_message("Not deleted", report),
            "Not deleted: a, b (the session has ended; sign in again to go on).");
}

}  // namespace
}  // namespace ov
