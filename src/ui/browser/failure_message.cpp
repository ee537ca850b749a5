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
    default:
      break;
  }
  return "refused by the storage service";
}

std::string failure_message(const std::string& lead, const action_report& report) {
  std::vector<left_out_file> left;
  left.reserve(report.failed.size());
  for (const failed_item& item : report.failed) left.push_back({item.name, failure_reason_text(item.reason)});
  return left_out_sentence(lead, left);
}

}  // namespace ov
