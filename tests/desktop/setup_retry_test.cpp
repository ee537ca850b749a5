// The test support's set-up requests against a server that answers as a
// busy Swift does: what a loaded machine answers is asked again, nothing
// else is, and an archive upload sends again only what the store reported
// failed.

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/archive_upload.h"
#include "support/loopback_listener.h"
#include "support/setup_retry.h"

namespace ov {
namespace test {
namespace {

// Answers each request with the next of its answers; status 0 closes the
// connection without a word. Keeps every request body.
class scripted_server {
 public:
  struct answer {
    int status;
    std::string body;
  };

  explicit scripted_server(std::vector<answer> answers)
      : answers_(answers.begin(), answers.end()), listener_([this](int client) { serve(client); }) {}

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(listener_.port()) + path;
  }

  // Returns a copy made under the lock, so a test can look at it while serve may still be adding.
  std::vector<std::string> bodies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bodies_;
  }

 private:
  // Handles one request per connection: reads up to the blank line that ends the head, then as
  // many body bytes as Content-Length names, records the body and sends the next answer.
  void serve(int client) {
    std::string input;
    char buffer[16384];
    std::size_t head_end = std::string::npos;
    std::size_t length = 0;
    // The first test guards the sum, which makes no sense while head_end is npos. The 4 is the
    // blank line's "\r\n\r\n": a head of 100 bytes with a body of 7 is complete at 111.
    while (head_end == std::string::npos || input.size() < head_end + 4 + length) {
      if (listener_.stopping()) return;
      // Waiting in short turns lets the loop notice a stop even when the client sends nothing.
      if (!readable(client, 50)) continue;
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      // A client that leaves early is not recorded and uses up no answer.
      if (got <= 0) return;
      input.append(buffer, static_cast<std::size_t>(got));
      // The search covers all input so far, so a separator split over two reads is still found.
      if (head_end == std::string::npos && (head_end = input.find("\r\n\r\n")) != std::string::npos) {
        const auto at = input.find("Content-Length: ");
        // The 16 is the length of "Content-Length: ". A match after the head belongs to the body
        // and is ignored; without the header the length stays 0, as for a GET.
        if (at != std::string::npos && at < head_end) length = std::strtoull(input.c_str() + at + 16, nullptr, 10);
      }
    }
    // A request beyond the script still gets a reply, and the test sees it as one body too many.
    answer next{500, "the script ran out"};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the answer is chosen, so a request whose connection is dropped counts too.
      bodies_.push_back(input.substr(head_end + 4, length));
      if (!answers_.empty()) {
        next = answers_.front();
        answers_.pop_front();
      }
    }
    if (next.status == 0) return;
    // Closing after each reply makes a retry open a new connection, which serve needs because it
    // reads just one request.
    const std::string reply = "HTTP/1.1 " + std::to_string(next.status) +
                              " X\r\nContent-Length: " + std::to_string(next.body.size()) +
                              "\r\nConnection: close\r\n\r\n" + next.body;
    send_all(client, reply.data(), reply.size());
  }

  mutable std::mutex mutex_;
  std::deque<answer> answers_;
  std::vector<std::string> bodies_;
  // Declared last, so it is built after the mutex, answers and bodies that serve uses, and
  // destroyed before them.
  loopback_listener listener_;
};

// The (name, content) entries of a ustar archive.
std::vector<archive_entry> entries_of(const std::string& tar) {
  std::vector<archive_entry> out;
  // Each entry starts with a header of 512 bytes; a zero byte in place of a name marks the end of
  // the archive.
  for (std::size_t at = 0; at + 512 <= tar.size() && tar[at] != '\0';) {
    const std::string name = tar.substr(at, tar.find('\0', at) - at);
    // The size is octal text at offset 124 of the header: 1274 stands for 700 bytes.
    const std::size_t size = std::strtoull(tar.substr(at + 124, 12).c_str(), nullptr, 8);
    out.emplace_back(name, tar.substr(at + 512, size));
    // Content is padded to whole blocks: 700 bytes take 1024, so the next header is 1536 bytes on.
    // An empty file moves on by its header alone.
    at += 512 + (size + 511) / 512 * 512;
  }
  return out;
}

TEST(SetupSend, AsksAgainWhatABusyServerAnswers) {
  // Status 0 is the dropped connection, which has to be retried like the busy answers.
  for (const int busy : {0, 408, 500, 503, 507}) {
    scripted_server server({{busy, "busy"}, {201, "made"}});
    const auto r = setup_send("PUT", server.url("/v1/a/c/o"), {}, "content");
    EXPECT_EQ(r.status, 201) << "after " << busy;
    EXPECT_EQ(server.bodies(), (std::vector<std::string>{"content", "content"})) << "after " << busy;
  }
}

TEST(SetupSend, TakesEveryOtherAnswerAsItIs) {
  for (const int status : {200, 201, 401, 404, 409, 412}) {
    // The second answer is bait: a retry would change the body and the count.
    scripted_server server({{status, "first"}, {201, "second"}});
    const auto r = setup_send("POST", server.url("/local/users"), {}, "{}");
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.body, "first");
    EXPECT_EQ(server.bodies().size(), 1u) << status;
  }
}

TEST(SetupSend, GivesUpAfterAFewTries) {
  // One answer more than the attempts allowed, so it is the limit that ends the tries and not the
  // end of the script.
  scripted_server server(std::vector<scripted_server::answer>(setup_retry::attempts + 1, {503, "still busy"}));
  const auto r = setup_send("GET", server.url("/v1/a/c"));
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(server.bodies().size(), static_cast<std::size_t>(setup_retry::attempts));
}

// Swift streams its report after a few blanks, as the extraction goes on.
std::string report(const std::string& status, int created, const std::string& errors) {
  // The errors go in as raw JSON, so callers pass complete pairs of name and status, separated by
  // commas.
  return " \r\n\r\n{\"Response Status\": \"" + status +
         "\", \"Response Body\": \"\", \"Number Files Created\": " + std::to_string(created) + ", \"Errors\": [" +
         errors + "]}";
}

// Covers a space, content longer than one block, a subfolder, an empty file and a non-ASCII name.
// Tests refer to entries by position, so keep the order.
const std::vector<archive_entry> five = {
    {"a.txt", "first"}, {"b c.txt", std::string(700, 'b')}, {"dir/d", "fourth"}, {"e", ""}, {"caf\xc3\xa9", "last"}};

TEST(UploadArchive, SendsAgainOnlyWhatTheStoreReportedBusy) {
  // Three created and two failed account for all five, so only the failed ones go again. The
  // report names them percent-encoded with the container in front, and they must be matched to the
  // plain names.
  scripted_server server({{200, report("502 Bad Gateway", 3,
                                       "[\"me%40kelvo.test/b%20c.txt\", \"503 Service Unavailable\"], "
                                       "[\"me%40kelvo.test/caf%C3%A9\", \"507 Insufficient Storage\"]")},
                          {200, report("201 Created", 2, "")}});
  // An empty string means that the upload succeeded.
  EXPECT_EQ(upload_archive(server.url("/v1/AUTH_pool/me%40kelvo.test"), "token", five), "");
  const auto bodies = server.bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(entries_of(bodies[0]), five);
  EXPECT_EQ(entries_of(bodies[1]), (std::vector<archive_entry>{five[1], five[4]}));
}

TEST(UploadArchive, SendsEverythingAgainWhenTheReportDoesNotAccountForIt) {
  struct busy_case {
    const char* what;
    scripted_server::answer first;
  };
  // No case accounts for all five entries: the last has one created and one failed, which leaves
  // three unknown, so a partial retry could lose files.
  const busy_case cases[] = {
      {"connection dropped", {0, ""}},
      {"the whole request refused", {503, "Service Unavailable"}},
      {"extraction failed without a list", {200, report("500 Internal Server Error", 2, "")}},
      {"fewer failures listed than objects missing",
       {200, report("502 Bad Gateway", 1, "[\"me%40kelvo.test/e\", \"503 Service Unavailable\"]")}},
  };
  for (const auto& c : cases) {
    scripted_server server({c.first, {200, report("201 Created", 5, "")}});
    EXPECT_EQ(upload_archive(server.url("/v1/AUTH_pool/me%40kelvo.test"), "token", five), "") << c.what;
    const auto bodies = server.bodies();
    ASSERT_EQ(bodies.size(), 2u) << c.what;
    EXPECT_EQ(entries_of(bodies[1]), five) << c.what;
  }
}

TEST(UploadArchive, ReportsWhatTheStoreRefusedWithoutAskingAgain) {
  // The counts add up, four and one, but 412 is not a busy answer. The second report would turn a
  // retry into a success, which the checks below would notice.
  scripted_server server({{200, report("400 Bad Request", 4, "[\"me%40kelvo.test/e\", \"412 Precondition Failed\"]")},
                          {200, report("201 Created", 1, "")}});
  const std::string failure = upload_archive(server.url("/v1/AUTH_pool/me%40kelvo.test"), "token", five);
  EXPECT_NE(failure.find("412 Precondition Failed"), std::string::npos) << failure;
  EXPECT_EQ(server.bodies().size(), 1u);
}

}  // namespace
}  // namespace test
}  // namespace ov
