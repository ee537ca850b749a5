/*
 * Builds a real model over a routed OS layer, a queued UI callback and a worker thread, and gives
 * tests the means to drive it to a standstill. start() creates the parts, route_sign_in() prepares
 * the identity and listing answers, sign_in() posts the request and waits, and settle() alternates
 * between the OS layer, the UI queue and the model until nothing moves. The test thread acts as
 * the UI thread, so UI work runs here when the queue is drained. The remaining helpers read back
 * recorded OS calls.
 */
#include "support/ui/screen_fixture.h"

#include <chrono>
#include <future>
#include <thread>
#include <utility>

namespace ov::test {

void recording_diagnostic::log(int level, int line, std::string file, std::string message) {
  // The lock lets lines arrive from several threads while lines() copies them out under the same
  // mutex.
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(std::to_string(level) + " " + file + ":" + std::to_string(line) + " " + message);
}

void recording_diagnostic::log_lines(int level, int line, std::string file, const std::vector<std::string>& lines) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& l : lines)
    lines_.push_back(std::to_string(level) + " " + file + ":" + std::to_string(line) + " " + l);
}

std::vector<std::string> recording_diagnostic::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

void ScreenTest::start(bool logging) {
  os = std::make_shared<routed_os_io>();
  ui = std::make_shared<queued_ui_callback>();
  worker = std::make_shared<thread_worker>();
  service_addresses addresses;
  addresses.tokens_url = tokens_url;
  addresses.account_api_url = account_url;
  addresses.recovery_url = "https://dashboard.test/recovery/";
  subject = std::make_unique<model>(worker, "/data", os, ui, logging, addresses);
  // Each change is written as it comes, so that what was saved can be read
  // once the model is idle; the pace of writes in a burst is tested apart.
  subject->catalogue_save_interval_ms = 0;
}

void ScreenTest::shut_down() {
  // A test may shut down by itself; the TearDown that follows then finds no subject and does
  // nothing.
  if (!subject) return;
  subject->stop();
  worker.reset();
  subject.reset();
  // Work the model posted before it stopped still holds its replies; they
  // go here, on the thread that plays the UI thread.
  ui->drain();
}

void ScreenTest::settle(int max_rounds) {
  // The largest size_t stands for no count yet, so the first round cannot pass as quiet.
  std::size_t seen = static_cast<std::size_t>(-1);
  int quiet = 0;
  for (int round = 0; round < max_rounds && quiet < 2; ++round) {
    os->inner->wait_idle();
    const int ran = ui->drain();
    while (!subject->idle()) std::this_thread::yield();
    const std::size_t now = os->inner->calls().size();
    // With nothing run and 7 calls in every round, round one differs from the start value, round
    // two makes quiet 1 and round three makes it 2, which ends the loop. Any UI work run or new OS
    // call sets it back to 0.
    quiet = now == seen && ran == 0 ? quiet + 1 : 0;
    seen = now;
  }
}

bool ScreenTest::wait_for_call(const std::string& operation, std::size_t count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The count is checked before the deadline, so a call that has already been made succeeds
  // without sleeping.
  while (os->calls(operation).size() < count) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::vector<os_call> ScreenTest::requests_to(const std::string& url_start) const {
  std::vector<os_call> picked;
  for (auto& c : os->calls("http_request")) {
    // Argument 1 of an http_request is matched as the URL, from its first character; at() throws
    // if a call was recorded with fewer arguments.
    if (c.args.at(1).compare(0, url_start.size(), url_start) == 0) picked.push_back(c);
  }
  return picked;
}

std::vector<std::string> ScreenTest::traces(const std::string& source) const {
  std::vector<std::string> picked;
  for (const auto& c : os->inner->calls()) {
    // Argument 2 holds the source file for both log operations. A single message is argument 3,
    // while several lines come as the first list.
    if (c.args.size() < 3 || c.args[2] != source) continue;
    if (c.operation == "log" && c.args.size() > 3) {
      picked.push_back(c.args[3]);
    } else if (c.operation == "log_lines" && !c.lists.empty()) {
      const auto& lines = c.lists.front();
      std::string joined;
      for (std::size_t i = 0; i < lines.size(); ++i) joined += (i == 0 ? "" : "\n") + lines[i];
      picked.push_back(joined);
    }
  }
  return picked;
}

void ScreenTest::route_account_sign_in() {
  os->route(std::string(account_url) + "/users/tokens", reply(200, R"({"token":"acct-tok"})"));
}

std::string ScreenTest::json_entry(const std::string& name, unsigned long long bytes, const std::string& md5) {
  return R"({"name":")" + name + R"(","bytes":)" + std::to_string(bytes) + R"(,"hash":")" + md5 + R"("})";
}

void ScreenTest::route_sign_in(const std::vector<std::string>& names, const std::string& json_listing) {
  os->route("identity.test", reply(200, token_reply()));
  // The store names every object in the one listing: a name that the given
  // listing does not hold is listed without a size.
  std::string listing = json_listing;
  // The last bracket is looked for only to tell that the text is an array; without one the listing
  // is served as given.
  const std::size_t close = listing.rfind(']');
  if (!names.empty() && close != std::string::npos) {
    std::string extra;
    for (const auto& n : names) {
      // A name the caller already described keeps its size and hash, and is not listed a second
      // time.
      if (listing.find("\"name\":\"" + n + "\"") != std::string::npos) continue;
      extra += R"({"name":")" + n + R"("})";
      extra += ",";
    }
    if (!extra.empty()) {
      // Each added entry ends in a comma. Before existing entries that comma is the separator; in
      // an empty array it must go, so names a and b with "[]" give [{"name":"a"},{"name":"b"}].
      const bool more = listing.find('{') != std::string::npos;
      if (!more) extra.pop_back();
      listing.insert(listing.find('[') + 1, extra);
    }
  }
  // A request for a following page carries a marker and gets an empty array, which gives it no
  // further names.
  os->route("?format=json&marker=", reply(200, "[]"));
  // With no names the answer is an empty array, whatever json_listing holds.
  os->route("?format=json", reply(200, names.empty() ? std::string("[]") : listing));
}

std::string ScreenTest::sign_in(const std::string& email, const std::vector<std::string>& names,
                                const std::string& json_listing, bool remember) {
  route_sign_in(names, json_listing);

  // The promise is shared with the callback, so an answer that comes after the wait below has
  // given up still finds it alive.
  auto answer = std::make_shared<std::promise<std::string>>();
  auto future = answer->get_future();
  subject->post_sign_in(email, "secret", remember, [answer](std::string error) { answer->set_value(error); });
  if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "no sign-in answer";
    // The text is not empty, so a caller cannot take a missing answer for a successful sign-in.
    return "(none)";
  }
  const std::string error = future.get();
  settle();
  return error;
}

}  // namespace ov::test
