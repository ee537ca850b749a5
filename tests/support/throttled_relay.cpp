/*
 * Copies bytes both ways between a client and the upstream without parsing them, slowing only the
 * upstream's side. relay() serves one connection, sends each piece on and then lets pace() sleep
 * for its share of time. The rate is shared under mutex_, and a change notifies changed_ to cut
 * short the sleeps under way.
 */
#include "support/throttled_relay.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace ov {
namespace test {

throttled_relay::throttled_relay(int upstream_port)
    : upstream_port_(upstream_port), listener_([this](int client) { relay(client); }) {}

throttled_relay::~throttled_relay() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Differs from any limit that pace() is waiting on, so its sleep ends before the listener is
    // stopped.
    rate_ = 0;
  }
  changed_.notify_all();
  listener_.stop();
}

void throttled_relay::limit_replies(std::size_t bytes_per_second) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    rate_ = bytes_per_second;
  }
  changed_.notify_all();
}

std::size_t throttled_relay::rate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rate_;
}

void throttled_relay::pace(std::size_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::size_t limit = rate_;
  if (limit == 0) return;
  // 1000 bytes at 20000 bytes per second give 50000 microseconds, 50 ms.
  const auto wait = std::chrono::microseconds(static_cast<long long>(bytes * 1000000 / limit));
  changed_.wait_for(lock, wait, [&] { return rate_ != limit || listener_.stopping(); });
}

void throttled_relay::relay(int client) {
  const int upstream = connect_loopback(upstream_port_);
  if (upstream < 0) return;
  char buffer[16384];
  bool open = true;
  while (open && !listener_.stopping()) {
    pollfd ends[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    if (::poll(ends, 2, 50) <= 0) continue;
    if (ends[0].revents != 0) {
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      open = got > 0 && send_all(upstream, buffer, static_cast<std::size_t>(got));
    }
    if (open && ends[1].revents != 0) {
      // Small pieces while slowed, so that the rate holds within a second.
      const std::size_t limit = rate();
      // A twentieth of a second's bytes: 5000 at a limit of 100000. The lower bound keeps limits
      // under 20 from asking recv() for 0 bytes, whose result would read as a closed connection.
      const std::size_t piece = limit == 0 ? sizeof buffer : std::clamp<std::size_t>(limit / 20, 1, sizeof buffer);
      const ssize_t got = ::recv(upstream, buffer, piece, 0);
      open = got > 0 && send_all(client, buffer, static_cast<std::size_t>(got));
      if (open) pace(static_cast<std::size_t>(got));
    }
  }
  ::close(upstream);
}

}  // namespace test
}  // namespace ov
