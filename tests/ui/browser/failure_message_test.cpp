#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/browser/failure_message.h"

namespace ov {
namespace {

// Grouped by why, in the order the reasons first come, each in its own
// words; nothing at all when no file was left.
TEST(FailureMessage, TellsEachFileLeftWithItsReason) {
  EXPECT_EQ(failure_message("Not deleted", {}), "");
  action_report report;
  report.failed = {{"a", failure_reason::refused},   {"b", failure_reason::cancelled},
                   {"c", failure_reason::refused},   {"d", failure_reason::no_answer},
                   {"e", failure_reason::not_whole}, {"f", failure_reason::not_on_store}};
  EXPECT_EQ(failure_message("Not downloaded", report),
            "Not downloaded: a, c (refused by the storage service); b (cancelled); d (no answer from the storage "
            "service); e (not received whole); f (not on the storage service).");
}

// The store refused the token and no new one could be had: what is left
// can be done only after signing in again, and the words say so.
TEST(FailureMessage, AnEndedSessionSaysToSignInAgain) {
  action_report report;
  report.failed = {{"a", failure_reason::session_ended}, {"b", failure_reason::session_ended}};
  EXPECT_EQ(failure_message("Not deleted", report),
            "Not deleted: a, b (the session has ended; sign in again to go on).");
}

}  // namespace
}  // namespace ov
