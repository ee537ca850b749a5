#pragma once

// What the transfer tests need beyond the model's end-to-end support: a
// folder listener that keeps every percent and state it is told, and the
// catalogue's ids by path.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "model_e2e_support.h"

namespace ov::test {

// Listens to one folder; runs on the UI thread, which is the test's own.
class transfer_listener final : public directory_notification {
 public:
  // Called on every percent, on the UI thread, before it is kept.
  std::function<void(std::int32_t file, std::int32_t percent)> on_percent;

  int listings() const { return listings_.load(); }
  std::vector<std::int32_t> percents(std::int32_t file) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = percents_.find(file);
    return found == percents_.end() ? std::vector<std::int32_t>{} : found->second;
  }
  std::vector<std::string> added() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return added_;
  }
  std::vector<std::string> folders_added() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return folders_added_;
  }

  void on_listing(const DirectoriesDetail&, const FilesDetail&, const std::vector<std::string>&,
                  const std::vector<std::string>&) override {
    ++listings_;
  }
  void on_file_states(const std::vector<std::int32_t>&, const std::vector<FileState>&) override {}
  void on_file_updated(std::int32_t, std::int32_t, std::uint64_t, std::int32_t, FileState,
                       const std::vector<std::uint8_t>&) override {}
  void on_progress(std::int32_t file, std::int32_t percent) override {
    if (on_percent) on_percent(file, percent);
    std::lock_guard<std::mutex> lock(mutex_);
    percents_[file].push_back(percent);
  }
  void on_file_removed(std::int32_t) override {}
  void on_folder_removed(std::int32_t) override {}
  void on_file_renamed(std::int32_t, std::int32_t, const std::string&) override {}
  void on_folder_renamed(std::int32_t, std::int32_t, const std::string&) override {}
  void on_file_added(std::int32_t, std::int32_t, std::uint64_t, std::int32_t, FileState, const std::string& name,
                     std::int32_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    added_.push_back(name);
  }
  void on_folder_added(std::int32_t, std::int32_t, const std::string& name, std::int32_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    folders_added_.push_back(name);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::int32_t, std::vector<std::int32_t>> percents_;
  std::vector<std::string> added_;
  std::vector<std::string> folders_added_;
  std::atomic<int> listings_{0};
};

// The id of the live file at that path, -1 when there is none.
inline std::int32_t file_id(desktop_model& app, const std::string& path) {
  return app.on_model([path](model& m) {
    if (!m.catalogue) return -1;
    for (std::int32_t g = 0; g < m.catalogue->file_count(); ++g) {
      if (m.catalogue->file_state(g) != FileState::removed && m.catalogue->file_path(g) == path) return g;
    }
    return -1;
  });
}

// The id of the live folder at that path ("" is the root), -1 when none.
inline std::int32_t folder_id(desktop_model& app, const std::string& path) {
  return app.on_model([path](model& m) {
    if (!m.catalogue) return -1;
    for (std::int32_t f = 0; f < m.catalogue->folder_count(); ++f) {
      if (!m.catalogue->folder_is_removed(f) && m.catalogue->folder_path(f) == path) return f;
    }
    return path.empty() ? 0 : -1;
  });
}

inline FileState state_of(desktop_model& app, std::int32_t file) {
  return app.on_model([file](model& m) { return m.catalogue ? m.catalogue->file_state(file) : FileState::removed; });
}

// Signs in with the listener on the root and waits for the merged listing,
// which an empty container does not get.
inline void sign_in_listed(desktop_model& app, const local_service::user& user,
                           const std::shared_ptr<transfer_listener>& root, bool empty_container = false) {
  ASSERT_EQ(app.sign_in(user.email, user.password, true, root), "");
  if (!empty_container) {
    ASSERT_TRUE(spin_until([&] { return root->listings() > 0; }));
  }
  ASSERT_TRUE(app.settle());
}

inline std::string text_of(const std::string& path) {
  const auto bytes = file_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Reads a user's container straight from the object store, to check what
// the client put there independently of the client. These are the test's
// own requests, asked again on a busy answer.
class store_reader {
 public:
  store_reader(const local_service& service, const local_service::user& user)
      : container_url_(user.storage_url + "/" + http_client::encode(user.container)) {
    token_ = storage_token(service, user);
  }

  // Every object name, in the store's order, page after page: the store
  // lists a limited number of names at a time.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (;;) {
      std::string url = container_url_ + "?format=plain";
      if (!out.empty()) url += "&marker=" + http_client::encode(out.back());
      const auto r = setup_send("GET", url, {{"X-Auth-Token", token_}});
      const std::size_t before = out.size();
      std::size_t at = 0;
      while (at < r.body.size()) {
        auto end = r.body.find('\n', at);
        if (end == std::string::npos) end = r.body.size();
        if (end > at) out.push_back(r.body.substr(at, end - at));
        at = end + 1;
      }
      if (r.status != 200 || out.size() == before) return out;
    }
  }

  // The object's bytes and ETag; status 0 or 404 when it is not there.
  http_client::reply get(const std::string& name) const {
    return setup_send("GET", container_url_ + "/" + http_client::encode(name), {{"X-Auth-Token", token_}});
  }

 private:
  std::string container_url_;
  std::string token_;
};

// Writes a local file, making its folders.
inline void write_local(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Bytes that differ from position to position, so a misplaced part shows.
inline std::string pattern(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<char>(x);
  }
  return out;
}

}  // namespace ov::test
