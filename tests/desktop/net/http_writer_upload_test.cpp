// Uploads through libcurl: what goes out, what counts as stored, the copy
// left of the bytes sent, uploads cut short and many at once.

#include "desktop/net/http_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/net/entity_tag.h"
#include "desktop/net/md5_digest.h"
#include "http_writer_fixture.h"
#include "net_test_support.h"
#include "services/openstack/session.h"

namespace ov::test {
namespace {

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

}  // namespace
}  // namespace ov::test
