#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "services/openstack/request_chain.h"
#include "services/openstack/token_renewal.h"
#include "services/platform/cancellation_token.h"
#include "services/platform/header.h"
#include "services/platform/plat.h"
#include "services/platform/unsent_request.h"

namespace ov::openstack {

// How every request to the object store goes out: with the session's
// current token first among its headers and, when the store answers 401
// and the session can renew its token (token_renewal.h), once more with the
// renewed one. A 401 to the renewed token, or a renewal that the identity
// service refused, reaches the caller as the 401 it is; a renewal that it
// failed, as identity_no_answer_status or identity_failed_status
// (identity_answer.h), and the store did nothing. Only a renewed token that has lived the life
// the identity service gave it, and so ended while the request waited its
// turn behind others (a burst of thousands can outlive a short-lived
// token), is renewed again. No request goes out more than most_sendings
// times. The token returned stands for the request,
// its wait for the renewal and its second sending alike: released, it
// abandons them; cancelled while it waits, it answers status 0 at once.
//
// A copyable value: requests under way keep what they need of it, never the
// session.
class authorised_sender {
 public:
  authorised_sender() = default;
  authorised_sender(plat* platform, std::string token, std::shared_ptr<token_renewal> renewal)
      : platform_(platform), token_(std::move(token)), renewal_(std::move(renewal)) {}

  plat* platform() const { return platform_; }
  // The token the next request goes with.
  std::string token() const { return renewal_ ? renewal_->token() : token_; }

  std::shared_ptr<CancellationToken> request(http_method method, const std::string& url, std::vector<Header> headers,
                                             std::string body, plat::http_done done) const;
  std::shared_ptr<CancellationToken> request_within(http_method method, const std::string& url,
                                                    std::vector<Header> headers, std::string body,
                                                    std::size_t max_body, plat::http_done done) const;
  // Each sending opens and reads the file afresh, under the platform's own
  // checks that what went out is one state of it.
  std::shared_ptr<CancellationToken> upload(http_method method, const std::string& url, const std::string& path,
                                            std::vector<Header> headers, const upload_copy& copy,
                                            const upload_check& check, plat::transfer_progress progress,
                                            plat::transfer_done done) const;
  // A download sent again goes on from what the first one left on disk.
  std::shared_ptr<CancellationToken> download(const std::string& url, const std::string& path,
                                              std::vector<Header> headers, unsigned long long expected_size,
                                              std::pair<unsigned long long, unsigned long long> hash,
                                              plat::transfer_progress progress, plat::transfer_done done) const;

  // A large object's download: counted only whole and by its tag.
  std::shared_ptr<CancellationToken> download_large(const std::string& url, const std::string& path,
                                                    std::vector<Header> headers, unsigned long long expected_size,
                                                    std::pair<unsigned long long, unsigned long long> tag,
                                                    plat::transfer_progress progress, plat::transfer_done done) const;

  // The status that a refused token gets from the object store.
  static constexpr int refused_token_status = 401;

  template <class Rest>
  using reply_to = std::function<void(int status, const std::vector<Header>& headers, Rest rest)>;
  // Sends one request with the headers given (the token first).
  template <class Rest>
  using maker = std::function<std::shared_ptr<CancellationToken>(std::vector<Header> headers, reply_to<Rest> done)>;

  template <class Rest>
  std::shared_ptr<CancellationToken> send(std::vector<Header> headers, maker<Rest> make, reply_to<Rest> done) const;

 private:
  template <class Rest>
  class attempt;

  plat* platform_ = nullptr;
  std::string token_;
  std::shared_ptr<token_renewal> renewal_;
};

// A cancel of a request that waits for a renewal: answered at once.
class waiting_turn final : public CancellationToken {
 public:
  explicit waiting_turn(std::function<void()> on_cancel) : on_cancel_(std::move(on_cancel)) {}
  void cancel() override {
    if (!cancelled_.exchange(true)) on_cancel_();
  }

 private:
  std::atomic<bool> cancelled_{false};
  std::function<void()> on_cancel_;
};

template <class Rest>
class authorised_sender::attempt final : public std::enable_shared_from_this<attempt<Rest>> {
 public:
  attempt(std::shared_ptr<token_renewal> renewal, std::vector<Header> headers, maker<Rest> make, reply_to<Rest> done,
          const std::shared_ptr<request_chain>& chain)
      : renewal_(std::move(renewal)),
        headers_(std::move(headers)),
        make_(std::move(make)),
        done_(std::move(done)),
        chain_(chain) {}

  // The first sending and those after a renewal.
  static constexpr int most_sendings = 8;

  // The first sending waits for its turn and takes the token then.
  void start() {
    const auto chain = chain_.lock();
    if (!chain) return;
    std::weak_ptr<attempt> weak = this->shared_from_this();
    chain->hold(++steps_, std::make_shared<waiting_turn>([weak] {
      if (const auto self = weak.lock()) self->answer(0, {}, unsent_rest());
    }));
    renewal_->take_turn(
        [self = this->shared_from_this()] {
          self->holds_turn_ = true;
          if (self->answered_) {
            self->give_turn_back();
            return;
          }
          self->send(self->renewal_->token(), 1);
        },
        [self = this->shared_from_this()](int status) { self->answer(status, {}, Rest{}); });
  }

  ~attempt() { give_turn_back(); }

  void send(const std::string& token, int sending) {
    const auto chain = chain_.lock();
    if (!chain) {
      give_turn_back();
      return;
    }
    std::vector<Header> headers;
    headers.reserve(headers_.size() + 1);
    headers.emplace_back("X-Auth-Token", token);
    headers.insert(headers.end(), headers_.begin(), headers_.end());
    const std::uint64_t step = ++steps_;
    const std::uint64_t mark = renewal_->sending_mark();
    auto self = this->shared_from_this();
    auto request = make_(std::move(headers), [self, token, sending, mark](int status, const std::vector<Header>& reply,
                                                                         Rest rest) {
      if (status != refused_token_status) {
        self->answer(status, reply, std::move(rest));
      } else if (sending == 1 || (sending < most_sendings && self->renewal_->outlived(token))) {
        self->renew(token, mark, sending, reply, std::move(rest));
      } else {
        self->answer(status, reply, std::move(rest));
      }
    });
    // A request answered from within make_ may have been followed by its
    // second sending already: the chain keeps the later one.
    chain->hold(step, std::move(request));
  }

 private:
  void renew(const std::string& refused, std::uint64_t mark, int sending, const std::vector<Header>& reply, Rest rest) {
    const auto chain = chain_.lock();
    if (!chain) return;
    if (chain->cancelled()) {
      answer(0, {}, Rest{});
      return;
    }
    std::weak_ptr<attempt> weak = this->shared_from_this();
    chain->hold(++steps_, std::make_shared<waiting_turn>([weak] {
      if (const auto self = weak.lock()) self->answer(0, {}, Rest{});
    }));
    auto kept = std::make_shared<std::pair<std::vector<Header>, Rest>>(reply, std::move(rest));
    renewal_->after_refusal(refused, mark, [self = this->shared_from_this(), kept, sending](const std::string& fresh,
                                                                                     int status) {
      if (self->answered_) return;
      if (!fresh.empty()) {
        self->send(fresh, sending + 1);
      } else if (status == refused_token_status) {
        self->answer(status, kept->first, std::move(kept->second));
      } else {
        // The identity service failed: the store's refusal is no answer
        // to what was asked.
        self->answer(status, {}, Rest{});
      }
    });
  }

  void answer(int status, const std::vector<Header>& reply, Rest rest) {
    if (answered_.exchange(true)) return;
    give_turn_back();
    done_(status, reply, std::move(rest));
  }

  void give_turn_back() {
    if (holds_turn_.exchange(false)) renewal_->end_turn();
  }

  // What a request cancelled before it went answers: the transport's own
  // words for one never sent, where the reply has a body.
  static Rest unsent_rest() {
    if constexpr (std::is_same_v<Rest, std::string>) {
      return std::string(unsent_request_text);
    } else {
      return Rest{};
    }
  }

  const std::shared_ptr<token_renewal> renewal_;
  const std::vector<Header> headers_;
  const maker<Rest> make_;
  const reply_to<Rest> done_;
  const std::weak_ptr<request_chain> chain_;
  std::atomic<std::uint64_t> steps_{0};
  std::atomic<bool> answered_{false};
  std::atomic<bool> holds_turn_{false};
};

template <class Rest>
std::shared_ptr<CancellationToken> authorised_sender::send(std::vector<Header> headers, maker<Rest> make,
                                                           reply_to<Rest> done) const {
  if (!renewal_) {
    headers.insert(headers.begin(), Header("X-Auth-Token", token_));
    return make(std::move(headers), std::move(done));
  }
  auto chain = std::make_shared<request_chain>();
  auto first = std::make_shared<attempt<Rest>>(renewal_, std::move(headers), std::move(make), std::move(done), chain);
  first->start();
  return chain;
}

}  // namespace ov::openstack
