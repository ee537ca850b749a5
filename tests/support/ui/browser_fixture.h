#pragma once

// A signed-in account for the folder browser's tests: the real model over
// the routed OS layer, folder viewmodels shown on recording views and forms,
// and the storage requests read back by object name.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/ui/recording_folder_view.h"
#include "support/ui/recording_form.h"
#include "support/ui/screen_fixture.h"
#include "ui/browser/folder_subviewmodel.h"

namespace ov::test {

// A folder viewmodel as the explorer shows it: on a folder view and a form
// host.
struct shown_folder {
  std::shared_ptr<folder_subviewmodel> vm;
  std::shared_ptr<recording_folder_view> view = std::make_shared<recording_folder_view>();
  std::shared_ptr<recording_form_view> host = std::make_shared<recording_form_view>();
  std::shared_ptr<recording_form> form = std::make_shared<recording_form>();
};

class BrowserTest : public ScreenTest {
 protected:
  static constexpr const char* email = "ann@example.com";

  // Signs in to an account holding these objects (name, size); a name
  // ending in "/" is a folder marker.
  void sign_in_with(const std::vector<std::pair<std::string, unsigned long long>>& objects) {
    std::vector<std::string> names;
    std::string json = "[";
    for (const auto& [name, size] : objects) {
      names.push_back(name);
      if (json.size() > 1) json += ",";
      json += json_entry(name, size);
    }
    ASSERT_EQ(sign_in(email, names, json + "]"), "");
    os->route(storage_url, reply(204));
    os->inner->clear_calls();
  }

  std::shared_ptr<folder_subviewmodel> make_vm(std::int32_t folder) {
    return std::make_shared<folder_subviewmodel>(ui, 0, subject.get(), &diagnostic, folder);
  }

  // A folder's viewmodel on its view and host, with its first rows in.
  shown_folder show(std::int32_t folder) {
    shown_folder shown;
    shown.vm = make_vm(folder);
    shown.vm->set_view(shown.view);
    shown.vm->onload(shown.host, shown.form);
    shown.vm->request_listing({});
    settle();
    shown.view->calls.clear();
    return shown;
  }

  std::int32_t file_id(const std::string& path) {
    return on_model([path](model& m) {
      const auto slash = path.rfind('/');
      const std::int32_t folder = slash == std::string::npos ? 0 : m.catalogue->split_path(path).first;
      return m.catalogue->find_file(folder, slash == std::string::npos ? path : path.substr(slash + 1));
    });
  }

  std::int32_t folder_id(const std::string& path) {
    return on_model([path](model& m) { return m.catalogue->split_path(path + "/").first; });
  }

  void set_state(std::int32_t file, FileState state) {
    on_model([file, state](model& m) { m.catalogue->set_state(file, state); });
  }

  FileState state_of(std::int32_t file) {
    return on_model([file](model& m) { return m.catalogue->file_state(file); });
  }

  // The object store's requests since sign-in, as "METHOD name" with the
  // name after the container; downloads read "GET name".
  std::vector<std::string> requests() const {
    const std::string prefix = std::string(storage_url) + "/" + email + "/";
    auto name = [&prefix](const std::string& url) {
      return url.rfind(prefix, 0) == 0 ? url.substr(prefix.size()) : url;
    };
    std::vector<std::string> out;
    for (const auto& c : os->inner->calls()) {
      if (c.operation == "http_download") out.push_back("GET " + name(c.args[0]));
      if (c.operation != "http_request") continue;
      const std::string& m = c.args[0];
      const std::string method = m == "0" ? "GET" : m == "2" ? "PUT" : m == "4" ? "DELETE" : "method " + m;
      out.push_back(method + " " + name(c.args[1]));
    }
    return out;
  }
};

}  // namespace ov::test
