#pragma once

namespace ov {

// The outcome of an account API call.
enum class http_status : int {
  success = 0,          // HTTP 200-299
  fail = 1,             // any status no other value names, 0 included
  not_found = 2,        // 404, or a sign-in answered without a token
  authz = 3,            // 403
  authn = 4,            // 401
  bad_request = 5,      // 400
  internal_server = 6,  // 500-599
  kelvo_session = 7,    // no account session: never mapped from HTTP
};

// The HTTP status read as an unsigned 32-bit number, so a negative value is
// no success.
http_status http_status_from(int status);

// "success", "fail", "not found", "authz", "authn", "bad request",
// "internal server", "kelvo session"; "unknown" for any other value.
const char* http_status_text(http_status status);

}  // namespace ov
