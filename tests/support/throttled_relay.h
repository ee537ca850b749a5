#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

#include "support/loopback_listener.h"

namespace ov {
namespace test {

// Passes every byte both ways between its clients and one port of
// 127.0.0.1, and can slow what comes back to a given rate, so that a
// download of a known size takes a known time. Connections stay as the
// client and the server keep them.
class throttled_relay {
 public:
  explicit throttled_relay(int upstream_port);
  ~throttled_relay();
  throttled_relay(const throttled_relay&) = delete;
  throttled_relay& operator=(const throttled_relay&) = delete;

  int port() const { return listener_.port(); }
  // The address with the upstream's port replaced by the relay's.
  std::string through(const std::string& url) const { return with_port(url, upstream_port_, port()); }

  // Replies reach each client at most at this rate from now on, also those
  // under way; 0 lets them through as fast as they come.
  void limit_replies(std::size_t bytes_per_second);

  void stop() { listener_.stop(); }

 private:
  void relay(int client);
  std::size_t rate() const;
  // Sleeps as long as the rate asks for after so many bytes; a change of
  // the rate or a stop ends the wait early.
  void pace(std::size_t bytes);

  int upstream_port_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t rate_ = 0;
  // Last: its threads use the members above.
  loopback_listener listener_;
};

}  // namespace test
}  // namespace ov
