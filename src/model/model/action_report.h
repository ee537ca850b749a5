#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ov {

// Why a file of a delete, rename or download was left as it was.
enum class failure_reason : std::int32_t {
  no_answer = 0,     // cut off or stalled, and the store did not show it done
  refused = 1,       // the store answered, with anything but success
  cancelled = 2,     // never sent, or stopped by "Cancel All"
  not_whole = 3,     // a download whose bytes did not all come, or did not match the object's digest
  not_on_store = 4,  // a download of an object the store does not hold
  session_ended = 5,       // the store refused the token, and no new one could be had
  too_large = 6,           // refused for its size
  over_quota = 7,          // refused for the account's or the container's quota
  changed_on_store = 8,    // a download of an object changed since it was listed
  older_version_back = 9,  // deleted, and the store serves an older version under its name
};

// A file, or a folder by its marker, under its name as its row shows it.
struct failed_item {
  std::string name;
  failure_reason reason = failure_reason::refused;
};

// What a delete, rename or download could not do, in the order of the
// action's files; empty when it did everything.
struct action_report {
  std::vector<failed_item> failed;
};

// Why a delete or a copy answered `status`, which is no success, did not
// happen. A request cut off while "Cancel All" came since the action began
// (`cancel_came`) was cut off by it.
failure_reason request_failure(int status, bool cancel_came);

// The same for a download: one answered 0 without a cancel also stands for
// bytes that did not match their digest, which the reader answers so.
failure_reason download_failure(int status, bool cancel_came);

}  // namespace ov
