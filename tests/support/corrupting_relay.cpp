/*
 * Forwards HTTP connections to an upstream port on the loopback interface and alters chosen body
 * bytes and reply tags on the way. relay() polls both sockets and hands what arrives to pass(),
 * which collects a head up to its blank line, lets begin_message() work out the framing, and then
 * forwards the body by count. Each connection has its own two streams and a queue of request verbs
 * that pairs replies with requests, while the damage settings and the counter are shared by the
 * connections under mutex_.
 */
#include "support/corrupting_relay.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace ov {
namespace test {

namespace {

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string trimmed(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(begin, end - begin);
}

// Empty lines are dropped, so the blank line that closes a head is not among the results and
// begin_message() has to add it again.
std::vector<std::string> lines_of(const std::string& head) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < head.size()) {
    std::size_t end = head.find("\r\n", at);
    if (end == std::string::npos) end = head.size();
    if (end > at) lines.push_back(head.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::string unquoted(std::string tag) {
  if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"') tag = tag.substr(1, tag.size() - 2);
  return tag;
}

}  // namespace

corrupting_relay::corrupting_relay(int upstream_port)
    : upstream_port_(upstream_port), listener_([this](int client) { relay(client); }) {}

corrupting_relay::~corrupting_relay() { listener_.stop(); }

// Replaces the previous setting. begin_message() reads it once per head, so a message whose body
// is already passing keeps the offset it began with.
void corrupting_relay::flip_request_byte(const std::string& verb, std::size_t offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_ = {verb, offset};
}

void corrupting_relay::flip_reply_byte(const std::string& verb, std::size_t offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_ = {verb, offset};
}

void corrupting_relay::rewrite_tags(tag_form form) {
  std::lock_guard<std::mutex> lock(mutex_);
  tags_ = form;
}

std::size_t corrupting_relay::flipped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return flipped_;
}

std::string corrupting_relay::begin_message(stream& s, std::deque<std::string>& verbs) {
  const std::vector<std::string> lines = lines_of(s.head);
  const std::string first = lines.empty() ? std::string() : lines.front();
  std::string verb;
  bool bodiless = false;
  if (s.replies) {
    const std::size_t space = first.find(' ');
    // For "HTTP/1.1 204 No Content" the first space is at index 8 and atoi reads 204 from index 9.
    const int status = space == std::string::npos ? 0 : std::atoi(first.c_str() + space + 1);
    // An interim reply answers the same request as the one that follows.
    if (status >= 100 && status < 200) {
      bodiless = true;
    } else if (!verbs.empty()) {
      verb = verbs.front();
      verbs.pop_front();
    }
    // A reply to HEAD, or a 304, may state the length of a body it does not carry; counting on
    // those bytes would take the next head for a body.
    bodiless = bodiless || verb == "HEAD" || status == 204 || status == 304;
  } else {
    verb = first.substr(0, first.find(' '));
    verbs.push_back(verb);
  }

  long long length = -1;
  bool chunked = false;
  std::string out = first + "\r\n";
  tag_form tags;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tags = tags_;
    const damage& d = s.replies ? replies_ : requests_;
    // Body positions start at 0, so -1 matches none of them and the message passes undamaged.
    s.flip_at = !d.verb.empty() && d.verb == verb ? static_cast<long long>(d.offset) : -1;
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t colon = lines[i].find(':');
    const std::string name = lower(lines[i].substr(0, colon));
    const std::string value = colon == std::string::npos ? std::string() : trimmed(lines[i].substr(colon + 1));
    if (name == "content-length") length = std::atoll(value.c_str());
    if (name == "transfer-encoding" && lower(value).find("chunked") != std::string::npos) chunked = true;
    if (s.replies && name == "etag" && tags != tag_form::as_sent) {
      if (tags == tag_form::weak) out += lines[i].substr(0, colon) + ": W/\"" + unquoted(value) + "\"\r\n";
      if (tags == tag_form::not_hex) out += lines[i].substr(0, colon) + ": " + std::string(32, 'z') + "\r\n";
      // For tag_form::missing neither line above added anything, so the header simply drops out
      // here.
      continue;
    }
    out += lines[i] + "\r\n";
  }
  out += "\r\n";

  s.body_at = 0;
  s.in_body = false;
  if (bodiless) {
    s.body_left = 0;
  } else if (chunked || (s.replies && length < 0)) {
    // Not followed: the rest of the connection passes as it is.
    s.raw = true;
  } else {
    // A request without a length has no body: -1 becomes 0, and the next bytes are read as a new
    // head.
    s.body_left = std::max(0LL, length);
    s.in_body = s.body_left > 0;
  }
  return out;
}

bool corrupting_relay::pass(stream& s, std::deque<std::string>& verbs, const char* data, std::size_t size, int to) {
  while (size > 0) {
    if (s.raw) return send_all(to, data, size);
    if (!s.in_body) {
      s.head.append(data, size);
      // The search covers all that has been gathered, so a blank line split between two reads is
      // still found.
      const std::size_t end = s.head.find("\r\n\r\n");
      if (end == std::string::npos) return true;
      const std::string rest = s.head.substr(end + 4);
      s.head.resize(end + 4);
      const std::string head = begin_message(s, verbs);
      s.head.clear();
      if (!send_all(to, head.data(), head.size())) return false;
      // What followed the head in the same read may be body or already another head; the state
      // begin_message() just set decides which.
      return rest.empty() || pass(s, verbs, rest.data(), rest.size(), to);
    }
    // Stops at the end of the body: with 100 bytes at hand and 60 left, 60 go out and the loop
    // reads the other 40 as the next head.
    const std::size_t n = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(size), s.body_left));
    std::string piece(data, n);
    if (s.flip_at >= s.body_at && s.flip_at < s.body_at + static_cast<long long>(n)) {
      // Flipping one bit changes the byte whatever it was and keeps the length. With body_at 4096
      // and flip_at 5000, it is index 904 of this piece.
      piece[static_cast<std::size_t>(s.flip_at - s.body_at)] ^= 0x20;
      std::lock_guard<std::mutex> lock(mutex_);
      ++flipped_;
    }
    if (!send_all(to, piece.data(), piece.size())) return false;
    s.body_at += static_cast<long long>(n);
    s.body_left -= static_cast<long long>(n);
    if (s.body_left == 0) s.in_body = false;
    data += n;
    size -= n;
  }
  return true;
}

void corrupting_relay::relay(int client) {
  const int upstream = connect_loopback(upstream_port_);
  if (upstream < 0) return;
  stream requests;
  stream replies;
  replies.replies = true;
  std::deque<std::string> verbs;
  std::vector<char> buffer(65536);
  bool open = true;
  while (open && !listener_.stopping()) {
    pollfd ends[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    // The short timeout brings the loop back to its stopping() check even when both ends are
    // silent.
    if (::poll(ends, 2, 50) <= 0) continue;
    // Any event counts, not just POLLIN: after a hang-up or an error, recv gives 0 or less, which
    // ends the loop.
    if (ends[0].revents != 0) {
      const ssize_t got = ::recv(client, buffer.data(), buffer.size(), 0);
      open = got > 0 && pass(requests, verbs, buffer.data(), static_cast<std::size_t>(got), upstream);
    }
    if (open && ends[1].revents != 0) {
      const ssize_t got = ::recv(upstream, buffer.data(), buffer.size(), 0);
      open = got > 0 && pass(replies, verbs, buffer.data(), static_cast<std::size_t>(got), client);
    }
  }
  ::close(upstream);
}

}  // namespace test
}  // namespace ov
