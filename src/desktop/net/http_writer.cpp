/*
 * Sends requests whose whole reply is gathered in memory, and hands uploads of local files to a
 * separate uploader. A request is built on the caller's thread, posted to the UI thread, queued
 * there for a connection to its host and issued when its turn comes. Its reply is drained on each
 * ready-read and once more at the end, where size, transport errors and completeness decide the
 * answer. The result pointer is moved out before an answer is given, so a second answer finds
 * nothing to call. A caller that lets its token go gets no answer.
 */
#include "desktop/net/http_writer.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>

#include "desktop/net/network_cancellation_token.h"
#include "services/platform/unsent_request.h"

namespace ov {

namespace {

// setRawHeader replaces an earlier header of the same name, so the last duplicate wins.
void set_headers(QNetworkRequest& request, const std::vector<Header>& headers) {
  for (const Header& header : headers)
    request.setRawHeader(QByteArray::fromStdString(header.name), QByteArray::fromStdString(header.value));
}

// Both request functions drop a body given with one of these four methods, without an error.
bool sends_body(http_method method) {
  return method != http_method::get && method != http_method::delete_ && method != http_method::options &&
         method != http_method::head;
}

const char* const closed_text = "Connection closed before the whole reply arrived";
// Set on a reply just before it is aborted for its size. The value is the limit in bytes, which
// the failure text then names.
const char* const too_large_property = "reply_too_large";

bool was_too_large(const QNetworkReply* reply) { return reply->property(too_large_property).isValid(); }

// Why a reply without status ended: the stall timer aborts like a cancel
// does, but only a cancel sets the token's flag.
std::string failure_text(const QNetworkReply* reply, const network_cancellation_token& token,
                         std::chrono::milliseconds stall_timeout) {
  // Asked first: an abort for size also ends as OperationCanceledError and would otherwise read as
  // a stall.
  if (was_too_large(reply)) {
    const long long limit = reply->property(too_large_property).toLongLong();
    // A limit of 8388608 reads as "8 MiB", one of 1000000 as "1000000 bytes".
    return limit % (1024 * 1024) == 0 ? "The reply is larger than " + std::to_string(limit / (1024 * 1024)) + " MiB"
                                      : "The reply is larger than " + std::to_string(limit) + " bytes";
  }
  if (reply->error() == QNetworkReply::OperationCanceledError && !token.cancelled() && stall_timeout.count() > 0) {
    const long long ms = stall_timeout.count();
    // 30000 ms reads as "30 s", 1500 ms as "1500 ms".
    const std::string wait = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    return "Nothing arrived for " + wait + ": the request was stopped";
  }
  return reply->errorString().toStdString();
}

}  // namespace

// A body whose length the reply announced is read straight into one string
// of that length. Any other body is kept in the pieces it was read in,
// joined once it is complete, so that it is never held twice over while it
// grows.
struct http_writer::reply_body {
  // Whether the announced length has been looked at, which happens once even when it turns out
  // unusable.
  bool sized = false;
  // Stretched to the announced length before it is filled, so its own size says nothing about how
  // much has arrived.
  std::string whole;
  std::deque<std::string> pieces;
  // Bytes received so far, in `whole` and `pieces` together.
  long long size = 0;
  bool too_large = false;

  // Moves the body out and leaves this empty, so `size` must be read before the call.
  std::string joined() {
    // Cuts off the unfilled tail: with 100 bytes announced and 60 received, the last 40 are only
    // padding. Once there are pieces, `whole` is full and nothing is cut.
    if (static_cast<long long>(whole.size()) > size) whole.resize(static_cast<std::size_t>(size));
    std::string out = std::move(whole);
    if (!pieces.empty()) {
      out.reserve(static_cast<std::size_t>(size));
      // Each piece is freed as soon as it is copied, so the two copies overlap by little more than
      // one piece.
      while (!pieces.empty()) {
        out += pieces.front();
        pieces.pop_front();
      }
    }
    whole.clear();
    size = 0;
    return out;
  }
};

struct http_writer::pending_request {
  http_method method = http_method::get;
  long long max_body = 0;
  QNetworkRequest request;
  QByteArray body;
  // What `body` points into when it holds a password.
  std::shared_ptr<const secret_text> secret;
  std::shared_ptr<HttpResult> result;
  // Held strongly while the request waits, so a use count of 1 means that the caller has let go.
  std::shared_ptr<network_cancellation_token> token;
};

http_writer::http_writer(QObject* context_, std::chrono::milliseconds stall_timeout_, long long max_reply_body_)
    : http_base(context_, stall_timeout_),
      max_reply_body(max_reply_body_),
      uploader([this](std::function<void()> work) { post_to_ui(std::move(work)); }, stall_timeout_, max_reply_body_) {}

// Stops a reply on its announced total, before the body is fetched. An unknown total is -1 and
// passes here; read_body catches those by counting.
void http_writer::watch_reply_size(QNetworkReply* reply, long long limit) {
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64, qint64 total) {
    if (total <= limit || was_too_large(reply) || !carries_body(reply)) return;
    // Marked before the abort, which can emit finished before it returns; the finished handler
    // reads this mark.
    reply->setProperty(too_large_property, limit);
    reply->abort();
  });
}

// Takes everything available and returns false once the limit has been passed. The finished
// handler calls it again, possibly from within the abort below, and `too_large` makes that call
// return at once.
bool http_writer::read_body(QNetworkReply* reply, reply_body& body, long long limit) {
  if (body.too_large) return false;
  // Sized once bytes arrive: a HEAD reply, a 204 or a 304 announces a
  // length it does not carry.
  if (!body.sized && reply->bytesAvailable() > 0) {
    body.sized = true;
    const long long length = announced_length(reply);
    // A length of zero or less, or above the limit, leaves `whole` empty and sends the bytes to
    // `pieces`; no memory is set aside for a length that would be rejected anyway.
    if (length > 0 && length <= limit) body.whole.resize(static_cast<std::size_t>(length));
  }
  while (reply->bytesAvailable() > 0) {
    qint64 got = 0;
    // With 10 bytes announced and 6 read, the next read gets at most 4 here; anything beyond the
    // tenth byte becomes a piece, after which `whole` is left alone to keep the order.
    if (body.pieces.empty() && body.size < static_cast<long long>(body.whole.size())) {
      const qint64 room = static_cast<qint64>(body.whole.size()) - body.size;
      got = reply->read(body.whole.data() + body.size, std::min(room, reply->bytesAvailable()));
      if (got <= 0) break;
    } else {
      std::string piece(static_cast<std::size_t>(reply->bytesAvailable()), '\0');
      got = reply->read(piece.data(), static_cast<qint64>(piece.size()));
      if (got <= 0) break;
      piece.resize(static_cast<std::size_t>(got));
      body.pieces.push_back(std::move(piece));
    }
    body.size += got;
    // A body of exactly the limit is accepted; one byte more ends the reply.
    if (body.size > limit) {
      body.too_large = true;
      body.pieces.clear();
      // A fresh string rather than clear(), which would keep the allocation.
      body.whole = std::string();
      body.size = 0;
      reply->setProperty(too_large_property, limit);
      reply->abort();
      return false;
    }
  }
  return true;
}

std::shared_ptr<CancellationToken> http_writer::request(http_method method, const std::string& url,
                                                        const std::vector<Header>& headers, const std::string& body,
                                                        std::shared_ptr<HttpResult> result, long long max_body) {
  auto pending = std::make_shared<pending_request>();
  pending->method = method;
  // A deep copy, so the caller's string need not outlive this call.
  if (!body.empty() && sends_body(method)) pending->body = QByteArray(body.data(), static_cast<int>(body.size()));
  return queue_request(pending, url, headers, std::move(result), max_body);
}

std::shared_ptr<CancellationToken> http_writer::request_secret(http_method method, const std::string& url,
                                                               const std::vector<Header>& headers,
                                                               std::shared_ptr<const secret_text> body,
                                                               std::shared_ptr<HttpResult> result) {
  auto pending = std::make_shared<pending_request>();
  pending->method = method;
  if (body && !body->empty() && sends_body(method)) {
    // fromRawData makes no copy, so the password is not duplicated here. The bytes stay valid only
    // while `secret` shares ownership of the buffer.
    pending->body = QByteArray::fromRawData(body->data(), static_cast<int>(body->size()));
    pending->secret = std::move(body);
  }
  return queue_request(pending, url, headers, std::move(result), 0);
}

std::shared_ptr<CancellationToken> http_writer::queue_request(const std::shared_ptr<pending_request>& pending,
                                                              const std::string& url,
                                                              const std::vector<Header>& headers,
                                                              std::shared_ptr<HttpResult> result, long long max_body) {
  // A caller can lower the limit but not raise it: with a general limit of 100, a `max_body` of 40
  // gives 40, while 0, a negative number or 500 gives 100.
  pending->max_body = max_body > 0 && max_body < max_reply_body ? max_body : max_reply_body;
  pending->request = make_request(url);
  if (!pending->body.isEmpty()) {
    // Set before the caller's headers, so a Content-Length among those takes its place.
    pending->request.setRawHeader("Content-Length",
                                  QByteArray::number(static_cast<qulonglong>(pending->body.size())));
  }
  set_headers(pending->request, headers);
  pending->result = std::move(result);
  pending->token = network_cancellation_token::create();
  // Copied before the post: the UI thread may move the token out of `pending` before this function
  // returns.
  std::shared_ptr<CancellationToken> token = pending->token;
  post_to_ui([this, pending] { enqueue(pending); });
  return token;
}

// Runs on the UI thread. Abandoned, cancelled and refused requests end here and never take a place
// in the queue.
void http_writer::enqueue(const std::shared_ptr<pending_request>& pending) {
  if (pending->token.use_count() == 1) return;
  if (pending->token->cancelled()) {
    const std::shared_ptr<HttpResult> result = std::move(pending->result);
    result->done(0, {}, std::string(unsent_request_text));
    return;
  }
  // The reason for the refusal travels to the caller as the body of a status 0 answer.
  if (const std::string refusal = refusal_of(pending->request.url()); !refusal.empty()) {
    const std::shared_ptr<HttpResult> result = std::move(pending->result);
    result->done(0, {}, refusal);
    return;
  }
  auto turn = std::make_shared<connection_queue::entry>();
  turn->host = connection_queue::host_of(pending->request.url());
  turn->send = [this, pending, host = turn->host] { return issue_request(pending, host); };
  // A cancel of a request still waiting answers it at once, unsent.
  QPointer<http_writer> self(this);
  // Weak, because `pending` owns the token and the token owns this callback: strong references
  // would form a cycle that keeps all of them alive.
  std::weak_ptr<connection_queue::entry> weak_turn = turn;
  std::weak_ptr<pending_request> weak_pending = pending;
  pending->token->withdraw = [self, weak_turn, weak_pending] {
    const auto waiting = weak_turn.lock();
    const auto withdrawn = weak_pending.lock();
    if (!self || !waiting || !withdrawn || !self->turns.withdraw(*waiting)) return;
    const std::shared_ptr<HttpResult> result = std::move(withdrawn->result);
    if (result) result->done(0, {}, std::string(unsent_request_text));
  };
  // Added only after `withdraw` is set, since issue_request clears it: set later, it could outlast
  // the sending.
  turns.add(turn);
}

bool http_writer::issue_request(const std::shared_ptr<pending_request>& pending, const std::string& host) {
  // Moved out of `pending`, so that this local is the only reference beside the caller's and the
  // use count below is telling.
  const std::shared_ptr<network_cancellation_token> token = std::move(pending->token);
  std::shared_ptr<HttpResult> result = std::move(pending->result);
  if (!token || !result) return false;
  token->withdraw = nullptr;
  // Nobody holds the token any more: the request is abandoned unsent.
  if (token.use_count() == 1) return false;
  if (token->cancelled()) {
    result->done(0, {}, std::string(unsent_request_text));
    return false;
  }
  QNetworkReply* reply = nullptr;
  switch (pending->method) {
    case http_method::get:
      reply = manager.get(pending->request);
      break;
    case http_method::put:
      reply = manager.put(pending->request, pending->body);
      break;
    case http_method::patch:
      reply = manager.sendCustomRequest(pending->request, "PATCH", pending->body);
      break;
    case http_method::delete_:
      reply = manager.deleteResource(pending->request);
      break;
    case http_method::options:
      reply = manager.sendCustomRequest(pending->request, "OPTIONS");
      break;
    case http_method::head:
      reply = manager.head(pending->request);
      break;
    // Covers post and every method without a case of its own.
    default:
      reply = manager.post(pending->request, pending->body);
      break;
  }
  token->reply = reply;
  // Qt reads the body from the secret's own buffer until the reply goes,
  // and may send it again meanwhile: the buffer lives as long.
  if (pending->secret) connect(reply, &QObject::destroyed, [secret = pending->secret] { (void)secret; });
  // Weak, so that the reply's handlers do not keep alive a token the caller has let go.
  std::weak_ptr<network_cancellation_token> weak = token;
  reply->setReadBufferSize(reply_buffer_size);
  const long long limit = pending->max_body;
  watch_reply_size(reply, limit);
  auto body = std::make_shared<reply_body>();
  connect(reply, &QNetworkReply::readyRead, this, [reply, body, limit] { read_body(reply, *body, limit); });
  // Mutable, because the handler moves `result` out of the capture.
  connect(reply, &QNetworkReply::finished, this, [this, reply, weak, result, body, limit]() mutable {
    on_request_finished(reply, weak, result, *body, limit);
  });
  // Connected after the answer, so that it is given before the next
  // request goes.
  turns.hold_connection(reply, host, this);
  return true;
}

void http_writer::on_request_finished(QNetworkReply* reply, const std::weak_ptr<network_cancellation_token>& token,
                                      std::shared_ptr<HttpResult>& result, reply_body& body, long long limit) {
  const std::shared_ptr<network_cancellation_token> held = token.lock();
  if (!held || !result) return;
  // What arrived since the last ready-read.
  read_body(reply, body, limit);
  // Handed on before the call, so that whatever the caller's callback holds
  // goes with it rather than with the reply.
  const std::shared_ptr<HttpResult> once = std::move(result);
  const int status = reply_status(reply);
  // Comes before the status is passed on: a 200 whose transfer broke or whose body passed the
  // limit is still answered with status 0.
  if (status == 0 || transport_failed(reply->error()) || was_too_large(reply)) {
    once->done(0, {}, failure_text(reply, *held, stall_timeout));
    return;
  }
  if (!body_complete(reply, body.size)) {
    once->done(0, {}, closed_text);
    return;
  }
  // Error statuses keep the server's own headers and body: the services
  // explain their refusals there.
  once->done(status, reply_headers(reply), body.joined());
}

// Goes straight to the uploader, without taking a turn in the connection queue used by the other
// requests.
std::shared_ptr<CancellationToken> http_writer::upload(http_method method, const std::string& url,
                                                       const std::string& path, const std::vector<Header>& headers,
                                                       const upload_copy& copy, const upload_check& check,
                                                       std::shared_ptr<HttpProgressResult> result) {
  // The addresses are read as every other request's are, and refused the
  // same way; curl gets them fully encoded.
  const auto encoded = [this](const std::string& text) {
    const QUrl address = make_request(text).url();
    // A refused address becomes an empty string, which is handed to the uploader in its place.
    return refusal_of(address).empty() ? address.toEncoded().toStdString() : std::string();
  };
  upload_check sent_check = check;
  if (!check.listing_url.empty()) sent_check.listing_url = encoded(check.listing_url);
  return uploader.upload(method, encoded(url), path, headers, copy, sent_check, std::move(result));
}

}  // namespace ov
