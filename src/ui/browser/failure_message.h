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

}  // namespace ov
