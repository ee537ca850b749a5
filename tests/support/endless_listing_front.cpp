/*
 * Answers each request on a kept connection with freshly numbered listing entries, without looking
 * at what was asked. serve() gathers bytes up to a blank line, then sends either one page with its
 * length or a single reply that runs on until a limit, a failed send or a stop. The name counter
 * and the totals are atomics shared by the connections, so names never repeat between them.
 */
#include "support/endless_listing_front.h"

#include <sys/socket.h>

#include <cstdio>

namespace ov {
namespace test {

endless_listing_front::endless_listing_front(mode how, std::size_t page_entries)
    : how_(how), page_entries_(page_entries), listener_([this](int socket) { serve(socket); }) {}

endless_listing_front::~endless_listing_front() { listener_.stop(); }

std::string endless_listing_front::storage_url() const {
  return "http://127.0.0.1:" + std::to_string(listener_.port()) + "/v1/AUTH_endless";
}

std::string endless_listing_front::entries(std::size_t count, bool first) {
  std::string out;
  // An entry with a twelve-digit number takes 160 bytes with its comma, so it fits; the append
  // below relies on that, as snprintf returns the untruncated length.
  char entry[200];
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned long long n = next_name_++;
    const int length = std::snprintf(entry, sizeof entry,
                                     "%s{\"hash\": \"d41d8cd98f00b204e9800998ecf8427e\", \"last_modified\": "
                                     "\"2026-12-15T17:56:47.424830\", \"bytes\": 7, \"name\": \"p%012llu\", "
                                     "\"content_type\": \"text/plain\"}",
                                     first && i == 0 ? "" : ", ", n);
    out.append(entry, static_cast<std::size_t>(length));
  }
  return out;
}

void endless_listing_front::serve(int socket) {
  std::string request;
  char buffer[4096];
  while (!listener_.stopping()) {
    // One request at a time, kept alive between pages.
    const auto end = request.find("\r\n\r\n");
    if (end == std::string::npos) {
      // Waits at most briefly, so that stopping() is checked again while the client is idle.
      if (!readable(socket, 100)) continue;
      const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    // Only the head is removed, so bytes of a following request stay for the next round; a request
    // body would be taken for one.
    request.erase(0, end + 4);
    ++replies_;
    if (how_ == mode::full_pages) {
      const std::string body = "[" + entries(page_entries_, true) + "]";
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n";
      if (!send_all(socket, head.data(), head.size()) || !send_all(socket, body.data(), body.size())) return;
      sent_ += body.size();
      continue;
    }
    // With no length given, the close marks the end of the body. The array opened here is never
    // closed.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nConnection: close\r\n\r\n[";
    if (!send_all(socket, head.data(), head.size())) return;
    for (std::size_t written = 0; written < most_per_reply && !listener_.stopping();) {
      const std::string more = entries(100, written == 0);
      if (!send_all(socket, more.data(), more.size())) return;
      sent_ += more.size();
      written += more.size();
    }
    // The reply announced the close, so no further request is served on this connection.
    return;
  }
}

}  // namespace test
}  // namespace ov
