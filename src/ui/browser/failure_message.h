#pragma once

#include <string>

#include "model/model/action_report.h"

namespace ov {

// Why a file was left as it was, in the few words the message line gives.
std::string failure_reason_text(failure_reason why);

// The explorer's message after a delete, rename or download some of whose
// files were left as they were, grouped by why, the first few by name
// ("Not deleted: a, b (refused by the storage service)."); empty when the
// action left none.
std::string failure_message(const std::string& lead, const action_report& report);

// Why the sign-in's listing failed, in the same few words.
std::string listing_failure_text(const listing_failure& failure);

// The explorer's message after the sign-in's listing failed: what is shown
// instead, the view last read or nothing ("Listing the account failed (no
// answer from the storage service): this is the view last read.").
std::string listing_failure_message(const listing_failure& failure);

// What the top folder shows in place of its rows when nothing of the
// account could be shown.
constexpr const char* listing_failed_row = "Listing failed";

}  // namespace ov
