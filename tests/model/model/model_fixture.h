#pragma once

// Shared by the model's tests: a recording folder listener, and a fixture
// that runs the model on its own thread over the routed OS layer and tears it
// down in the root viewmodel's order.

#include <gtest/gtest.h>

#include <cctype>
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
#include "support/model_harness.h"
#include "support/recording_os_io.h"
#include "support/thread_worker.h"
#include "support/ui_thread.h"

namespace ov::test {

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
    // Each change is written as it comes, so that what was saved can be read
    // once the model is idle; the pace of writes in a burst is tested apart.
    subject->catalogue_save_interval_ms = 0;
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

// A parameterised case's name: the letters and digits of its `what`.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
}

}  // namespace ov::test
