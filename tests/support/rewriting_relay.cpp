/*
 * Carries one HTTP exchange per connection and lets a test hold, replace or alter it. relay()
 * takes a client through the whole exchange: read the request, try the relay's own answers, wait
 * out the holds, ask the upstream, apply the rewrites, send the reply back. Settings, counters and
 * records are shared between the client threads and the test under mutex_, which is not held
 * during network calls. Held threads sleep on changed_, so a change that may release them has to
 * notify it.
 */
#include "support/rewriting_relay.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

namespace ov {
namespace test {

namespace {

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// An HTTP message split at the end of its head.
struct message {
  std::vector<std::string> head;  // the first line, then the header lines
  std::string body;
};

// The head's lines without Content-Length and Connection, then those two
// set for this body and one exchange per connection. A HEAD's reply keeps
// the length its head names, with no body.
std::string framed(const message& m, bool head_reply = false) {
  std::string out = m.head.empty() ? std::string() : m.head.front() + "\r\n";
  for (std::size_t i = 1; i < m.head.size(); ++i) {
    const std::string name = lower(m.head[i].substr(0, m.head[i].find(':')));
    // Keep-Alive goes too, since it would contradict the "Connection: close" added below.
    if ((name == "content-length" && !head_reply) || name == "connection" || name == "keep-alive") continue;
    out += m.head[i] + "\r\n";
  }
  if (head_reply) return out + "Connection: close\r\n\r\n";
  out += "Content-Length: " + std::to_string(m.body.size()) + "\r\nConnection: close\r\n\r\n";
  return out + m.body;
}

std::vector<std::string> head_lines(const std::string& head) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < head.size()) {
    std::size_t end = head.find("\r\n", at);
    if (end == std::string::npos) end = head.size();
    lines.push_back(head.substr(at, end - at));
    // After the last line this lands past the end and stops the loop: for "A\r\nB", of size 4,
    // `at` goes 0, 3, 6.
    at = end + 2;
  }
  return lines;
}

// The first line is skipped, as it is no header. -1 marks a missing length, which read_message()
// must tell from a stated 0: a reply without a length is read until the connection closes.
long long content_length(const std::vector<std::string>& lines) {
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto colon = lines[i].find(':');
    if (colon != std::string::npos && lower(lines[i].substr(0, colon)) == "content-length") {
      return std::atoll(lines[i].c_str() + colon + 1);
    }
  }
  return -1;
}

// Reads one message. Without a length a request has no body and a reply's
// body runs to the end of the connection; a reply to a HEAD has none. False
// when the connection ends before the head does, or when the relay stops.
bool read_message(int socket, const loopback_listener& listener, bool is_reply, message& out,
                  bool head_reply = false) {
  std::string input;
  char buffer[16384];
  std::size_t head_end = std::string::npos;
  long long length = -1;
  while (!listener.stopping()) {
    // The 4 is the blank line "\r\n\r\n" that ends the head. With head_end 100 and length 20 the
    // message is whole at 124 bytes. A negative length has to be ruled out first, as the cast
    // would turn it into a huge number.
    if (head_end != std::string::npos && length >= 0 &&
        input.size() - head_end - 4 >= static_cast<std::size_t>(length)) {
      break;
    }
    if (!readable(socket, 50)) continue;
    const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) {
      if (head_end == std::string::npos) return false;
      break;
    }
    input.append(buffer, static_cast<std::size_t>(got));
    // Searches all the input so far, so that an end of head split between two recv() calls is
    // still found.
    if (head_end == std::string::npos && (head_end = input.find("\r\n\r\n")) != std::string::npos) {
      out.head = head_lines(input.substr(0, head_end));
      // A HEAD's reply may name a length, but waiting for that many bytes would hang until the
      // connection closed.
      length = head_reply ? 0 : content_length(out.head);
      if (length < 0 && !is_reply) length = 0;
    }
  }
  if (listener.stopping() || head_end == std::string::npos) return false;
  out.body = input.substr(head_end + 4, length >= 0 ? static_cast<std::size_t>(length) : std::string::npos);
  return true;
}

std::string reason_phrase(int status) {
  switch (status) {
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Refused";
  }
}

}  // namespace

rewriting_relay::rewriting_relay(int upstream_port, int named_port, int instead_port)
    : upstream_port_(upstream_port),
      named_port_(named_port),
      instead_port_(instead_port),
      listener_([this](int client) { relay(client); }) {}

rewriting_relay::~rewriting_relay() { stop(); }

void rewriting_relay::hold(bool on) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = on;
  }
  changed_.notify_all();
}

std::size_t rewriting_relay::waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_;
}

// Verb and count change under one lock, so a request never sees one without the other. Requests
// already waiting are released by an empty verb only; naming another verb leaves them waiting.
void rewriting_relay::hold_verb(std::string verb, std::size_t answered) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_verb_ = std::move(verb);
    answered_left_ = answered;
  }
  changed_.notify_all();
}

std::size_t rewriting_relay::replies_waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return replies_waiting_;
}

void rewriting_relay::rewrite_replies(body_rewrite rewrite) {
  std::lock_guard<std::mutex> lock(mutex_);
  rewrite_ = std::move(rewrite);
}

std::vector<std::string> rewriting_relay::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void rewriting_relay::rewrite_reply_heads(head_rewrite rewrite) {
  std::lock_guard<std::mutex> lock(mutex_);
  head_rewrite_ = std::move(rewrite);
}

std::vector<std::string> rewriting_relay::replies() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return replies_;
}

void rewriting_relay::answer_itself(std::string verb, std::string target_end, own_answer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  own_answers_.push_back({std::move(verb), std::move(target_end), std::move(answer)});
}

std::vector<std::string> rewriting_relay::answered_itself() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return answered_itself_;
}

void rewriting_relay::stop_answering_itself() {
  std::lock_guard<std::mutex> lock(mutex_);
  own_answers_.clear();
}

void rewriting_relay::trickle_replies(std::chrono::milliseconds pause) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    trickle_ = pause;
  }
  changed_.notify_all();
}

bool rewriting_relay::send_back(int client, const std::string& reply) {
  for (std::size_t at = 0; at < reply.size();) {
    std::chrono::milliseconds pause{0};
    {
      std::unique_lock<std::mutex> lock(mutex_);
      pause = trickle_;
      // The first byte goes at once, so a reply of 5 bytes with a pause of 100 ms takes four
      // pauses, 400 ms. The pause is read again for each piece, so a new setting also reaches a
      // reply under way; setting it to zero sends the rest in one piece.
      if (pause.count() > 0 && at > 0) {
        changed_.wait_for(lock, pause, [this] { return stopped_; });
        if (stopped_) return false;
      }
    }
    const std::size_t piece = pause.count() > 0 ? 1 : reply.size() - at;
    if (!send_all(client, reply.data() + at, piece)) return false;
    at += piece;
  }
  return true;
}

bool rewriting_relay::gave_own_answer(int client, const std::string& request_line, const std::string& request) {
  const std::size_t verb_end = request_line.find(' ');
  if (verb_end == std::string::npos) return false;
  const std::size_t version_at = request_line.find(' ', verb_end + 1);
  if (version_at == std::string::npos) return false;
  const std::string verb = request_line.substr(0, verb_end);
  const std::string target = request_line.substr(verb_end + 1, version_at - verb_end - 1);
  own_answer own;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto rule = std::find_if(own_answers_.begin(), own_answers_.end(), [&](const answer_rule& r) {
      // The size is compared first, because the subtraction below would wrap around for a target
      // shorter than the rule's ending.
      return r.verb == verb && target.size() >= r.target_end.size() &&
             target.compare(target.size() - r.target_end.size(), r.target_end.size(), r.target_end) == 0;
    });
    if (rule == own_answers_.end()) return false;
    // Copied, so that the network calls below run without the lock and stop_answering_itself() may
    // clear the rules meanwhile.
    own = rule->answer;
    answered_itself_.push_back(request_line);
  }
  if (own.after_upstream) {
    const int upstream = connect_loopback(upstream_port_);
    // True although nothing was sent: the request has met its rule, and false would make relay()
    // pass it on as an ordinary one.
    if (upstream < 0) return true;
    message dropped;
    const bool answered =
        send_all(upstream, request.data(), request.size()) && read_message(upstream, listener_, true, dropped, verb == "HEAD");
    ::close(upstream);
    if (!answered) return true;
  }
  if (own.status == 0) return true;
  const std::string back =
      framed({{"HTTP/1.1 " + std::to_string(own.status) + " " + reason_phrase(own.status), "Content-Type: text/plain"},
              own.body});
  if (!send_all(client, back.data(), back.size())) return true;
  ::shutdown(client, SHUT_WR);
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.push_back(own.body);
  return true;
}

void rewriting_relay::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set and announced before the listener is stopped, so that threads waiting on changed_ can
    // leave; a hold would otherwise keep them there.
    stopped_ = true;
  }
  changed_.notify_all();
  listener_.stop();
}

bool rewriting_relay::wait_for_release() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Counted before the wait, which lets go of the mutex, so a test can poll waiting() to learn
  // that its request has arrived here. A stop gives false even if the hold was lifted as well.
  ++waiting_;
  changed_.wait(lock, [this] { return !held_ || stopped_; });
  --waiting_;
  return !stopped_;
}

bool rewriting_relay::wait_for_verb_release(int client, bool replied) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (replied) ++replies_waiting_;
  bool client_gone = false;
  while (!held_verb_.empty() && !stopped_ && !client_gone) {
    // Waits in short steps because a client that hangs up does not notify changed_. The mutex is
    // free during the poll, so the loop tests the verb and the stop again once it is locked.
    // POLLRDHUP shows the hang-up without reading from the socket, and a client that closes only
    // its sending side counts as gone too.
    changed_.wait_for(lock, std::chrono::milliseconds(20));
    lock.unlock();
    pollfd p{client, POLLRDHUP, 0};
    client_gone = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    lock.lock();
  }
  if (replied) --replies_waiting_;
  return !stopped_ && !client_gone;
}

void rewriting_relay::relay(int client) {
  message request;
  if (!read_message(client, listener_, false, request)) return;
  const std::string request_line = request.head.empty() ? std::string() : request.head.front();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before any hold or own answer, so requests() also lists requests that are still
    // waiting.
    requests_.push_back(request_line);
  }
  if (gave_own_answer(client, request_line, framed(request))) return;
  const std::string verb = request_line.substr(0, request_line.find(' '));
  bool verb_held = false;
  bool answered_first = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    verb_held = !held_verb_.empty() && verb == held_verb_;
    // Check and decrement share one lock, so two requests at once cannot both take the last place.
    // After hold_verb("DELETE", 1), the first DELETE goes upstream and its reply waits, while the
    // second waits unsent.
    if (verb_held && answered_left_ > 0) {
      --answered_left_;
      answered_first = true;
    }
  }
  if (verb_held && !answered_first && !wait_for_verb_release(client, false)) return;
  // Both holds apply: a request let go by its verb still waits here while hold(true) is in force.
  if (!wait_for_release()) return;
  const int upstream = connect_loopback(upstream_port_);
  if (upstream < 0) return;
  const std::string sent = framed(request);
  message reply;
  const bool head_reply = verb == "HEAD";
  const bool answered =
      send_all(upstream, sent.data(), sent.size()) && read_message(upstream, listener_, true, reply, head_reply);
  ::close(upstream);
  if (!answered || (answered_first && !wait_for_verb_release(client, true))) return;
  body_rewrite rewrite;
  head_rewrite rewrite_head;
  {
    // The functions are copied and called without the lock, so a rewrite may itself call
    // requests() or replies(), which lock the same mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    rewrite = rewrite_;
    rewrite_head = head_rewrite_;
  }
  if (rewrite) reply.body = rewrite(request_line, std::move(reply.body));
  if (rewrite_head) rewrite_head(request_line, reply.head);
  // Comes after the rewrite, so a named port that the rewrite puts into the body is replaced as
  // well.
  reply.body = with_port(reply.body, named_port_, instead_port_);
  const std::string back = framed(reply, head_reply);
  if (!send_back(client, back)) return;
  ::shutdown(client, SHUT_WR);
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.push_back(reply.body);
}

}  // namespace test
}  // namespace ov
