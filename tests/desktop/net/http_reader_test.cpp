#include "desktop/net/http_reader.h"

#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "desktop/net/md5_digest.h"
#include "net_test_support.h"
#include "support/throttled_relay.h"

namespace ov::test {
namespace {

// A stand-in for the object store's GET: objects by path with their entity
// tags, "If-Match" checked before "Range", as Swift does.
class object_store {
 public:
  void put(const std::string& target, std::string bytes, std::string etag,
           std::vector<std::pair<std::string, std::string>> extra = {}) {
    std::lock_guard<std::mutex> lock(mutex_);
    objects_[target] = {std::move(bytes), std::move(etag)};
    extra_[target] = std::move(extra);
  }
  // Answers of targets starting with this prefix wait for release().
  void hold(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_prefix_ = prefix;
  }
  // Whole-object answers stop after this many body bytes until release();
  // -1 sends them whole.
  void cut_after(long long bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    cut_after_ = bytes;
  }
  void ignore_ranges() {
    std::lock_guard<std::mutex> lock(mutex_);
    ranges_ = false;
  }
  // Whole-object answers go chunked, without a length.
  void send_chunked() {
    std::lock_guard<std::mutex> lock(mutex_);
    chunked_ = true;
  }
  // Every request is answered with this status and a short page.
  void refuse_all(int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    refusal_ = status;
  }

  http_answer answer(const received_request& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    http_answer a;
    a.hold = !held_prefix_.empty() && request.target.rfind(held_prefix_, 0) == 0;
    if (refusal_ != 0) {
      a.status = refusal_;
      a.reason = "Refused";
      a.headers = {{"X-Trans-Id", "tx-refused"}};
      a.body = "<html>refused</html>";
      return a;
    }
    const auto found = objects_.find(request.target);
    if (found == objects_.end()) {
      a.status = 404;
      a.reason = "Not Found";
      a.body = "<html>no such object</html>";
      return a;
    }
    const std::string& bytes = found->second.first;
    const std::string& etag = found->second.second;
    const auto if_match = request.header("If-Match");
    if (if_match && *if_match != etag && *if_match != "*") {
      a.status = 412;
      a.reason = "Precondition Failed";
      return a;
    }
    a.headers = {{"Etag", etag}, {"Content-Type", "application/octet-stream"}};
    for (const auto& header : extra_[request.target]) a.headers.push_back(header);
    const auto range = request.header("Range");
    if (range && ranges_ && range->rfind("bytes=", 0) == 0) {
      const std::size_t from = std::stoull(range->substr(6));
      if (from >= bytes.size()) {
        a.status = 416;
        a.reason = "Requested Range Not Satisfiable";
        a.headers.push_back({"Content-Range", "bytes */" + std::to_string(bytes.size())});
        return a;
      }
      a.status = 206;
      a.reason = "Partial Content";
      a.headers.push_back({"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(bytes.size() - 1) +
                                                "/" + std::to_string(bytes.size())});
      a.body = bytes.substr(from);
      return a;
    }
    a.body = bytes;
    a.chunked = chunked_;
    if (cut_after_ >= 0) {
      a.hold = true;
      a.sent_before_hold = cut_after_;
    }
    return a;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::pair<std::string, std::string>> objects_;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> extra_;
  std::string held_prefix_;
  bool ranges_ = true;
  bool chunked_ = false;
  long long cut_after_ = -1;
  int refusal_ = 0;
};

std::string object_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return bytes;
}

const std::vector<Header> auth = {{"X-Auth-Token", "tok"}};

bool exists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

class http_reader_test : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = net_scratch_dir();
    path = dir + "/0123456789abcdef0123456789abcdef.BIN";
    store.put("/c/object", object, tag);
  }

  std::shared_ptr<transfer_outcome> start(const std::string& target, const std::string& local, unsigned long long size,
                                          const std::string& etag,
                                          std::shared_ptr<CancellationToken>* token = nullptr) {
    auto outcome = std::make_shared<transfer_outcome>();
    auto t = reader.download(server.url(target), local, auth, size, etag, record_transfer(outcome));
    if (token) *token = t;
    tokens.push_back(t);
    return outcome;
  }

  static void wait_done(const std::shared_ptr<transfer_outcome>& outcome) {
    ASSERT_TRUE(spin_until([&] { return outcome->call_count() > 0; }));
  }

  std::string dir;
  std::string path;
  const std::string object = object_bytes(4000);
  // The store tags its objects with their MD5, as the listing names them.
  const std::string tag = md5_of(object);
  object_store store;
  loopback_http_server server{[this](const received_request& r) { return store.answer(r); }};
  http_reader reader{QCoreApplication::instance()};
  std::vector<std::shared_ptr<CancellationToken>> tokens;
};

TEST_F(http_reader_test, AFreshDownloadWritesTheObject) {
  auto outcome = start("/c/object", path, 4000, tag);
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 200);
  EXPECT_EQ(outcome->count, 4000);
  EXPECT_TRUE(has_header(outcome->headers, "Etag", tag));
  EXPECT_TRUE(outcome->on_ui);
  EXPECT_EQ(read_file(path), object);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("X-Auth-Token"), "tok");
  EXPECT_FALSE(requests[0].header("Range"));
  EXPECT_FALSE(requests[0].header("If-Match"));
  ASSERT_FALSE(outcome->progress.empty());
  EXPECT_EQ(outcome->progress.back().done, 4000);
  EXPECT_EQ(outcome->progress.back().total, 4000);
}

// Qt holds only a few MiB of the reply and the body is read a piece at a
// time: a UI thread that falls behind holds back the socket, and nothing is
// lost or doubled when it catches up.
TEST_F(http_reader_test, AnObjectLargerThanTheReadBufferArrivesWholePastABusyUiThread) {
  const std::string large = object_bytes(3 * http_reader::reply_buffer_size + 12345);
  store.put("/c/large", large, md5_of(large));
  auto outcome = start("/c/large", path, large.size(), md5_of(large));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(spin_until([&] { return !outcome->progress.empty() || outcome->call_count() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    spin_for(5);
  }
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 200);
  EXPECT_EQ(outcome->count, static_cast<long long>(large.size()));
  EXPECT_TRUE(read_file(path) == large);
  EXPECT_EQ(outcome->progress.back().done, static_cast<long long>(large.size()));
}

TEST_F(http_reader_test, AShorterFileResumesWithRangeAndIfMatchAndProgressCountsTheOffset) {
  write_file(path, object.substr(0, 1000));
  auto outcome = start("/c/object", path, 4000, tag);
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 206);
  EXPECT_EQ(outcome->count, 3000);
  EXPECT_EQ(read_file(path), object);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  std::vector<std::string> order;
  for (const auto& h : requests[0].headers)
    if (h.first == "X-Auth-Token" || h.first == "Range" || h.first == "If-Match")
      order.push_back(h.first + "=" + h.second);
  EXPECT_EQ(order, (std::vector<std::string>{"X-Auth-Token=tok", "Range=bytes=1000-", "If-Match=" + tag}));

  ASSERT_FALSE(outcome->progress.empty());
  for (const Progress& p : outcome->progress) {
    EXPECT_GE(p.done, 1000);
    EXPECT_EQ(p.total, 4000);
  }
  EXPECT_EQ(outcome->progress.back().done, 4000);
}

TEST_F(http_reader_test, AnEmptyTagResumesWithRangeAlone) {
  write_file(path, object.substr(0, 1000));
  auto outcome = start("/c/object", path, 4000, "");
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 206);
  EXPECT_EQ(read_file(path), object);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Range"), "bytes=1000-");
  EXPECT_FALSE(requests[0].header("If-Match"));
}

TEST_F(http_reader_test, AResumeAnsweredWithTheWholeObjectStartsTheFileAfresh) {
  store.ignore_ranges();
  write_file(path, object.substr(0, 1000));
  auto outcome = start("/c/object", path, 4000, tag);
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 200);
  EXPECT_EQ(outcome->count, 4000);
  EXPECT_EQ(read_file(path), object);
  ASSERT_FALSE(outcome->progress.empty());
  EXPECT_EQ(outcome->progress.back().done, 4000);
  EXPECT_EQ(outcome->progress.back().total, 4000);
}

// A tag that is no digest gives nothing to read the file for.
TEST_F(http_reader_test, ACompleteFileAnswersAtOnceWithoutARequest) {
  write_file(path, object);
  auto outcome = start("/c/object", path, 4000, "etag-1");
  ASSERT_EQ(outcome->call_count(), 1);
  EXPECT_EQ(outcome->status, 200);
  EXPECT_EQ(outcome->headers, (std::vector<Header>{Header("etag", "etag-1")}));
  EXPECT_EQ(outcome->count, 4000);
  spin_for(100);
  EXPECT_TRUE(outcome->progress.empty());
  EXPECT_EQ(outcome->call_count(), 1);
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(http_reader_test, ALongerFileIsTruncatedAndFetchedWhole) {
  write_file(path, object + "stale tail");
  auto outcome = start("/c/object", path, 4000, tag);
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 200);
  EXPECT_EQ(read_file(path), object);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].header("Range"));
}

TEST_F(http_reader_test, ALocalFileThatCannotBeOpenedAnswersAtOnce) {
  for (const std::string& local : {dir + "/no/such/folder/x.BIN", dir}) {
    auto outcome = start("/c/object", local, 4000, tag);
    ASSERT_EQ(outcome->call_count(), 1) << local;
    EXPECT_EQ(outcome->status, 0);
    EXPECT_TRUE(outcome->headers.empty());
    EXPECT_EQ(outcome->count, 0);
  }
  spin_for(100);
  EXPECT_EQ(server.request_count(), 0u);
}

// The part's tag no longer matches: the object changed. The part goes and
// the object is taken whole, once, and the refused request is not sent again.
TEST_F(http_reader_test, AResumeRefusedForItsTagTakesTheObjectWholeOnce) {
  const std::string changed = object_bytes(3000) + "x";
  store.put("/c/object", changed, md5_of(changed));
  write_file(path, object.substr(0, 1000));
  auto outcome = start("/c/object", path, 4000, tag);
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 200);
  EXPECT_TRUE(has_header(outcome->headers, "Etag", md5_of(changed)));
  EXPECT_EQ(read_file(path), changed);
  EXPECT_FALSE(exists(http_reader::part_tag_path(path)));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("If-Match"), tag);
  EXPECT_EQ(requests[0].header("Range"), "bytes=1000-");
  EXPECT_FALSE(requests[1].header("If-Match"));
  EXPECT_FALSE(requests[1].header("Range"));
}

// A part that reached past the object's end of a changed object.
TEST_F(http_reader_test, AResumePastTheObjectsEndTakesItWholeOnce) {
  const std::string shorter = object.substr(0, 800);
  store.put("/c/object", shorter, tag);
  write_file(path, object.substr(0, 1000));
  auto outcome = start("/c/object", path, 4000, tag);
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 0);
  EXPECT_EQ(server.request_count(), 2u);
  EXPECT_FALSE(exists(path)) << "the whole reply is not the object tagged, so nothing stays of it";
}

TEST_F(http_reader_test, AnErrorPageNeverReachesTheFile) {
  auto outcome = start("/c/missing", path, 4000, tag);
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 404);
  EXPECT_EQ(outcome->count, 0);
  EXPECT_EQ(read_file(path), "");
}

// The store's refusal reaches the caller as the store said it, with its
// headers, and the part already on disk stays for a later resume; only a
// refusal of the resume itself (the part's tag, or its range) drops the
// part, the object then being asked for whole.
class http_reader_refusals : public http_reader_test, public ::testing::WithParamInterface<int> {};

TEST_P(http_reader_refusals, TheStoresStatusReachesTheCallerAndThePartStays) {
  write_file(path, object.substr(0, 1000));
  store.refuse_all(GetParam());
  auto outcome = start("/c/object", path, 4000, tag);
  wait_done(outcome);
  EXPECT_EQ(outcome->status, GetParam());
  EXPECT_EQ(outcome->count, 0);
  bool traced = false;
  for (const Header& header : outcome->headers) traced = traced || (header.name == "X-Trans-Id" && header.value == "tx-refused");
  EXPECT_TRUE(traced);
  const bool resume_refused = GetParam() == 412 || GetParam() == 416;
  EXPECT_EQ(read_file(path), resume_refused ? std::string() : object.substr(0, 1000));
  EXPECT_EQ(server.request_count(), resume_refused ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(statuses, http_reader_refusals, ::testing::Values(401, 403, 404, 412, 416, 500, 503));

TEST_F(http_reader_test, AFailingWriteEndsTheTransferWithStatusZero) {
  if (!QFileInfo::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto outcome = start("/c/object", "/dev/full", 4000, "");
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 0);
  EXPECT_EQ(outcome->count, 0);
  spin_for(50);
  EXPECT_EQ(outcome->call_count(), 1);
}

// A disk that takes only part of a write (here a file size limit, as a full
// disk would): the download fails, and the debug output says so in words;
// nothing goes to standard output.
TEST_F(http_reader_test, ADiskThatTakesPartOfAWriteIsReportedInWords) {
  const std::string large = object_bytes(2 * 1024 * 1024);
  store.put("/c/large", large, md5_of(large));
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = before;
  limited.rlim_cur = 100 * 1024 + 7;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto outcome = start("/c/large", path, large.size(), md5_of(large));
  // The UI thread falls behind, so the first write is a large one that
  // crosses the limit.
  spin_until([&] { return !outcome->progress.empty() || outcome->call_count() > 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  spin_until([&] { return outcome->call_count() > 0; });
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(outcome->call_count(), 1);
  EXPECT_EQ(outcome->status, 0);
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("Download to " + path + ": the disk took only "), std::string::npos) << err;
}

TEST_F(http_reader_test, AnInterruptedTransferKeepsItsBytesAndTheNextOneResumes) {
  store.cut_after(1500);
  auto cut = start("/c/object", path, 4000, tag);
  ASSERT_TRUE(spin_until([&] { return server.held_count() == 1; }));
  ASSERT_TRUE(spin_until([&] { return QFileInfo(QString::fromStdString(path)).size() == 1500; }));
  server.release(true);
  wait_done(cut);
  EXPECT_EQ(cut->status, 0);
  EXPECT_EQ(cut->count, 0);
  EXPECT_EQ(read_file(path), object.substr(0, 1500));

  store.cut_after(-1);
  auto resumed = start("/c/object", path, 4000, tag);
  wait_done(resumed);
  EXPECT_EQ(resumed->status, 206);
  EXPECT_EQ(resumed->count, 2500);
  EXPECT_EQ(read_file(path), object);
}

TEST_F(http_reader_test, CancellingARunningDownloadGivesStatusZeroOnce) {
  store.hold("/c/");
  std::shared_ptr<CancellationToken> token;
  auto outcome = start("/c/object", path, 4000, tag, &token);
  ASSERT_TRUE(spin_until([&] { return server.held_count() == 1; }));
  std::thread([token] { token->cancel(); }).join();
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 0);
  EXPECT_TRUE(outcome->on_ui);
  token->cancel();
  spin_for(100);
  EXPECT_EQ(outcome->call_count(), 1);
}

TEST_F(http_reader_test, ARunningDownloadOutlivesTheCallersToken) {
  store.hold("/c/");
  auto outcome = std::make_shared<transfer_outcome>();
  reader.download(server.url("/c/object"), path, auth, 4000, tag, record_transfer(outcome));
  ASSERT_TRUE(spin_until([&] { return server.held_count() == 1; }));
  server.release();
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 200);
  EXPECT_EQ(read_file(path), object);
}

// Each download of one path finds the file as far as the previous one took
// it: object /q/N holds the first N thousand bytes.
class http_reader_queue_test : public http_reader_test {
 protected:
  void SetUp() override {
    http_reader_test::SetUp();
    for (int n = 1; n <= 4; ++n) store.put("/q/" + std::to_string(n), object.substr(0, 1000 * n), tag_of(n));
    store.hold("/q/");
  }

  std::shared_ptr<transfer_outcome> queue(int n, const std::string& local,
                                          std::shared_ptr<CancellationToken>* token = nullptr) {
    return start("/q/" + std::to_string(n), local, 1000ull * n, tag_of(n), token);
  }

  std::string tag_of(int n) const { return md5_of(object.substr(0, 1000 * static_cast<std::size_t>(n))); }

  std::vector<std::string> targets() const {
    std::vector<std::string> seen;
    for (const auto& r : server.requests()) seen.push_back(r.target);
    return seen;
  }
};

TEST_F(http_reader_queue_test, DownloadsOfOnePathTakeTurnsWhileAnotherPathRunsAtOnce) {
  const std::string other = dir + "/other.BIN";
  auto first = queue(1, path);
  auto second = queue(2, path);
  auto third = queue(3, path);
  auto elsewhere = queue(4, other);
  ASSERT_TRUE(spin_until([&] { return server.held_count() == 2; }));
  spin_for(100);
  EXPECT_EQ(server.request_count(), 2u);

  server.release();
  wait_done(first);
  wait_done(elsewhere);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(elsewhere->status, 200);
  EXPECT_EQ(second->call_count(), 0);
  ASSERT_TRUE(spin_until([&] { return server.held_count() == 1; }));
  EXPECT_EQ(server.requests().back().header("Range"), "bytes=1000-");

  server.release();
  wait_done(second);
  EXPECT_EQ(second->status, 206);
  EXPECT_EQ(third->call_count(), 0);
  ASSERT_TRUE(spin_until([&] { return server.held_count() == 1; }));
  server.release();
  wait_done(third);
  EXPECT_EQ(third->status, 206);

  const auto seen = targets();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2], "/q/2");
  EXPECT_EQ(seen[3], "/q/3");
  EXPECT_EQ(read_file(path), object.substr(0, 3000));
  EXPECT_EQ(read_file(other), object);
}

TEST_F(http_reader_queue_test, AQueuedDownloadWhoseTokenWasReleasedNeverStarts) {
  std::shared_ptr<CancellationToken> second_token;
  auto first = queue(1, path);
  auto second = queue(2, path, &second_token);
  auto third = queue(3, path);
  tokens.erase(std::find(tokens.begin(), tokens.end(), second_token));
  second_token.reset();
  ASSERT_TRUE(spin_until([&] { return server.held_count() == 1; }));

  server.release();
  wait_done(first);
  ASSERT_TRUE(spin_until([&] { return server.held_count() == 1; }));
  server.release();
  wait_done(third);
  EXPECT_EQ(third->status, 206);
  EXPECT_EQ(second->call_count(), 0);
  EXPECT_EQ(targets(), (std::vector<std::string>{"/q/1", "/q/3"}));
}

TEST_F(http_reader_queue_test, AQueuedDownloadThatWasCancelledNeverStarts) {
  std::shared_ptr<CancellationToken> second_token;
  auto first = queue(1, path);
  auto second = queue(2, path, &second_token);
  auto third = queue(3, path);
  ASSERT_TRUE(spin_until([&] { return server.held_count() == 1; }));
  std::thread([second_token] { second_token->cancel(); }).join();
  spin_for(50);
  EXPECT_EQ(second->call_count(), 0);

  server.release();
  wait_done(first);
  wait_done(second);
  EXPECT_EQ(second->status, 0);
  EXPECT_EQ(second->count, 0);
  ASSERT_TRUE(spin_until([&] { return server.held_count() == 1; }));
  server.release();
  wait_done(third);
  EXPECT_EQ(third->status, 206);
  EXPECT_EQ(second->call_count(), 1);
  EXPECT_EQ(targets(), (std::vector<std::string>{"/q/1", "/q/3"}));
}

TEST_F(http_reader_queue_test, AQueuedDownloadOfACompleteFileAnswersWhenItsTurnComes) {
  auto first = queue(1, path);
  auto again = queue(1, path);
  ASSERT_TRUE(spin_until([&] { return server.held_count() == 1; }));
  spin_for(50);
  EXPECT_EQ(again->call_count(), 0);
  server.release();
  wait_done(first);
  wait_done(again);
  EXPECT_EQ(again->status, 200);
  EXPECT_EQ(again->headers, (std::vector<Header>{Header("etag", tag_of(1))}));
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(http_reader_test, ADownloadFromTheModelThreadCompletesOnTheUiThread) {
  write_file(dir + "/done.BIN", object);
  std::shared_ptr<transfer_outcome> complete;
  std::shared_ptr<transfer_outcome> fetched;
  bool complete_at_once = false;
  std::thread([&] {
    complete = start("/c/object", dir + "/done.BIN", 4000, "etag-1");
    complete_at_once = complete->call_count() == 1 && !complete->on_ui;
    fetched = start("/c/object", path, 4000, tag);
  }).join();
  EXPECT_TRUE(complete_at_once);
  wait_done(fetched);
  EXPECT_EQ(fetched->status, 200);
  EXPECT_TRUE(fetched->on_ui);
  EXPECT_EQ(read_file(path), object);
}

// A server that stops sending: after the stall timeout the transfer fails,
// and what arrived stays for the next attempt to resume from.
TEST_F(http_reader_test, AStalledTransferFailsAfterTheStallTimeout) {
  http_reader impatient(QCoreApplication::instance(), std::chrono::milliseconds(300));
  store.cut_after(1500);
  auto outcome = std::make_shared<transfer_outcome>();
  auto token = impatient.download(server.url("/c/object"), path, auth, 4000, tag, record_transfer(outcome));
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 0);
  EXPECT_EQ(read_file(path), object.substr(0, 1500));
}

// Past the connection limit downloads wait their turn, in the order asked,
// and a waiting one's stall timer has not started: on a server slower than
// the stall timeout allows for two rounds, all of them arrive whole. The
// stall timeout is shorter than a round and still leaves a loaded machine
// seconds for a reply's first byte.
TEST_F(http_reader_test, MoreDownloadsThanTheConnectionLimitWaitTheirTurnOnASlowServer) {
  constexpr int count = static_cast<int>(http_reader::most_at_once) + 2;
  const std::string small = object.substr(0, 300);
  for (int n = 1; n <= count; ++n) store.put("/s/" + std::to_string(n), small, md5_of(small));
  throttled_relay slow(server.port());
  // About 7.5 s for each reply with its headers, bytes never still for long.
  slow.limit_replies(60);
  http_reader patient_per_byte(QCoreApplication::instance(), std::chrono::milliseconds(5000));
  std::vector<std::shared_ptr<transfer_outcome>> outcomes;
  for (int n = 1; n <= count; ++n) {
    auto outcome = std::make_shared<transfer_outcome>();
    tokens.push_back(patient_per_byte.download(slow.through(server.url("/s/" + std::to_string(n))),
                                               dir + "/" + std::to_string(n) + ".BIN", auth, small.size(),
                                               md5_of(small), record_transfer(outcome)));
    outcomes.push_back(outcome);
  }
  ASSERT_TRUE(spin_until(
      [&] {
        for (const auto& outcome : outcomes)
          if (outcome->call_count() == 0) return false;
        return true;
      },
      120000));
  for (int n = 1; n <= count; ++n) {
    EXPECT_EQ(outcomes[n - 1]->status, 200) << n;
    EXPECT_EQ(read_file(dir + "/" + std::to_string(n) + ".BIN"), small) << n;
  }
  // The two that waited went last; sent at once when two slots came free
  // together, they may reach the server in either order.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), static_cast<std::size_t>(count));
  std::vector<std::string> last = {requests[count - 2].target, requests[count - 1].target};
  std::sort(last.begin(), last.end());
  EXPECT_EQ(last, (std::vector<std::string>{"/s/" + std::to_string(count - 1), "/s/" + std::to_string(count)}));
}

// More bytes than the object holds never reach the disk.
TEST_F(http_reader_test, AReplyLongerThanTheObjectFails) {
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with a length");
    QFile::remove(QString::fromStdString(path));
    store.put("/c/longer", object + std::string(100000, 'x'), tag);
    if (chunked) store.send_chunked();
    auto outcome = start("/c/longer", path, 4000, tag);
    wait_done(outcome);
    EXPECT_EQ(outcome->status, 0);
    EXPECT_LE(QFileInfo(QString::fromStdString(path)).size(), 4000);
  }
}

// Only a whole reply of another version of the object may be as long as it
// says; its bytes must still match its own tag.
TEST_F(http_reader_test, AWholeReplyOfAChangedObjectMayBeLonger) {
  const std::string newer = object + "and a longer tail";
  store.put("/c/changed", newer, md5_of(newer));
  auto outcome = start("/c/changed", path, 4000, md5_of(object));
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 200);
  EXPECT_EQ(read_file(path), newer);
}

TEST_F(http_reader_test, ARangeThatDoesNotStartWhereTheFileEndsIsNotWritten) {
  loopback_http_server odd([this](const received_request&) {
    http_answer a;
    a.status = 206;
    a.reason = "Partial Content";
    a.headers = {{"Etag", tag}, {"Content-Range", "bytes 0-2999/4000"}};
    a.body = object.substr(0, 3000);
    return a;
  });
  write_file(path, object.substr(0, 1000));
  auto outcome = std::make_shared<transfer_outcome>();
  auto token = reader.download(odd.url("/c/object"), path, auth, 4000, tag, record_transfer(outcome));
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 0);
  EXPECT_EQ(read_file(path), object.substr(0, 1000));
  EXPECT_EQ(odd.requests().at(0).header("Range"), "bytes=1000-");
}

struct digest_case {
  const char* what;
  std::size_t size;      // the object's
  long long on_disk;     // bytes of it in the file before the download; -1: no file
  bool disk_wrong;       // those bytes are not the object's
  long long damaged_at;  // the store serves the object with this byte changed; -1: as it is
  bool whole_for_range;  // the store answers a range with the whole object
  int status;
  bool kept;  // whether the file is left afterwards
};

class http_reader_digest : public http_reader_test, public ::testing::WithParamInterface<digest_case> {};

constexpr std::size_t small_object = 4000;
// Several of the digest's blocks and a part of one.
constexpr std::size_t large_object = 3 * md5_stream::block_size + 4321;
constexpr long long mid_block = static_cast<long long>(md5_stream::block_size + md5_stream::block_size / 2);

// The file's digest, the part that was there included, must be the MD5 the
// reply names; a file that does not hold the object is removed, so the next
// download starts afresh.
TEST_P(http_reader_digest, TheFileCountsOnlyWhenItHoldsTheTaggedObject) {
  const auto& c = GetParam();
  const std::string whole = object_bytes(c.size);
  std::string served = whole;
  if (c.damaged_at >= 0) served[static_cast<std::size_t>(c.damaged_at)] ^= 1;
  // The store names the object by the digest of the bytes the client
  // expects; it may serve others under it.
  store.put("/c/tagged", served, md5_of(whole));
  if (c.whole_for_range) store.ignore_ranges();
  if (c.on_disk >= 0) {
    std::string part = whole.substr(0, static_cast<std::size_t>(c.on_disk));
    if (c.disk_wrong) part.assign(part.size(), 'w');
    write_file(path, part);
  }
  auto outcome = start("/c/tagged", path, c.size, md5_of(whole));
  wait_done(outcome);
  EXPECT_EQ(outcome->status, c.status);
  EXPECT_EQ(exists(path), c.kept);
  if (c.kept) EXPECT_TRUE(read_file(path) == whole);
}

INSTANTIATE_TEST_SUITE_P(
    cases, http_reader_digest,
    ::testing::Values(
        digest_case{"fresh", small_object, -1, false, -1, false, 200, true},
        digest_case{"fresh large", large_object, -1, false, -1, false, 200, true},
        digest_case{"fresh damaged", small_object, -1, false, 10, false, 0, false},
        digest_case{"fresh large damaged in its third block", large_object, -1, false, mid_block + 600000, false, 0,
                    false},
        digest_case{"resumed", small_object, 1000, false, -1, false, 206, true},
        digest_case{"resumed large in a block", large_object, mid_block, false, -1, false, 206, true},
        digest_case{"resumed after a wrong part", small_object, 1000, true, -1, false, 0, false},
        digest_case{"resumed large after a wrong part", large_object, mid_block, true, -1, false, 0, false},
        digest_case{"resumed large damaged after the part", large_object, mid_block, false, mid_block + 10, false, 0,
                    false},
        digest_case{"resumed but sent whole", large_object, mid_block, true, -1, true, 200, true},
        digest_case{"complete", small_object, small_object, false, -1, false, 200, true},
        digest_case{"complete but wrong", small_object, small_object, true, -1, false, 0, false},
        digest_case{"complete large", large_object, large_object, false, -1, false, 200, true}),
    [](const ::testing::TestParamInfo<digest_case>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

struct tag_form_case {
  const char* what;
  // The reply's headers beside its tag; `{tag}` in a value stands for the
  // object's MD5, `{other}` for that of other bytes.
  std::vector<std::pair<std::string, std::string>> headers;
  bool damaged;  // one byte of the body flipped on the way
  int status;
};

void PrintTo(const tag_form_case& c, std::ostream* out) { *out << c.what; }

class http_reader_tag_forms : public http_reader_test, public ::testing::WithParamInterface<tag_form_case> {};

// Whatever the reply's tag looks like, the file counts only as the object's
// MD5: the tag's when it names one (bare or quoted), the listing's when it
// names none (weak, missing, no digits). Only a large object's reply, whose
// tag names no digest of its bytes, is taken as it comes.
TEST_P(http_reader_tag_forms, TheFileCountsOnlyAsTheObjectsDigest) {
  const auto& c = GetParam();
  const std::string whole = object_bytes(100000);
  std::string served = whole;
  if (c.damaged) served[54321] ^= 1;
  const std::string digits = md5_of(whole);
  loopback_http_server tagged([&](const received_request&) {
    http_answer a;
    a.body = served;
    for (auto header : c.headers) {
      for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{tag}", digits}, {"{other}", md5_of("x")}})
        if (const auto at = header.second.find(mark); at != std::string::npos)
          header.second.replace(at, mark.size(), value);
      a.headers.push_back(header);
    }
    return a;
  });
  auto outcome = std::make_shared<transfer_outcome>();
  auto token = reader.download(tagged.url("/c/tagged"), path, auth, whole.size(), digits, record_transfer(outcome));
  wait_done(outcome);
  EXPECT_EQ(outcome->status, c.status);
  EXPECT_EQ(exists(path), c.status != 0);
  if (c.status != 0) EXPECT_TRUE(read_file(path) == served);
}

INSTANTIATE_TEST_SUITE_P(
    cases, http_reader_tag_forms,
    ::testing::Values(
        tag_form_case{"bare", {{"Etag", "{tag}"}}, false, 200},
        tag_form_case{"bare damaged", {{"Etag", "{tag}"}}, true, 0},
        tag_form_case{"quoted", {{"Etag", "\"{tag}\""}}, false, 200},
        tag_form_case{"quoted damaged", {{"Etag", "\"{tag}\""}}, true, 0},
        tag_form_case{"quoted other", {{"Etag", "\"{other}\""}}, false, 0},
        tag_form_case{"weak", {{"Etag", "W/\"{tag}\""}}, false, 200},
        tag_form_case{"weak damaged", {{"Etag", "W/\"{tag}\""}}, true, 0}, tag_form_case{"missing", {}, false, 200},
        tag_form_case{"missing damaged", {}, true, 0},
        tag_form_case{"no digits damaged", {{"Etag", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"}}, true, 0},
        tag_form_case{"static large object", {{"X-Static-Large-Object", "True"}, {"Etag", "\"{other}\""}}, false, 200},
        tag_form_case{
            "dynamic large object", {{"X-Object-Manifest", "c/segments/"}, {"Etag", "\"{other}\""}}, false, 200}),
    [](const ::testing::TestParamInfo<tag_form_case>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

// Bytes that neither the reply nor the caller names are never taken for
// the object.
TEST_F(http_reader_test, AReplyWithoutADigestForADownloadWithoutOneFails) {
  store.put("/c/untagged", object, "");
  auto outcome = start("/c/untagged", path, 4000, "");
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 0);
}

// The part a resumed download starts from is hashed before the rest is
// asked for; here it is changed in place after that (by another program, a
// failing disk), between the hash and the reply, also with its times put
// back. The file is then not the object whatever the digest says: the
// download fails and leaves no file.
TEST_F(http_reader_test, APartChangedInPlaceAfterItWasHashedFailsTheDownloadAndLeavesNoFile) {
  const std::string whole = object_bytes(3 << 20);
  store.put("/c/big", whole, md5_of(whole));
  for (const bool times_put_back : {false, true}) {
    SCOPED_TRACE(times_put_back ? "times put back" : "times as they fell");
    write_file(path, whole.substr(0, 1 << 20));
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    std::atomic<int> changed{0};
    loopback_http_server hooked([&](const received_request& request) {
      // The request goes out once the part is hashed.
      {
        std::fstream part(path, std::ios::binary | std::ios::in | std::ios::out);
        part.seekg(400000);
        const char byte = static_cast<char>(part.get() ^ 1);
        part.seekp(400000);
        part.put(byte);
      }
      if (times_put_back) {
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
      }
      ++changed;
      return store.answer(request);
    });
    auto outcome = std::make_shared<transfer_outcome>();
    auto token =
        reader.download(hooked.url("/c/big"), path, auth, whole.size(), md5_of(whole), record_transfer(outcome));
    wait_done(outcome);
    EXPECT_EQ(changed.load(), 1);
    EXPECT_EQ(outcome->status, 0);
    EXPECT_FALSE(exists(path));
  }
}

// A resume cancelled, or a reader destroyed (sign-out, quitting), while a
// large part is being hashed: the hash stops within a block, and the reader
// goes at once instead of reading the whole part. The part is sparse: a GiB
// that takes no disk.
TEST_F(http_reader_test, AReaderHashingALargePartGoesAtOnce) {
  const std::string sparse = dir + "/sparse.BIN";
  constexpr long long part = 1LL << 30;
  for (const bool cancelled : {true, false}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "only let go");
    {
      const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::ftruncate(fd, part), 0);
      ::close(fd);
    }
    auto going = std::make_unique<http_reader>(QCoreApplication::instance());
    auto outcome = std::make_shared<transfer_outcome>();
    auto token = going->download(server.url("/c/object"), sparse, auth, 2 * part, tag, record_transfer(outcome));
    if (cancelled) token->cancel();
    const auto begun = std::chrono::steady_clock::now();
    going.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(1));
    spin_for(50);
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(QFileInfo(QString::fromStdString(sparse)).size(), part) << "the part is left as it was";
  }
}

// A complete file is read before it counts, which is no request.
TEST_F(http_reader_test, ACompleteFileWithADigestTagIsReadNotFetched) {
  write_file(path, object);
  auto outcome = start("/c/object", path, 4000, md5_of(object));
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 200);
  EXPECT_EQ(outcome->headers, (std::vector<Header>{Header("etag", md5_of(object))}));
  EXPECT_EQ(outcome->count, 4000);
  EXPECT_TRUE(outcome->on_ui);
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(http_reader_test, PlainHttpToAnotherComputerIsRefusedBeforeAnything) {
  for (const std::string url :
       {"http://192.0.2.1/c/object", "http://example.invalid/c/object", "ftp://127.0.0.1/x", "file:///etc/passwd"}) {
    auto outcome = std::make_shared<transfer_outcome>();
    auto token = reader.download(url, path, auth, 4000, tag, record_transfer(outcome));
    ASSERT_EQ(outcome->call_count(), 1) << url;
    EXPECT_EQ(outcome->status, 0);
    EXPECT_FALSE(exists(path)) << url;
  }
}

struct length_case {
  std::vector<Header> headers;
  long long count;
};

class content_length_cases : public ::testing::TestWithParam<length_case> {};

TEST_P(content_length_cases, ReadTheFirstMatchingHeader) {
  EXPECT_EQ(content_length(GetParam().headers), GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(
    all, content_length_cases,
    ::testing::Values(length_case{{{"Content-Length", "3000"}}, 3000}, length_case{{{"content-length", "12"}}, 12},
                      length_case{{{"CONTENT-LENGTH", "  +7"}}, 7}, length_case{{{"Content-Length", "-5"}}, -5},
                      length_case{{{"Content-Length", "42abc"}}, 42}, length_case{{{"Content-Length", "abc"}}, 0},
                      length_case{{{"Content-Length", ""}}, 0}, length_case{{{"Content-Length", "+"}}, 0},
                      length_case{{{"Content-Length", "9223372036854775807"}}, 9223372036854775807LL},
                      length_case{{{"Content-Length", "9223372036854775808"}}, 0},
                      length_case{{{"Content-Length", "99999999999999999999999"}}, 0},
                      length_case{{{"Etag", "x"}, {"Content-Length", "1"}, {"Content-Length", "2"}}, 1},
                      length_case{{{"Content-Lengthx", "1"}}, 0}, length_case{{}, 0}));

}  // namespace
}  // namespace ov::test

namespace ov::test {
namespace {

// A static large object as Swift serves it: its listing's hash is the MD5 of
// its manifest, its GET's tag another value, quoted, and no MD5 of its bytes.
class http_reader_large_test : public http_reader_test {
 protected:
  void SetUp() override {
    http_reader_test::SetUp();
    store.put("/c/slo", object, "\"" + slo_tag + "\"", {{"X-Static-Large-Object", "True"}});
  }
  std::shared_ptr<transfer_outcome> start_large(const std::string& etag) {
    auto outcome = std::make_shared<transfer_outcome>();
    tokens.push_back(reader.download(server.url("/c/slo"), path, auth, 4000, etag, record_transfer(outcome), true));
    return outcome;
  }
  const std::string slo_tag = md5_of("the segments' tags");
  const std::string manifest_md5 = md5_of("the manifest");
};

TEST_F(http_reader_large_test, ACutDownloadResumesOnTheTagItsOwnReplyGaveNotTheListingsHash) {
  store.cut_after(1500);
  // As a download of it as a plain object asks, with the listing's hash.
  auto cut = start("/c/slo", path, 4000, manifest_md5);
  ASSERT_TRUE(spin_until([&] { return server.held_count() == 1; }));
  ASSERT_TRUE(spin_until([&] { return QFileInfo(QString::fromStdString(path)).size() == 1500; }));
  EXPECT_EQ(read_file(http_reader::part_tag_path(path)), "\"" + slo_tag + "\"") << "kept before the body landed";
  server.release(true);
  wait_done(cut);
  EXPECT_EQ(cut->status, 0);

  store.cut_after(-1);
  auto resumed = start("/c/slo", path, 4000, manifest_md5);
  wait_done(resumed);
  EXPECT_EQ(resumed->status, 206);
  EXPECT_EQ(read_file(path), object);
  EXPECT_FALSE(exists(http_reader::part_tag_path(path)));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("If-Match"), "\"" + slo_tag + "\"");
}

TEST_F(http_reader_large_test, ALargeObjectsPartResumesOnItsKeptTag) {
  write_file(path, object.substr(0, 1000));
  write_file(http_reader::part_tag_path(path), "\"" + slo_tag + "\"");
  auto outcome = start_large(slo_tag);
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 206);
  EXPECT_EQ(read_file(path), object);
  EXPECT_FALSE(exists(http_reader::part_tag_path(path)));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Range"), "bytes=1000-");
  EXPECT_EQ(requests[0].header("If-Match"), "\"" + slo_tag + "\"");
}

TEST_F(http_reader_large_test, ALargeObjectCountsOnlyWholeAndFromAReplyWithItsTag) {
  struct large_case {
    const char* what;
    std::string bytes;
    std::string reply_tag;
    std::string expected_tag;
    int status;
  };
  const std::vector<large_case> cases = {
      {"whole, its tag", object, slo_tag, slo_tag, 200},
      {"whole, no tag to check", object, slo_tag, "", 200},
      {"whole, another tag", object, md5_of("other segments"), slo_tag, 0},
      {"shorter than listed", object.substr(0, 3999), slo_tag, slo_tag, 0},
  };
  for (const auto& c : cases) {
    QFile::remove(QString::fromStdString(path));
    store.put("/c/slo", c.bytes, "\"" + c.reply_tag + "\"", {{"X-Static-Large-Object", "True"}});
    auto outcome = start_large(c.expected_tag);
    wait_done(outcome);
    EXPECT_EQ(outcome->status, c.status) << c.what;
    if (c.status == 200) {
      EXPECT_EQ(read_file(path), object) << c.what;
    } else {
      EXPECT_FALSE(exists(path) && QFileInfo(QString::fromStdString(path)).size() == 4000) << c.what;
    }
    EXPECT_FALSE(exists(http_reader::part_tag_path(path)) && c.status == 200) << c.what;
  }
}

TEST_F(http_reader_large_test, ACompleteFileCountsAtOnceUnlessItIsAnUncheckedPart) {
  write_file(path, object);
  auto complete = start_large(slo_tag);
  ASSERT_EQ(complete->call_count(), 1);
  EXPECT_EQ(complete->status, 200);
  EXPECT_TRUE(complete->headers.empty()) << "no tag that would pass for the bytes' MD5";
  EXPECT_EQ(server.request_count(), 0u);

  write_file(path, std::string(4000, 'x'));
  write_file(http_reader::part_tag_path(path), "\"" + slo_tag + "\"");
  auto unchecked = start_large(slo_tag);
  wait_done(unchecked);
  EXPECT_EQ(unchecked->status, 200);
  EXPECT_EQ(read_file(path), object);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].header("Range"));
}

// A dynamic large object's part from before tags were kept has nothing to
// resume by: the listing gave it no tag.
TEST_F(http_reader_large_test, APartWithNothingToResumeByStartsAfresh) {
  write_file(path, std::string(1000, 'x'));
  auto outcome = start_large("");
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 200);
  EXPECT_EQ(read_file(path), object);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].header("Range"));
}

}  // namespace
}  // namespace ov::test
