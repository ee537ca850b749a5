#include "services/openstack/token_renewal.h"

#include <utility>

#include "services/openstack/session.h"

namespace ov::openstack {

namespace {

// What the object store answers a token it does not take, and so what a
// request refused with a token that cannot be renewed answers.
constexpr int refused_status = 401;

}  // namespace

token_renewal::token_renewal(plat* platform, std::string token, credentials signed_in_with, long long seconds_left,
                             std::chrono::milliseconds deadline)
    : platform_(platform), deadline_(deadline), token_(std::move(token)), credentials_(std::move(signed_in_with)) {
  set_end(seconds_left);
}

token_renewal::~token_renewal() = default;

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
  if (!end_known_) return;
  using clock = std::chrono::steady_clock;
  const auto now = clock::now();
  // A life longer than the clock counts from now (an end in the year 9999)
  // does not end while this program runs.
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(clock::time_point::max() - now).count();
  ends_at_ = seconds_left >= room ? clock::time_point::max() : now + std::chrono::seconds(seconds_left);
}

std::uint64_t token_renewal::sending_mark() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_renewals_;
}

void token_renewal::after_refusal(const std::string& refused, std::uint64_t sent, resend then) {
  std::string answer;
  int status = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (forgotten_ || (!ended_.empty() && refused == ended_)) {
      status = refused_status;
    } else if (refused == token_ && refused == fault_token_ && sent < fault_mark_) {
      status = fault_status_;
    } else if (refused != token_) {
      // Renewed since that request went out.
      answer = token_;
    } else {
      waiting_.push_back(std::move(then));
      if (renewing_) return;
      renewing_ = true;
      ++round_;
      ++renewals_;
      then = nullptr;
    }
  }
  if (then) {
    then(answer, status);
    return;
  }
  start_renewal();
}

void token_renewal::start_renewal() {
  std::uint64_t round = 0;
  credentials asking;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    round = round_;
    asking = credentials_;
    round_password_ = password_version_;
  }
  std::weak_ptr<token_renewal> weak = weak_from_this();
  auto request = session::request_token(
      platform_, asking.user_name, asking.password, asking.tenant_name, asking.identity_url,
      [weak, round](int status, std::unique_ptr<session> made, std::string) {
        const auto self = weak.lock();
        if (!self) return;
        self->on_reply(round, status, made ? made->token : std::string(), made ? made->token_seconds_left : -1);
      });
  asking.password.wipe();
  platform_->post_delayed(static_cast<int>(deadline_.count()), [weak, round] {
    if (const auto self = weak.lock()) self->on_deadline(round);
  });
  std::lock_guard<std::mutex> lock(mutex_);
  // The reply may have come already, from within the request.
  if (renewing_ && round_ == round) request_ = std::move(request);
}

void token_renewal::on_reply(std::uint64_t round, int status, std::string fresh, long long seconds_left) {
  const identity_answer answer = identity_answer_of(status, !fresh.empty());
  if (answer == identity_answer::refused) {
    // Refused the password it had before the change: asked again with the
    // new one, for the same waiters.
    bool stale = false;
    std::shared_ptr<CancellationToken> ended_request;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stale = renewing_ && round_ == round && !forgotten_ && round_password_ != password_version_;
      if (stale) {
        ++round_;
        ++renewals_;
        ended_request = std::move(request_);
      }
    }
    if (stale) {
      start_renewal();
      return;
    }
  }
  finish(round, answer, std::move(fresh), seconds_left);
}

void token_renewal::on_deadline(std::uint64_t round) {
  std::shared_ptr<CancellationToken> request;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!renewing_ || round_ != round) return;
    request = request_;
  }
  finish(round, identity_answer::no_answer, {}, -1);
  // Its late completion finds the round over.
  if (request) request->cancel();
}

void token_renewal::finish(std::uint64_t round, identity_answer answer, std::string fresh, long long seconds_left) {
  std::vector<resend> waiting;
  std::deque<turn> failing;
  std::shared_ptr<CancellationToken> ended_request;
  int status = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!renewing_ || round_ != round) return;
    renewing_ = false;
    ended_request = std::move(request_);
    if (forgotten_) answer = identity_answer::refused;
    switch (answer) {
      case identity_answer::granted:
        token_ = fresh;
        set_end(seconds_left);
        break;
      case identity_answer::refused:
        ended_ = token_;
        status = refused_status;
        break;
      case identity_answer::no_answer:
        status = identity_no_answer_status;
        break;
      case identity_answer::failed:
        status = identity_failed_status;
        break;
    }
    if (answer != identity_answer::granted) fresh.clear();
    ++ended_renewals_;
    if (is_identity_fault(status)) {
      failing.swap(waiting_turns_);
      fault_token_ = token_;
      fault_status_ = status;
      fault_mark_ = ended_renewals_;
    }
    waiting.swap(waiting_);
  }
  for (const auto& then : waiting) then(fresh, status);
  for (const auto& t : failing) t.fail(status);
}

void token_renewal::change_password(secret_text password) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (forgotten_) return;
  credentials_.password = std::move(password);
  ++password_version_;
}

void token_renewal::take_turn(std::function<void()> go, std::function<void(int status)> fail) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (in_flight_ >= most_in_flight && !forgotten_) {
      waiting_turns_.push_back({std::move(go), std::move(fail)});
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
    next = std::move(waiting_turns_.front().go);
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
  std::deque<turn> unsent;
  std::uint64_t round = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    forgotten_ = true;
    unsent.swap(waiting_turns_);
    credentials_.password.wipe();
    request = request_;
    round = round_;
  }
  // Outside the lock: a transport may answer the cancel from within.
  if (request) request->cancel();
  finish(round, identity_answer::refused, {}, -1);
}

}  // namespace ov::openstack
