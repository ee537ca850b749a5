/*
 * Turns failure codes from the model into the wording of the explorer's message line. The two
 * reason functions give a short phrase, and the two message functions set such phrases into a
 * whole sentence. Listing failures borrow the phrases of file failures where the cause is the
 * same, so a change of wording there shows in both.
 */
#include "ui/browser/failure_message.h"

#include <vector>

#include "ui/browser/left_out.h"

namespace ov {

std::string failure_reason_text(failure_reason why) {
  switch (why) {
    case failure_reason::no_answer:
      return "no answer from the storage service";
    case failure_reason::refused:
      return "refused by the storage service";
    case failure_reason::cancelled:
      return "cancelled";
    case failure_reason::not_whole:
      return "not received whole";
    case failure_reason::not_on_store:
      return "not on the storage service";
    case failure_reason::session_ended:
      return "the session has ended; sign in again to go on";
    case failure_reason::too_large:
      return "too large for the storage service";
    case failure_reason::over_quota:
      return "over the storage quota";
    case failure_reason::changed_on_store:
      return "changed on the storage service since it was listed";
    case failure_reason::older_version_back:
      return "the storage service shows an older version again";
    case failure_reason::sign_in_no_answer:
      return "no answer from the sign-in service";
    case failure_reason::sign_in_failed:
      return "the sign-in service failed";
  }
  // Reached only by a value outside the cases above, which then reads as a refusal. There is no
  // default case, so compilers that warn about unhandled enumerators can point out a new one.
  return "refused by the storage service";
}

std::string listing_failure_text(const listing_failure& failure) {
  switch (failure.why) {
    case listing_failure::cause::no_answer:
      return failure_reason_text(failure_reason::no_answer);
    case listing_failure::cause::refused:
      // Status 0 means there is no number to show. A 503 with a saved view ends up as "Listing the
      // account failed (refused by the storage service, status 503): this is the view last read."
      return failure.status != 0 ? "refused by the storage service, status " + std::to_string(failure.status)
                                 : failure_reason_text(failure_reason::refused);
    case listing_failure::cause::session_ended:
      return failure_reason_text(failure_reason::session_ended);
    case listing_failure::cause::unreadable:
      return "a page of it came cut short or damaged";
    case listing_failure::cause::too_large:
      return "it holds more than can be listed at once";
    case listing_failure::cause::cancelled:
      return failure_reason_text(failure_reason::cancelled);
    case listing_failure::cause::sign_in_no_answer:
      return failure_reason_text(failure_reason::sign_in_no_answer);
    case listing_failure::cause::sign_in_failed:
      return failure_reason_text(failure_reason::sign_in_failed);
  }
  return failure_reason_text(failure_reason::no_answer);
}

std::string listing_failure_message(const listing_failure& failure) {
  return "Listing the account failed (" + listing_failure_text(failure) + "): " +
         (failure.saved_view ? "this is the view last read." : "nothing of it can be shown.");
}

std::string failure_message(const std::string& lead, const action_report& report) {
  std::vector<left_out_file> left;
  left.reserve(report.failed.size());
  // One entry for each failed item, in the report's order; left_out_sentence makes the sentence
  // from them, also when the list is empty.
  for (const failed_item& item : report.failed) left.push_back({item.name, failure_reason_text(item.reason)});
  return left_out_sentence(lead, left);
}

}  // namespace ov
