#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ov {

// Why a file of a delete, rename, download or upload was left as it was.
enum class failure_reason : std::int32_t {
  no_answer = 0,           // cut off or stalled, and the store did not show it done
  refused = 1,             // the store answered, with anything but success
  cancelled = 2,           // never sent, or stopped by "Cancel All"
  not_whole = 3,           // a download whose bytes did not all come, or did not match the object's digest
  not_on_store = 4,        // a download of an object the store does not hold
  session_ended = 5,       // the store answered 401: the token is no longer good
  too_large = 6,           // larger than the store takes one object to be
  over_quota = 7,          // the store's quota of the container or the account has no room for it
  changed_on_store = 8,    // a download answered 412: the object changed since it was listed
  older_version_back = 9,  // deleted in a versioned container, and the store serves an older version
  // The store refused the token, and the identity service gave no new one
  // for a fault of its own; the session goes on, and the store did nothing.
  sign_in_no_answer = 10,  // no answer, or none within the renewal's deadline
  sign_in_failed = 11,     // a server fault (5xx), or a reply without a token
};

// Why the sign-in's listing of the account failed; nothing of it was
// applied.
struct listing_failure {
  enum class cause : std::int32_t {
    no_answer = 0,      // cut off, stalled, or the store not reached
    refused = 1,        // a page answered anything but success
    session_ended = 2,  // a page answered 401
    unreadable = 3,     // a page was not a whole listing
    too_large = 4,      // the listing would hold more than is kept at once
    cancelled = 5,      // stopped by "Cancel All"
    sign_in_no_answer = 6,  // a page's token could not be renewed: as failure_reason
    sign_in_failed = 7,
  };
  cause why = cause::no_answer;
  // The store's status for the page that failed; 0 when none came.
  int status = 0;
  // The account had a catalogue saved by an earlier sign-in, which is what
  // is shown.
  bool saved_view = false;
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

// The failure_reason of a request that a renewal's fault answered
// (identity_answer.h); refused for any other status.
failure_reason identity_fault_reason(int status);

// Why a delete or a copy answered `status`, which is no success, did not
// happen. A request cut off while "Cancel All" came since the action began
// (`cancel_came`) was cut off by it.
failure_reason request_failure(int status, bool cancel_came);

// The same for a download: one answered 0 without a cancel also stands for
// bytes that did not match their digest, which the reader answers so.
failure_reason download_failure(int status, bool cancel_came);

// What the store would not take one object to be larger than, as far as
// it is known: 0 when it is not.
struct upload_limits {
  unsigned long long max_file_size = 0;
  // The container or the account has a byte quota.
  bool quota = false;
};

// The same for an upload of `size` bytes. A 413 is the store's limit of one
// object or a quota; Swift words both in its body, which the transport does
// not keep, so the limit the store names decides: a file within it was
// refused by a quota.
failure_reason upload_failure(int status, bool cancel_came, unsigned long long size, const upload_limits& limits);

}  // namespace ov
