// Deleting, renaming and downloading folders of thousands of objects against
// the local object store, with a stall timeout of two seconds: thousands of
// requests wait for a connection far longer than that, and none may fail
// for the wait alone. What the store holds afterwards is read through its
// own API, and the catalogue must show the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desktop/net/md5_digest.h"
#include "model/model/cache_names.h"
#include "services/openstack/etag.h"
#include "support/report_catcher.h"
#include "transfer_e2e_support.h"

namespace ov::test {
namespace {

using strings = std::vector<std::string>;

constexpr std::chrono::milliseconds stall_timeout{2000};
// Thousands of requests on a machine that other builds may keep busy.
constexpr std::chrono::seconds long_wait{900};

std::string md5_of(const std::string& bytes) {
  md5_digest digest;
  digest.add(bytes.data(), bytes.size());
  return digest.finish();
}

// The names with every folder they lie in (its path and "/"): what a tree
// built from that listing shows.
strings as_tree(const strings& names) {
  std::set<std::string> out;
  for (const auto& name : names) {
    out.insert(name);
    for (auto slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
      out.insert(name.substr(0, slash + 1));
    }
  }
  return {out.begin(), out.end()};
}

// The name an object's row shows: a file's own name, a folder's for its
// marker.
std::string row_name(std::string object) {
  if (!object.empty() && object.back() == '/') object.pop_back();
  return object.substr(object.rfind('/') + 1);
}

// A store on a machine that other builds keep busy may now and then leave a
// request it was sent unanswered past the stall timeout, or refuse one; the
// client then rightly tells that file as not done. The fault looked for
// here leaves thousands: a few told, one in a thousand requests at most,
// are the store's. The names told, each checked for a reason that the
// store gave.
std::multiset<std::string> told_by_store(const told_files& told, std::size_t requests) {
  std::multiset<std::string> names;
  for (const auto& [name, reason] : told) {
    EXPECT_TRUE(reason == failure_reason::no_answer || reason == failure_reason::refused ||
                reason == failure_reason::not_whole)
        << name << " was told for " << ::testing::PrintToString(reason);
    names.insert(name);
  }
  EXPECT_LE(names.size(), std::max<std::size_t>(1, requests / 1000)) << ::testing::PrintToString(told);
  if (!names.empty()) std::cerr << "told as the store's: " << ::testing::PrintToString(told) << "\n";
  return names;
}

// The row names of the objects under `prefix`.
std::multiset<std::string> rows_under(const strings& names, const std::string& prefix) {
  std::multiset<std::string> out;
  for (const auto& name : names) {
    if (name.rfind(prefix, 0) == 0) out.insert(row_name(name));
  }
  return out;
}

std::size_t count_under(const strings& names, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& name : names) n += name.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

class LargeFoldersE2e : public ::testing::Test {
 protected:
  // The folder's marker, that of its sub-folder "inner", and `count` files
  // with contents of their own, `padding` bytes longer than their first
  // line, every tenth in "inner". The files by name.
  std::map<std::string, std::string> fill(const std::string& folder, int count, std::size_t padding = 0) {
    storage.put(folder + "/", "", "application/pseudo-folder");
    storage.put(folder + "/inner/", "", "application/pseudo-folder");
    std::map<std::string, std::string> files;
    std::vector<std::pair<std::string, std::string>> objects;
    for (int i = 1; i <= count; ++i) {
      const std::string name = folder + (i % 10 == 0 ? "/inner/" : "/") + "note " + std::to_string(i) + ".txt";
      files[name] = "note " + std::to_string(i) + " of " + folder + "\n" + std::string(padding, '.');
      objects.emplace_back(name, files[name]);
    }
    storage.put_many(objects);
    return files;
  }

  void sign_in() { sign_in_listed(*app, user, root); }

  std::size_t files_in(FileState state) {
    return app->on_model([state](model& m) {
      std::size_t n = 0;
      for (std::int32_t g = 0; m.catalogue && g < m.catalogue->file_count(); ++g) {
        n += m.catalogue->file_state(g) == state ? 1 : 0;
      }
      return n;
    });
  }

  // Once the model has no request left and no file is still `passing`
  // (deleting, downloading), which may outlast its request by a check on
  // the disk: the store's listing, read again until two readings agree.
  strings settled_store(FileState passing) {
    EXPECT_TRUE(spin_until(
        [&] { return model_at_rest(*app->subject) && files_in(passing) == 0; },
        long_wait))
        << app->subject->registry->size() << " requests still running, " << files_in(passing) << " files passing";
    strings names = store.names();
    for (int reading = 0; reading < 60; ++reading) {
      spin_until([] { return false; }, std::chrono::seconds(1));
      strings again = store.names();
      if (again == names) return names;
      names = std::move(again);
    }
    ADD_FAILURE() << "the store's listing kept changing";
    return names;
  }

  local_service service;
  local_service::user user = service.create_user();
  storage_client storage{service, user};
  store_reader store{service, user};
  std::unique_ptr<desktop_model> app =
      std::make_unique<desktop_model>(service, fresh_data_dir(), std::string(), false, stall_timeout);
  std::shared_ptr<transfer_listener> root = std::make_shared<transfer_listener>();
};

TEST_F(LargeFoldersE2e, AFolderOfFiveThousandFilesIsDeletedWhole) {
  fill("Big", 5000);
  storage.put("keep.txt", "stays");
  sign_in();

  report_catcher report;
  app->subject->post_delete_selection({folder_id(*app, "Big")}, {}, report.reply());
  strings held = settled_store(FileState::deleting);
  // What the store kept is what was told, and the rows show it.
  EXPECT_EQ(rows_under(held, "Big/"), told_by_store(report.told(), 5002))
      << count_under(held, "Big/") << " objects of Big left on the store";
  EXPECT_EQ(app->tree(), as_tree(held));
  if (count_under(held, "Big/") > 0 && folder_id(*app, "Big") >= 0) {
    report_catcher again;
    app->subject->post_delete_selection({folder_id(*app, "Big")}, {}, again.reply());
    held = settled_store(FileState::deleting);
    EXPECT_EQ(again.told(), told_files{});
  }

  const strings tree = app->tree();
  EXPECT_EQ(held, strings{"keep.txt"}) << count_under(held, "Big/") << " objects of Big left on the store";
  EXPECT_EQ(tree, strings{"keep.txt"}) << count_under(tree, "Big/") << " rows of Big left in the tree";
}

TEST_F(LargeFoldersE2e, AFolderOfThreeThousandFilesIsRenamedWhole) {
  const auto files = fill("Old", 3000);
  storage.put("other.txt", "stays");
  sign_in();

  auto reply = std::make_shared<std::promise<folder_rename_result>>();
  auto answered = reply->get_future();
  report_catcher report;
  app->subject->post_rename_folder(
      folder_id(*app, "Old"), "New", [reply](folder_rename_result r) { reply->set_value(r); }, report.reply());
  const auto result = spin_for(answered, long_wait);
  const strings held = settled_store(FileState::deleting);
  const auto told = told_by_store(report.told(), 2 * files.size());
  // A file whose copy was taken but whose old name stayed is told too.
  if (told.empty()) {
    EXPECT_EQ(result, folder_rename_result::ok);
  }

  // Every file not told is under the new name alone; where one was told,
  // the folders' markers are left out, as either may stay for it.
  strings expected{"other.txt"};
  if (told.empty()) expected.insert(expected.end(), {"New/", "New/inner/"});
  for (const auto& [name, content] : files) {
    if (!told.count(row_name(name))) expected.push_back("New/" + name.substr(4));
  }
  std::sort(expected.begin(), expected.end());
  strings compared;
  for (const auto& name : held) {
    if (told.empty() || (name.back() != '/' && !told.count(row_name(name)))) compared.push_back(name);
  }
  const std::set<std::string> kept(held.begin(), held.end());
  std::size_t under_both = 0;
  for (const auto& name : held) under_both += name.rfind("Old/", 0) == 0 && kept.count("New/" + name.substr(4));
  EXPECT_EQ(compared, expected) << count_under(held, "New/") << " under the new name, " << count_under(held, "Old/")
                                << " under the old, " << under_both << " under both";
  EXPECT_EQ(app->tree(), as_tree(held));
}

TEST_F(LargeFoldersE2e, AFolderOfFiveHundredFilesIsDownloadedWhole) {
  // Large enough that five hundred of them take longer than the stall
  // timeout to come, six at a time.
  const auto files = fill("Scans", 500, 64 * 1024);
  sign_in();
  const std::string cache = app->on_model([](model& m) { return m.cache_dir; });

  report_catcher report;
  app->subject->post_download_selection({folder_id(*app, "Scans")}, {}, report.reply());
  settled_store(FileState::downloading);
  const auto told = told_by_store(report.told(), files.size());
  EXPECT_EQ(files_in(FileState::cached), files.size() - told.size());
  if (!told.empty()) {
    report_catcher again;
    app->subject->post_download_selection({folder_id(*app, "Scans")}, {}, again.reply());
    settled_store(FileState::downloading);
    EXPECT_EQ(again.told(), told_files{});
  }

  EXPECT_EQ(files_in(FileState::cached), files.size());
  std::size_t exact = 0;
  for (const auto& [name, content] : files) {
    const std::string md5 = md5_of(content);
    const std::string path = cache_file_path(cache, openstack::parse_md5(md5), name.substr(name.rfind('/') + 1));
    exact += fs::exists(path) && md5_of(text_of(path)) == md5 ? 1 : 0;
  }
  EXPECT_EQ(exact, files.size()) << "files in the cache whose MD5 is the object's";
}

}  // namespace
}  // namespace ov::test
