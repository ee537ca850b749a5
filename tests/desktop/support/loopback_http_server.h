#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the transport's tests, running on
// a thread of its own so that the client's UI thread is free to block or
// spin. Plain TCP, or TLS through QSslSocket with a given certificate. Every
// request is recorded exactly as it arrived (header names, order, body);
// answers come from a handler and can be held back, part-sent, or cut off.
// Header-only: the desktop test support folder compiles only its main.

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QMetaObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ov::test {

// Runs the UI thread's event loop until `done` holds or the time is up. A
// real nested loop, unlike processEvents(), also runs deferred deletions.
// The default only guards against waiting in vain: what a test awaits comes
// within a second or two on a quiet machine, and many times slower on one
// loaded with builds and test runs.
inline bool spin_until(const std::function<bool()>& done, int timeout_ms = 60000) {
  if (done()) return true;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool met = false;
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(2);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    met = done();
    if (met || std::chrono::steady_clock::now() > end) loop.quit();
  });
  poll.start();
  loop.exec();
  return met;
}

// Runs the event loop for a while, for checking that something does not
// happen.
inline void spin_for(int ms) {
  spin_until([] { return false; }, ms);
}

inline std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

struct received_request {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
  std::string body;

  // The value of the only header of that name (any case); nothing when
  // there is none. Several headers of one name fail the lookup loudly.
  std::optional<std::string> header(const std::string& name) const {
    std::optional<std::string> found;
    for (const auto& h : headers) {
      if (lower_ascii(h.first) != lower_ascii(name)) continue;
      if (found) return std::string("<repeated>");
      found = h.second;
    }
    return found;
  }
};

struct http_answer {
  int status = 200;
  std::string reason = "OK";
  // Sent in order; "Content-Length" and "Connection: close" follow unless
  // given here.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Held answers wait for release(); before that, nothing is sent, or, with
  // a `sent_before_hold` of 0 or more, the head and that many body bytes.
  bool hold = false;
  long long sent_before_hold = -1;
  // The body goes in chunks of 1 MiB under "Transfer-Encoding: chunked",
  // with no length announced.
  bool chunked = false;
  // The whole answer goes this long after the request arrived; the server
  // takes and answers other connections meanwhile, as a slow store does.
  int delay_ms = 0;
};

class loopback_http_server {
 public:
  using handler = std::function<http_answer(const received_request&)>;

  struct tls_identity {
    QSslCertificate certificate;
    QSslKey key;
  };

  explicit loopback_http_server(handler on_request, std::optional<tls_identity> tls = std::nullopt)
      : handler_(std::move(on_request)), tls_(std::move(tls)) {
    anchor_.moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(
        &anchor_,
        [this] {
          server_ = new listener(*this);
          server_->listen(QHostAddress::LocalHost, 0);
          port_ = server_->serverPort();
        },
        Qt::BlockingQueuedConnection);
  }

  ~loopback_http_server() {
    QMetaObject::invokeMethod(
        &anchor_,
        [this] {
          closing_ = true;
          for (auto& c : connections_) {
            QObject::disconnect(c.socket, nullptr, &anchor_, nullptr);
            delete c.socket;
          }
          connections_.clear();
          delete server_;
          server_ = nullptr;
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }

  loopback_http_server(const loopback_http_server&) = delete;
  loopback_http_server& operator=(const loopback_http_server&) = delete;

  unsigned short port() const { return port_; }

  std::string url(const std::string& target) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + target;
  }

  std::vector<received_request> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

  std::size_t request_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
  }

  // Answers waiting for release().
  std::size_t held_count() const { return held_.load(); }

  // Connections the client closed before its answer was complete.
  std::size_t dropped_count() const { return dropped_.load(); }

  // The most requests that were ever in the server's hands at once:
  // received and not yet answered whole.
  std::size_t most_at_once() const { return most_serving_.load(); }

  // Completes every held answer, or, with `cut`, closes its connection after
  // what has been sent so far.
  void release(bool cut = false) {
    QMetaObject::invokeMethod(
        &anchor_,
        [this, cut] {
          for (auto& c : connections_) {
            if (!c.held || c.dead) continue;
            c.held = false;
            --held_;
            if (cut) {
              served(c);
              c.finished = true;
              c.socket->flush();
              c.socket->disconnectFromHost();
            } else {
              send_rest(c);
            }
          }
          sweep();
        },
        Qt::BlockingQueuedConnection);
  }

 private:
  struct connection {
    QTcpSocket* socket = nullptr;
    QByteArray input;
    bool answered = false;
    bool held = false;
    bool finished = false;
    bool dead = false;   // closed; its socket is deleted by the next sweep
    bool serving = false;  // its request is in, its answer not yet all sent
    bool delayed = false;  // a delayed answer's timer still refers to it
    QByteArray pending;  // what a held answer has still to send
  };

  class listener final : public QTcpServer {
   public:
    explicit listener(loopback_http_server& owner) : owner_(owner) {}

   protected:
    void incomingConnection(qintptr descriptor) override {
      if (owner_.tls_) {
        auto* socket = new QSslSocket;
        if (!socket->setSocketDescriptor(descriptor)) {
          delete socket;
          return;
        }
        socket->setLocalCertificate(owner_.tls_->certificate);
        socket->setPrivateKey(owner_.tls_->key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        owner_.adopt(socket);
        socket->startServerEncryption();
      } else {
        auto* socket = new QTcpSocket;
        if (!socket->setSocketDescriptor(descriptor)) {
          delete socket;
          return;
        }
        owner_.adopt(socket);
      }
    }

   private:
    loopback_http_server& owner_;
  };

  // Closed connections are removed here, never from inside one of their
  // socket's own signals.
  void sweep() {
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (!it->dead || it->delayed) {
        ++it;
        continue;
      }
      QObject::disconnect(it->socket, nullptr, &anchor_, nullptr);
      delete it->socket;
      it = connections_.erase(it);
    }
  }

  void adopt(QTcpSocket* socket) {
    sweep();
    connections_.push_back(connection{});
    auto it = std::prev(connections_.end());
    it->socket = socket;
    QObject::connect(socket, &QTcpSocket::readyRead, &anchor_, [this, it] { on_input(*it); });
    QObject::connect(socket, &QTcpSocket::disconnected, &anchor_, [this, it] {
      if (!it->finished && it->answered) ++dropped_;
      served(*it);
      if (it->held) {
        it->held = false;
        --held_;
      }
      it->finished = true;
      it->dead = true;
    });
  }

  void on_input(connection& c) {
    c.input += c.socket->readAll();
    if (c.answered) return;
    const int end_of_head = c.input.indexOf("\r\n\r\n");
    if (end_of_head < 0) return;
    received_request request;
    const QList<QByteArray> lines = c.input.left(end_of_head).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0).toStdString();
    request.target = first.value(1).toStdString();
    long long length = 0;
    for (int i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
      const int colon = line.indexOf(':');
      if (colon <= 0) continue;
      std::string name = line.left(colon).toStdString();
      std::string value = line.mid(colon + 1).trimmed().toStdString();
      if (lower_ascii(name) == "content-length") length = std::atoll(value.c_str());
      request.headers.emplace_back(std::move(name), std::move(value));
    }
    const int body_start = end_of_head + 4;
    if (c.input.size() - body_start < length) return;
    request.body = c.input.mid(body_start, static_cast<int>(length)).toStdString();
    c.answered = true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    c.serving = true;
    const std::size_t now = ++serving_;
    for (std::size_t most = most_serving_.load(); now > most && !most_serving_.compare_exchange_weak(most, now);) {
    }
    answer(c, handler_(request));
  }

  void served(connection& c) {
    if (!c.serving) return;
    c.serving = false;
    --serving_;
  }

  void answer(connection& c, http_answer a) {
    if (a.delay_ms > 0 && !a.hold) {
      const int delay = a.delay_ms;
      a.delay_ms = 0;
      c.delayed = true;
      QTimer::singleShot(delay, &anchor_, [this, at = &c, a] {
        if (closing_) return;
        at->delayed = false;
        if (!at->dead) answer(*at, a);
      });
      return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " " + QByteArray::fromStdString(a.reason) + "\r\n";
    bool has_length = false;
    bool has_connection = false;
    for (const auto& h : a.headers) {
      head += QByteArray::fromStdString(h.first) + ": " + QByteArray::fromStdString(h.second) + "\r\n";
      has_length = has_length || lower_ascii(h.first) == "content-length";
      has_connection = has_connection || lower_ascii(h.first) == "connection";
    }
    if (a.chunked) {
      head += "Transfer-Encoding: chunked\r\n";
    } else if (!has_length) {
      head += "Content-Length: " + QByteArray::number(static_cast<qulonglong>(a.body.size())) + "\r\n";
    }
    if (!has_connection) head += "Connection: close\r\n";
    head += "\r\n";
    const QByteArray body = a.chunked ? chunked_body(a.body) : QByteArray::fromStdString(a.body);
    if (!a.hold) {
      c.socket->write(head + body);
      served(c);
      c.finished = true;
      c.socket->disconnectFromHost();
      return;
    }
    c.held = true;
    ++held_;
    if (a.sent_before_hold < 0) {
      c.pending = head + body;
      return;
    }
    const int first = static_cast<int>(std::min<long long>(a.sent_before_hold, body.size()));
    c.socket->write(head + body.left(first));
    c.socket->flush();
    c.pending = body.mid(first);
  }

  static QByteArray chunked_body(const std::string& body) {
    QByteArray out;
    constexpr std::size_t chunk = 1 << 20;
    for (std::size_t at = 0; at < body.size(); at += chunk) {
      const std::size_t size = std::min(chunk, body.size() - at);
      out += QByteArray::number(static_cast<qulonglong>(size), 16) + "\r\n";
      out += QByteArray(body.data() + at, static_cast<int>(size)) + "\r\n";
    }
    return out + "0\r\n\r\n";
  }

  void send_rest(connection& c) {
    c.socket->write(c.pending);
    served(c);
    c.pending.clear();
    c.finished = true;
    c.socket->disconnectFromHost();
  }

  handler handler_;
  std::optional<tls_identity> tls_;
  QThread thread_;
  QObject anchor_;
  listener* server_ = nullptr;
  unsigned short port_ = 0;
  std::list<connection> connections_;  // server thread only
  bool closing_ = false;               // server thread only
  mutable std::mutex mutex_;
  std::vector<received_request> requests_;
  std::atomic<std::size_t> held_{0};
  std::atomic<std::size_t> dropped_{0};
  std::atomic<std::size_t> serving_{0};
  std::atomic<std::size_t> most_serving_{0};
};

// Reads a whole file, empty when there is none.
inline std::string read_file(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

inline void write_file(const std::string& path, const std::string& bytes) {
  QFile file(QString::fromStdString(path));
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

}  // namespace ov::test
