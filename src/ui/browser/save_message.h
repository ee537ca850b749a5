#pragma once

#include <string>

#include "model/model/model.h"

namespace ov {

// The explorer's message after a save: how many files were saved, how many
// of them under another name because theirs was taken, which could not be
// saved at all and which were left out as not downloaded yet (the first few
// by name, then how many more). Never a bare count of none.
std::string save_message(const model::save_report& report);

}  // namespace ov
