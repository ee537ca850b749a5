#pragma once

// A signed-in model for the tests of deleting, renaming, creating folders,
// opening and saving: a catalogue filled file by file, a storage session
// whose requests the routed OS layer answers, and the requests read back.

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model_fixture.h"
#include "services/platform/unsent_request.h"
#include "support/report_catcher.h"

namespace ov::test {

class EditsTest : public ModelTest {
 protected:
  static constexpr const char* cache = "/data/cache/content";

  void SetUp() override {
    ModelTest::SetUp();
    on_model([](model& m) {
      m.user_name = "a@b.c";
      m.cache_dir = cache;
      m.install_catalogue(std::make_unique<content_index>());
      install_session(m);
    });
  }

  static void install_session(model& m) { install_storage_session(m, "c"); }

  // The URL of an object, its name written as in a request.
  static std::string object(const std::string& encoded) { return std::string(storage_url) + "/c/" + encoded; }

  // The object's requests are answered these statuses in turn (its delete,
  // then the question about it), the last one for every request after.
  void answer_in_turn(const std::string& encoded, std::vector<int> statuses) {
    auto next = std::make_shared<std::size_t>(0);
    os->route_with(object(encoded), [statuses = std::move(statuses), next](const std::string&) {
      const int status = statuses[std::min(*next, statuses.size() - 1)];
      ++*next;
      return reply(status);
    });
  }

  // A file at a stored path, with its folders; its id.
  std::int32_t add_file(const std::string& path, std::uint64_t size, FileState state,
                        content_hash hash = {0x1111, 0xabcd}) {
    return on_model([path, size, state, hash](model& m) {
      const auto [folder, name] = m.catalogue->split_path(path);
      const std::int32_t g = m.catalogue->add_or_revive_file(folder, name, hash);
      m.catalogue->set_size(g, size);
      m.catalogue->set_hash(g, hash);
      m.catalogue->set_state(g, state);
      return g;
    });
  }

  // The folder of a stored directory path, made when absent.
  std::int32_t folder(const std::string& path) {
    return on_model([path](model& m) { return m.catalogue->split_path(path + "/").first; });
  }

  // The folder of a stored directory path as it is, removed or not; -1
  // when there is none. Unlike folder(), it revives and makes nothing.
  std::int32_t existing_folder(const std::string& path) {
    return on_model([path](model& m) {
      for (std::int32_t f = 1; f < m.catalogue->folder_count(); ++f) {
        if (m.catalogue->folder_path(f) == path) return f;
      }
      return -1;
    });
  }

  std::shared_ptr<recording_listener> listen(std::int32_t f) {
    auto listener = std::make_shared<recording_listener>();
    on_model([f, listener](model& m) { m.list_folder(f, listener, [](auto&&...) {}); });
    return listener;
  }

  FileState state_of(std::int32_t g) {
    return on_model([g](model& m) { return m.catalogue->file_state(g); });
  }
  bool folder_gone(std::int32_t f) {
    return on_model([f](model& m) { return m.catalogue->folder_is_removed(f); });
  }
  std::int32_t find_file(std::int32_t f, const std::string& name) {
    return on_model([f, name](model& m) { return m.catalogue->find_file(f, name); });
  }

  // Every HTTP request, as "METHOD name" with the name after the container.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    const std::string prefix = object("");
    for (const auto& c : os->calls("http_request")) {
      const std::string method = c.args[0] == "2"   ? "PUT"
                                 : c.args[0] == "4" ? "DELETE"
                                 : c.args[0] == "6" ? "HEAD"
                                                    : "method " + c.args[0];
      const std::string& url = c.args[1];
      out.push_back(method + " " + (url.rfind(prefix, 0) == 0 ? url.substr(prefix.size()) : url));
    }
    return out;
  }

  // The requests of one method, as requests() names them, sorted.
  std::vector<std::string> requests_of(const std::string& method) const {
    std::vector<std::string> out;
    for (const auto& r : requests()) {
      if (r.rfind(method + " ", 0) == 0) out.push_back(r);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // Runs "Cancel All" and returns the number it reports.
  unsigned long long cancel_all() {
    return on_model([](model& m) {
      unsigned long long n = 0;
      m.cancel_all_tasks([&n](unsigned long long count) { n = count; });
      return n;
    });
  }

  static std::string header(const os_call& c, const std::string& name) {
    for (const auto& h : c.headers) {
      if (h.name == name) return h.value;
    }
    return "(none)";
  }
};

}  // namespace ov::test
