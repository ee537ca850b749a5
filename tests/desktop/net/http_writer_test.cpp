#include "desktop/net/http_writer.h"

#include <QTcpServer>

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/socket.h>
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's count of live heap bytes (its header comes with clang).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/net/connection_queue.h"
#include "http_writer_fixture.h"
#include "net_test_support.h"
#include "services/platform/unsent_request.h"
#include "support/loopback_listener.h"

namespace ov::test {
namespace {

struct method_case {
  int code;
  std::string body;
  std::string verb;
  std::string body_sent;
  std::optional<std::string> content_length;  // nothing: no such header
};

class http_writer_methods : public http_writer_test, public ::testing::WithParamInterface<method_case> {};

TEST_P(http_writer_methods, SendsTheVerbBodyAndLength) {
  const method_case& c = GetParam();
  loopback_http_server server(echo);
  auto outcome = std::make_shared<http_outcome>();
  auto token = writer.request(static_cast<http_method>(c.code), server.url("/object"), {{"Content-Type", "text/plain"}},
                              c.body, record_into(outcome));
  ASSERT_TRUE(token);
  wait_done(outcome);

  EXPECT_EQ(outcome->status, 200);
  EXPECT_EQ(outcome->body, "answer");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, c.verb);
  EXPECT_EQ(requests[0].target, "/object");
  EXPECT_EQ(requests[0].body, c.body_sent);
  EXPECT_EQ(requests[0].header("Content-Length"), c.content_length);
}

// An empty body gets Qt's own "Content-Length: 0" for the verbs that carry
// one; this layer adds the header only for a body it sends.
INSTANTIATE_TEST_SUITE_P(
    all, http_writer_methods,
    ::testing::Values(method_case{0, "abc", "GET", "", std::nullopt}, method_case{0, "", "GET", "", std::nullopt},
                      method_case{1, "abc", "POST", "abc", "3"}, method_case{1, "", "POST", "", "0"},
                      method_case{2, "abc", "PUT", "abc", "3"}, method_case{2, "", "PUT", "", "0"},
                      method_case{3, "{\"a\":1}", "PATCH", "{\"a\":1}", "7"},
                      method_case{4, "abc", "DELETE", "", std::nullopt},
                      method_case{5, "abc", "OPTIONS", "", std::nullopt}, method_case{7, "abc", "POST", "abc", "3"}));

// The store answers a HEAD with the object's length and no body: the reply
// is whole without one, whatever that length, past the in-memory reply
// limit (64 MiB) too, as a large object's is.
TEST_F(http_writer_test, AHeadIsAskedWithoutBodyAndItsLengthNeedsNone) {
  for (const char* length : {"5000", "67108865", "6442450944", "5497558138880"}) {
    loopback_http_server server([length](const received_request&) {
      http_answer a;
      a.headers = {{"Content-Length", length}, {"ETag", "d41d8cd98f00b204e9800998ecf8427e"}};
      return a;
    });
    auto outcome = std::make_shared<http_outcome>();
    auto token =
        writer.request(http_method::head, server.url("/object"), {{"X-Auth-Token", "t"}}, "abc", record_into(outcome));
    wait_done(outcome);

    EXPECT_EQ(outcome->status, 200) << length << ": " << outcome->body;
    EXPECT_EQ(outcome->body, "") << length;
    EXPECT_TRUE(has_header(outcome->headers, "Content-Length", length)) << length;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[0].header("Content-Length"), std::nullopt);
  }
}

TEST_F(http_writer_test, HeadersGoOutInOrderAndComeBackInOrder) {
  loopback_http_server server(echo);
  auto outcome = std::make_shared<http_outcome>();
  auto token = writer.request(http_method::get, server.url("/h"),
                              {{"X-Second", "2"}, {"X-First", "1"}, {"X-Third", "3"}, {"X-Auth-Token", "t"}}, "",
                              record_into(outcome));
  wait_done(outcome);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  std::vector<std::string> sent;
  for (const auto& h : requests[0].headers)
    if (h.first.rfind("X-", 0) == 0) sent.push_back(h.first + "=" + h.second);
  EXPECT_EQ(sent, (std::vector<std::string>{"X-Second=2", "X-First=1", "X-Third=3", "X-Auth-Token=t"}));

  std::vector<std::string> received;
  for (const auto& h : outcome->headers)
    if (h.name.rfind("X-Reply", 0) == 0) received.push_back(h.name);
  EXPECT_EQ(received, (std::vector<std::string>{"X-Reply-B", "X-Reply-A"}));
}

TEST_F(http_writer_test, ALaterHeaderOfTheSameNameReplacesTheEarlier) {
  loopback_http_server server(echo);
  auto outcome = std::make_shared<http_outcome>();
  auto token = writer.request(http_method::put, server.url("/h"), {{"X-Meta", "old"}, {"X-Meta", "new"}}, "abc",
                              record_into(outcome));
  wait_done(outcome);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("X-Meta"), "new");
  EXPECT_EQ(requests[0].header("Content-Length"), "3");
}

TEST_F(http_writer_test, NothingListeningGivesStatusZeroWithTheErrorText) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const std::string url = "http://127.0.0.1:" + std::to_string(probe.serverPort()) + "/x";
  probe.close();

  auto outcome = std::make_shared<http_outcome>();
  auto token = writer.request(http_method::get, url, {}, "", record_into(outcome));
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 0);
  EXPECT_TRUE(outcome->headers.empty());
  EXPECT_NE(outcome->body.find("refused"), std::string::npos) << outcome->body;
  EXPECT_TRUE(outcome->on_ui);
}

struct error_case {
  int status;
  std::string reason;
};

class http_writer_errors : public http_writer_test, public ::testing::WithParamInterface<error_case> {};

// The services explain refusals in their bodies; those reach the caller
// with the status and the headers, not Qt's paraphrase.
TEST_P(http_writer_errors, DeliverTheServersBodyAndHeaders) {
  const error_case& c = GetParam();
  loopback_http_server server([&c](const received_request&) {
    http_answer a;
    a.status = c.status;
    a.reason = c.reason;
    a.headers = {{"X-Trans-Id", "tx1"}, {"Content-Type", "text/plain"}};
    a.body = "server says " + std::to_string(c.status);
    return a;
  });
  auto outcome = std::make_shared<http_outcome>();
  auto token = writer.request(http_method::post, server.url("/users/tokens"), {}, "{}", record_into(outcome));
  wait_done(outcome);
  EXPECT_EQ(outcome->status, c.status);
  EXPECT_EQ(outcome->body, "server says " + std::to_string(c.status));
  EXPECT_TRUE(has_header(outcome->headers, "X-Trans-Id", "tx1"));
}

INSTANTIATE_TEST_SUITE_P(statuses, http_writer_errors,
                         ::testing::Values(error_case{400, "Bad Request"}, error_case{401, "Unauthorized"},
                                           error_case{404, "Not Found"}, error_case{412, "Precondition Failed"},
                                           error_case{503, "Service Unavailable"}));

TEST_F(http_writer_test, AReplyCutOffAfterItsStatusIsAFailureNotAShortSuccess) {
  loopback_http_server server([](const received_request&) {
    http_answer a;
    a.body = std::string(100, 'x');
    a.hold = true;
    a.sent_before_hold = 10;
    return a;
  });
  auto outcome = std::make_shared<http_outcome>();
  auto token = writer.request(http_method::get, server.url("/listing"), {}, "", record_into(outcome));
  ASSERT_TRUE(spin_until([&] { return server.held_count() == 1; }));
  spin_for(50);
  server.release(true);
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 0) << "body size " << outcome->body.size();
  EXPECT_TRUE(outcome->headers.empty());
  EXPECT_FALSE(outcome->body.empty());
}

TEST_F(http_writer_test, CancelGivesStatusZeroExactlyOnce) {
  loopback_http_server server(held);
  auto outcome = std::make_shared<http_outcome>();
  auto token = writer.request(http_method::get, server.url("/slow"), {}, "", record_into(outcome));
  ASSERT_TRUE(spin_until([&] { return server.held_count() == 1; }));

  token->cancel();
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 0);
  EXPECT_TRUE(outcome->headers.empty());
  EXPECT_TRUE(outcome->on_ui);

  token->cancel();
  ASSERT_TRUE(spin_until([&] { return server.dropped_count() == 1; }));
  spin_for(100);
  EXPECT_EQ(outcome->call_count(), 1);
}

TEST_F(http_writer_test, CancelFromAnotherThreadAbortsOnTheUiThread) {
  loopback_http_server server(held);
  auto outcome = std::make_shared<http_outcome>();
  auto token = writer.request(http_method::get, server.url("/slow"), {}, "", record_into(outcome));
  ASSERT_TRUE(spin_until([&] { return server.held_count() == 1; }));
  std::thread([token] { token->cancel(); }).join();
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 0);
  EXPECT_TRUE(outcome->on_ui);
}

TEST_F(http_writer_test, ReleasingTheLastTokenAbandonsTheRequestWithoutCompletion) {
  loopback_http_server server(held);
  auto outcome = std::make_shared<http_outcome>();
  auto token = writer.request(http_method::get, server.url("/slow"), {}, "", record_into(outcome));
  ASSERT_TRUE(spin_until([&] { return server.held_count() == 1; }));

  token.reset();
  // The connection closes: the request was stopped, not merely ignored.
  ASSERT_TRUE(spin_until([&] { return server.dropped_count() == 1; }));
  spin_for(100);
  EXPECT_EQ(outcome->call_count(), 0);
}

TEST_F(http_writer_test, ATokenReleasedBeforeIssueSendsNothing) {
  loopback_http_server server(echo);
  auto outcome = std::make_shared<http_outcome>();
  writer.request(http_method::delete_, server.url("/object"), {}, "", record_into(outcome));
  spin_for(200);
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(outcome->call_count(), 0);
}

TEST_F(http_writer_test, ARequestFromAnotherThreadIsIssuedAndCompletedOnTheUiThread) {
  loopback_http_server server(echo);
  auto outcome = std::make_shared<http_outcome>();
  std::shared_ptr<CancellationToken> token;
  std::thread([&] { token = writer.request(http_method::get, server.url("/t"), {}, "", record_into(outcome)); }).join();
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 200);
  EXPECT_EQ(outcome->body, "answer");
  EXPECT_TRUE(outcome->on_ui);
}

// A server that takes the request and never answers: without the stall
// timeout a sign-in would wait for ever.
TEST_F(http_writer_test, ARequestThatGetsNoByteForTheStallTimeoutFails) {
  http_writer impatient(QCoreApplication::instance(), std::chrono::milliseconds(300));
  loopback_http_server server(held);
  auto outcome = std::make_shared<http_outcome>();
  auto token = impatient.request(http_method::post, server.url("/v2.0/tokens"), {}, "{}", record_into(outcome));
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 0);
  EXPECT_NE(outcome->body.find("Nothing arrived"), std::string::npos) << outcome->body;
  server.release();
}

// Thousands of deletes are asked for at once. Past the connections Qt opens
// to a host, requests wait their turn in the writer without their stall
// timer running: on a store that answers each one well within the stall
// time, none fails for having waited behind the others, and the store never
// has more of them in hand than there are connections.
TEST_F(http_writer_test, MoreRequestsThanConnectionsWaitTheirTurnAndNoneFailsForItsWait) {
  constexpr int count = static_cast<int>(connection_queue::connections_per_host) * 5;
  // Three rounds of answers take longer than the stall timeout, one round
  // leaves a loaded machine more than two seconds.
  http_writer patient(QCoreApplication::instance(), std::chrono::milliseconds(4000));
  loopback_http_server server([](const received_request&) {
    http_answer a;
    a.status = 204;
    a.reason = "No Content";
    a.delay_ms = 1500;
    return a;
  });
  const burst sent = delete_burst(patient, server, count);
  const auto& outcomes = sent.outcomes;
  ASSERT_TRUE(spin_until([&] { return sent.all_done(); }, 180000));
  for (int n = 0; n < count; ++n) EXPECT_EQ(outcomes[n]->status, 204) << n << ": " << outcomes[n]->body;
  EXPECT_EQ(server.request_count(), static_cast<std::size_t>(count));
  EXPECT_LE(server.most_at_once(), connection_queue::connections_per_host);
}

// The wait does not count, the silence after sending does: a request that
// waited its turn and is then held past the stall time still fails.
TEST_F(http_writer_test, ARequestHeldPastTheStallTimeAfterItWaitedAndWasSentStillFails) {
  constexpr int count = static_cast<int>(connection_queue::connections_per_host) + 1;
  http_writer impatient(QCoreApplication::instance(), std::chrono::milliseconds(500));
  loopback_http_server server(held);
  const burst sent = delete_burst(impatient, server, count);
  const auto& outcomes = sent.outcomes;
  ASSERT_TRUE(spin_until([&] { return outcomes.back()->call_count() > 0; }));
  // The last one reached the server once a connection came free, and then
  // heard nothing.
  EXPECT_EQ(server.request_count(), static_cast<std::size_t>(count));
  for (const auto& outcome : outcomes) {
    ASSERT_EQ(outcome->call_count(), 1);
    EXPECT_EQ(outcome->status, 0);
    EXPECT_NE(outcome->body.find("Nothing arrived"), std::string::npos) << outcome->body;
  }
  server.release();
}

// Cancel All while thousands wait: those not yet sent are answered at once,
// as never sent, and never reach the store; those sent are stopped. The
// requests sent are the first ones asked for.
TEST_F(http_writer_test, CancelTakesWaitingRequestsOutAtOnceWithoutSendingThem) {
  const int at_once = static_cast<int>(connection_queue::connections_per_host);
  constexpr int count = 2000;
  loopback_http_server server(held);
  const burst sent = delete_burst(writer, server, count);
  const auto& outcomes = sent.outcomes;
  ASSERT_TRUE(spin_until([&] { return server.held_count() == static_cast<std::size_t>(at_once); }));
  std::vector<std::string> first;
  for (const auto& r : server.requests()) first.push_back(r.target);
  std::sort(first.begin(), first.end());
  std::vector<std::string> expected;
  for (int n = 0; n < at_once; ++n) expected.push_back("/c/" + std::to_string(n));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(first, expected);

  // From another thread, as the model cancels.
  std::thread([&sent] {
    for (const auto& token : sent.tokens) token->cancel();
  }).join();
  ASSERT_TRUE(spin_until([&] { return sent.all_done(); }));
  for (int n = 0; n < count; ++n) {
    ASSERT_EQ(outcomes[n]->call_count(), 1) << n;
    EXPECT_EQ(outcomes[n]->status, 0) << n;
    EXPECT_EQ(is_unsent_answer(outcomes[n]->status, outcomes[n]->body), n >= at_once) << n << ": " << outcomes[n]->body;
  }
  spin_for(300);
  EXPECT_EQ(server.request_count(), static_cast<std::size_t>(at_once));
}

// A listing page of ten thousand names is a few MiB; a reply body held in
// memory is never let grow past the limit, 64 MiB unless given: one that
// announces more fails at once, one without a length once it passes it.
TEST_F(http_writer_test, AReplyBodyBeyondTheLimitFailsInsteadOfGrowing) {
  loopback_http_server announcing([](const received_request&) {
    http_answer a;
    a.headers = {{"Content-Length", std::to_string((64 << 20) + 1)}};
    a.body = "only the start";
    return a;
  });
  auto outcome = std::make_shared<http_outcome>();
  auto token = writer.request(http_method::get, announcing.url("/c?format=plain"), {}, {}, record_into(outcome));
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 0);
  EXPECT_EQ(outcome->body, "The reply is larger than 64 MiB");

  http_writer small(QCoreApplication::instance(), http_base::default_stall_timeout, 1 << 20);
  for (const std::size_t size : {std::size_t{1} << 20, (std::size_t{1} << 20) + 1, std::size_t{3} << 20}) {
    const std::string body(size, 'n');
    loopback_http_server endless([&](const received_request&) {
      http_answer a;
      a.body = body;
      a.chunked = true;
      return a;
    });
    auto got = std::make_shared<http_outcome>();
    auto t = small.request(http_method::get, endless.url("/c?format=plain"), {}, {}, record_into(got));
    wait_done(got);
    if (size <= (std::size_t{1} << 20)) {
      EXPECT_EQ(got->status, 200) << size;
      EXPECT_EQ(got->body.size(), size);
    } else {
      EXPECT_EQ(got->status, 0) << size;
      EXPECT_EQ(got->body, "The reply is larger than 1 MiB");
    }
  }
}

// Bytes the process's heap holds at this moment, freed memory not counted.
std::size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// A listing page that never ends: chunk after chunk as fast as the client
// takes them (up to 512 MiB, then it holds the connection open), the way a
// broken or hostile object store could answer. While it streams, the UI
// thread is kept busy for two seconds, as a long layout or a slow step
// would; the reply must still be cut at the limit, and the memory it took
// at its peak stay well under twice the limit.
TEST_F(http_writer_test, AnEndlessListingIsCutAtTheLimitWhateverTheUiThreadDoes) {
  std::atomic<long long> sent{0};
  std::atomic<bool> closing{false};
  loopback_listener server([&](int socket) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      if (!readable(socket, 100)) {
        if (closing) return;
        continue;
      }
      const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n";
    if (!send_all(socket, head.data(), head.size())) return;
    std::string chunk = "10000\r\n";
    for (int i = 0; i < 0x10000 / 16; ++i) chunk += "object-name-000\n";
    chunk += "\r\n";
    while (!closing && sent < (512LL << 20)) {
      if (!send_all(socket, chunk.data(), chunk.size())) return;
      sent += 0x10000;
    }
    while (!closing && !readable(socket, 100)) {
    }
  });

  const std::size_t before = heap_in_use();
  std::atomic<std::size_t> peak{before};
  std::atomic<bool> sampling{true};
  std::thread sampler([&] {
    while (sampling) {
      const std::size_t now = heap_in_use();
      if (now > peak) peak = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  auto outcome = std::make_shared<http_outcome>();
  auto token = writer.request(http_method::get, "http://127.0.0.1:" + std::to_string(server.port()) + "/c?format=plain",
                              {}, {}, record_into(outcome));
  EXPECT_TRUE(spin_until([&] { return sent > (4LL << 20) || outcome->call_count() > 0; }));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  wait_done(outcome);
  sampling = false;
  sampler.join();
  closing = true;
  server.stop();

  EXPECT_EQ(outcome->status, 0);
  EXPECT_EQ(outcome->body, "The reply is larger than 64 MiB");
  const double grown_mib = static_cast<double>(peak - before) / (1 << 20);
  EXPECT_LT(grown_mib, 96.0) << "the limit is 64 MiB; the server sent " << (sent >> 20) << " MiB";
  RecordProperty("peak_heap_growth_mib", std::to_string(grown_mib));
}

// Qt holds at most its read buffer of a reply that is not read; a UI thread
// that falls behind finds it full, and reading it out must let the rest in.
// A reply that stays stuck ends at the stall timeout, shorter than the
// default so that the fault shows soon; each round takes well under a second
// on a quiet machine and several on a loaded one.
TEST_F(http_writer_test, AReplyLargerThanTheReadBufferArrivesWholePastABusyUiThread) {
  http_writer impatient(QCoreApplication::instance(), std::chrono::milliseconds(15000));
  const std::string body(3 * http_writer::reply_buffer_size, 'n');
  loopback_http_server server([&](const received_request&) {
    http_answer a;
    a.body = body;
    return a;
  });
  for (int round = 0; round < 3; ++round) {
    auto outcome = std::make_shared<http_outcome>();
    auto token = impatient.request(http_method::get, server.url("/c?format=plain"), {}, {}, record_into(outcome));
    spin_for(20);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    wait_done(outcome);
    EXPECT_EQ(outcome->status, 200) << outcome->body;
    EXPECT_TRUE(outcome->body == body) << outcome->body.size();
  }
}

// Every request carries a token or a password: plain HTTP goes to this
// computer only, and no other scheme is used at all.
TEST_F(http_writer_test, PlainHttpToAnotherComputerIsRefused) {
  for (const std::string url : {"http://192.0.2.1/v2.0/tokens", "http://example.invalid/users/tokens",
                                "http://127.0.0.1.example.invalid/", "ftp://127.0.0.1/x", "file:///etc/passwd"}) {
    auto outcome = std::make_shared<http_outcome>();
    auto token = writer.request(http_method::post, url, {}, "{\"password\":\"p\"}", record_into(outcome));
    wait_done(outcome);
    EXPECT_EQ(outcome->status, 0) << url;
    EXPECT_EQ(outcome->body.rfind("Refused", 0), 0u) << url << ": " << outcome->body;
  }
  const std::string missing = net_scratch_dir() + "/up.bin";
  write_file(missing, "bytes");
  auto transfer = std::make_shared<transfer_outcome>();
  auto token =
      writer.upload(http_method::put, "http://192.0.2.1/c/up.bin", missing, {}, {}, {}, record_transfer(transfer));
  ASSERT_TRUE(spin_until([&] { return transfer->call_count() > 0; }));
  EXPECT_EQ(transfer->status, 0);
}

}  // namespace
}  // namespace ov::test
