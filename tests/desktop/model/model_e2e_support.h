#pragma once

// The model driven without any window over the real desktop stack: the Qt OS
// layer with its I/O thread, the Qt worker, jump_ui, the private keyring and
// the local service. Waiting spins the application's event loop, which
// delivers every network reply.

#include <QCoreApplication>
#include <QEventLoop>
#include "services/openstack/etag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/net/http_base.h"
#include "desktop/os/jump_ui.h"
#include "desktop/os/qt_os_io.h"
#include "desktop/os/qt_worker.h"
#include "model/model/model.h"
#include "model/platform/device_platform.h"
#include "support/archive_upload.h"
#include "support/http_client.h"
#include "support/local_service.h"
#include "support/setup_retry.h"

namespace ov::test {

namespace fs = std::filesystem;

// Spins the event loop until done() holds; false when the limit passed first.
inline bool spin_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }
  return true;
}

// Waits for a future while the event loop runs.
template <class T>
std::optional<T> spin_for(std::future<T>& future, std::chrono::seconds limit = std::chrono::seconds(60)) {
  if (!spin_until([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, limit)) {
    return std::nullopt;
  }
  return future.get();
}

// $KELVO_TEST_TMP/model-e2e/<suite>/<test>, empty at the start.
inline std::string fresh_data_dir() {
  const char* root = std::getenv("KELVO_TEST_TMP");
  fs::path base = root && *root ? fs::path(root) : fs::temp_directory_path() / "kelvo-test";
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir = base / "model-e2e" / info->test_suite_name() / info->name();
  fs::remove_all(dir);
  return dir.string();
}

inline std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The folder listener the explorer would be: keeps the last listing.
class root_listener final : public directory_notification {
 public:
  int listings() const { return listings_.load(); }
  std::vector<std::string> file_names() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return file_names_;
  }

  void on_listing(const DirectoriesDetail&, const FilesDetail&, const std::vector<std::string>&,
                  const std::vector<std::string>& file_names) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      file_names_ = file_names;
    }
    ++listings_;
  }
  void on_file_states(const std::vector<std::int32_t>&, const std::vector<FileState>&) override {}
  void on_file_updated(std::int32_t, std::int32_t, std::uint64_t, std::int32_t, FileState,
                       const std::vector<std::uint8_t>&) override {}
  void on_progress(std::int32_t, std::int32_t) override {}
  void on_file_removed(std::int32_t) override {}
  void on_folder_removed(std::int32_t) override {}
  void on_file_renamed(std::int32_t, std::int32_t, const std::string&) override {}
  void on_folder_renamed(std::int32_t, std::int32_t, const std::string&) override {}
  void on_file_added(std::int32_t, std::int32_t, std::uint64_t, std::int32_t, FileState, const std::string&,
                     std::int32_t) override {}
  void on_folder_added(std::int32_t, std::int32_t, const std::string&, std::int32_t) override {}

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> file_names_;
  std::atomic<int> listings_{0};
};

// Whether the model has nothing left to do: no command queued or running,
// and no request of its own out. It is asked in that order: a command that
// runs between the two looks registers its requests after an earlier look
// at the registry, which then found none while work was about to go out.
inline bool model_at_rest(model& m) { return m.idle() && m.registry->size() == 0; }

// One file of the catalogue as the tests compare it with the object store.
struct listed_file {
  std::uint64_t size = 0;
  std::string hash;  // 32 hex digits; all zeros when none is known
  FileState state = FileState::remote;
};

// The model over the real desktop stack, shut down in the application's order.
class desktop_model {
 public:
  // The identity service may be reached at another address (through a
  // relay); with `logging` the model keeps its log.
  desktop_model(const local_service& service, std::string data_dir, const std::string& tokens_url = {},
                bool logging = false, std::chrono::milliseconds stall_timeout = http_base::default_stall_timeout)
      : data_dir_(std::move(data_dir)) {
    os = std::make_shared<qt_os_io>(QCoreApplication::instance(), data_dir_, stall_timeout);
    ui = std::make_shared<jump_ui>();
    worker = std::make_shared<qt_worker>();
    service_addresses addresses;
    addresses.tokens_url = tokens_url.empty() ? service.tokens_url() : tokens_url;
    addresses.account_api_url = service.account_api_url();
    subject = std::make_unique<model>(worker, data_dir_, os, ui, logging, addresses);
  }
  desktop_model(const desktop_model&) = delete;
  desktop_model& operator=(const desktop_model&) = delete;

  ~desktop_model() {
    subject->stop();
    worker.reset();
    subject.reset();
    os.reset();
  }

  const std::string& data_dir() const { return data_dir_; }

  // Signs in; the listener, when given, listens to the root before the
  // listing starts. Empty on success.
  std::string sign_in(const std::string& email, const std::string& password, bool remember,
                      std::shared_ptr<directory_notification> listener = nullptr) {
    auto answer = std::make_shared<std::promise<std::string>>();
    auto future = answer->get_future();
    model* m = subject.get();
    subject->post_sign_in(email, password, remember, [answer, listener, m](std::string error) {
      // On the model thread, before the listing is asked for.
      if (listener && error.empty()) m->list_folder(0, listener, [](auto...) {});
      answer->set_value(std::move(error));
    });
    auto got = spin_for(future);
    if (!got) {
      ADD_FAILURE() << "no sign-in answer";
      return "(none)";
    }
    return *got;
  }

  bool sign_out() {
    auto done = std::make_shared<std::promise<bool>>();
    auto future = done->get_future();
    subject->post([done](model& m) { m.sign_out([done] { done->set_value(true); }); });
    return spin_for(future).value_or(false);
  }

  // Runs fn on the model thread while the event loop spins.
  template <class Fn>
  auto on_model(Fn fn) -> decltype(fn(std::declval<model&>())) {
    using result = decltype(fn(std::declval<model&>()));
    auto done = std::make_shared<std::promise<result>>();
    auto future = done->get_future();
    subject->post([fn = std::move(fn), done](model& m) mutable { done->set_value(fn(m)); });
    auto got = spin_for(future);
    if (!got) {
      ADD_FAILURE() << "the model thread did not answer";
      return result{};
    }
    return std::move(*got);
  }

  // Every live file of the catalogue by its path; empty without a catalogue.
  std::map<std::string, listed_file> files() {
    return on_model([](model& m) {
      std::map<std::string, listed_file> out;
      if (!m.catalogue) return out;
      for (std::int32_t g = 0; g < m.catalogue->file_count(); ++g) {
        const auto r = m.catalogue->describe_file(g);
        if (r.state == FileState::removed) continue;
        out[m.catalogue->file_path(g)] = {r.size, openstack::format_md5(r.hash), r.state};
      }
      return out;
    });
  }

  // Waits until no request of the model is left running and the model is idle.
  bool settle() {
    return spin_until([this] { return model_at_rest(*subject); });
  }

  // What the explorer's tree shows: every folder (with its "/") and file
  // reached from the root through live folders, by path, sorted.
  std::vector<std::string> tree() {
    return on_model([](model& m) {
      std::vector<std::string> out;
      if (!m.catalogue) return out;
      std::vector<std::pair<std::int32_t, std::string>> work{{0, ""}};
      while (!work.empty()) {
        const auto [f, prefix] = work.back();
        work.pop_back();
        for (const auto& name : m.catalogue->file_names(m.catalogue->folder_files(f).name_ids)) {
          out.push_back(prefix + name);
        }
        const auto folders = m.catalogue->child_folders(f);
        const auto names = m.catalogue->folder_names(folders.name_ids);
        for (std::size_t i = 0; i < names.size(); ++i) {
          out.push_back(prefix + names[i] + "/");
          work.emplace_back(folders.folder_ids[i], prefix + names[i] + "/");
        }
      }
      std::sort(out.begin(), out.end());
      return out;
    });
  }

  std::string read_credential(const std::string& key) {
    auto value = std::make_shared<std::promise<std::string>>();
    auto future = value->get_future();
    os->read_credential(
        key, std::make_shared<lambda_string_result>([value](std::string v) { value->set_value(std::move(v)); }));
    return spin_for(future).value_or("(no answer)");
  }

  // The start-up read of the last sign-in, as the root viewmodel makes it.
  std::pair<std::string, std::string> load_config() {
    auto answer = std::make_shared<std::promise<std::pair<std::string, std::string>>>();
    auto future = answer->get_future();
    subject->post_keyed(model::load_config_key, [answer](model& m) {
      m.load_config([answer](std::string name, std::string password) {
        answer->set_value({std::move(name), std::move(password)});
      });
    });
    return spin_for(future).value_or(std::make_pair(std::string("(none)"), std::string("(none)")));
  }

  std::shared_ptr<qt_os_io> os;
  std::shared_ptr<jump_ui> ui;
  std::shared_ptr<qt_worker> worker;
  std::unique_ptr<model> subject;

 private:
  std::string data_dir_;
};

// The token the identity service gives the user; empty, and a test
// failure, when it gives none.
inline std::string storage_token(const local_service& service, const local_service::user& user) {
  auto r = service.identity_sign_in(user.email, user.password);
  std::string token;
  const auto at = r.body.find("\"token\":{");
  auto id = r.body.find("\"id\":\"", at == std::string::npos ? 0 : at);
  if (r.status == 200 && id != std::string::npos) {
    id += 6;
    token = r.body.substr(id, r.body.find('"', id) - id);
  }
  EXPECT_FALSE(token.empty()) << r.status << r.error << r.body;
  return token;
}

// Direct access to a user's container, for putting objects before a sign-in.
class storage_client {
 public:
  storage_client(const local_service& service, const local_service::user& user)
      : container_url_(user.storage_url + "/" + http_client::encode(user.container)) {
    token_ = storage_token(service, user);
  }

  // PUTs an object and returns the MD5 its ETag names (empty on failure).
  std::string put(const std::string& name, const std::string& content, const std::string& type = "text/plain") {
    auto r = setup_send("PUT", container_url_ + "/" + http_client::encode(name),
                        {{"X-Auth-Token", token_}, {"Content-Type", type}}, content);
    EXPECT_EQ(r.status, 201) << name << ": " << r.error << r.body;
    return r.etag_md5();
  }

  // Many small objects, through the object store's archive extraction:
  // each (name, content) becomes one object.
  void put_many(const std::vector<std::pair<std::string, std::string>>& objects, std::size_t archives = 8) {
    EXPECT_EQ(upload_archives(container_url_, token_, objects, archives), "");
  }

 private:
  std::string container_url_;
  std::string token_;
};

}  // namespace ov::test
