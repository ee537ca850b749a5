/*
 * Repeats a request while its reply is judged busy and returns the last reply, busy or not, so the
 * caller still has to check the status.
 */
#include "support/setup_retry.h"

#include <algorithm>
#include <thread>

namespace ov {
namespace test {

bool setup_retry::busy(int status) { return status == 0 || status == 408 || (status >= 500 && status <= 599); }

http_client::reply setup_retry::run(const std::function<http_client::reply()>& attempt,
                                    const std::function<bool(const http_client::reply&)>& is_busy) {
  auto pause = first_pause;
  http_client::reply r = attempt();
  // Counts from 1 for the call above; six tries make at most five pauses, with none after the
  // last.
  for (int tried = 1; tried < attempts && is_busy(r); ++tried) {
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, longest_pause);
    r = attempt();
  }
  return r;
}

http_client::reply setup_send(const std::string& method, const std::string& url, const std::vector<Header>& headers,
                              const std::string& body) {
  return setup_retry::run([&] { return http_client::send(method, url, headers, body); });
}

}  // namespace test
}  // namespace ov
