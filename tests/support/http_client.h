#pragma once

#include <string>
#include <vector>

#include "services/platform/header.h"

namespace ov {
namespace test {

// A blocking HTTP/1.1 client for setting up and checking tests against servers
// on 127.0.0.1. One connection per request ("Connection: close"); replies with
// Content-Length, chunked or read-to-close bodies. Other hosts are refused, so
// a test can never reach out of the machine.
// An entity tag with the quotation marks of a strong tag taken off; any
// other tag as it is.
std::string etag_digits(const std::string& etag);

class http_client {
 public:
  struct reply {
    int status = 0;  // 0 when no reply was read; error then says why
    std::vector<Header> headers;
    std::string body;
    std::string error;

    // The first header of that name, compared without regard to case; empty when absent.
    std::string header(const std::string& name) const;
    // The ETag header's digits: the object's MD5 as the store tags it, bare
    // or in the quotation marks of a strong tag (etag_digits).
    std::string etag_md5() const { return etag_digits(header("ETag")); }
  };

  // url: "http://127.0.0.1:<port>/<path>", the path already percent-encoded.
  // A body is sent with Content-Length (also an empty one for POST, PUT and PATCH).
  static reply send(const std::string& method, const std::string& url, const std::vector<Header>& headers = {},
                    const std::string& body = {});

  // Percent-encodes everything but unreserved characters, for one path
  // segment or query value ("a@b.c" -> "a%40b.c").
  static std::string encode(const std::string& text);

  // How long a connection may stay silent before the request fails.
  static constexpr int timeout_seconds = 30;
};

}  // namespace test
}  // namespace ov
