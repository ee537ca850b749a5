#pragma once

// The real model's test harness, shared by the model's and the screens'
// tests: the recording OS layer with HTTP answers chosen by URL, running a
// step on the model thread, letting completions settle, and a storage
// session already signed in.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/model/model.h"
#include "support/forwarding_os_io.h"
#include "support/recording_os_io.h"

namespace ov::test {

constexpr const char* tokens_url = "https://identity.test/v2.0/tokens";
constexpr const char* storage_url = "https://storage.test/v1/AUTH_x";
constexpr const char* account_url = "https://account.test";

// A Keystone reply that the token reader accepts.
inline std::string token_reply(const std::string& token = "tok") {
  return R"({"access":{"token":{"id":")" + token + R"("},"serviceCatalog":[{"endpoints":[{"publicURL":")" +
         storage_url + R"("}],"name":"swift"}]}})";
}

inline os_outcome reply(int status, std::string body = {}) {
  os_outcome o;
  o.status = status;
  o.text = std::move(body);
  return o;
}

// The token of a request that routed_os_io holds back. A cancel before the
// request is sent cancels it as soon as it is; or, for a request waiting in
// the transport's own queue, answers it at once by `unsent` and it is never
// sent at all.
class held_request_token final : public CancellationToken {
 public:
  explicit held_request_token(std::function<void()> unsent = {})
      : queued_(static_cast<bool>(unsent)), unsent_(std::move(unsent)) {}

  void cancel() override {
    std::shared_ptr<CancellationToken> sent;
    std::function<void()> unsent;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancelled_ = true;
      sent = sent_;
      if (!sent) unsent = std::move(unsent_);
      unsent_ = nullptr;
    }
    if (sent) {
      sent->cancel();
    } else if (unsent) {
      unsent();
    }
  }
  // Sends the request by `send`, unless a cancel has taken it out of the
  // queue; one cancel, whichever comes first, decides.
  void release(const std::function<std::shared_ptr<CancellationToken>()>& send) {
    std::shared_ptr<CancellationToken> token;
    bool cancel_now = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (cancelled_ && queued_) return;
      unsent_ = nullptr;
      token = send();
      sent_ = token;
      cancel_now = cancelled_;
    }
    if (cancel_now && token) token->cancel();
  }

 private:
  std::mutex mutex_;
  const bool queued_;
  bool cancelled_ = false;
  std::function<void()> unsent_;
  std::shared_ptr<CancellationToken> sent_;
};

// The recording OS layer, whose HTTP answer is picked by the first route
// whose text the URL contains; unrouted requests get 404. Requests can be
// held back by URL, so that a test chooses which of two replies comes first.
class routed_os_io final : public forwarding_os_io {
 public:
  routed_os_io()
      : forwarding_os_io(std::make_shared<recording_os_io>()),
        inner(std::static_pointer_cast<recording_os_io>(target())) {}

  void route(std::string url_part, os_outcome outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& r : routes_) {
      if (r.first == url_part) {
        r.second = std::move(outcome);
        return;
      }
    }
    routes_.emplace_back(std::move(url_part), std::move(outcome));
  }

  // Requests whose URL contains the text are answered by `answer`, made
  // for each URL; these routes go before the fixed ones.
  void route_with(std::string url_part, std::function<os_outcome(const std::string& url)> answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answered_routes_.emplace_back(std::move(url_part), std::move(answer));
  }

  std::vector<os_call> calls(const std::string& operation) const {
    std::vector<os_call> picked;
    for (auto& c : inner->calls()) {
      if (c.operation == operation) picked.push_back(c);
    }
    return picked;
  }

  // Requests whose URL contains the text (and not `unless`, when given)
  // wait, unsent and unrecorded, until it is released.
  void hold(std::string url_part, std::string unless = {}) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_parts_.push_back({std::move(url_part), std::move(unless), false});
  }

  // Requests picked as by hold() wait as in the transport's own queue
  // until released: a cancel meanwhile takes one out, never to be sent, and
  // it is answered as such.
  void queue(std::string url_part, std::string unless = {}) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_parts_.push_back({std::move(url_part), std::move(unless), true});
  }

  // Sends the requests held for the text, in the order they were made, and
  // lets later ones through.
  void release(const std::string& url_part) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_parts_.erase(std::remove_if(held_parts_.begin(), held_parts_.end(),
                                     [&](const held_part& part) { return part.url_part == url_part; }),
                      held_parts_.end());
    std::vector<held_request> still_held;
    for (auto& request : held_) {
      if (request.url.find(url_part) == std::string::npos) {
        still_held.push_back(std::move(request));
        continue;
      }
      // A token nobody holds any more stands for an abandoned request.
      auto token = request.token.lock();
      if (!token) continue;
      token->release([&] {
        return send_locked(request.method, std::move(request.url), std::move(request.headers), std::move(request.body),
                           std::move(request.result));
      });
    }
    held_ = std::move(still_held);
  }

  std::shared_ptr<recording_os_io> inner;

  // Routed as every other request, the bound checked once the body is in.
  std::shared_ptr<CancellationToken> http_request_within(http_method method, std::string url,
                                                         std::vector<Header> headers, std::string body,
                                                         std::size_t max_body,
                                                         std::shared_ptr<HttpResult> result) override {
    return OsIo::http_request_within(method, std::move(url), std::move(headers), std::move(body), max_body,
                                     std::move(result));
  }

  std::shared_ptr<CancellationToken> http_request(http_method method, std::string url, std::vector<Header> headers,
                                                  std::string body, std::shared_ptr<HttpResult> result) override {
    // Held across both steps: the model thread and the completion thread
    // (later pages of a listing) both make requests.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const held_part& part : held_parts_) {
      if (url.find(part.url_part) == std::string::npos) continue;
      if (!part.unless.empty() && url.find(part.unless) != std::string::npos) continue;
      std::function<void()> unsent;
      if (part.queued) {
        unsent = [inner = std::weak_ptr<recording_os_io>(inner), result] {
          if (const auto layer = inner.lock()) layer->answer_unsent(result);
        };
      }
      auto token = std::make_shared<held_request_token>(std::move(unsent));
      held_.push_back({method, std::move(url), std::move(headers), std::move(body), std::move(result), token});
      return token;
    }
    return send_locked(method, std::move(url), std::move(headers), std::move(body), std::move(result));
  }

 private:
  struct held_part {
    std::string url_part;
    std::string unless;
    bool queued = false;
  };
  struct held_request {
    http_method method;
    std::string url;
    std::vector<Header> headers;
    std::string body;
    std::shared_ptr<HttpResult> result;
    std::weak_ptr<held_request_token> token;
  };

  std::shared_ptr<CancellationToken> send_locked(http_method method, std::string url, std::vector<Header> headers,
                                                 std::string body, std::shared_ptr<HttpResult> result) {
    os_outcome outcome = reply(404);
    bool answered = false;
    for (const auto& r : answered_routes_) {
      if (url.find(r.first) != std::string::npos) {
        outcome = r.second(url);
        answered = true;
        break;
      }
    }
    for (const auto& r : routes_) {
      if (answered) break;
      if (url.find(r.first) != std::string::npos) {
        outcome = r.second;
        break;
      }
    }
    inner->set_outcome("http_request", outcome);
    return inner->http_request(method, std::move(url), std::move(headers), std::move(body), std::move(result));
  }

  std::mutex mutex_;
  std::vector<std::pair<std::string, os_outcome>> routes_;
  std::vector<std::pair<std::string, std::function<os_outcome(const std::string&)>>> answered_routes_;
  std::vector<held_part> held_parts_;
  std::vector<held_request> held_;
};

// A token that only counts its cancels.
class counting_token final : public CancellationToken {
 public:
  void cancel() override { ++cancels; }
  int cancels = 0;  // the model cancels on its own thread only
};

// Runs fn on the model thread and returns what it gives.
template <class Fn>
auto run_on_model(model& subject, Fn fn) -> decltype(fn(std::declval<model&>())) {
  using result = decltype(fn(std::declval<model&>()));
  auto done = std::make_shared<std::promise<result>>();
  auto future = done->get_future();
  subject.post([fn = std::move(fn), done](model& m) mutable {
    if constexpr (std::is_void_v<result>) {
      fn(m);
      done->set_value();
    } else {
      done->set_value(fn(m));
    }
  });
  return future.get();
}

// Lets every chain of completions run to its end: the OS layer, the UI
// thread and the model thread hand work to each other until, twice in a
// row, all three are idle and `calls` (what the OS layers were asked) did
// not grow.
template <class Ui, class Count>
void settle_model(recording_os_io& io, Ui& ui, model& subject, Count calls) {
  std::size_t seen = static_cast<std::size_t>(-1);
  int quiet = 0;
  for (int round = 0; round < 1000 && quiet < 2; ++round) {
    io.wait_idle();
    ui.wait_idle();
    while (!subject.idle()) std::this_thread::yield();
    const std::size_t now = calls();
    quiet = now == seen ? quiet + 1 : 0;
    seen = now;
  }
}

// A storage session of the model's platform, already signed in, on `container`.
inline void install_storage_session(model& m, const std::string& container) {
  auto session = std::make_unique<openstack::session>();
  session->platform = &m.platform;
  session->token = "tok";
  session->storage_url = storage_url;
  session->container = container;
  m.storage_session = std::move(session);
}

}  // namespace ov::test
