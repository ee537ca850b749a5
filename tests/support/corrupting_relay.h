#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

#include "support/loopback_listener.h"

namespace ov {
namespace test {

// An HTTP relay in front of one port of 127.0.0.1 that follows the messages
// both ways, connections kept as client and server keep them, and can damage
// what it passes as a bad link or a bad proxy would: one byte of a body
// flipped, its head passed as it is; and, apart from that, the entity tags
// of the replies rewritten. Bodies framed by a length are followed; a
// chunked one or one that runs to the close passes as it is, and so does the
// rest of its connection.
class corrupting_relay {
 public:
  // What the replies' ETag headers become.
  enum class tag_form {
    as_sent,  // as the store sent it
    weak,     // W/"<digits>", which names no exact bytes
    missing,  // the header left out
    not_hex,  // 32 characters that are no hexadecimal digits
  };

  explicit corrupting_relay(int upstream_port);
  ~corrupting_relay();
  corrupting_relay(const corrupting_relay&) = delete;
  corrupting_relay& operator=(const corrupting_relay&) = delete;

  int port() const { return listener_.port(); }
  // The address with the upstream's port replaced by the relay's.
  std::string through(const std::string& url) const { return with_port(url, upstream_port_, port()); }

  // From now on the byte at `offset` of the body of every request with this
  // verb ("PUT") is flipped; bodies that end before it pass whole. An empty
  // verb damages no request.
  void flip_request_byte(const std::string& verb, std::size_t offset);
  // The same for the bodies of the replies to requests with this verb.
  void flip_reply_byte(const std::string& verb, std::size_t offset);
  void rewrite_tags(tag_form form);
  // Bodies damaged so far.
  std::size_t flipped() const;

  void stop() { listener_.stop(); }

 private:
  struct damage {
    std::string verb;
    std::size_t offset = 0;
  };
  // One direction of a connection, message after message.
  struct stream {
    bool replies = false;
    std::string head;
    bool in_body = false;
    bool raw = false;
    long long body_left = 0;
    long long body_at = 0;
    long long flip_at = -1;
  };

  void relay(int client);
  // Passes on what arrived in one direction; false when the other end is gone.
  bool pass(stream& s, std::deque<std::string>& verbs, const char* data, std::size_t size, int to);
  // The head of a message, with its framing and damage worked out (a
  // reply's tags rewritten), as it goes on.
  std::string begin_message(stream& s, std::deque<std::string>& verbs);

  int upstream_port_;
  mutable std::mutex mutex_;
  damage requests_;
  damage replies_;
  tag_form tags_ = tag_form::as_sent;
  std::size_t flipped_ = 0;
  // Last: its threads use the members above.
  loopback_listener listener_;
};

}  // namespace test
}  // namespace ov
