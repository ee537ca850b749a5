#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_listener.h"

namespace ov {
namespace test {

// An HTTP relay in front of one port of 127.0.0.1 that reads each request
// whole, passes it on, reads the reply to its end and hands it back with
// every "127.0.0.1:<named port>" of its body naming another port instead
// (Content-Length set to match), one request per connection. For a token
// service whose replies name a store that the client should reach through
// another relay. Requests can be held back or answered by the relay itself,
// reply bodies and heads rewritten, and the relay can be stopped, which
// refuses every later connection. A reply to a HEAD has no body: its head
// passes with the Content-Length it names, the object's.
class rewriting_relay {
 public:
  rewriting_relay(int upstream_port, int named_port, int instead_port);
  ~rewriting_relay();
  rewriting_relay(const rewriting_relay&) = delete;
  rewriting_relay& operator=(const rewriting_relay&) = delete;

  int port() const { return listener_.port(); }
  // The address with the upstream's port replaced by the relay's.
  std::string through(const std::string& url) const { return with_port(url, upstream_port_, port()); }

  // While held, requests that have arrived wait before they are passed on.
  void hold(bool on);
  // Requests waiting now.
  std::size_t waiting() const;
  // From now on, of the requests with this verb ("DELETE"), the next
  // `answered` are passed on but their replies wait, so that the upstream
  // has done what they ask while the client does not know it; the later
  // ones wait unsent. Each waits until the verb is held no more (an empty
  // verb), and a client that gives up meanwhile gets nothing, nor is its
  // request ever passed on. Requests of other verbs go as before.
  void hold_verb(std::string verb, std::size_t answered);
  // Replies of held requests that the upstream has given and that wait.
  std::size_t replies_waiting() const;
  // From now on every reply's body is what `rewrite` makes of it, given the
  // request's first line ("GET /v1/... HTTP/1.1"), before the port is
  // renamed in it; an empty function hands bodies back as they came.
  using body_rewrite = std::function<std::string(const std::string& request_line, std::string body)>;
  void rewrite_replies(body_rewrite rewrite);
  // From now on every reply's head (its status line, then one line per
  // header) is what `rewrite` makes of it, given the request's first line;
  // for a HEAD, whose Content-Length stays as the head names it, any
  // length the store could hold can be tried without storing it.
  using head_rewrite = std::function<void(const std::string& request_line, std::vector<std::string>& head)>;
  void rewrite_reply_heads(head_rewrite rewrite);
  // The bodies of the replies handed back, as the client got them.
  std::vector<std::string> replies() const;
  // The first line of every request that came, in the order they came.
  std::vector<std::string> requests() const;

  // The relay's own answer to a request: a reply with this status and a
  // short plain body, or with status 0 none at all, the connection closed
  // as a link that breaks would close it.
  struct own_answer {
    int status = 0;
    std::string body;
    // The request reaches the upstream all the same, and the relay answers
    // once the upstream has: a proxy whose object server did what was
    // asked and then failed to say so.
    bool after_upstream = false;
  };
  // From now on every request with this verb whose target ends in
  // `target_end` ("/docs/a.txt") gets this answer from the relay and, unless
  // the answer says otherwise, never reaches the upstream, held or not; the
  // first such rule that a request meets answers it.
  void answer_itself(std::string verb, std::string target_end, own_answer answer);
  // The first lines of the requests answered so, in the order they came.
  std::vector<std::string> answered_itself() const;
  // From now on no request gets the relay's own answer: all reach the
  // upstream again.
  void stop_answering_itself();

  // From now on each reply goes back one byte at a time, `pause` apart
  // (zero: whole, as it came), however long it takes; a stop ends it.
  void trickle_replies(std::chrono::milliseconds pause);

  void stop();

 private:
  void relay(int client);
  // True when the request got the relay's own answer, or none on purpose.
  bool gave_own_answer(int client, const std::string& request_line, const std::string& request);
  bool wait_for_release();
  // False when the client went or the relay stopped before all was sent.
  bool send_back(int client, const std::string& reply);
  // False when the relay stops or the client goes before the verb is let go.
  bool wait_for_verb_release(int client, bool replied);

  int upstream_port_;
  int named_port_;
  int instead_port_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  std::string held_verb_;
  body_rewrite rewrite_;
  head_rewrite head_rewrite_;
  struct answer_rule {
    std::string verb;
    std::string target_end;
    own_answer answer;
  };
  std::vector<answer_rule> own_answers_;
  std::chrono::milliseconds trickle_{0};
  std::vector<std::string> answered_itself_;
  std::size_t answered_left_ = 0;
  std::size_t replies_waiting_ = 0;
  bool stopped_ = false;
  std::size_t waiting_ = 0;
  std::vector<std::string> replies_;
  std::vector<std::string> requests_;
  // Last: its threads use the members above.
  loopback_listener listener_;
};

}  // namespace test
}  // namespace ov
