/*
 * Drives custom_platform over a recording OS layer and checks what it logs, what it sends to
 * error.log and what callers and the server get. A settable clock makes the stamps predictable, so
 * entries are compared as exact text. Many tests hold the completions back, make their calls, then
 * release them and wait for the OS layer to be idle, since flushes run asynchronously. The content
 * of error.log is rebuilt from the recorded writes and appends and has to equal the log in memory.
 * Further tests cover masking, trimming, switching logging on and off, and use from several
 * threads.
 */
#include "model/platform/custom_platform.h"
#include <algorithm>

#include <date/date.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/logging/log_entries.h"
#include "model/logging/log_time.h"
#include "support/recording_os_io.h"
#include "support/string_journal.h"

namespace ov {
namespace {

using namespace std::chrono_literals;
using test::os_call;
using test::os_outcome;

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// 2024-03-05 08:09:10.1234567 UTC, moved on by the tests where two stamps
// must differ. Read from several threads.
class test_clock {
 public:
  // The time is kept as a tick count so that it fits an atomic integer.
  test_clock() : ticks_(start().time_since_epoch().count()) {}

  // A tick is 100 ns: 10 s and 1234567 ticks print as 10.1234567.
  static log_time start() {
    return log_time(date::sys_days(date::year(2024) / 3 / 5)) + 8h + 9min + 10s + log_ticks(1234567);
  }
  // A negative step moves the clock back, which lets a second transfer start at the first stamp
  // again.
  void advance(log_ticks by) { ticks_ += by.count(); }
  // The returned function points at this object, so the clock must outlive its users. Here it is a
  // fixture member, while the platforms are locals of the test bodies.
  log_clock clock() {
    return [this] { return log_time(log_ticks(ticks_.load())); };
  }

 private:
  std::atomic<std::int64_t> ticks_;
};

// Traces and store reports start with the full stamp, entries from log and log_lines with the time
// alone. The later stamp is two seconds on.
const std::string first_stamp = "2024-03-05 08:09:10.1234567 UTC\n";
const std::string first_time = "08:09:10.1234567";
const std::string later_stamp = "2024-03-05 08:09:12.1234567 UTC\n";

// What reached the caller's completions.
using replies = test::string_journal;

std::string headers_text(const std::vector<Header>& headers) {
  std::string out;
  for (const auto& h : headers) out += h.name + "=" + h.value + ";";
  return out;
}

// Tests set outcomes on os, build a platform with make and then read back the calls that os
// recorded.
class CustomPlatform : public ::testing::Test {
 protected:
  std::vector<os_call> calls_of(const std::string& operation) const {
    std::vector<os_call> found;
    for (auto& call : os->calls()) {
      if (call.operation == operation) found.push_back(call);
    }
    return found;
  }
  std::vector<std::string> operations() const {
    std::vector<std::string> names;
    for (auto& call : os->calls()) names.push_back(call.operation);
    return names;
  }
  // Also checks that each whole write goes to error.log and nowhere else.
  std::vector<std::string> writes() const {
    std::vector<std::string> texts;
    for (auto& call : calls_of("write_file")) {
      EXPECT_EQ(call.args, (std::vector<std::string>{"/d/error.log"}));
      texts.push_back(text_of(call.bytes));
    }
    return texts;
  }
  // What error.log holds after every write and append so far, in order.
  std::string file_text() const {
    std::string file;
    for (auto& call : os->calls()) {
      // A write replaces the file and an append extends it. The replay takes each call as
      // successful, so it does not fit tests where a write fails.
      if (call.operation == "write_file") file = text_of(call.bytes);
      if (call.operation == "append_file") file += text_of(call.bytes);
    }
    return file;
  }
  // Uses the os and clock of the moment, so a test that replaces os must do so before this call.
  // The unique_ptr lets a test destroy the platform early.
  std::unique_ptr<custom_platform> make(bool logging) {
    return std::make_unique<custom_platform>("/d", os, logging, clock.clock());
  }
  // The outcome is set for the operation and not for a path. It has to be in place before the
  // platform reads.
  void saved_log(const std::string& text) {
    os_outcome read;
    read.bytes = bytes_of(text);
    os->set_outcome("read_file", read);
  }

  std::shared_ptr<test::recording_os_io> os = std::make_shared<test::recording_os_io>();
  test_clock clock;
};

TEST_F(CustomPlatform, LogCallGoesToTheDebugOutputTheLogAndErrorLog) {
  auto platform = make(true);
  platform->log(1, 86, "src/model/model", "signed in");
  os->wait_idle();
  // An entry is the time, the line number and the file on one line, then the message and an empty
  // line.
  const std::string entry = first_time + " 86 src/model/model\nsigned in\n\n";
  EXPECT_EQ(platform->log_text(), entry);
  EXPECT_EQ(writes(), std::vector<std::string>{entry});
  const auto debug = calls_of("log");
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_EQ(debug[0].args, (std::vector<std::string>{"1", "86", "src/model/model", "signed in"}));
}

TEST_F(CustomPlatform, LinesCallAddsItsLinesAndTwoEmptyLines) {
  auto platform = make(true);
  platform->log_lines(4, 12, nullptr, {"fetch_products", "p1"});
  os->wait_idle();
  // A null file name is logged as an empty one, so the space after 12 stays at the end of the
  // line.
  EXPECT_EQ(platform->log_text(), first_time + " 12 \nfetch_products\np1\n\n\n");
  const auto debug = calls_of("log_lines");
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_EQ(debug[0].args, (std::vector<std::string>{"4", "12", ""}));
  EXPECT_EQ(debug[0].lists, (std::vector<std::vector<std::string>>{{"fetch_products", "p1"}}));
}

TEST_F(CustomPlatform, StoreReportsGoToTheLogButNotToTheDebugOutput) {
  auto platform = make(true);
  platform->log_products({{"plan.100", "Plus", "100 GB", 1.5f, "$1.50"}});
  platform->log_transactions({{"plan.100", {transaction_state::verify_kelvo, "M"}}});
  os->wait_idle();
  // The numeric price is printed with six decimals, so 1.5 becomes 1.500000, while the formatted
  // price is taken as it came.
  EXPECT_EQ(platform->log_text(), first_stamp +
                                      "Products\nid: plan.100\ntitle: Plus\ndescription: 100 GB\nprice: 1.500000\n"
                                      "formatted price: $1.50\n\n" +
                                      first_stamp + "Transactions\nplan.100 verify_kelvo M\n\n");
  EXPECT_TRUE(calls_of("log").empty());
  EXPECT_TRUE(calls_of("log_lines").empty());
}

TEST_F(CustomPlatform, WithLoggingOffNothingIsWrittenAndRequestsPassUnchanged) {
  // None of the next four calls may leave anything behind, neither in the log nor in the debug
  // output.
  auto platform = make(false);
  platform->log(1, 1, "f", "m");
  platform->log_lines(1, 2, "f", {"a"});
  platform->log_products({{"p", "t", "d", 1, "$1"}});
  platform->log_transactions({{"p", {transaction_state::busy, ""}}});

  os_outcome reply;
  reply.status = 201;
  reply.headers = {Header("Set-Cookie", "s=1")};
  reply.text = R"({"token":"tk"})";
  os->set_outcome("http_request", reply);
  replies got;
  const std::vector<Header> headers{Header("X-Auth-Token", "AUTH_tk"), Header("Accept", "*/*")};
  // The returned tokens are kept in variables because dropping one abandons its request, and then
  // the completion would not run.
  auto request = platform->http_request(http_method::post, "https://127.0.0.1/x", headers, R"({"password":"pw"})",
                                        [&got](int status, const std::vector<Header>& h, std::string body) {
                                          got.add(std::to_string(status) + "|" + headers_text(h) + "|" + body);
                                        });
  auto upload = platform->http_upload(
      http_method::put, "https://127.0.0.1/u", "/home/u/a", headers, {}, {}, [&got](Progress) { got.add("progress"); },
      [&got](int status, const std::vector<Header>&, long long count) {
        got.add("up " + std::to_string(status) + " " + std::to_string(count));
      });
  auto download = platform->http_download(
      "https://127.0.0.1/g", "/d/cache/content/x", headers, 7, {1, 2}, [&got](Progress) { got.add("progress"); },
      [&got](int status, const std::vector<Header>&, long long count) {
        got.add("down " + std::to_string(status) + " " + std::to_string(count));
      });
  os->wait_idle();

  // The list is complete: no debug output, no read and no write of error.log went out.
  EXPECT_EQ(operations(), (std::vector<std::string>{"http_request", "http_upload", "http_download"}));
  const auto sent = os->calls();
  EXPECT_EQ(sent[0].args, (std::vector<std::string>{"1", "https://127.0.0.1/x", R"({"password":"pw"})"}));
  for (const auto& call : sent) EXPECT_EQ(call.headers, headers);
  // The second half of the hash is printed first: {1, 2} gives sixteen digits ending in 2, then
  // sixteen ending in 1.
  EXPECT_EQ(sent[2].args[3], "00000000000000020000000000000001");
  // No outcome was set for the transfers, so they end with status 200 and count 0 and report no
  // progress.
  EXPECT_EQ(got.entries(),
            (std::vector<std::string>{R"(201|Set-Cookie=s=1;|{"token":"tk"})", "up 200 0", "down 200 0"}));
  EXPECT_EQ(platform->log_text(), "");
}

TEST_F(CustomPlatform, RequestIsTracedWholeOnlyAfterTheCallersCompletionRan) {
  auto platform = make(true);
  os_outcome reply;
  reply.status = 200;
  reply.headers = {Header("Content-Type", "application/json")};
  reply.text = R"({"ok":true})";
  os->set_outcome("http_request", reply);
  // Holding the reply gives the test a moment when the request is out but not yet answered.
  os->hold_completions();

  replies got;
  // The start value tells a completion that never ran from one that found the log empty.
  std::string log_seen_by_caller = "unset";
  auto token = platform->http_request(http_method::patch, "https://127.0.0.1/users/profile/a%40b.c",
                                      {Header("Content-Type", "application/json")}, R"({"name":"Zoë"})",
                                      [&](int status, const std::vector<Header>&, std::string body) {
                                        log_seen_by_caller = platform->log_text();
                                        got.add(std::to_string(status) + " " + body);
                                      });
  EXPECT_EQ(platform->log_text(), "") << "nothing is traced before the reply";

  // Moved between request and reply, so that the trace shows two stamps: the request keeps the
  // time it was made, though it is logged only after the reply.
  clock.advance(2s);
  os->release_completions();
  os->wait_idle();

  EXPECT_EQ(got.entries(), (std::vector<std::string>{R"(200 {"ok":true})"}));
  EXPECT_EQ(log_seen_by_caller, "");
  // Both halves form one entry with an empty line only at its end, so traces of parallel requests
  // cannot mix.
  const std::string entry = first_stamp +
                            "PATCH https://127.0.0.1/users/profile/a%40b.c\n"
                            "Content-Type: application/json\n"
                            "<<\n{\"name\":\"Zoë\"}\n>>\n" +
                            later_stamp +
                            "200\n"
                            "Content-Type: application/json\n"
                            "<<\n{\"ok\":true}\n>>\n"
                            "\n";
  EXPECT_EQ(platform->log_text(), entry);
  // A single write also shows that the request and the reply are not flushed apart.
  EXPECT_EQ(writes(), std::vector<std::string>{entry});
  EXPECT_TRUE(calls_of("log").empty()) << "traces stay out of the debug output";
}

TEST_F(CustomPlatform, TransfersAreTracedWithTheirByteCountAndKeepTheirProgress) {
  auto platform = make(true);
  os_outcome upload;
  upload.status = 201;
  upload.headers = {Header("Etag", "abc")};
  upload.count = 10;
  upload.progress = {Progress{4, 10}};
  os->set_outcome("http_upload", upload);
  os_outcome download;
  download.status = 206;
  download.count = 7;
  download.progress = {Progress{7, 7}};
  os->set_outcome("http_download", download);
  // Held so that the clock can move on before the transfer completes.
  os->hold_completions();

  replies got;
  auto progress = [&got](Progress p) { got.add("progress " + std::to_string(p.done)); };
  auto done = [&got](int status, const std::vector<Header>&, long long count) {
    got.add("done " + std::to_string(status) + " " + std::to_string(count));
  };
  const std::vector<Header> auth{Header("X-Auth-Token", "AUTH_tk_secret")};
  auto up = platform->http_upload(http_method::put, "https://127.0.0.1/v1/AUTH_u/u/a.txt", "/home/u/a.txt", auth, {},
                                  {}, progress, done);
  clock.advance(2s);
  os->release_completions();
  os->wait_idle();
  os->hold_completions();
  // Back to the start, so the download has the same pair of stamps as the upload.
  clock.advance(-2s);
  auto down = platform->http_download("https://127.0.0.1/v1/AUTH_u/u/x.jpg", "/d/cache/content/h.JPG", auth, 7,
                                      {0x0123456789abcdefULL, 0xfedcba9876543210ULL}, progress, done);
  clock.advance(2s);
  os->release_completions();
  os->wait_idle();

  EXPECT_EQ(got.entries(), (std::vector<std::string>{"progress 4", "done 201 10", "progress 7", "done 206 7"}));
  // The upload is headed by method and address, the download by its address, expected size and
  // hash. Instead of a body, both replies show the number of bytes moved.
  EXPECT_EQ(platform->log_text(), first_stamp +
                                      "PUT https://127.0.0.1/v1/AUTH_u/u/a.txt\n"
                                      "path: /home/u/a.txt\n"
                                      "X-Auth-Token: [masked]\n" +
                                      later_stamp +
                                      "201\n"
                                      "Etag: abc\n"
                                      "content length: 10\n"
                                      "\n" +
                                      first_stamp +
                                      "url: https://127.0.0.1/v1/AUTH_u/u/x.jpg\n"
                                      "path: /d/cache/content/h.JPG\n"
                                      "size: 7\n"
                                      "md5: fedcba98765432100123456789abcdef\n"
                                      "X-Auth-Token: [masked]\n" +
                                      later_stamp +
                                      "206\n"
                                      "content length: 7\n"
                                      "\n");
  for (const auto& call : os->calls()) {
    // Only the transfers carry headers to compare, so other recorded calls are passed over by
    // their prefix.
    if (call.operation.rfind("http_", 0) == 0) EXPECT_EQ(call.headers, auth) << "the request itself is not masked";
  }
}

TEST_F(CustomPlatform, SecretsReachTheCallerAndTheServerButNeverTheLog) {
  auto platform = make(true);
  os_outcome reply;
  reply.status = 200;
  // Each secret value contains the word "secret", so one search of the log covers them all.
  reply.headers = {Header("Set-Cookie", "session=c00kie-secret"), Header("X-Subject-Token", "subj-secret")};
  reply.text = R"({"access":{"token":{"id":"gAAAA-id-secret"}},"token":"api-secret"})";
  os->set_outcome("http_request", reply);

  replies got;
  // The names vary in case on purpose: x-auth-token and TOKEN have to be recognised as well as
  // Authorization.
  const std::vector<Header> headers{
      Header("x-auth-token", "AUTH_tk_secret"),        Header("TOKEN", "hdr-secret"),
      Header("Authorization", "Bearer bearer-secret"), Header("Cookie", "c=cookie2-secret"),
      Header("X-Storage-Token", "storage-secret"),     Header("X-Auth-Key", "key-secret")};
  // The password inside an object in an array checks that masking goes below the top level, and
  // its capital letter that case does not matter there either.
  const std::string body =
      R"({"current_password":"cur-secret","new_password":"new-secret","repeat_password":"new-secret",)"
      R"("nested":[{"Password":"pw-secret"}],"receipt-data":"receipt-secret"})";
  auto token = platform->http_request(
      http_method::post, "https://127.0.0.1/users/password/change/a", headers, body,
      [&got](int, const std::vector<Header>& h, std::string reply_body) { got.add(headers_text(h) + reply_body); });
  os->wait_idle();

  // The caller gets the reply unmasked; masking works only on what is logged.
  EXPECT_EQ(got.entries(),
            (std::vector<std::string>{"Set-Cookie=session=c00kie-secret;X-Subject-Token=subj-secret;" + reply.text}));
  EXPECT_EQ(calls_of("http_request")[0].headers, headers);
  EXPECT_EQ(calls_of("http_request")[0].args[2], body);

  const auto log = platform->log_text();
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  // Masked headers keep their name, spelling and order, so a trace still shows which ones were
  // sent.
  EXPECT_NE(log.find("x-auth-token: [masked]\nTOKEN: [masked]\nAuthorization: [masked]\n"), std::string::npos);
  EXPECT_NE(log.find("Set-Cookie: [masked]\nX-Subject-Token: [masked]\n"), std::string::npos);
  for (const auto& written : writes()) EXPECT_EQ(written.find("secret"), std::string::npos);
}

TEST_F(CustomPlatform, OneFlushIsInFlightAndTheNextOneWritesEverythingThatCameMeanwhile) {
  auto platform = make(true);
  // Keeps the first write unanswered, so b and c arrive while it is out.
  os->hold_completions();
  platform->log(1, 1, "f", "a");
  platform->log(1, 2, "f", "b");
  platform->log(1, 3, "f", "c");
  EXPECT_EQ(writes().size(), 1u) << "later entries wait for the write that is out";

  os->release_completions();
  os->wait_idle();
  const auto texts = writes();
  ASSERT_EQ(texts.size(), 1u);
  // The first write holds only what was logged when it started.
  EXPECT_EQ(texts[0], first_time + " 1 f\na\n\n");
  // The next flush adds only what came meanwhile.
  const auto appended = calls_of("append_file");
  ASSERT_EQ(appended.size(), 1u);
  EXPECT_EQ(appended[0].args, (std::vector<std::string>{"/d/error.log"}));
  // Both waiting entries go out in one append, not one each.
  EXPECT_EQ(text_of(appended[0].bytes), first_time + " 2 f\nb\n\n" + first_time + " 3 f\nc\n\n");
  EXPECT_EQ(file_text(), platform->log_text());
  EXPECT_EQ(file_text(), first_time + " 1 f\na\n\n" + first_time + " 2 f\nb\n\n" + first_time + " 3 f\nc\n\n");
}

// With logging on for long, the log keeps its most recent entries within
// its budget, and error.log is appended to between the rare rewrites that
// follow a trim; it always holds what the log holds.
TEST_F(CustomPlatform, TheLogKeepsTheMostRecentEntriesWithinItsBudgetAndAppendsBetweenRewrites) {
  auto platform = make(true);
  const std::string filler(1000, 'x');
  // Enough to fill the budget three times over, so trimming has to happen more than once.
  const int entries = static_cast<int>(3 * log_book::log_budget / 1000);
  for (int i = 0; i < entries; ++i) {
    platform->log(1, i, "f", filler);
    // Letting the flushes finish now and then keeps the entries from piling up behind one write,
    // which would leave too few appends to count.
    if (i % 64 == 0) os->wait_idle();
  }
  os->wait_idle();
  const std::string kept = platform->log_text();
  EXPECT_LE(kept.size(), log_book::log_budget);
  EXPECT_GE(kept.size(), log_book::log_budget / 2);
  EXPECT_NE(kept.find(" " + std::to_string(entries - 1) + " f\n" + filler + "\n\n"), std::string::npos)
      << "the newest entry is kept";
  EXPECT_EQ(kept.find(first_time + " 0 f\n"), std::string::npos) << "the oldest is gone";
  // The log has to begin with the time of an entry, so no entry was cut in the middle.
  EXPECT_EQ(kept.rfind(first_time, 0), 0u) << "whole entries go, from the start";
  EXPECT_EQ(file_text(), kept);
  const std::size_t rewrites = writes().size();
  EXPECT_LT(rewrites, 20u) << "rewritten only after a trim";
  // On average, more than ten appends go with each rewrite, so a trim frees room for many entries
  // at once.
  EXPECT_GT(calls_of("append_file").size(), 10 * rewrites);
}

// A saved log of exactly `size` bytes, in lines of varied length with an
// empty line now and then, as entries leave them.
std::string saved_lines(std::size_t size) {
  std::string text;
  for (int i = 0;; ++i) {
    // The padding runs from 0 to 149 characters: i = 1 gives 37, i = 5 gives 185 % 150 = 35. An
    // empty line follows each fourth line.
    std::string line = "saved " + std::to_string(i) + " " + std::string(static_cast<std::size_t>(i * 37 % 150), 's') +
                       (i % 4 == 3 ? "\n\n" : "\n");
    // Leaves at least 200 bytes for the last line once a line has been added, so the subtraction
    // below cannot wrap.
    if (text.size() + line.size() + 200 > size) break;
    text += line;
  }
  // "last " and the newline take 6 bytes, so the padding brings the text to exactly the asked
  // size. The size must be at least 6.
  return text + "last " + std::string(size - text.size() - 6, 'l') + "\n";
}

// Where the log goes past its bound while the saved log of an earlier run is
// in front, the saved log loses only its oldest lines as long as the entries
// of this run leave room: the log then is the newest lines of the saved log
// that fit in three quarters of the bound, from the start of a line, and
// every entry of this run, whole.
TEST_F(CustomPlatform, TheSavedLogLosesItsOldestLinesWhenTheLogPassesItsBound) {
  // One row: how large the saved log is, how many entries come before and after it arrives, and
  // how long the log may be at the end.
  struct trim_case {
    const char* name;
    std::size_t saved;
    int while_read;  // entries of 1000 bytes logged before the saved log arrives
    int after;       // and after it
    std::size_t at_most;
  };
  // The length a trim cuts down to. Only the last row may end above it, because its log grows
  // again after a cut.
  const std::size_t goal = log_book::log_budget - log_book::log_budget / 4;
  const trim_case cases[] = {
      {"a saved log at the bound and one entry", log_book::log_budget, 0, 1, goal},
      {"a saved log over the bound by itself", log_book::log_budget + log_book::log_budget / 2, 0, 0, goal},
      {"entries logged while it was read", log_book::log_budget - 1000, 300, 0, goal},
      // Cut at the first entry, and again once the entries after it pass a
      // quarter of the bound.
      {"a second trim", log_book::log_budget, 0, 1200, log_book::log_budget},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each row, set before saved_log and make use it; calls left from the row
    // before would spoil file_text.
    os = std::make_shared<test::recording_os_io>();
    const std::string saved = saved_lines(c.saved);
    saved_log(saved);
    // Starts with logging off, since a platform that starts with it on replaces the old file
    // without reading it.
    auto platform = make(false);
    // With time, number and line ends an entry takes 992 bytes plus the digits of its number: 993
    // for entry 0, 996 for entry 1000.
    const std::string filler(1000 - 30, 'x');
    std::string logged;
    // Must come before the switch, or the saved log could arrive before the first entries are
    // logged.
    os->hold_completions();
    platform->set_logging_enabled(true);
    for (int i = 0; i < c.while_read + c.after; ++i) {
      // The saved log arrives just before this entry. In rows with no entries after it the loop
      // ends first, and the release below the loop does the work.
      if (i == c.while_read) {
        os->release_completions();
        os->wait_idle();
      }
      platform->log(1, i, "f", filler);
      logged += first_time + " " + std::to_string(i) + " f\n" + filler + "\n\n";
    }
    os->release_completions();
    os->wait_idle();

    const std::string kept = platform->log_text();
    EXPECT_EQ(file_text(), kept);
    ASSERT_LE(kept.size(), c.at_most);
    // Needed before the subtractions below, which are unsigned and would wrap if entries were
    // missing.
    ASSERT_GE(kept.size(), logged.size());
    ASSERT_EQ(kept.substr(kept.size() - logged.size()), logged) << "every entry of this run is kept whole";
    // Where the kept part of the saved log starts. With 1000 bytes saved, 700 kept and 100 of them
    // logged in this run, 600 saved bytes are left and from is 400.
    const std::size_t from = saved.size() - (kept.size() - logged.size());
    // Something must have been cut, and the lines below look at the characters before from.
    ASSERT_GT(from, 0u);
    EXPECT_EQ(kept.substr(0, kept.size() - logged.size()), saved.substr(from)) << "the newest lines of the saved log";
    EXPECT_EQ(saved[from - 1], '\n') << "cut where a line starts";
    // Start of the last line that was dropped. The search begins before the newline that ends it,
    // and finding none gives npos + 1, which is 0, the start of the text.
    const std::size_t line_before = saved.rfind('\n', from - 2) + 1;
    // Putting that one line back would have taken the log over the goal, so the cut dropped no
    // line without need.
    EXPECT_GT(kept.size() + (from - line_before), goal) << "as much of it as fits";
  }
}

// Where no line of the saved log fits, it goes whole; where the entries of
// this run fill three quarters of the bound by themselves, it goes whole
// before them, and they go whole after it.
TEST_F(CustomPlatform, TheSavedLogGoesWholeOnlyWhereNoneOfItsLinesHasRoom) {
  // There is no newline in it, so there is no later line at which a cut could start.
  const std::string one_line(log_book::log_budget, 'w');
  const std::string filler(1000 - 30, 'x');
  struct whole_case {
    const char* name;
    std::string saved;
    int entries;
  };
  const whole_case cases[] = {
      {"a saved log of one line", one_line, 1},
      {"a saved log of one line over the bound by itself", one_line + one_line, 0},
      {"entries of this run beyond three quarters", saved_lines(log_book::log_budget / 8), 4000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    os = std::make_shared<test::recording_os_io>();
    // Has to be set before the switch on below, which starts the read.
    saved_log(c.saved);
    auto platform = make(false);
    platform->set_logging_enabled(true);
    // Waits until the saved log is in, so the entries are added behind it and not while it is
    // read.
    os->wait_idle();
    for (int i = 0; i < c.entries; ++i) {
      platform->log(1, i, "f", filler);
      if (i % 64 == 0) os->wait_idle();
    }
    os->wait_idle();
    const std::string kept = platform->log_text();
    EXPECT_EQ(file_text(), kept);
    EXPECT_LE(kept.size(), log_book::log_budget);
    // Trimming takes text from the start, so if anything of the saved log were left, its last 20
    // bytes would be there.
    EXPECT_EQ(kept.find(c.saved.substr(c.saved.size() - 20)), std::string::npos) << "nothing of the saved log";
    // The row without entries leaves the log empty, so there is no entry to look for.
    if (c.entries > 0) {
      EXPECT_EQ(kept.rfind(first_time, 0), 0u) << "whole entries, from the start";
      EXPECT_NE(kept.find(" " + std::to_string(c.entries - 1) + " f\n" + filler + "\n\n"), std::string::npos);
    }
  }
}

// A traced body keeps a bounded prefix and says how much was left out.
TEST_F(CustomPlatform, ALongBodyIsTracedAsItsStartAndTheCountLeftOut) {
  auto platform = make(true);
  // Far longer than the limit, in one repeated letter, so the expected prefix is easy to build.
  const std::string body(100000, 'l');
  os_outcome listing;
  listing.text = body;
  os->set_outcome("http_request", listing);
  replies got;
  auto token = platform->http_request(http_method::get, "https://store.test/c?format=plain", {}, {},
                                      [&got](int, const std::vector<Header>&, std::string reply) {
                                        got.add(std::to_string(reply.size()));
                                      });
  os->wait_idle();
  EXPECT_EQ(got.entries(), (std::vector<std::string>{"100000"})) << "the caller gets the whole body";
  const std::string kept = platform->log_text();
  // The count is what remains of the 100000 bytes after the prefix, and it stands on a line of its
  // own before the closing mark.
  const std::string expected_body = "<<\n" + std::string(trace_body_limit, 'l') + "\n[" +
                                    std::to_string(100000 - trace_body_limit) + " more bytes left out]\n>>\n";
  EXPECT_NE(kept.find(expected_body), std::string::npos) << kept.substr(0, 300);
  // The 1000 bytes leave room for the stamps, the address and the marks around the body.
  EXPECT_LT(kept.size(), trace_body_limit + 1000);
}

TEST_F(CustomPlatform, FailedWriteIsRepeatedOnlyWhenTheLogChanges) {
  auto platform = make(true);
  os_outcome failed;
  failed.ok = false;
  os->set_outcome("write_file", failed);
  platform->log(1, 1, "f", "a");
  os->wait_idle();
  // Still one write after the OS layer is idle: a failure does not start another try by itself,
  // which could go on without end on a full disk.
  EXPECT_EQ(writes().size(), 1u);
  platform->log(1, 2, "f", "b");
  os->wait_idle();
  const auto texts = writes();
  ASSERT_EQ(texts.size(), 2u);
  // The second try is a whole write and not an append, because the first entry never reached the
  // file.
  EXPECT_EQ(texts[1], platform->log_text());
}

TEST_F(CustomPlatform, SwitchingOffEmptiesTheLogAndErrorLog) {
  auto platform = make(true);
  platform->log(1, 1, "f", "a");
  platform->set_logging_enabled(false);
  EXPECT_FALSE(platform->logging_enabled());
  // Checked before the wait: the log in memory is emptied by the switch itself, the file only once
  // its write has run.
  EXPECT_EQ(platform->log_text(), "");
  os->wait_idle();
  ASSERT_FALSE(writes().empty());
  // The file is emptied by writing an empty text to it.
  EXPECT_EQ(writes().back(), "");
  platform->log(1, 2, "f", "not logged");
  os->wait_idle();
  EXPECT_EQ(platform->log_text(), "");
  EXPECT_EQ(writes().back(), "");
}

TEST_F(CustomPlatform, StartingWithLoggingOnReplacesTheOldFileUnread) {
  saved_log("OLD\n");
  auto platform = make(true);
  platform->log(1, 1, "f", "a");
  os->wait_idle();
  // The first flush is a whole write, so the old content goes without having been read.
  EXPECT_TRUE(calls_of("read_file").empty());
  EXPECT_EQ(writes(), std::vector<std::string>{first_time + " 1 f\na\n\n"});
}

TEST_F(CustomPlatform, SwitchingOnPutsTheSavedLogInFrontOnceWhateverTheQueueOrder) {
  saved_log("OLD\n");
  auto platform = make(false);
  // Keeps the read unanswered while the entries below are logged.
  os->hold_completions();
  platform->set_logging_enabled(true);
  platform->log(1, 1, "f", "a");
  platform->log(1, 2, "f", "b");
  // Switching on when logging is already on must not start a second read, or the saved log would
  // be put in front twice.
  platform->set_logging_enabled(true);
  // Until the saved log is in, error.log is not touched: a write queued now
  // could run before the read.
  EXPECT_EQ(operations(), (std::vector<std::string>{"read_file", "log", "log"}));
  EXPECT_EQ(calls_of("read_file")[0].args, (std::vector<std::string>{"/d/error.log"}));

  os->release_completions();
  os->wait_idle();
  // The entries logged during the read come after the saved text, in the order they were made.
  const std::string expected = "OLD\n" + first_time + " 1 f\na\n\n" + first_time + " 2 f\nb\n\n";
  EXPECT_EQ(platform->log_text(), expected);
  // One whole write, as the file has to hold the saved text and the new entries together.
  EXPECT_EQ(writes(), std::vector<std::string>{expected});
}

TEST_F(CustomPlatform, MissingSavedLogAddsNothing) {
  // No outcome is set for the read here, so it brings no text to put in front.
  auto platform = make(false);
  platform->set_logging_enabled(true);
  os->wait_idle();
  platform->log(1, 1, "f", "a");
  os->wait_idle();
  EXPECT_EQ(platform->log_text(), first_time + " 1 f\na\n\n");
}

TEST_F(CustomPlatform, SavedLogArrivingAfterTheSwitchOffIsDropped) {
  saved_log("OLD\n");
  auto platform = make(false);
  os->hold_completions();
  platform->set_logging_enabled(true);
  platform->log(1, 1, "f", "a");
  platform->set_logging_enabled(false);
  // The entry has caused no write, since flushes wait for the read. The one write is that of the
  // switch off, which does not wait.
  EXPECT_EQ(operations(), (std::vector<std::string>{"read_file", "log", "write_file"}));
  os->release_completions();
  os->wait_idle();
  EXPECT_EQ(platform->log_text(), "");
  // Neither the saved text nor the entry may be written after the file was emptied.
  EXPECT_EQ(writes(), std::vector<std::string>{""});
}

// On, off and on again before anything completed: the second read waits for
// the write that empties the file, and only its answer is put in front.
TEST_F(CustomPlatform, SecondSwitchOnReadsOnlyAfterTheEmptyingWrite) {
  auto platform = make(false);
  saved_log("FIRST\n");
  // With the completions held, all three switches happen before the first read is answered.
  os->hold_completions();
  platform->set_logging_enabled(true);
  platform->set_logging_enabled(false);
  platform->set_logging_enabled(true);
  platform->log(1, 1, "f", "a");
  // The second switch on has not sent its read yet; sent now, it might run before the emptying
  // write and bring back the old text.
  EXPECT_EQ(operations(), (std::vector<std::string>{"read_file", "write_file", "log"}));

  // From here on a read gets what the emptied file would hold.
  saved_log("");
  os->release_completions();
  os->wait_idle();
  EXPECT_EQ(operations(), (std::vector<std::string>{"read_file", "write_file", "log", "read_file", "write_file"}));
  EXPECT_EQ(platform->log_text(), first_time + " 1 f\na\n\n");
  EXPECT_EQ(writes().back(), platform->log_text());
}

// Off and on again while an earlier write is out: the file is emptied
// before the saved log is read again, or the wiped log would come back.
TEST_F(CustomPlatform, SwitchingOffDuringAWriteEmptiesTheFileBeforeTheNextRead) {
  saved_log("OLD\n");
  auto platform = make(false);
  platform->set_logging_enabled(true);
  // Lets the saved log arrive and be flushed, so that the write below is an ordinary one.
  os->wait_idle();
  os->hold_completions();
  platform->log(1, 1, "f", "a");
  platform->set_logging_enabled(false);
  platform->set_logging_enabled(true);
  platform->log(1, 2, "f", "b");
  // Counted while the completions are held, so what is left after the erase below came only after
  // the release.
  const auto before = operations().size();
  saved_log("");
  os->release_completions();
  os->wait_idle();
  auto ops = operations();
  ops.erase(ops.begin(), ops.begin() + before);
  // Debug output is no part of the order tested here.
  ops.erase(std::remove(ops.begin(), ops.end(), "log"), ops.end());
  EXPECT_EQ(ops, (std::vector<std::string>{"write_file", "read_file", "write_file"}));
  const auto texts = writes();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "") << "the emptying write comes before the read";
  // The first entry was wiped by the switch off, so only the second one is left.
  EXPECT_EQ(platform->log_text(), first_time + " 2 f\nb\n\n");
  EXPECT_EQ(texts.back(), platform->log_text());
}

TEST_F(CustomPlatform, ReplyArrivingAfterTheSwitchOffIsNotTraced) {
  auto platform = make(true);
  os->hold_completions();
  replies got;
  auto token = platform->http_request(
      http_method::get, "https://127.0.0.1/a", {}, "",
      [&got](int status, const std::vector<Header>&, std::string) { got.add(std::to_string(status)); });
  // The request was made with logging on, but the reply finds it off, so no trace may appear in
  // the emptied log.
  platform->set_logging_enabled(false);
  os->release_completions();
  os->wait_idle();
  EXPECT_EQ(got.entries(), std::vector<std::string>{"200"});
  EXPECT_EQ(platform->log_text(), "");
}

TEST_F(CustomPlatform, AbandonedRequestLeavesNoTrace) {
  auto platform = make(true);
  os->hold_completions();
  // The returned token is dropped at once, which abandons the request. The completion given here
  // fails the test if it runs.
  platform->http_request(http_method::get, "https://127.0.0.1/a", {}, "",
                         [](int, const std::vector<Header>&, std::string) { ADD_FAILURE() << "completed"; });
  os->release_completions();
  os->wait_idle();
  EXPECT_EQ(platform->log_text(), "");
  EXPECT_TRUE(writes().empty());
}

// Destroying the model does not flush; a write or reply still on its way
// finds the log closed and the caller still gets its reply.
TEST_F(CustomPlatform, CompletionsAfterTheAdapterHasGoneTouchNothing) {
  auto platform = make(true);
  os->hold_completions();
  // The write of this entry is out while the next one waits behind it, so the platform goes away
  // with a flush still due.
  platform->log(1, 1, "f", "a");
  platform->log(1, 2, "f", "b");
  replies got;
  auto token = platform->http_request(
      http_method::get, "https://127.0.0.1/a", {}, "",
      [&got](int status, const std::vector<Header>&, std::string) { got.add(std::to_string(status)); });
  // The request token outlives the platform, so the reply still has a caller to reach.
  platform.reset();
  os->release_completions();
  os->wait_idle();
  EXPECT_EQ(got.entries(), std::vector<std::string>{"200"});
  // Only the write already sent is there; the second entry is not flushed after the platform has
  // gone.
  EXPECT_EQ(writes().size(), 1u);
}

// The settings screen switches on the UI thread while the model thread logs
// and requests, and completions log and flush on the OS layer's thread.
TEST_F(CustomPlatform, SwitchingWhileOtherThreadsLogLeavesErrorLogEqualToTheLog) {
  saved_log("");
  auto platform = make(false);
  std::atomic<bool> stop{false};
  std::thread model_thread([&] {
    // Keeps the latest requests alive, as a dropped token abandons its request.
    std::vector<std::shared_ptr<CancellationToken>> tokens;
    for (int i = 0; !stop; ++i) {
      platform->log(1, i, "src/model/model", "step " + std::to_string(i));
      if (i % 8 == 0) {
        tokens.push_back(platform->http_request(http_method::post, "https://127.0.0.1/users/tokens",
                                                {Header("token", "tk")}, R"({"password":"pw"})",
                                                [](int, const std::vector<Header>&, std::string) {}));
      }
      // Holds the list at 64 tokens. The oldest request may still be running when it is dropped,
      // which adds abandoned requests to the mix.
      if (tokens.size() > 64) tokens.erase(tokens.begin());
    }
  });
  std::thread ui_thread([&] {
    for (int i = 0; i < 300; ++i) {
      // Runs on, on, off over and over, so switching on twice in a row is covered too. The last
      // round, i = 299, switches off.
      platform->set_logging_enabled(i % 3 != 2);
      (void)platform->log_text();
    }
    platform->set_logging_enabled(true);
  });
  // The model thread loops until stop is set, so this thread has to be joined first.
  ui_thread.join();
  // Gives the model thread time to log after the last switch on, so that the comparison below has
  // entries to work on.
  std::this_thread::sleep_for(20ms);
  stop = true;
  // Joined before the wait: while it runs, new entries keep starting new flushes, and the log and
  // the file could differ.
  model_thread.join();
  os->wait_idle();
  ASSERT_FALSE(writes().empty());
  EXPECT_EQ(file_text(), platform->log_text());
  // The password is in each request body but in no logged message, so a match could only come from
  // a trace that was not masked.
  EXPECT_EQ(platform->log_text().find("pw"), std::string::npos);

  platform->set_logging_enabled(false);
  os->wait_idle();
  EXPECT_EQ(writes().back(), "");
}

}  // namespace
}  // namespace ov
