#include "desktop/net/http_writer.h"

#include <QTcpServer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/socket.h>
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's count of live heap bytes (its header comes with clang).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/net/connection_queue.h"
#include "desktop/net/entity_tag.h"
#include "desktop/net/md5_digest.h"
#include "net_test_support.h"
#include "services/openstack/session.h"
#include "services/platform/unsent_request.h"
#include "support/loopback_listener.h"

namespace ov::test {
namespace {

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Every file below the folder, folders left out; nothing when it is missing.
std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file()) found.push_back(it->path().string());
  }
  return found;
}

class http_writer_test : public ::testing::Test {
 protected:
  static http_answer echo(const received_request&) {
    http_answer a;
    a.headers = {{"X-Reply-B", "b"}, {"X-Reply-A", "a"}};
    a.body = "answer";
    return a;
  }

  // The store's 201 with the digest of what it took.
  static http_answer stored(const received_request& request) {
    http_answer a;
    a.status = 201;
    a.reason = "Created";
    a.headers = {{"Etag", md5_of(request.body)}};
    return a;
  }

  // The same, held until the server is released.
  static http_answer stored_then_held(const received_request& request) {
    http_answer a = stored(request);
    a.hold = true;
    return a;
  }

  // An answer that never comes until the server is released.
  static http_answer held(const received_request&) {
    http_answer a;
    a.hold = true;
    return a;
  }

  // Waits for the one completion of a request.
  static void wait_done(const std::shared_ptr<http_outcome>& outcome) {
    ASSERT_TRUE(spin_until([&] { return outcome->call_count() > 0; }));
  }

  // DELETEs of /c/0, /c/1, ... asked for at once, as a folder's delete
  // asks for them.
  struct burst {
    std::vector<std::shared_ptr<http_outcome>> outcomes;
    std::vector<std::shared_ptr<CancellationToken>> tokens;

    bool all_done() const {
      return std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o->call_count() > 0; });
    }
  };
  static burst delete_burst(http_writer& through, const loopback_http_server& server, int count) {
    burst sent;
    for (int n = 0; n < count; ++n) {
      sent.outcomes.push_back(std::make_shared<http_outcome>());
      sent.tokens.push_back(through.request(http_method::delete_, server.url("/c/" + std::to_string(n)), {}, "",
                                            record_into(sent.outcomes.back())));
    }
    return sent;
  }

  http_writer writer{QCoreApplication::instance()};
};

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
  for (const char* length : {"5000", "67108865", "6442450944"}) {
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

struct upload_case {
  int code;
  std::string verb;
};

class http_writer_uploads : public http_writer_test, public ::testing::WithParamInterface<upload_case> {};

TEST_P(http_writer_uploads, SendTheFileWithProgressAndItsSize) {
  const upload_case& c = GetParam();
  const std::string path = net_scratch_dir() + "/file.bin";
  const std::string content(100000, 'u');
  write_file(path, content);
  loopback_http_server server(stored);
  auto outcome = std::make_shared<transfer_outcome>();
  auto token = writer.upload(static_cast<http_method>(c.code), server.url("/c/file.bin"), path, {{"X-Auth-Token", "t"}},
                             {}, {}, record_transfer(outcome));
  ASSERT_TRUE(token);
  ASSERT_TRUE(spin_until([&] { return outcome->call_count() > 0; }));

  EXPECT_EQ(outcome->status, 201);
  EXPECT_EQ(outcome->count, 100000);
  EXPECT_TRUE(has_header(outcome->headers, "Etag", md5_of(content)));
  EXPECT_TRUE(outcome->on_ui);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, c.verb);
  EXPECT_EQ(requests[0].header("Content-Length"), "100000");
  EXPECT_EQ(requests[0].header("X-Auth-Token"), "t");
  EXPECT_EQ(requests[0].body, content);
  ASSERT_FALSE(outcome->progress.empty());
  bool reached_end = false;
  for (const Progress& p : outcome->progress) reached_end = reached_end || (p.done == 100000 && p.total == 100000);
  EXPECT_TRUE(reached_end);
}

INSTANTIATE_TEST_SUITE_P(methods, http_writer_uploads,
                         ::testing::Values(upload_case{1, "POST"}, upload_case{2, "PUT"}, upload_case{0, "PATCH"},
                                           upload_case{3, "PATCH"}));

TEST_F(http_writer_test, AnUploadRefusedByTheServerGivesItsStatusAndTheFileSize) {
  const std::string path = net_scratch_dir() + "/file.txt";
  write_file(path, "12345");
  loopback_http_server server([](const received_request&) {
    http_answer a;
    a.status = 403;
    a.reason = "Forbidden";
    a.body = "no";
    return a;
  });
  auto outcome = std::make_shared<transfer_outcome>();
  auto token = writer.upload(http_method::put, server.url("/c/file.txt"), path, {}, {}, {}, record_transfer(outcome));
  ASSERT_TRUE(spin_until([&] { return outcome->call_count() > 0; }));
  EXPECT_EQ(outcome->status, 403);
  EXPECT_EQ(outcome->count, 5);
}

// The file is opened on the upload thread, never on the caller's: one that
// cannot be opened, or is no regular file, ends the upload on the UI thread
// with status 0 and count 0, and nothing reaches the server. A named pipe
// without a writer would otherwise hold whichever thread opened it.
TEST_F(http_writer_test, AnUploadOfSomethingThatIsNoRegularFileFailsCleanly) {
  const std::string dir = net_scratch_dir();
  write_file(dir + "/real.txt", "real");
  ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir + "/real.txt", dir + "/link.txt");
  loopback_http_server server(echo);
  for (const std::string& path : {dir + "/missing.txt", dir, dir + "/pipe", dir + "/link.txt"}) {
    auto outcome = std::make_shared<transfer_outcome>();
    std::shared_ptr<CancellationToken> token;
    std::promise<void> returned;
    auto answer = returned.get_future();
    std::thread caller([&] {
      token = writer.upload(http_method::put, server.url("/c/x"), path, {}, {}, {}, record_transfer(outcome));
      returned.set_value();
    });
    const bool at_once = answer.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    EXPECT_TRUE(at_once) << path << ": the caller never waits";
    if (!at_once) {
      // An open stuck on the pipe is let go, so that the test can end.
      const int writer_end = ::open((dir + "/pipe").c_str(), O_WRONLY | O_NONBLOCK);
      if (writer_end >= 0) ::close(writer_end);
    }
    caller.join();
    ASSERT_TRUE(spin_until([&] { return outcome->call_count() > 0; })) << path;
    EXPECT_EQ(outcome->call_count(), 1) << path;
    EXPECT_EQ(outcome->status, 0) << path;
    EXPECT_TRUE(outcome->headers.empty()) << path;
    EXPECT_EQ(outcome->count, 0) << path;
    EXPECT_TRUE(outcome->on_ui) << path;
  }
  spin_for(100);
  EXPECT_EQ(server.request_count(), 0u);
  // A reader still stuck in the pipe's open is let go.
  const int writer_end = ::open((dir + "/pipe").c_str(), O_WRONLY | O_NONBLOCK);
  if (writer_end >= 0) ::close(writer_end);
}

// A stand-in for the object store behind an upload: the upload's reply,
// then a HEAD of the object and its listing, each as the case says.
struct stored_case {
  const char* what;
  std::string put_tag;   // "": none; {sent} stands for the MD5 of the body, {SENT} for it in capitals
  std::string head_tag;  // the same for the HEAD's reply
  int head_status;
  std::string listed;              // the listing's hash of the object; "": no entry
  bool listing_asked;              // the upload is given the listing's address
  int status;                      // what the upload ends with (0: torn)
  std::vector<std::string> asked;  // the requests, in order
};

void PrintTo(const stored_case& c, std::ostream* out) { *out << c.what; }

class http_writer_stored : public http_writer_test, public ::testing::WithParamInterface<stored_case> {};

// What the store holds is compared with the bytes read for it: its MD5 as
// the upload's tag names it (bare or quoted), and when that names none (no
// tag, a weak one, one of no digits), as a HEAD of the object names it, and
// then as its listing does. A difference, or nothing to compare, makes the
// upload torn.
TEST_P(http_writer_stored, TheUploadCountsOnlyWhenTheStoresDigestIsThatOfTheBytesSent) {
  const stored_case& c = GetParam();
  const std::string path = net_scratch_dir() + "/file.bin";
  const std::string content(300000, 't');
  write_file(path, content);
  const std::string sent = md5_of(content);
  const auto named = [&sent](std::string tag) {
    if (const auto at = tag.find("{sent}"); at != std::string::npos) tag.replace(at, 6, sent);
    if (const auto at = tag.find("{SENT}"); at != std::string::npos) tag.replace(at, 6, upper(sent));
    return tag;
  };
  loopback_http_server server([&](const received_request& request) {
    http_answer a;
    if (request.method == "PUT") {
      a.status = 201;
      a.reason = "Created";
      if (!c.put_tag.empty()) a.headers = {{"Etag", named(c.put_tag)}};
    } else if (request.method == "HEAD") {
      a.status = c.head_status;
      if (!c.head_tag.empty()) a.headers = {{"Etag", named(c.head_tag)}, {"Content-Length", "300000"}};
    } else {
      a.headers = {{"Content-Type", "application/json; charset=utf-8"}};
      a.body =
          c.listed.empty() ? "[]" : R"([{"bytes": 300000, "hash": ")" + named(c.listed) + R"(", "name": "file.bin"}])";
    }
    return a;
  });
  upload_check check;
  if (c.listing_asked) {
    check.listing_url = server.url("/c?format=json&limit=1&prefix=file.bin");
    check.md5_in_listing = [](const std::string& body) { return openstack::listed_md5(body, "file.bin"); };
  }
  auto outcome = std::make_shared<transfer_outcome>();
  auto token = writer.upload(http_method::put, server.url("/c/file.bin"), path, {{"X-Auth-Token", "t"}}, {}, check,
                             record_transfer(outcome));
  ASSERT_TRUE(spin_until([&] { return outcome->call_count() > 0; }));
  EXPECT_EQ(outcome->status, c.status);
  EXPECT_EQ(outcome->count, c.status == 0 ? torn_upload_count : 300000);
  // What counts hands its MD5 on as the tag.
  if (c.status != 0) EXPECT_EQ(md5_of_reply(outcome->headers), sent);
  std::vector<std::string> asked;
  for (const auto& request : server.requests()) {
    asked.push_back(request.method + " " + request.target);
    EXPECT_EQ(request.header("X-Auth-Token"), "t") << request.method;
  }
  EXPECT_EQ(asked, c.asked);
}

const std::vector<std::string> put_only = {"PUT /c/file.bin"};
const std::vector<std::string> put_head = {"PUT /c/file.bin", "HEAD /c/file.bin"};
const std::vector<std::string> put_head_list = {"PUT /c/file.bin", "HEAD /c/file.bin",
                                                "GET /c?format=json&limit=1&prefix=file.bin"};

INSTANTIATE_TEST_SUITE_P(
    cases, http_writer_stored,
    ::testing::Values(stored_case{"bare", "{sent}", "", 200, "", true, 201, put_only},
                      stored_case{"quoted", "\"{sent}\"", "", 200, "", true, 201, put_only},
                      stored_case{"in capitals", "{SENT}", "", 200, "", true, 201, put_only},
                      stored_case{"another digest", "0123456789abcdef0123456789abcdef", "", 200, "", true, 0, put_only},
                      stored_case{"another digest quoted", "\"0123456789abcdef0123456789abcdef\"", "", 200, "", true, 0,
                                  put_only},
                      stored_case{"weak, the head quoted", "W/\"{sent}\"", "\"{sent}\"", 200, "", true, 201, put_head},
                      stored_case{"no digits, the head another", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz",
                                  "\"0123456789abcdef0123456789abcdef\"", 200, "{sent}", true, 0, put_head},
                      stored_case{"none, the head none, listed", "", "", 200, "{sent}", true, 201, put_head_list},
                      stored_case{"weak, the head weak, listed", "W/\"{sent}\"", "W/\"{sent}\"", 200, "{sent}", true,
                                  201, put_head_list},
                      stored_case{"none, the head gone, listed another", "", "", 404,
                                  "0123456789abcdef0123456789abcdef", true, 0, put_head_list},
                      stored_case{"none, the head none, not listed", "", "", 200, "", true, 0, put_head_list},
                      stored_case{"none, the head none, no listing asked", "", "", 200, "", false, 0, put_head}),
    [](const ::testing::TestParamInfo<stored_case>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

// A file written to while it is sent: whatever the server took is no state
// of the file, so the upload is torn even though the server said 201 with
// the digest of what it received, also when the file's times are put back
// afterwards (as touch -r, cp -p and rsync -t do). No copy of it is left.
TEST_F(http_writer_test, AFileChangedWhileItUploadsIsTornAndLeavesNoCopy) {
  for (const bool times_put_back : {false, true}) {
    const std::string dir = net_scratch_dir();
    const std::string path = dir + "/changing.bin";
    write_file(path, std::string(200000, 'c'));
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    loopback_http_server server(stored_then_held);
    auto outcome = std::make_shared<transfer_outcome>();
    auto token = writer.upload(http_method::put, server.url("/c/changing.bin"), path, {}, {dir + "/cache/", ".BIN"}, {},
                               record_transfer(outcome));
    // The whole body has arrived; the answer waits while the file changes.
    ASSERT_TRUE(spin_until([&] { return server.request_count() == 1; }));
    {
      std::ofstream again(path, std::ios::binary | std::ios::in | std::ios::out);
      again.seekp(100);
      again << "changed";
    }
    if (times_put_back) {
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      struct stat after {};
      ASSERT_EQ(::stat(path.c_str(), &after), 0);
      ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
      ASSERT_EQ(after.st_size, before.st_size);
    }
    server.release();
    ASSERT_TRUE(spin_until([&] { return outcome->call_count() > 0; }));
    EXPECT_EQ(outcome->status, 0) << times_put_back;
    EXPECT_TRUE(outcome->headers.empty()) << times_put_back;
    EXPECT_EQ(outcome->count, torn_upload_count) << times_put_back;
    EXPECT_TRUE(files_in(dir + "/cache").empty()) << times_put_back;
  }
}

// A file saved anew under its name while it uploads (an editor's atomic
// save: a new file renamed over it), or removed: the file that was opened is
// untouched, only its link count and so its change time moved. The upload of
// it counts, and its copy is the bytes sent. Written to in place, and then
// saved over, it is still torn.
TEST_F(http_writer_test, AFileSavedAnewOrRemovedWhileItUploadsStillCounts) {
  struct replace_case {
    const char* what;
    bool written_in_place;
    bool removed;  // else saved anew
    int status;
  };
  for (const replace_case& c : {replace_case{"saved anew", false, false, upload_copied_status},
                                replace_case{"removed", false, true, upload_copied_status},
                                replace_case{"written in place, then saved anew", true, false, 0}}) {
    const std::string dir = net_scratch_dir();
    const std::string path = dir + "/saved.bin";
    const std::string content(200000, 'o');
    write_file(path, content);
    loopback_http_server server(stored_then_held);
    auto outcome = std::make_shared<transfer_outcome>();
    auto token = writer.upload(http_method::put, server.url("/c/saved.bin"), path, {}, {dir + "/cache/", ".BIN"}, {},
                               record_transfer(outcome));
    // The whole body has arrived; the answer waits while the file is saved.
    ASSERT_TRUE(spin_until([&] { return server.request_count() == 1; })) << c.what;
    if (c.written_in_place) {
      std::ofstream again(path, std::ios::binary | std::ios::in | std::ios::out);
      again.seekp(100);
      again << "changed";
    }
    if (c.removed) {
      ASSERT_EQ(::unlink(path.c_str()), 0) << c.what;
    } else {
      write_file(path + ".new", std::string(200000, 'n'));
      ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0) << c.what;
    }
    server.release();
    ASSERT_TRUE(spin_until([&] { return outcome->call_count() > 0; })) << c.what;
    EXPECT_EQ(outcome->status, c.status) << c.what;
    if (c.status == 0) {
      EXPECT_EQ(outcome->count, torn_upload_count) << c.what;
      EXPECT_TRUE(files_in(dir + "/cache").empty()) << c.what;
    } else {
      EXPECT_EQ(outcome->count, static_cast<long long>(content.size())) << c.what;
      EXPECT_EQ(md5_of_reply(outcome->headers), md5_of(content)) << c.what;
      EXPECT_TRUE(read_file(dir + "/cache/" + md5_of(content) + ".BIN") == content) << c.what;
    }
  }
}

// The copy an upload is asked for is made from the blocks it sent, and takes
// its name (the digest of those bytes) only when the store's MD5 is theirs:
// as its tag names it, bare or quoted, or as a HEAD's tag does.
TEST_F(http_writer_test, AnUploadLeavesACopyOfTheBytesItSentOnlyWhenTheStoreNamesThem) {
  // Several of the digest's blocks and a part of one.
  const std::string content = unrepeating_bytes(3 * md5_stream::block_size + 12345);
  const std::string sent = md5_of(content);
  struct copy_case {
    const char* what;
    int status;
    std::string etag;       // empty: no tag
    std::string head_etag;  // the HEAD's; empty: no tag
    int reported;
    long long count;
    bool copied;
    bool asked = true;
  };
  for (const copy_case& c : {
           copy_case{"its digest", 201, sent, "", upload_copied_status, 0, true},
           copy_case{"its digest in capitals", 201, upper(sent), "", upload_copied_status, 0, true},
           copy_case{"a quoted tag", 201, "\"" + sent + "\"", "", upload_copied_status, 0, true},
           copy_case{"a tag that is no digest, a HEAD's that is", 201, "not-an-md5", "\"" + sent + "\"",
                     upload_copied_status, 0, true},
           copy_case{"no tag anywhere", 201, "", "", 0, torn_upload_count, false},
           copy_case{"another digest", 201, "0123456789abcdef0123456789abcdef", sent, 0, torn_upload_count, false},
           copy_case{"the copied status itself, a HEAD's digest", upload_copied_status, "", sent, upload_copied_status,
                     0, true},
           copy_case{"the copied status itself with no copy asked", upload_copied_status, sent, "", 200, 0, false,
                     false},
       }) {
    const std::string dir = net_scratch_dir();
    const std::string path = dir + "/file.bin";
    write_file(path, content);
    loopback_http_server server([&c](const received_request& request) {
      http_answer a;
      const std::string& etag = request.method == "HEAD" ? c.head_etag : c.etag;
      a.status = request.method == "HEAD" ? 200 : c.status;
      a.reason = "Created";
      if (!etag.empty()) a.headers = {{"Etag", etag}};
      return a;
    });
    auto outcome = std::make_shared<transfer_outcome>();
    // The copy's folder is made when it is missing.
    const upload_copy copy = c.asked ? upload_copy{dir + "/cache/content/", ".BIN"} : upload_copy{};
    auto token =
        writer.upload(http_method::put, server.url("/c/file.bin"), path, {}, copy, {}, record_transfer(outcome));
    ASSERT_TRUE(spin_until([&] { return outcome->call_count() > 0; })) << c.what;
    EXPECT_EQ(outcome->status, c.reported) << c.what;
    EXPECT_EQ(outcome->count, c.count == 0 ? static_cast<long long>(content.size()) : c.count) << c.what;
    ASSERT_EQ(server.requests().at(0).body, content) << c.what;
    const std::vector<std::string> left = files_in(dir + "/cache");
    if (c.copied) {
      EXPECT_EQ(left, (std::vector<std::string>{dir + "/cache/content/" + sent + ".BIN"})) << c.what;
      EXPECT_TRUE(read_file(dir + "/cache/content/" + sent + ".BIN") == content) << c.what;
    } else {
      EXPECT_TRUE(left.empty()) << c.what;
    }
  }
}

// Cancelling a running upload ends it once, with status 0 and the file's
// size; releasing its token instead stops it without any completion.
TEST_F(http_writer_test, ARunningUploadCancelledOrReleased) {
  for (const bool cancel : {true, false}) {
    const std::string path = net_scratch_dir() + "/file.txt";
    write_file(path, "hello");
    loopback_http_server server(held);
    auto outcome = std::make_shared<transfer_outcome>();
    auto token = writer.upload(http_method::put, server.url("/c/file.txt"), path, {}, {}, {}, record_transfer(outcome));
    ASSERT_TRUE(spin_until([&] { return server.held_count() == 1; }));
    if (cancel) {
      token->cancel();
      ASSERT_TRUE(spin_until([&] { return outcome->call_count() > 0; }));
      EXPECT_EQ(outcome->status, 0);
      EXPECT_EQ(outcome->count, 5);
    } else {
      token.reset();
      server.release();
    }
    spin_for(300);
    EXPECT_EQ(outcome->call_count(), cancel ? 1 : 0) << cancel;
  }
}

TEST_F(http_writer_test, AnUploadThatMovesNothingForTheStallTimeoutFails) {
  http_writer impatient(QCoreApplication::instance(), std::chrono::milliseconds(300));
  const std::string path = net_scratch_dir() + "/file.txt";
  write_file(path, "hello");
  loopback_http_server server(held);
  auto outcome = std::make_shared<transfer_outcome>();
  auto token =
      impatient.upload(http_method::put, server.url("/c/file.txt"), path, {}, {}, {}, record_transfer(outcome));
  ASSERT_TRUE(spin_until([&] { return outcome->call_count() > 0; }, 5000));
  EXPECT_EQ(outcome->status, 0);
  EXPECT_EQ(outcome->count, 5);
  server.release();
}

// A folder of files is handed over at once; a few go out at a time and the
// rest wait without their stall time running (the server answers one at a
// time, all of them taking longer than the stall timeout: 50 answers of at
// least 120 ms each). Those sent at once wait for the few answers before
// theirs, under a second here; the stall timeout leaves room for a machine
// four times slower.
TEST_F(http_writer_test, ManyUploadsAtOnceAllArrive) {
  constexpr int files = 50;
  http_writer impatient(QCoreApplication::instance(), std::chrono::milliseconds(4000));
  loopback_http_server server([](const received_request& request) {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    return stored(request);
  });
  std::vector<std::shared_ptr<transfer_outcome>> outcomes;
  std::vector<std::shared_ptr<CancellationToken>> tokens;
  // Taken once: the folder is made afresh on every call, and a file is
  // opened only when its upload's turn comes.
  const std::string dir = net_scratch_dir();
  for (int i = 0; i < files; ++i) {
    const std::string path = dir + "/f" + std::to_string(i);
    write_file(path, std::string(static_cast<std::size_t>(i), 'x'));
    outcomes.push_back(std::make_shared<transfer_outcome>());
    tokens.push_back(impatient.upload(http_method::put, server.url("/c/f" + std::to_string(i)), path, {}, {}, {},
                                      record_transfer(outcomes.back())));
  }
  ASSERT_TRUE(spin_until([&] {
    return std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o->call_count() > 0; });
  }));
  for (int i = 0; i < files; ++i) {
    EXPECT_EQ(outcomes[static_cast<std::size_t>(i)]->status, 201) << i;
    EXPECT_EQ(outcomes[static_cast<std::size_t>(i)]->count, i) << i;
  }
  EXPECT_EQ(server.request_count(), static_cast<std::size_t>(files));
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
