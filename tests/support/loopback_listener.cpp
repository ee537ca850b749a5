/*
 * Runs a TCP server on a free loopback port, with a few small socket helpers beside it. One
 * acceptor thread polls for connections and starts a thread for each; open_ and handlers_ are
 * shared between these threads and stop, under mutex_. stop ends the acceptor first, then shuts
 * the open sockets down so that handlers blocked on them wake, and joins those threads.
 */
#include "support/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace ov {
namespace test {

loopback_listener::loopback_listener(handler on_connection) : on_connection_(std::move(on_connection)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("loopback_listener: no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The address has port 0, so the system picks a free one and getsockname reads it back.
  // Listening starts before the thread does, so a client may connect as soon as the constructor
  // returns.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener_);
    throw std::runtime_error("loopback_listener: no port on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

loopback_listener::~loopback_listener() { stop(); }

void loopback_listener::accept_loop() {
  while (!stopping_) {
    if (!readable(listener_, 50)) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      ::close(client);
      break;
    }
    open_.push_back(client);
    handlers_.emplace_back([this, client] {
      on_connection_(client);
      {
        std::lock_guard<std::mutex> inner(mutex_);
        // The socket leaves the list before it is closed; otherwise stop could shut down a
        // descriptor number that has since been given to something else.
        open_.erase(std::remove(open_.begin(), open_.end(), client), open_.end());
      }
      ::close(client);
    });
  }
}

void loopback_listener::stop() {
  if (stopping_.exchange(true)) return;
  acceptor_.join();
  // The port is free from here on: connections to it are refused.
  ::close(listener_);
  std::vector<std::thread> running;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const int socket : open_) ::shutdown(socket, SHUT_RDWR);
    // Moved out so that the joins run without mutex_, which each ending handler needs to remove
    // its socket. A handler must not call stop itself, as it would join its own thread.
    running.swap(handlers_);
  }
  for (auto& t : running) t.join();
}

int connect_loopback(int port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket);
    return -1;
  }
  return socket;
}

bool send_all(int socket, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool readable(int socket, int timeout_ms) {
  pollfd p{socket, POLLIN, 0};
  // A closed or failed connection also counts as readable; a timeout or a poll error gives false.
  return ::poll(&p, 1, timeout_ms) > 0;
}

std::string with_port(const std::string& text, int from, int to) {
  const std::string old_host = "127.0.0.1:" + std::to_string(from);
  const std::string new_host = "127.0.0.1:" + std::to_string(to);
  std::string out;
  std::size_t at = 0;
  for (std::size_t found; (found = text.find(old_host, at)) != std::string::npos; at = found + old_host.size()) {
    out.append(text, at, found - at);
    const std::size_t end = found + old_host.size();
    // Port 80 is not the start of port 8080.
    const bool whole = end == text.size() || text[end] < '0' || text[end] > '9';
    out += whole ? new_host : old_host;
  }
  out.append(text, at, std::string::npos);
  return out;
}

}  // namespace test
}  // namespace ov
