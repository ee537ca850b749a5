#include "support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace ov {
namespace test {

namespace {

constexpr const char* local_prefix = "http://127.0.0.1:";
constexpr std::size_t max_chunk = std::size_t{1} << 32;

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Owns the socket; reads through one buffer so framing can look ahead.
class connection {
 public:
  explicit connection(int fd) : fd_(fd) {}
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;
  ~connection() {
    if (fd_ >= 0) ::close(fd_);
  }

  std::string error;

  bool send_all(const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail("send failed: ");
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Reads more bytes; false at the end of the stream or on an error (error set then).
  bool fill() {
    char chunk[16384];
    for (;;) {
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail("receive failed: ");
      if (n == 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  }

  // The next line without its CRLF.
  bool line(std::string& out) {
    for (;;) {
      // Searching from pos_ again after each fill finds a CRLF whose two bytes came in separate
      // reads.
      std::size_t end = buffer_.find("\r\n", pos_);
      if (end != std::string::npos) {
        out = buffer_.substr(pos_, end - pos_);
        pos_ = end + 2;
        return true;
      }
      if (!fill()) return truncated();
    }
  }

  // Appends exactly n bytes, and only once all of them are buffered, so a failure leaves out
  // unchanged. pos_ never passes buffer_.size(), which keeps the subtraction from wrapping around.
  bool take(std::size_t n, std::string& out) {
    while (buffer_.size() - pos_ < n) {
      if (!fill()) return truncated();
    }
    out.append(buffer_, pos_, n);
    pos_ += n;
    return true;
  }

  bool take_rest(std::string& out) {
    while (fill()) {
    }
    // fill returns false both for a closed stream and for a failure. Only error tells them apart,
    // and here the close is the normal end.
    if (!error.empty()) return false;
    out.append(buffer_, pos_, std::string::npos);
    pos_ = buffer_.size();
    return true;
  }

 private:
  bool fail(const char* what) {
    // Reads errno, so it has to be called before anything else can change it. EAGAIN is what a
    // blocking socket reports when the receive or send timeout set in http_client::send runs out.
    error = std::string(what) + (errno == EAGAIN || errno == EWOULDBLOCK ? "timed out" : std::strerror(errno));
    return false;
  }
  bool truncated() {
    if (error.empty()) error = "connection closed before the reply was complete";
    return false;
  }

  int fd_;
  std::string buffer_;
  std::size_t pos_ = 0;
};

bool read_head(connection& c, http_client::reply& r) {
  std::string status_line;
  if (!c.line(status_line)) return false;
  // "HTTP/1.1 200 OK"
  if (status_line.compare(0, 5, "HTTP/") != 0 || status_line.size() < 12 || status_line[8] != ' ') {
    c.error = "not an HTTP reply: " + status_line.substr(0, 80);
    return false;
  }
  int status = 0;
  // The digits sit at 9 to 11, after the eight characters of "HTTP/1.1" and a space. The size
  // check above also accepts a line that ends right after them.
  for (std::size_t i = 9; i < 12; ++i) {
    if (status_line[i] < '0' || status_line[i] > '9') {
      c.error = "bad status line: " + status_line.substr(0, 80);
      return false;
    }
    status = status * 10 + (status_line[i] - '0');
  }
  r.status = status;
  // Drops the headers of an interim reply when send reads the next head into the same object.
  r.headers.clear();
  for (;;) {
    std::string line;
    if (!c.line(line)) return false;
    if (line.empty()) return true;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
      c.error = "bad header line: " + line.substr(0, 80);
      return false;
    }
    r.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
  }
}

bool read_chunked(connection& c, std::string& body) {
  for (;;) {
    std::string size_line;
    if (!c.line(size_line)) return false;
    std::size_t size = 0;
    std::size_t i = 0;
    for (; i < size_line.size(); ++i) {
      char ch = size_line[i];
      int digit = (ch >= '0' && ch <= '9')   ? ch - '0'
                  : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
                  : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
                                             : -1;
      if (digit < 0) break;
      size = size * 16 + static_cast<std::size_t>(digit);
      // Tested after every digit, so size is at most 2^32 before the next multiplication by 16 and
      // cannot overflow 64 bits.
      if (size > max_chunk) {
        c.error = "chunk too large";
        return false;
      }
    }
    // Needs at least one digit and lets only a semicolon or a space follow: "1a;x=y" gives 1 * 16
    // + 10 = 26, and the rest is ignored.
    if (i == 0 || (i < size_line.size() && size_line[i] != ';' && size_line[i] != ' ')) {
      c.error = "bad chunk size: " + size_line.substr(0, 80);
      return false;
    }
    if (size == 0) {
      std::string trailer;
      do {
        if (!c.line(trailer)) return false;
      } while (!trailer.empty());
      return true;
    }
    if (!c.take(size, body)) return false;
    std::string end;
    if (!c.line(end)) return false;
    if (!end.empty()) {
      c.error = "chunk not followed by CRLF";
      return false;
    }
  }
}

// The order of the cases matters. Replies without a body come first, as they may still carry a
// Content-Length whose bytes never arrive, and chunked framing wins over a length. With neither,
// the body runs until the server closes, which the request's "Connection: close" asks for.
bool read_body(connection& c, const std::string& method, http_client::reply& r) {
  if (method == "HEAD" || r.status == 204 || r.status == 304) return true;
  if (r.header("Transfer-Encoding").find("chunked") != std::string::npos) return read_chunked(c, r.body);
  std::string length = r.header("Content-Length");
  if (length.empty()) return c.take_rest(r.body);
  std::size_t n = 0;
  for (char ch : length) {
    if (ch < '0' || ch > '9' || n > max_chunk) {
      c.error = "bad Content-Length: " + length;
      return false;
    }
    n = n * 10 + static_cast<std::size_t>(ch - '0');
  }
  return c.take(n, r.body);
}

http_client::reply failed(std::string why) {
  http_client::reply r;
  r.error = std::move(why);
  return r;
}

}  // namespace

std::string etag_digits(const std::string& etag) {
  // The size check keeps a lone quotation mark from counting as both ends. A tag W/"abc" starts
  // with W, so it is returned whole.
  if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"') return etag.substr(1, etag.size() - 2);
  return etag;
}

std::string http_client::reply::header(const std::string& name) const {
  for (const auto& h : headers) {
    if (same_name(h.name, name)) return h.value;
  }
  return {};
}

http_client::reply http_client::send(const std::string& method, const std::string& url,
                                     const std::vector<Header>& headers, const std::string& body) {
  if (url.compare(0, std::strlen(local_prefix), local_prefix) != 0) {
    return failed("only http://127.0.0.1:<port>/ URLs are allowed: " + url);
  }
  std::size_t at = std::strlen(local_prefix);
  unsigned port = 0;
  std::size_t digits = 0;
  // Six digits always fit in unsigned. Values from 65536 to 999999 then fail the range check, and
  // a seventh digit fails because it is not a slash.
  while (at < url.size() && url[at] >= '0' && url[at] <= '9' && digits < 6) {
    port = port * 10 + static_cast<unsigned>(url[at] - '0');
    ++at;
    ++digits;
  }
  if (digits == 0 || port == 0 || port > 65535 || (at < url.size() && url[at] != '/')) {
    return failed("bad port in " + url);
  }
  std::string path = at < url.size() ? url.substr(at) : "/";

  std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n";
  bool has_length = false;
  for (const auto& h : headers) {
    if (h.name.find_first_of("\r\n:") != std::string::npos || h.value.find_first_of("\r\n") != std::string::npos) {
      return failed("header with a line break or colon: " + h.name);
    }
    if (same_name(h.name, "Content-Length")) has_length = true;
    request += h.name + ": " + h.value + "\r\n";
  }
  if (!has_length && (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH")) {
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  request += "\r\n";
  request += body;

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed(std::string("socket: ") + std::strerror(errno));
  // From here on c owns fd and closes it on every return below.
  connection c(fd);
  timeval tv{};
  // Limits each single receive or send, not the whole request: a server that keeps sending a
  // little at a time may take longer.
  tv.tv_sec = timeout_seconds;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return failed("connect to 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
  if (!c.send_all(request)) return failed(c.error);

  reply r;
  do {
    // Interim 1xx replies (100 Continue) come before the real one.
    if (!read_head(c, r)) return failed(c.error);
  } while (r.status >= 100 && r.status < 200);
  // A body cut short makes the whole reply a failure: status goes back to 0, though the headers
  // and any chunks already read stay in r.
  if (!read_body(c, method, r)) {
    r.status = 0;
    r.error = c.error;
  }
  return r;
}

std::string http_client::encode(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps both hex indexes within 0 to 15; a negative char would shift to a
  // negative index. The byte C3 becomes %C3, and a slash becomes %2F.
  for (unsigned char ch : text) {
    bool unreserved = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                      ch == '-' || ch == '.' || ch == '_' || ch == '~';
    if (unreserved) {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

}  // namespace test
}  // namespace ov
