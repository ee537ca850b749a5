#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/platform/cancellation_token.h"
#include "services/platform/plat.h"

namespace ov::openstack {

// The current token of one sign-in and what it takes to get another. A
// token has a limited life, and the identity service hands out an account's
// current token until it ends, so a session's token can end at any time;
// the object store then answers 401. The credentials live here, in memory
// only, until forget().
//
// One renewal at a time: every request refused while a renewal runs waits
// for it, so that a burst of refusals costs one token request.
class token_renewal : public std::enable_shared_from_this<token_renewal> {
 public:
  struct credentials {
    std::string user_name;
    std::string password;
    std::string tenant_name;
    std::string identity_url;
  };
  // The token to send a refused request again with; empty when the session
  // has ended: the renewal failed, or the credentials were forgotten.
  using resend = std::function<void(const std::string& token)>;

  // `seconds_left`: what the identity service said is left of the token's
  // life, -1 when it said nothing.
  token_renewal(plat* platform, std::string token, credentials signed_in_with, long long seconds_left = -1);
  ~token_renewal();
  token_renewal(const token_renewal&) = delete;
  token_renewal& operator=(const token_renewal&) = delete;

  std::string token() const;

  // A request sent with `refused` was answered 401. `then` runs once, on the
  // thread that delivers the identity service's reply or on this one: at
  // once when a newer token is there already or when a renewal failed for
  // that token before, else when the one renewal in flight (started now if
  // none is) ends.
  void after_refusal(const std::string& refused, resend then);

  // Whether `token` has ended by age: a newer one has replaced it, or it
  // has lived the life that the identity service gave it (a second or two
  // either way: the service tells whole seconds). False for the current
  // token when the service told no life.
  bool outlived(const std::string& token) const;

  // Drops the credentials; a renewal in flight is cancelled and its waiters
  // are told the session has ended. Nothing is renewed afterwards.
  void forget();

  // Requests to the object store go out at most most_in_flight at a time,
  // so that each takes the token current when it goes: a request that
  // waited in the transport behind thousands would go with a token that has
  // ended meanwhile. `go` runs now, or when a turn is given back.
  void take_turn(std::function<void()> go);
  void end_turn();
  static constexpr std::size_t most_in_flight = 48;

  // Token requests made so far.
  std::size_t renewals() const;

 private:
  void on_renewed(std::string fresh, long long seconds_left);
  void set_end(long long seconds_left);

  plat* platform_;
  mutable std::mutex mutex_;
  std::string token_;
  credentials credentials_;
  bool forgotten_ = false;
  // The token that a failed renewal was to replace: its refusals are final.
  std::string ended_;
  bool end_known_ = false;
  std::chrono::steady_clock::time_point ends_at_;
  bool renewing_ = false;
  std::uint64_t round_ = 0;  // of the renewal in flight, or of the last one
  std::shared_ptr<CancellationToken> request_;
  std::vector<resend> waiting_;
  std::size_t renewals_ = 0;
  std::size_t in_flight_ = 0;
  std::deque<std::function<void()>> waiting_turns_;
};

}  // namespace ov::openstack
