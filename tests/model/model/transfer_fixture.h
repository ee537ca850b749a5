#pragma once

// The model signed in over the routed OS layer, with every upload and
// download held until the test answers it, one by one, with the progress
// and the outcome it chooses.

#include <gtest/gtest.h>
#include "services/openstack/etag.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "model/model/cache_names.h"
#include "model_fixture.h"

namespace ov::test {

// One transfer that reached the OS layer and waits for the test.
struct held_transfer {
  std::string operation;  // "http_download" or "http_upload"
  std::string url;
  std::string path;
  std::vector<Header> headers;
  unsigned long long expected_size = 0;
  std::string expected_etag;
  std::shared_ptr<HttpProgressResult> result;
  std::weak_ptr<CancellationToken> token;
  upload_copy copy;  // uploads: where the copy of the sent bytes goes
};

class held_token final : public CancellationToken {
 public:
  void cancel() override { cancelled = true; }
  std::atomic<bool> cancelled{false};
};

// Everything but the transfers goes to the routed OS layer.
class transfer_os_io final : public forwarding_os_io {
 public:
  explicit transfer_os_io(std::shared_ptr<routed_os_io> base_) : forwarding_os_io(base_), base(std::move(base_)) {}

  // Waits until transfer `index` (from 0, in the order made) exists.
  held_transfer wait_for(std::size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return transfers_.size() > index; })) {
      ADD_FAILURE() << "no transfer " << index;
      return {};
    }
    return transfers_[index];
  }
  std::size_t count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return transfers_.size();
  }
  std::vector<held_transfer> all() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return transfers_;
  }
  bool cancelled(std::size_t index) {
    auto token = wait_for(index).token.lock();
    return token && static_cast<held_token*>(token.get())->cancelled;
  }

  std::shared_ptr<routed_os_io> base;

  std::shared_ptr<CancellationToken> http_download(std::string url, std::string path, std::vector<Header> headers,
                                                   unsigned long long expected_size, std::string expected_etag,
                                                   std::shared_ptr<HttpProgressResult> result) override {
    return hold({"http_download",
                 std::move(url),
                 std::move(path),
                 std::move(headers),
                 expected_size,
                 std::move(expected_etag),
                 std::move(result),
                 {}});
  }
  std::shared_ptr<CancellationToken> http_upload(http_method, std::string url, std::string path,
                                                 std::vector<Header> headers, upload_copy copy, upload_check,
                                                 std::shared_ptr<HttpProgressResult> result) override {
    return hold({"http_upload", std::move(url), std::move(path), std::move(headers), 0, {}, std::move(result), {},
                 std::move(copy)});
  }

 private:
  std::shared_ptr<CancellationToken> hold(held_transfer transfer) {
    auto token = std::make_shared<held_token>();
    transfer.token = token;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      transfers_.push_back(std::move(transfer));
    }
    changed_.notify_all();
    return token;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<held_transfer> transfers_;
};

// A listed file of the catalogue the fixture builds.
struct listed {
  std::string path;
  std::int64_t size = 0;
  content_hash hash{0, 0};
};

inline content_hash hash_of(unsigned long long n) { return {0x1000 + n, 0xabc0000000000000ULL + n}; }

// A 1x1 grey PNG.
inline const std::vector<std::uint8_t> tiny_png = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x04, 0x00, 0x00, 0x00, 0xb5, 0x1c, 0x0c, 0x02, 0x00,
    0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x64, 0x60, 0x00, 0x00, 0x00, 0x06, 0x00,
    0x02, 0x30, 0x81, 0xd0, 0x2f, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The model signed in as "a@b.c" over the transfer layer, with a storage
// session and an empty catalogue; the data directory is "/data".
class TransferTest : public ::testing::Test {
 protected:
  static constexpr const char* cache = "/data/cache/content";

  void SetUp() override {
    base = std::make_shared<routed_os_io>();
    os = std::make_shared<transfer_os_io>(base);
    ui = std::make_shared<ui_thread>();
    worker = std::make_shared<thread_worker>();
    subject = std::make_unique<model>(worker, "/data", os, ui, false, service_addresses{});
    // Each change is written as it comes, so that what was saved can be read
    // once the model is idle; the pace of writes in a burst is tested apart.
    subject->catalogue_save_interval_ms = 0;
    on_model([](model& m) {
      m.user_name = "a@b.c";
      m.cache_dir = cache;
      m.install_catalogue(std::make_unique<content_index>());
      install_storage_session(m, "a@b.c");
    });
  }

  void TearDown() override {
    subject->stop();
    worker.reset();
    subject.reset();
  }

  // Puts the files into the catalogue as a listing would, all remote.
  void list(const std::vector<listed>& files) {
    on_model([files](model& m) {
      std::vector<std::string> names;
      std::vector<std::int64_t> sizes;
      std::vector<content_hash> hashes;
      for (const auto& f : files) {
        names.push_back(f.path);
        sizes.push_back(f.size);
        hashes.push_back(f.hash);
      }
      m.catalogue->apply_listed_names(names);
      m.catalogue->merge_listing(names, sizes, hashes);
    });
  }

  template <class Fn>
  auto on_model(Fn fn) -> decltype(fn(std::declval<model&>())) {
    return run_on_model(*subject, std::move(fn));
  }

  // Answers a held transfer and lets what it sets off run to its end.
  void answer(const held_transfer& t, int status, std::vector<Header> headers, long long count) {
    t.result->done(status, headers, count);
    settle();
  }

  // Lets every chain of completions run to its end.
  void settle() {
    settle_model(*base->inner, *ui, *subject, [this] { return base->inner->calls().size() + os->count(); });
  }

  file_record file(std::int32_t id) {
    return on_model([id](model& m) { return m.catalogue->describe_file(id); });
  }
  std::int32_t id_of(const std::string& folder_path_and_name) {
    return on_model([folder_path_and_name](model& m) {
      for (std::int32_t g = 0; g < m.catalogue->file_count(); ++g)
        if (m.catalogue->file_path(g) == folder_path_and_name) return g;
      return -1;
    });
  }
  std::shared_ptr<recording_listener> listen(std::int32_t folder) {
    auto listener = std::make_shared<recording_listener>();
    on_model([folder, listener](model& m) { m.list_folder(folder, listener, [](auto...) {}); });
    return listener;
  }
  // Holds the model thread until the returned promise is set.
  std::shared_ptr<std::promise<void>> block_model() {
    auto gate = std::make_shared<std::promise<void>>();
    auto started = std::make_shared<std::promise<void>>();
    auto running = started->get_future();
    subject->post([gate, started](model&) {
      started->set_value();
      gate->get_future().wait();
    });
    running.wait();
    return gate;
  }
  std::size_t saves() const { return base->calls("write_protected_file").size(); }

  std::shared_ptr<routed_os_io> base;
  std::shared_ptr<transfer_os_io> os;
  std::shared_ptr<ui_thread> ui;
  std::shared_ptr<thread_worker> worker;
  std::unique_ptr<model> subject;
};

inline Progress progress_of(std::int64_t done, std::int64_t total) {
  Progress p;
  p.done = done;
  p.total = total;
  return p;
}

inline Header etag_of(const content_hash& hash) { return Header("ETag", openstack::format_md5(hash)); }

}  // namespace ov::test
