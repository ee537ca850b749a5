#pragma once

#include "services/platform/http_method.h"

namespace ov {

// The method as the request trace names it; codes outside the known six
// are "UNKNOWN".
const char* http_method_name(http_method method);

}  // namespace ov
