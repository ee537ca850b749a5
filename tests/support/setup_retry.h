#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/http_client.h"

namespace ov {
namespace test {

// What a test puts into the local service before the product runs, and what
// it reads back from the store to check the product, goes through here: a
// busy machine makes Swift and the service answer now and then with a 5xx,
// a 408 or a dropped connection, which says nothing about the product. Such
// answers are tried again a few times with a growing pause, as Swift's own
// clients do. The product's own requests never come here: a test must see
// what the product got.
struct setup_retry {
  // Tries in all, and the pauses between them: 0.5, 1, 2, 4, 8 s, some
  // 15 s in all, doubling as python-swiftclient's do.
  static constexpr int attempts = 6;
  static constexpr std::chrono::milliseconds first_pause{500};
  static constexpr std::chrono::milliseconds longest_pause{8000};

  // No reply (refused, reset, cut short, silent too long), 408 or any 5xx
  // (500, 503 and 507 are what a loaded Swift gives).
  static bool busy(int status);
  static bool busy(const http_client::reply& r) { return busy(r.status); }

  // Calls attempt() until its reply is not busy by that judgement or the
  // tries run out; the last reply either way. attempt() may change what it
  // sends from one call to the next (an archive sends only what failed).
  static http_client::reply run(
      const std::function<http_client::reply()>& attempt,
      const std::function<bool(const http_client::reply&)>& is_busy = [](const http_client::reply& r) {
        return busy(r);
      });
};

// http_client::send for set-up and checking requests, tried again while the
// answer is a busy one.
http_client::reply setup_send(const std::string& method, const std::string& url,
                              const std::vector<Header>& headers = {}, const std::string& body = {});

}  // namespace test
}  // namespace ov
