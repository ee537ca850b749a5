#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/openstack/identity_answer.h"
#include "services/platform/cancellation_token.h"
#include "services/platform/plat.h"
#include "services/text/secret_text.h"

namespace ov::openstack {

// The current token of one sign-in and what it takes to get another. A
// token has a limited life, and the identity service hands out an account's
// current token until it ends, so a session's token can end at any time;
// the object store then answers 401. The credentials live here, in memory
// only, until forget().
//
// One renewal at a time: every request refused while a renewal runs waits
// for it, so that a burst of refusals costs one token request. Only the
// identity service's refusal of the credentials ends the session; when it
// gives no answer within the deadline, or fails, the waiting requests are
// told so and the next refusal asks again.
class token_renewal : public std::enable_shared_from_this<token_renewal> {
 public:
  struct credentials {
    std::string user_name;
    secret_text password;
    std::string tenant_name;
    std::string identity_url;
  };
  // The token to send a refused request again with. When it is empty,
  // `status` is what the request answers: 401 when the session has ended
  // (the credentials were refused or forgotten), identity_no_answer_status
  // or identity_failed_status when the identity service failed.
  using resend = std::function<void(const std::string& token, int status)>;

  // How long a renewal's whole exchange may take: a service that answers
  // a byte at a time never trips the transport's stall timer.
  static constexpr std::chrono::milliseconds default_deadline{20000};

  // `seconds_left`: what the identity service said is left of the token's
  // life, -1 when it said nothing.
  token_renewal(plat* platform, std::string token, credentials signed_in_with, long long seconds_left = -1,
                std::chrono::milliseconds deadline = default_deadline);
  ~token_renewal();
  token_renewal(const token_renewal&) = delete;
  token_renewal& operator=(const token_renewal&) = delete;

  std::string token() const;

  // Taken by a request as it goes out: how many renewals had ended then.
  std::uint64_t sending_mark() const;

  // A request sent with `refused`, at `sent` (sending_mark), was answered
  // 401. `then` runs once, on the thread that delivers the identity
  // service's reply or the deadline, or on this one: at once when a newer
  // token is there already, when the session has ended for that token, or
  // when the request went out before a renewal of that token failed for a
  // fault (it belongs to the burst that renewal answered); else when the
  // one renewal in flight (started now if none is) ends.
  void after_refusal(const std::string& refused, std::uint64_t sent, resend then);

  // The account's password was changed: renewals sign in with the new one.
  // One in flight with the old password that is refused is asked again.
  void change_password(secret_text password);

  // Whether `token` has ended by age: a newer one has replaced it, or it
  // has lived the life that the identity service gave it (a second or two
  // either way: the service tells whole seconds). False for the current
  // token when the service told no life, or one past what the clock counts.
  bool outlived(const std::string& token) const;

  // Drops the credentials; a renewal in flight is cancelled and its waiters
  // are told the session has ended. Nothing is renewed afterwards.
  void forget();

  // Requests to the object store go out at most most_in_flight at a time,
  // so that each takes the token current when it goes: a request that
  // waited in the transport behind thousands would go with a token that has
  // ended meanwhile. `go` runs now, or when a turn is given back; a renewal
  // that fails for a fault of the identity service answers the requests
  // still waiting for a turn through `fail` instead, with the status a
  // refused request gets: they would go with the token the store refused.
  void take_turn(std::function<void()> go, std::function<void(int status)> fail);
  void end_turn();
  static constexpr std::size_t most_in_flight = 48;

  // Token requests made so far.
  std::size_t renewals() const;

 private:
  struct turn {
    std::function<void()> go;
    std::function<void(int status)> fail;
  };

  void start_renewal();
  void on_reply(std::uint64_t round, int status, std::string fresh, long long seconds_left);
  void on_deadline(std::uint64_t round);
  // Ends the renewal of `round`, if it is the one in flight.
  void finish(std::uint64_t round, identity_answer answer, std::string fresh, long long seconds_left);
  void set_end(long long seconds_left);

  plat* platform_;
  const std::chrono::milliseconds deadline_;
  mutable std::mutex mutex_;
  std::string token_;
  credentials credentials_;
  // Counts the password's changes; a round remembers the one it asked with.
  std::uint64_t password_version_ = 0;
  std::uint64_t round_password_ = 0;
  bool forgotten_ = false;
  // The token that the identity service's refusal was to replace: its
  // refusals are final.
  std::string ended_;
  bool end_known_ = false;
  std::chrono::steady_clock::time_point ends_at_;
  bool renewing_ = false;
  std::uint64_t round_ = 0;  // of the renewal in flight, or of the last one
  std::shared_ptr<CancellationToken> request_;
  std::vector<resend> waiting_;
  std::size_t renewals_ = 0;
  std::size_t in_flight_ = 0;
  std::deque<turn> waiting_turns_;
  // Renewals ended so far; and of the last that failed for a fault, the
  // token it was to replace, what its waiters were told, and the count
  // once it had ended.
  std::uint64_t ended_renewals_ = 0;
  std::string fault_token_;
  int fault_status_ = 0;
  std::uint64_t fault_mark_ = 0;
};

}  // namespace ov::openstack
