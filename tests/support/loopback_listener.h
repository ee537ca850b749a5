#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ov {
namespace test {

// A TCP listener on 127.0.0.1 with a port of its own, handing every
// connection to a handler on a thread of its own. stop() closes the port, so
// that connecting to it is refused from then on, and cuts the connections
// that are open. For test relays between the client and the local service.
class loopback_listener {
 public:
  // Runs once per connection; the socket is closed when it returns. It
  // should return soon after stopping() turns true.
  using handler = std::function<void(int socket)>;

  // Throws std::runtime_error when no port can be had.
  explicit loopback_listener(handler on_connection);
  ~loopback_listener();
  loopback_listener(const loopback_listener&) = delete;
  loopback_listener& operator=(const loopback_listener&) = delete;

  int port() const { return port_; }
  bool stopping() const { return stopping_.load(); }

  // Closes the port, shuts the open connections down and waits for their
  // handlers. Safe to call again.
  void stop();

 private:
  void accept_loop();

  handler on_connection_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::thread> handlers_;
  std::vector<int> open_;
  std::thread acceptor_;
};

// A connection to 127.0.0.1:port; -1 when it is refused.
int connect_loopback(int port);

// Writes all of it; false when the peer has gone.
bool send_all(int socket, const char* data, std::size_t size);

// Whether the socket has input (or an end) within the time.
bool readable(int socket, int timeout_ms);

// "127.0.0.1:<from>" in the text replaced by "127.0.0.1:<to>".
std::string with_port(const std::string& text, int from, int to);

}  // namespace test
}  // namespace ov
