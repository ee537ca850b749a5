/*
 * Turns a request method into fixed text for the traces; the results are string literals, so they
 * stay valid for the whole run and are never freed.
 */
#include "model/logging/http_method_name.h"

namespace ov {

const char* http_method_name(http_method method) {
  switch (method) {
    case http_method::get:
      return "GET";
    case http_method::post:
      return "POST";
    case http_method::put:
      return "PUT";
    case http_method::patch:
      return "PATCH";
    case http_method::delete_:
      return "DELETE";
    case http_method::options:
      return "OPTIONS";
    case http_method::head:
      return "HEAD";
  }
  // Reached only by a value outside the listed cases, such as one made by a cast.
  return "UNKNOWN";
}

}  // namespace ov
