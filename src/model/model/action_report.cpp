/*
 * Turns the status of a failed request into the reason reported for it. Downloads and uploads
 * first pick out the statuses with a meaning of their own and pass the rest to request_failure,
 * which leaves renewal faults to identity_fault_reason. The first test that matches decides, so
 * their order matters.
 */
#include "model/model/action_report.h"

#include "model/model/file_edits.h"
#include "services/openstack/identity_answer.h"

namespace ov {

failure_reason identity_fault_reason(int status) {
  if (status == openstack::identity_no_answer_status) return failure_reason::sign_in_no_answer;
  if (status == openstack::identity_failed_status) return failure_reason::sign_in_failed;
  return failure_reason::refused;
}

failure_reason request_failure(int status, bool cancel_came) {
  // Does not depend on cancel_came: a request that never went out counts as cancelled either way.
  if (never_sent(status)) return failure_reason::cancelled;
  if (openstack::is_identity_fault(status)) return identity_fault_reason(status);
  if (unanswered(status)) return cancel_came ? failure_reason::cancelled : failure_reason::no_answer;
  // The storage session renews a refused token before it hands a 401 on:
  // the identity service refused the credentials.
  if (status == 401) return failure_reason::session_ended;
  return failure_reason::refused;
}

failure_reason download_failure(int status, bool cancel_came) {
  if (status == 404) return failure_reason::not_on_store;
  if (status == 412) return failure_reason::changed_on_store;
  // With cancel_came set, the status goes on to request_failure, which can report a cancel instead
  // of a broken download.
  if (unanswered(status) && !cancel_came) return failure_reason::not_whole;
  return request_failure(status, cancel_came);
}

failure_reason upload_failure(int status, bool cancel_came, unsigned long long size, const upload_limits& limits) {
  if (status == 413) {
    // With a limit of 5000 bytes, a file of 5000 gives over_quota and one of 5001 gives too_large.
    if (limits.max_file_size > 0) return size > limits.max_file_size ? failure_reason::too_large : failure_reason::over_quota;
    return limits.quota ? failure_reason::over_quota : failure_reason::too_large;
  }
  return request_failure(status, cancel_came);
}

}  // namespace ov
