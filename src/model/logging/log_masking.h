#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/platform/header.h"

namespace ov {

// What the request trace shows in place of every secret: one text for all,
// so it gives away neither a value nor its length.
extern const char* const log_mask;

// Header names are compared without regard to ASCII case.
bool is_secret_header(std::string_view name);

// JSON member names, decoded, compared without regard to ASCII case.
bool is_secret_member(std::string_view name);

// A copy with the value of every secret header replaced by the mask.
std::vector<Header> masked_headers(const std::vector<Header>& headers);

// A JSON body with the value of every secret member, at any depth and of any
// kind, replaced by the mask written as a JSON string. A body that is not
// one valid JSON value is kept only when no secret member name appears in
// it, plainly or escaped; otherwise the mask stands for all of it.
std::string masked_body(const std::string& body);

}  // namespace ov
