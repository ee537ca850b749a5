// Names with dot segments, stored by the object store as names of their own
// and put there by another client: no operation of this client may reach
// another object through them.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop/net/md5_digest.h"
#include "transfer_e2e_support.h"

namespace ov::test {
namespace {

// Runs one client session against a container that holds two ordinary objects and three whose
// names contain dot segments. Each of the five has content of its own, so a request that landed on
// the wrong object would show in the bytes. The session lists, downloads the root folder and then
// deletes what the catalogue still shows, and the store is read back directly at the start and the
// end.
std::string md5_of(const std::string& text) {
  md5_digest digest;
  digest.add(text.data(), text.size());
  return digest.finish();
}

TEST(DotNamesE2e, NoOperationReachesAnotherObjectThroughThem) {
  local_service service;
  const auto user = service.create_user();
  storage_client storage(service, user);
  const std::map<std::string, std::string> sane = {{"victim.txt", "the victim"}, {"photo.txt", "the photo"}};
  const std::map<std::string, std::string> dotted = {
      {"a/../victim.txt", "an impostor"}, {"./photo.txt", "another photo"}, {"../outside.txt", "out of the container"}};
  for (const auto& [name, content] : sane) storage.put(name, content);
  for (const auto& [name, content] : dotted) storage.put(name, content);
  store_reader store(service, user);
  // Two plain names and three dotted ones. A store that folded "a/../victim.txt" into "victim.txt"
  // would hold fewer, and the checks below would then prove nothing.
  ASSERT_EQ(store.names().size(), 5u) << "the store keeps each name as it is";

  desktop_model app(service, fresh_data_dir());
  auto root = std::make_shared<transfer_listener>();
  sign_in_listed(app, user, root);
  std::vector<std::string> shown;
  for (const auto& [path, file] : app.files()) shown.push_back(path);
  EXPECT_EQ(shown, (std::vector<std::string>{"photo.txt", "victim.txt"}));

  // Everything downloaded: each cached copy holds its own object.
  app.on_model([](model& m) {
    // Selecting folder 0, the root, covers both files without naming them.
    m.download_selection({0}, {});
    return true;
  });
  ASSERT_TRUE(spin_until([&] {
    const auto files = app.files();
    return files.size() == 2 && files.at("photo.txt").state == FileState::cached &&
           files.at("victim.txt").state == FileState::cached;
  }));
  ASSERT_TRUE(app.settle());
  for (const auto& [name, content] : sane) {
    const auto file = app.files().at(name);
    EXPECT_EQ(file.hash, md5_of(content)) << name;
    const std::string extension = "TXT";
    EXPECT_EQ(text_of(app.data_dir() + "/cache/content/" + file.hash + "." + extension), content) << name;
  }

  // Everything deleted: only the client's own objects go.
  app.on_model([](model& m) {
    std::vector<std::int32_t> files;
    // Ids run from 0 to file_count, and an entry in state removed is passed over, so the selection
    // holds just live files.
    for (std::int32_t g = 0; g < m.catalogue->file_count(); ++g)
      if (m.catalogue->file_state(g) != FileState::removed) files.push_back(g);
    m.delete_selection({}, files);
    return true;
  });
  ASSERT_TRUE(spin_until([&] { return app.files().empty(); }));
  ASSERT_TRUE(app.settle());
  std::vector<std::string> left = store.names();
  // Byte order: '.' is 0x2e and '/' is 0x2f, so "../" sorts before "./".
  EXPECT_EQ(left, (std::vector<std::string>{"../outside.txt", "./photo.txt", "a/../victim.txt"}));
  for (const auto& [name, content] : dotted) EXPECT_EQ(store.get(name).body, content) << name;
}

}  // namespace
}  // namespace ov::test
