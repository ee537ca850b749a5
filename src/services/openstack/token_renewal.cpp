#include "services/openstack/token_renewal.h"

#include <algorithm>
#include <utility>

#include "services/openstack/session.h"

namespace ov::openstack {

namespace {

void wipe(std::string& secret) {
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
  secret.shrink_to_fit();
}

}  // namespace

token_renewal::token_renewal(plat* platform, std::string token, credentials signed_in_with, long long seconds_left)
    : platform_(platform), token_(std::move(token)), credentials_(std::move(signed_in_with)) {
  set_end(seconds_left);
}

token_renewal::~token_renewal() { wipe(credentials_.password); }

std::string token_renewal::token() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return token_;
}

std::size_t token_renewal::renewals() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return renewals_;
}

bool token_renewal::outlived(const std::string& token) const {
  // The time stamps are whole seconds, and the reply came a moment after
  // the identity service wrote them.
  constexpr std::chrono::seconds leeway{2};
  std::lock_guard<std::mutex> lock(mutex_);
  if (token != token_) return true;
  return end_known_ && std::chrono::steady_clock::now() + leeway >= ends_at_;
}

void token_renewal::set_end(long long seconds_left) {
  end_known_ = seconds_left >= 0;
  if (end_known_) ends_at_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds_left);
}

void token_renewal::after_refusal(const std::string& refused, resend then) {
  std::string answer;
  bool answered = true;
  std::uint64_t round = 0;
  credentials asking;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (forgotten_ || (!ended_.empty() && refused == ended_)) {
      answer.clear();
    } else if (refused != token_) {
      // Renewed since that request went out.
      answer = token_;
    } else {
      waiting_.push_back(std::move(then));
      answered = false;
      if (renewing_) return;
      renewing_ = true;
      round = ++round_;
      ++renewals_;
      asking = credentials_;
    }
  }
  if (answered) {
    then(answer);
    return;
  }
  std::weak_ptr<token_renewal> weak = weak_from_this();
  auto request = session::sign_in(
      platform_, asking.user_name, asking.password, asking.tenant_name, asking.identity_url,
      [weak](std::unique_ptr<session> made, std::string) {
        const auto self = weak.lock();
        if (!self) return;
        self->on_renewed(made ? made->token : std::string(), made ? made->token_seconds_left : -1);
      });
  wipe(asking.password);
  std::lock_guard<std::mutex> lock(mutex_);
  // The reply may have come already, from within the request.
  if (renewing_ && round_ == round) request_ = std::move(request);
}

void token_renewal::on_renewed(std::string fresh, long long seconds_left) {
  std::vector<resend> waiting;
  std::shared_ptr<CancellationToken> ended_request;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!renewing_) return;
    renewing_ = false;
    ended_request = std::move(request_);
    if (forgotten_) fresh.clear();
    if (fresh.empty()) {
      ended_ = token_;
    } else {
      token_ = fresh;
      set_end(seconds_left);
    }
    waiting.swap(waiting_);
  }
  for (const auto& then : waiting) then(fresh);
}

void token_renewal::take_turn(std::function<void()> go) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (in_flight_ >= most_in_flight && !forgotten_) {
      waiting_turns_.push_back(std::move(go));
      return;
    }
    ++in_flight_;
  }
  go();
}

void token_renewal::end_turn() {
  // A turn given back from within a request that goes at once (one answered
  // on the spot) would nest the next one inside it: the outermost runs them.
  thread_local bool running = false;
  thread_local std::deque<std::function<void()>> handed;
  std::function<void()> next;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (waiting_turns_.empty()) {
      --in_flight_;
      return;
    }
    next = std::move(waiting_turns_.front());
    waiting_turns_.pop_front();
  }
  handed.push_back(std::move(next));
  if (running) return;
  running = true;
  while (!handed.empty()) {
    auto go = std::move(handed.front());
    handed.pop_front();
    go();
  }
  running = false;
}

void token_renewal::forget() {
  std::shared_ptr<CancellationToken> request;
  // Their session is gone: what still waits for a turn never goes.
  std::deque<std::function<void()>> unsent;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    forgotten_ = true;
    unsent.swap(waiting_turns_);
    wipe(credentials_.password);
    request = request_;
  }
  // Outside the lock: a transport may answer the cancel from within.
  if (request) request->cancel();
  on_renewed({}, -1);
}

}  // namespace ov::openstack
