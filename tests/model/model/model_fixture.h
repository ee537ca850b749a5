#pragma once

// Shared by the model's tests: the recording OS layer with HTTP answers chosen
// by URL, a recording folder listener, and a fixture that runs the model on
// its own thread over them and tears it down in the root viewmodel's order.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "model/model/model.h"
#include "support/forwarding_os_io.h"
#include "support/recording_os_io.h"
#include "support/thread_worker.h"
#include "support/ui_thread.h"

namespace ov::test {

constexpr const char* tokens_url = "https://identity.test/v2.0/tokens";
constexpr const char* storage_url = "https://storage.test/v1/AUTH_x";
constexpr const char* account_url = "https://account.test";

// A Keystone reply that the token reader accepts.
inline std::string token_reply(const std::string& token = "tok") {
  return R"({"access":{"token":{"id":")" + token + R"("},"serviceCatalog":[{"endpoints":[{"publicURL":")" +
         storage_url + R"("}],"name":"swift"}]}})";
}

inline os_outcome reply(int status, std::string body = {}) {
  os_outcome o;
  o.status = status;
  o.text = std::move(body);
  return o;
}

// The recording OS layer, whose HTTP answer is picked by the first route
// whose text the URL contains; unrouted requests get 404.
class routed_os_io final : public forwarding_os_io {
 public:
  routed_os_io()
      : forwarding_os_io(std::make_shared<recording_os_io>()),
        inner(std::static_pointer_cast<recording_os_io>(target())) {}

  void route(std::string url_part, os_outcome outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& r : routes_) {
      if (r.first == url_part) {
        r.second = std::move(outcome);
        return;
      }
    }
    routes_.emplace_back(std::move(url_part), std::move(outcome));
  }

  std::vector<os_call> calls(const std::string& operation) const {
    std::vector<os_call> picked;
    for (auto& c : inner->calls()) {
      if (c.operation == operation) picked.push_back(c);
    }
    return picked;
  }

  std::shared_ptr<recording_os_io> inner;

  std::shared_ptr<CancellationToken> http_request(http_method method, std::string url, std::vector<Header> headers,
                                                  std::string body, std::shared_ptr<HttpResult> result) override {
    // Held across both steps: the model thread and the completion thread
    // (later pages of a listing) both make requests.
    std::lock_guard<std::mutex> lock(mutex_);
    os_outcome outcome = reply(404);
    for (const auto& r : routes_) {
      if (url.find(r.first) != std::string::npos) {
        outcome = r.second;
        break;
      }
    }
    inner->set_outcome("http_request", outcome);
    return inner->http_request(method, std::move(url), std::move(headers), std::move(body), std::move(result));
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, os_outcome>> routes_;
};

// Records every notification, as one line each, on the UI thread.
class recording_listener final : public directory_notification {
 public:
  std::vector<std::string> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // The last listing, with its file names and sizes.
  std::vector<std::string> last_file_names() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return file_names_;
  }
  FilesDetail last_files() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return files_;
  }
  std::vector<std::string> last_folder_names() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return folder_names_;
  }

  void on_listing(const DirectoriesDetail& folders, const FilesDetail& files,
                  const std::vector<std::string>& folder_names, const std::vector<std::string>& file_names) override {
    std::lock_guard<std::mutex> lock(mutex_);
    files_ = files;
    file_names_ = file_names;
    folder_names_ = folder_names;
    events_.push_back("listing " + std::to_string(folders.folder_ids.size()) + " " +
                      std::to_string(files.file_ids.size()));
  }
  void on_file_states(const std::vector<std::int32_t>& ids, const std::vector<FileState>& states) override {
    std::string line = "states";
    for (std::size_t i = 0; i < ids.size(); ++i) {
      line += " " + std::to_string(ids[i]) + ":" + std::to_string(static_cast<int>(states[i]));
    }
    add(line);
  }
  void on_file_updated(std::int32_t id, std::int32_t, std::uint64_t size, std::int32_t percent, FileState state,
                       const std::vector<std::uint8_t>&) override {
    add("updated " + std::to_string(id) + " " + std::to_string(size) + " " + std::to_string(percent) + " " +
        std::to_string(static_cast<int>(state)));
  }
  void on_progress(std::int32_t id, std::int32_t percent) override {
    add("progress " + std::to_string(id) + " " + std::to_string(percent));
  }
  void on_file_removed(std::int32_t id) override { add("file removed " + std::to_string(id)); }
  void on_folder_removed(std::int32_t id) override { add("folder removed " + std::to_string(id)); }
  void on_file_renamed(std::int32_t id, std::int32_t, const std::string& name) override {
    add("file renamed " + std::to_string(id) + " " + name);
  }
  void on_folder_renamed(std::int32_t id, std::int32_t, const std::string& name) override {
    add("folder renamed " + std::to_string(id) + " " + name);
  }
  void on_file_added(std::int32_t id, std::int32_t, std::uint64_t size, std::int32_t percent, FileState state,
                     const std::string& name, std::int32_t before) override {
    add("file added " + std::to_string(id) + " " + name + " " + std::to_string(size) + " " + std::to_string(percent) +
        " " + std::to_string(static_cast<int>(state)) + " before " + std::to_string(before));
  }
  void on_folder_added(std::int32_t id, std::int32_t, const std::string& name, std::int32_t before) override {
    add("folder added " + std::to_string(id) + " " + name + " before " + std::to_string(before));
  }

 private:
  void add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(line));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::string> file_names_;
  std::vector<std::string> folder_names_;
  FilesDetail files_;
};

// A token that only counts its cancels.
class counting_token final : public CancellationToken {
 public:
  void cancel() override { ++cancels; }
  int cancels = 0;  // the model cancels on its own thread only
};

// Runs fn on the model thread and returns what it gives.
template <class Fn>
auto run_on_model(model& subject, Fn fn) -> decltype(fn(std::declval<model&>())) {
  using result = decltype(fn(std::declval<model&>()));
  auto done = std::make_shared<std::promise<result>>();
  auto future = done->get_future();
  subject.post([fn = std::move(fn), done](model& m) mutable {
    if constexpr (std::is_void_v<result>) {
      fn(m);
      done->set_value();
    } else {
      done->set_value(fn(m));
    }
  });
  return future.get();
}

// Lets every chain of completions run to its end: the OS layer, the UI
// thread and the model thread hand work to each other until, twice in a
// row, all three are idle and `calls` (what the OS layers were asked) did
// not grow.
template <class Count>
void settle_model(recording_os_io& io, ui_thread& ui, model& subject, Count calls) {
  std::size_t seen = static_cast<std::size_t>(-1);
  int quiet = 0;
  for (int round = 0; round < 1000 && quiet < 2; ++round) {
    io.wait_idle();
    ui.wait_idle();
    while (!subject.idle()) std::this_thread::yield();
    const std::size_t now = calls();
    quiet = now == seen ? quiet + 1 : 0;
    seen = now;
  }
}

// A storage session of the model's platform, already signed in, on `container`.
inline void install_storage_session(model& m, const std::string& container) {
  auto session = std::make_unique<openstack::session>();
  session->platform = &m.platform;
  session->token = "tok";
  session->storage_url = storage_url;
  session->container = container;
  m.storage_session = std::move(session);
}

// The model over the routed OS layer, a UI thread and a worker of plain
// threads, with the data directory "/data".
class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override { start(false); }
  void TearDown() override { shut_down(); }

  void start(bool logging) {
    os = std::make_shared<routed_os_io>();
    ui = std::make_shared<ui_thread>();
    worker = std::make_shared<thread_worker>();
    service_addresses addresses;
    addresses.tokens_url = tokens_url;
    addresses.account_api_url = account_url;
    subject = std::make_unique<model>(worker, "/data", os, ui, logging, addresses);
  }

  void shut_down() {
    if (!subject) return;
    subject->stop();
    worker.reset();
    subject.reset();
  }

  // Runs fn on the model thread and returns what it gives.
  template <class Fn>
  auto on_model(Fn fn) -> decltype(fn(std::declval<model&>())) {
    return run_on_model(*subject, std::move(fn));
  }

  // Lets every chain of completions run to its end: the OS layer, the UI
  // thread and the model thread hand work to each other until, twice in a
  // row, all three are idle and no new call was made.
  void settle() {
    settle_model(*os->inner, *ui, *subject, [this] { return os->inner->calls().size(); });
  }

  // Blocks the model thread until the returned promise is set.
  std::shared_ptr<std::promise<void>> block_model_thread() {
    auto release = std::make_shared<std::promise<void>>();
    auto started = std::make_shared<std::promise<void>>();
    subject->post([release, started](model&) {
      started->set_value();
      release->get_future().wait();
    });
    started->get_future().wait();
    return release;
  }

  // Posts a sign-in and waits for its callback.
  std::string sign_in(const std::string& email, const std::string& password, bool remember) {
    auto answer = std::make_shared<std::promise<std::string>>();
    auto future = answer->get_future();
    subject->post_sign_in(email, password, remember, [answer](std::string error) { answer->set_value(error); });
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "no sign-in answer";
      return "(none)";
    }
    return future.get();
  }

  void route_sign_in() { os->route("identity.test", reply(200, token_reply())); }

  std::shared_ptr<routed_os_io> os;
  std::shared_ptr<ui_thread> ui;
  std::shared_ptr<thread_worker> worker;
  std::unique_ptr<model> subject;
};

inline std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace ov::test
