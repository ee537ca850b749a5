/*
 * Folds HTTP status codes into the few outcomes the account calls report, and gives each outcome a
 * short text.
 */
#include "services/kelvo/http_status.h"

#include <cstdint>

namespace ov {

http_status http_status_from(int status) {
  const auto code = static_cast<std::uint32_t>(status);
  if (code >= 200 && code <= 299) return http_status::success;
  if (code >= 500 && code <= 599) return http_status::internal_server;
  // Only 2xx and 5xx count as whole ranges; 4xx codes are matched singly, so 404 gives not_found
  // while 409, like 302 or 0, gives fail.
  switch (code) {
    case 400:
      return http_status::bad_request;
    case 401:
      return http_status::authn;
    case 403:
      return http_status::authz;
    case 404:
      return http_status::not_found;
    default:
      return http_status::fail;
  }
}

const char* http_status_text(http_status status) {
  switch (status) {
    case http_status::success:
      return "success";
    case http_status::fail:
      return "fail";
    case http_status::not_found:
      return "not found";
    case http_status::authz:
      return "authz";
    case http_status::authn:
      return "authn";
    case http_status::bad_request:
      return "bad request";
    case http_status::internal_server:
      return "internal server";
    case http_status::kelvo_session:
      return "kelvo session";
  }
  // Reached only by a number cast to http_status that matches no enumerator.
  return "unknown";
}

}  // namespace ov
