#pragma once

// A relay on 127.0.0.1 between the client and the local object store, for
// transfers that must stop at a known byte: the next reply can be cut off
// (the connection closed) or held after so many bytes of its body. Every
// request head is kept as it arrived. One request per connection: the relay
// asks the store to close after each reply. Requests with a body are not
// supported (downloads are all it carries).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ov::test {

class relay_proxy {
 public:
  enum class mode { pass, cut, hold };

  explicit relay_proxy(int upstream_port) : upstream_port_(upstream_port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0)
      throw std::runtime_error("bind");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  relay_proxy(const relay_proxy&) = delete;
  relay_proxy& operator=(const relay_proxy&) = delete;

  ~relay_proxy() {
    stopping_ = true;
    release();
    acceptor_.join();
    std::vector<std::thread> running;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      running.swap(connections_);
    }
    for (auto& t : running) t.join();
    ::close(listener_);
  }

  int port() const { return port_; }

  // The URL with the store's port replaced by the relay's.
  std::string through(const std::string& url) const {
    const std::string from = "127.0.0.1:" + std::to_string(upstream_port_);
    const auto at = url.find(from);
    if (at == std::string::npos) return url;
    return url.substr(0, at) + "127.0.0.1:" + std::to_string(port_) + url.substr(at + from.size());
  }

  // The next reply stops after that many body bytes: cut closes the
  // connection there, hold waits for release() (or the client's going).
  void next_reply(mode what, std::size_t body_bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    next_mode_ = what;
    next_limit_ = body_bytes;
    released_ = false;
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  // Whether a reply is held at its limit now.
  bool holding() const { return holding_.load(); }

  std::vector<std::string> request_heads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heads_;
  }

 private:
  static bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data += sent;
      size -= static_cast<std::size_t>(sent);
    }
    return true;
  }

  // Waits for input on fd; false when stopping or after the time.
  bool readable(int fd, int timeout_ms = 50) const {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) > 0;
  }

  void accept_loop() {
    while (!stopping_) {
      if (!readable(listener_)) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      connections_.emplace_back([this, client] {
        serve(client);
        ::close(client);
      });
    }
  }

  static std::string with_close(const std::string& head) {
    std::string out;
    std::size_t at = 0;
    while (at < head.size()) {
      std::size_t end = head.find("\r\n", at);
      if (end == std::string::npos) end = head.size();
      const std::string line = head.substr(at, end - at);
      at = end + 2;
      if (line.empty()) break;
      std::string name = line.substr(0, line.find(':'));
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name == "connection") continue;
      out += line + "\r\n";
    }
    return out + "Connection: close\r\n\r\n";
  }

  void serve(int client) {
    std::string head;
    char buffer[65536];
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (stopping_) return;
      if (!readable(client)) continue;
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    head.resize(head.find("\r\n\r\n") + 4);
    mode what;
    std::size_t limit;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      heads_.push_back(head);
      what = next_mode_;
      limit = next_limit_;
      next_mode_ = mode::pass;
    }

    const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(upstream_port_));
    if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(upstream);
      return;
    }
    const std::string forwarded = with_close(head);
    if (!send_all(upstream, forwarded.data(), forwarded.size())) {
      ::close(upstream);
      return;
    }

    std::string reply_head;
    bool in_body = false;
    std::size_t body = 0;
    while (!stopping_) {
      if (!readable(upstream)) continue;
      const ssize_t got = ::recv(upstream, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      std::size_t from = 0;
      std::size_t size = static_cast<std::size_t>(got);
      if (!in_body) {
        reply_head.append(buffer, size);
        const auto end = reply_head.find("\r\n\r\n");
        if (end == std::string::npos) {
          if (!send_all(client, buffer, size)) break;
          continue;
        }
        in_body = true;
        // The bytes of this chunk that belong to the body.
        const std::size_t head_bytes_here = end + 4 - (reply_head.size() - size);
        if (!send_all(client, buffer, head_bytes_here)) break;
        from = head_bytes_here;
        size -= head_bytes_here;
      }
      if (what != mode::pass && body + size >= limit) {
        const std::size_t allowed = limit - body;
        if (!send_all(client, buffer + from, allowed)) break;
        body += allowed;
        if (what == mode::cut) break;
        hold_until_released(client);
        what = mode::pass;
        from += allowed;
        size -= allowed;
      }
      if (!send_all(client, buffer + from, size)) break;
      body += size;
    }
    ::close(upstream);
  }

  void hold_until_released(int client) {
    holding_ = true;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!released_ && !stopping_) {
      lock.unlock();
      // A client that gives up closes its end; nothing more is sent then.
      pollfd p{client, POLLIN | POLLRDHUP, 0};
      const bool gone = ::poll(&p, 1, 20) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
      lock.lock();
      if (gone) break;
      changed_.wait_for(lock, std::chrono::milliseconds(5));
    }
    holding_ = false;
  }

  int upstream_port_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> holding_{false};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  mode next_mode_ = mode::pass;
  std::size_t next_limit_ = 0;
  bool released_ = false;
  std::vector<std::string> heads_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace ov::test
