#pragma once

// The writer's tests' fixture: a writer on the UI thread, and the answers of
// the loopback servers they talk to.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "desktop/net/http_writer.h"
#include "net_test_support.h"

namespace ov::test {

inline std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Every file below the folder, folders left out; nothing when it is missing.
inline std::vector<std::string> files_in(const std::string& folder) {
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

}  // namespace ov::test
