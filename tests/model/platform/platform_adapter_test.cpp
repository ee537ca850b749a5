/*
 * Runs the device adapter against an OS layer that records what it is asked to do, so each test
 * can compare the recorded call with what the caller got back. The forwarding table drives one
 * parameterised test: a row sets the OS outcome, makes one platform call, waits for the OS layer
 * to go idle, then checks the recorded arguments and the delivered results. Callbacks may run on
 * another thread, so results are gathered in a locked collector and read after the wait. Separate
 * tests cover the hash text format and behaviour a row can't express, such as callbacks that must
 * not come, synchronous logging and the delivering thread.
 */
#include "model/platform/device_platform.h"
#include "services/openstack/etag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_os_io.h"
#include "support/string_journal.h"

namespace ov {
namespace {

using test::os_call;
using test::os_outcome;

// Copies byte for byte, so zero bytes and non-ASCII values survive and the result can be compared
// with a plain string.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The comma is added once the output holds something, so {"a", "b"} gives "a,b" and an empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : ",") + part;
  return out;
}

// Each header ends in a semicolon and keeps its order and spelling, so one string comparison
// covers them all. With no headers the result is empty, which is why the download row expects
// "done 206||7" with nothing between the bars.
std::string headers_text(const std::vector<Header>& headers) {
  std::string out;
  for (const auto& h : headers) out += h.name + "=" + h.value + ";";
  return out;
}

// What reached the caller's callbacks, in order, and on which thread.
class deliveries {
 public:
  // Called from inside the callbacks, so the thread id taken here is that of whoever delivers.
  // Both vectors grow under one lock, which keeps entry i of each describing the same delivery.
  void add(std::string what) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(what));
    threads_.push_back(std::this_thread::get_id());
  }
  // Returns a copy made under the lock, so the test can inspect it while a callback might still
  // add more.
  std::vector<std::string> items() {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }
  // What the call itself answered, kept apart: the callback may already
  // have run on the OS thread by the time the call returns.
  void set_answer(std::string answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = std::move(answer);
  }
  std::string answer() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answer_;
  }

 private:
  // Guards all three fields below; they are written by callbacks or by the row's call and read by
  // the test.
  std::mutex mutex_;
  std::string answer_;
  std::vector<std::string> items_;
  std::vector<std::thread::id> threads_;
};

// One row of the forwarding table: the platform call, the one OS call it
// must make, the outcome the OS gives and what the caller then receives. A
// network call returns its token, which the test holds until it completes.
struct forwarding_case {
  // Also becomes the generated test's name, so it must be unique and use letters, digits and
  // underscores. A name starting with "http_" tells the test to expect a token.
  const char* name;
  // Key under which the outcome is set before the call. It is passed apart from the expected
  // operation, and the two must agree for the row to get its outcome.
  const char* os_operation;
  os_outcome outcome;
  // Makes the platform call with callbacks that write to the collector. Rows without a token
  // return nullptr, which converts to an empty shared_ptr.
  std::function<std::shared_ptr<CancellationToken>(plat&, deliveries&)> call;
  os_call expected;
  // Everything the callbacks must add, in exact order, so a missing, extra or reordered delivery
  // fails the row.
  std::vector<std::string> delivered;
  // What the call returned directly, as text. It stays empty for rows that never use set_answer.
  std::string answer;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it, a
// failure would show the struct's raw bytes instead of the row name.
void PrintTo(const forwarding_case& c, std::ostream* out) { *out << c.name; }

// Fills in the operation and arguments alone. Bytes, headers and lists keep their defaults unless
// the row sets them, and the test compares those too, so unexpected extra data also fails.
os_call expect(const char* operation, std::vector<std::string> args) {
  os_call call;
  call.operation = operation;
  call.args = std::move(args);
  return call;
}

// Sent by all three network rows and expected back in the same order, which shows the adapter
// passes headers on unchanged.
const std::vector<Header> request_headers{Header("X-Auth-Token", "t0k"), Header("Accept", "*/*")};

// This and the next three helpers capture the collector by reference, so it must outlive the
// callback. The tests ensure that by waiting for the OS layer to go idle before the collector goes
// out of scope.
std::function<void(bool)> bool_done(deliveries& d) {
  return [&d](bool ok) { d.add(ok ? "true" : "false"); };
}
std::function<void(std::vector<std::uint8_t>)> bytes_done(deliveries& d) {
  return [&d](std::vector<std::uint8_t> b) { d.add(text_of(b)); };
}
// Progress becomes an entry of its own, for example "progress 4/10", so its order relative to
// completion can be checked.
plat::transfer_progress progress_seen(deliveries& d) {
  return [&d](Progress p) { d.add("progress " + std::to_string(p.done) + "/" + std::to_string(p.total)); };
}
// Puts status, headers and count into one entry: 201 with Etag abc and count 10 reads "done
// 201|Etag=abc;|10".
plat::transfer_done transfer_seen(deliveries& d) {
  return [&d](int status, const std::vector<Header>& h, long long count) {
    d.add("done " + std::to_string(status) + "|" + headers_text(h) + "|" + std::to_string(count));
  };
}

std::vector<forwarding_case> forwarding_table() {
  std::vector<forwarding_case> table;
  // Lets a row leave out the direct answer, and takes the callable's type from the struct so
  // lambdas convert to it here.
  auto row = [&table](const char* name, const char* op, os_outcome o, decltype(forwarding_case::call) call,
                      os_call expected, std::vector<std::string> delivered, std::string answer = "") {
    table.push_back(
        {name, op, std::move(o), std::move(call), std::move(expected), std::move(delivered), std::move(answer)});
  };

  row("post_delayed", "post_delayed", {},
      [](plat& p, deliveries& d) {
        p.post_delayed(15, [&d] { d.add("ran"); });
        return nullptr;
      },
      expect("post_delayed", {"15"}), {"ran"});
  {
    os_outcome o;
    o.bytes = bytes_of("file bytes");
    row("read_file", "read_file", o,
        [](plat& p, deliveries& d) {
          p.read_file("/d/a.txt", bytes_done(d));
          return nullptr;
        },
        expect("read_file", {"/d/a.txt"}), {"file bytes"});
  }
  {
    os_outcome o;
    // A failed outcome must reach the caller as false; rows with the default outcome expect true,
    // so together they rule out a fixed result.
    o.ok = false;
    auto e = expect("write_file", {"/d/error.log"});
    e.bytes = bytes_of("log text");
    row("write_file", "write_file", o,
        [](plat& p, deliveries& d) {
          p.write_file("/d/error.log", bytes_of("log text"), bool_done(d));
          return nullptr;
        },
        e, {"false"});
  }
  {
    os_outcome o;
    o.bytes = bytes_of("payload");
    row("read_protected_file", "read_protected_file", o,
        [](plat& p, deliveries& d) {
          p.read_protected_file("/d/config.bin", bytes_done(d));
          return nullptr;
        },
        expect("read_protected_file", {"/d/config.bin"}), {"payload"});
  }
  {
    auto e = expect("write_protected_file", {"/d/config.bin"});
    e.bytes = bytes_of("state");
    row("write_protected_file", "write_protected_file", {},
        [](plat& p, deliveries& d) {
          p.write_protected_file("/d/config.bin", bytes_of("state"), bool_done(d));
          return nullptr;
        },
        e, {"true"});
  }
  // The OS operation has a different name from the platform call. The account holds a two-byte
  // UTF-8 character, which must arrive with its bytes unchanged.
  row("store_secret", "write_credential", {},
      [](plat& p, deliveries& d) {
        p.store_secret("zo\xC3\xAB@example.org", "pa55", bool_done(d));
        return nullptr;
      },
      expect("write_credential", {"zo\xC3\xAB@example.org", "pa55"}), {"true"});
  {
    os_outcome o;
    // The secret comes back through the outcome's text, whereas the file reads above use its
    // bytes.
    o.text = "remembered";
    row("load_secret", "read_credential", o,
        [](plat& p, deliveries& d) {
          p.load_secret("zo\xC3\xAB@example.org", [&d](std::string value) { d.add(value); });
          return nullptr;
        },
        expect("read_credential", {"zo\xC3\xAB@example.org"}), {"remembered"});
  }
  row("clear_local_data", "clear_local_data", {},
      [](plat& p, deliveries& d) {
        p.clear_local_data("a@b.c", bool_done(d));
        return nullptr;
      },
      expect("clear_local_data", {"a@b.c"}), {"true"});
  {
    os_outcome o;
    // Larger than 32 bits can hold: cut to 32 bits it would arrive as 705032704, so this row shows
    // the full width is kept.
    o.number = 5000000000ULL;
    row("file_size", "file_size", o,
        [](plat& p, deliveries& d) {
          p.file_size("/d/big.mov", [&d](unsigned long long n) { d.add(std::to_string(n)); });
          return nullptr;
        },
        expect("file_size", {"/d/big.mov"}), {"5000000000"});
  }
  row("copy_file", "copy_file", {},
      [](plat& p, deliveries& d) {
        p.copy_file("/src/a", "/dst/b", bool_done(d));
        return nullptr;
      },
      expect("copy_file", {"/src/a", "/dst/b"}), {"true"});
  row("copy_verified_file", "copy_verified_file", {},
      [](plat& p, deliveries& d) {
        // The size is recorded as the text "5". The two hash words become one hex string with the
        // second word first: ab00000000000002, then 0000000000000001.
        p.copy_verified_file("/src/a", "/dst/b", 5, {0x1ULL, 0xab00000000000002ULL}, bool_done(d));
        return nullptr;
      },
      expect("copy_verified_file", {"/src/a", "/dst/b", "5", "ab000000000000020000000000000001"}), {"true"});
  row("clear_secret", "clear_credential", {},
      [](plat& p, deliveries& d) {
        p.clear_secret("zo\xC3\xAB@example.org", bool_done(d));
        return nullptr;
      },
      expect("clear_credential", {"zo\xC3\xAB@example.org"}), {"true"});
  row("make_directory", "make_path", {},
      [](plat& p, deliveries& d) {
        p.make_directory("/d/cache/content", bool_done(d));
        return nullptr;
      },
      expect("make_path", {"/d/cache/content"}), {"true"});
  {
    os_outcome o;
    o.ok = false;
    row("rename_file", "rename_file", o,
        [](plat& p, deliveries& d) {
          p.rename_file("/d/old", "/d/new", bool_done(d));
          return nullptr;
        },
        expect("rename_file", {"/d/old", "/d/new"}), {"false"});
  }
  {
    os_outcome o;
    o.paths = {"/home/u/pics/a.png", "/home/u/pics/sub/b.png"};
    auto e = expect("expand_local_paths", {});
    // The whole input goes over as one list, with no plain arguments. The folder and the file are
    // passed together, and the paths delivered are those of the outcome, not of the input.
    e.lists = {{"/home/u/pics", "/home/u/c.txt"}};
    row("list_directory", "expand_local_paths", o,
        [](plat& p, deliveries& d) {
          p.list_directory({"/home/u/pics", "/home/u/c.txt"},
                           [&d](const std::vector<std::string>& paths) { d.add(joined(paths)); });
          return nullptr;
        },
        e, {"/home/u/pics/a.png,/home/u/pics/sub/b.png"});
  }
  {
    os_outcome o;
    o.ok = true;
    o.bytes = bytes_of("png");
    row(
        "make_native_thumbnail_where_the_os_makes_one", "make_native_thumbnail", o,
        [](plat& p, deliveries& d) {
          // The return value is stored apart from the delivered bytes, since this call both
          // answers at once and calls back later. FileType::video is recorded as "2".
          d.set_answer(p.make_native_thumbnail("/d/a.mov", FileType::video, bytes_done(d)) ? "true" : "false");
          return nullptr;
        },
        expect("make_native_thumbnail", {"/d/a.mov", "2"}), {"png"}, "true");
  }
  {
    os_outcome o;
    o.status = 201;
    // The quotes around the ETag value are part of the data and must still be there on delivery.
    o.headers = {Header("ETag", "\"e\"")};
    o.text = "reply body";
    // The method is recorded as a number: "1" for post here, "2" for put in the upload row.
    auto e = expect("http_request", {"1", "https://127.0.0.1/v2.0/tokens", "{\"a\":1}"});
    e.headers = request_headers;
    row("http_request", "http_request", o,
        [](plat& p, deliveries& d) {
          return p.http_request(http_method::post, "https://127.0.0.1/v2.0/tokens", request_headers, "{\"a\":1}",
                                [&d](int status, const std::vector<Header>& h, std::string body) {
                                  d.add(std::to_string(status) + "|" + headers_text(h) + "|" + body);
                                });
        },
        e, {"201|ETag=\"e\";|reply body"});
  }
  {
    os_outcome o;
    o.status = 201;
    // Spelled differently from the ETag in the row above, so a change of header case on the way
    // through would show.
    o.headers = {Header("Etag", "abc")};
    o.count = 10;
    // Both steps must be delivered before the completion entry, which comes last in the expected
    // list.
    o.progress = {Progress{4, 10}, Progress{10, 10}};
    // The arguments are flattened in order: method, target address, source file, the two parts of
    // the cache destination, then the listing address.
    auto e = expect("http_upload", {"2", "https://127.0.0.1/v1/AUTH_u/u/a%20b.txt", "/home/u/a b.txt",
                                    "/d/cache/content/", ".TXT", "https://127.0.0.1/v1/AUTH_u/u?format=json"});
    e.headers = request_headers;
    row("http_upload", "http_upload", o,
        [](plat& p, deliveries& d) {
          return p.http_upload(http_method::put, "https://127.0.0.1/v1/AUTH_u/u/a%20b.txt", "/home/u/a b.txt",
                               request_headers, {"/d/cache/content/", ".TXT"},
                               {"https://127.0.0.1/v1/AUTH_u/u?format=json", {}}, progress_seen(d), transfer_seen(d));
        },
        e, {"progress 4/10", "progress 10/10", "done 201|Etag=abc;|10"});
  }
  {
    os_outcome o;
    o.status = 206;
    o.count = 7;
    o.progress = {Progress{7, 7}};
    // The expected size and hash follow the address and destination. The call passes
    // 0x0123456789abcdef first, yet the text starts with fedcba9876543210, the second word.
    auto e = expect("http_download", {"https://127.0.0.1/v1/AUTH_u/u/x.jpg", "/d/cache/content/h.JPG", "7",
                                      "fedcba98765432100123456789abcdef"});
    e.headers = request_headers;
    row("http_download", "http_download", o,
        [](plat& p, deliveries& d) {
          return p.http_download("https://127.0.0.1/v1/AUTH_u/u/x.jpg", "/d/cache/content/h.JPG", request_headers, 7,
                                 {0x0123456789abcdefULL, 0xfedcba9876543210ULL}, progress_seen(d), transfer_seen(d));
        },
        e, {"progress 7/7", "done 206||7"});
  }
  return table;
}

class DeviceForwarding : public ::testing::TestWithParam<forwarding_case> {};

// Runs once per table row. The outcome is set before the call because the OS layer may act on it
// as soon as the call is made.
TEST_P(DeviceForwarding, ReachesOneOsOperationWithTheArgumentsAndDeliversItsOutcome) {
  const auto& c = GetParam();
  auto os = std::make_shared<test::recording_os_io>();
  os->set_outcome(c.os_operation, c.outcome);
  device_platform platform("/d", os);
  deliveries delivered;
  // Kept in a local variable so the token stays alive through the wait below.
  auto token = c.call(platform, delivered);
  // Must come before any check: until the OS layer is idle, the callbacks may not have run yet.
  os->wait_idle();

  const auto calls = os->calls();
  // Stops the test on a wrong count, as the checks below index the first call.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].operation, c.expected.operation);
  EXPECT_EQ(calls[0].args, c.expected.args);
  EXPECT_EQ(calls[0].bytes, c.expected.bytes);
  EXPECT_EQ(calls[0].headers, c.expected.headers);
  EXPECT_EQ(calls[0].lists, c.expected.lists);
  EXPECT_EQ(delivered.items(), c.delivered);
  EXPECT_EQ(delivered.answer(), c.answer);
  // rfind with position 0 matches at the start alone, so this is a prefix test. It works both
  // ways: network rows must return a token and the others must not.
  EXPECT_EQ(token != nullptr, std::string(c.name).rfind("http_", 0) == 0) << "every network call returns its token";
}

// Uses the row name as the test name, so a failing row can be picked out and run by itself.
INSTANTIATE_TEST_SUITE_P(EveryCallbackOperation, DeviceForwarding, ::testing::ValuesIn(forwarding_table()),
                         [](const ::testing::TestParamInfo<forwarding_case>& info) { return info.param.name; });

// The two words in the order they are passed, and the 32 digits they must give.
struct hash_case {
  unsigned long long first;
  unsigned long long second;
  const char* tag;
};

class ContentHashTag : public ::testing::TestWithParam<hash_case> {};

// The second word holds the first sixteen digits.
TEST_P(ContentHashTag, IsTheSecondWordThenTheFirstInLowercaseHex) {
  const auto& c = GetParam();
  EXPECT_EQ(openstack::format_md5({c.first, c.second}), c.tag);
}

// The pair 1 and 2 shows that each word is padded to sixteen digits. All bits set in the first
// word must fill just the last sixteen digits and leave the others zero.
INSTANTIATE_TEST_SUITE_P(Words, ContentHashTag,
                         ::testing::Values(hash_case{0x0123456789abcdefULL, 0xfedcba9876543210ULL,
                                                     "fedcba98765432100123456789abcdef"},
                                           hash_case{1, 2, "00000000000000020000000000000001"},
                                           hash_case{0, 0, "00000000000000000000000000000000"},
                                           hash_case{~0ULL, 0, "0000000000000000ffffffffffffffff"}));

class Adapter : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so recording starts empty. The test and the
  // platform share it, letting the test read the calls afterwards.
  std::shared_ptr<test::recording_os_io> os = std::make_shared<test::recording_os_io>();
};

TEST_F(Adapter, AnswersAtOnceWithoutTheOsLayer) {
  device_platform platform("/home/u/.local/share/orvak/kelvo", os);
  EXPECT_EQ(platform.current_working_directory(), "");
  EXPECT_EQ(platform.data_directory(), "/home/u/.local/share/orvak/kelvo");
  // Neither shutdown call may reach the OS layer: the check that nothing was recorded comes after
  // both.
  platform.stop_taking_tasks();
  platform.finish_io_and_wait();
  EXPECT_TRUE(os->calls().empty());
}

TEST_F(Adapter, NativeThumbnailOnTheDesktopIsFalseAndNeverCallsBack) {
  device_platform platform("/d", os);
  // Atomic because a callback, if one came, could run on the OS layer's thread.
  std::atomic<bool> called{false};
  EXPECT_FALSE(platform.make_native_thumbnail("/d/a.png", FileType::image,
                                              [&called](std::vector<std::uint8_t>) { called = true; }));
  // Gives a late callback the chance to run, so the check that none came means something. The OS
  // operation itself is still expected once.
  os->wait_idle();
  EXPECT_FALSE(called);
  ASSERT_EQ(os->calls().size(), 1u);
  EXPECT_EQ(os->calls()[0].args, (std::vector<std::string>{"/d/a.png", "0"}));
}

TEST_F(Adapter, CopyFilesForwardsAllThreeListsAndDeliversTheSavedNames) {
  device_platform platform("/d", os);
  os_outcome o;
  // The journal stores one entry per name, so the empty second name must arrive in its own place
  // and not be dropped.
  o.paths = {"a (1).jpg", ""};
  os->set_outcome("copy_files_into", o);
  test::string_journal saved;
  platform.copy_files("/home/u/Downloads", {"a.jpg", "b.txt"}, {"/d/cache/content/1.JPG", "/d/cache/content/2.TXT"},
                      [&saved](const std::vector<std::string>& names) {
                        for (const auto& name : names) saved.add(name);
                      });
  os->wait_idle();
  EXPECT_EQ(saved.entries(), (std::vector<std::string>{"a (1).jpg", ""}));
  const auto calls = os->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].operation, "copy_files_into");
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"/home/u/Downloads"}));
  // The folder is a plain argument, while names and source paths are two parallel lists, names
  // first.
  EXPECT_EQ(calls[0].lists, (std::vector<std::vector<std::string>>{
                                {"a.jpg", "b.txt"}, {"/d/cache/content/1.JPG", "/d/cache/content/2.TXT"}}));
}

TEST_F(Adapter, DeviceLogGoesStraightToTheOsLayer) {
  device_platform platform("/d", os);
  platform.log(1, 86, "src/model/model", "signed in");
  // The null tag must be accepted and is recorded as an empty string.
  platform.log_lines(4, 12, nullptr, {"one", "two"});
  // Read without waiting for idle, so both log calls must have been recorded by the time they
  // returned.
  const auto calls = os->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].operation, "log");
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"1", "86", "src/model/model", "signed in"}));
  EXPECT_EQ(calls[1].operation, "log_lines");
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{"4", "12", ""}));
  EXPECT_EQ(calls[1].lists, (std::vector<std::vector<std::string>>{{"one", "two"}}));
}

TEST_F(Adapter, CompletionsArriveOnTheOsLayersThreadNotTheCaller) {
  device_platform platform("/d", os);
  deliveries delivered;
  platform.read_file("/d/a", bytes_done(delivered));
  os->wait_idle();
  // Guards the index below, and shows that the read delivered exactly once.
  ASSERT_EQ(delivered.threads().size(), 1u);
  EXPECT_NE(delivered.threads()[0], std::this_thread::get_id());
}

}  // namespace
}  // namespace ov
