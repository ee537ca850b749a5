#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "edits_fixture.h"

namespace ov::test {
namespace {

using strings = std::vector<std::string>;
using namespace std::string_literals;

class CreateFolder : public EditsTest {
 protected:
  folder_create_result create(std::int32_t parent, const std::string& name) {
    auto got = std::make_shared<std::promise<folder_create_result>>();
    auto future = got->get_future();
    subject->post([parent, name, got](model& m) {
      m.create_folder(parent, name, [got](folder_create_result r) { got->set_value(r); });
    });
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "no reply";
      return folder_create_result::failed;
    }
    return future.get();
  }
};

struct name_case {
  std::string name;
  folder_create_result result;
  std::string marker;  // the object PUT, empty when none
};

class FolderNames : public CreateFolder, public ::testing::WithParamInterface<name_case> {};

TEST_P(FolderNames, AreCheckedBeforeAnyMarkerIsSent) {
  const name_case& c = GetParam();
  auto root = listen(0);
  EXPECT_EQ(create(0, c.name), c.result);
  settle();
  if (c.marker.empty()) {
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(root->events().empty());
    EXPECT_EQ(on_model([](model& m) { return m.catalogue->folder_count(); }), 1);
    return;
  }
  EXPECT_EQ(requests(), (strings{"PUT " + c.marker}));
  const auto put = os->calls("http_request").front();
  EXPECT_EQ(header(put, "Content-Type"), "application/pseudo-folder");
  EXPECT_EQ(put.args[2], "");
  EXPECT_EQ(root->events(), (strings{"folder added 1 " + c.name + " before -1"}));
}

INSTANTIATE_TEST_SUITE_P(Names, FolderNames,
                         ::testing::Values(name_case{"a b", folder_create_result::ok, "a%20b/"},
                                           name_case{"café", folder_create_result::ok, "caf%C3%A9/"},
                                           name_case{"日本", folder_create_result::ok, "%E6%97%A5%E6%9C%AC/"},
                                           name_case{"x#1?", folder_create_result::ok, "x%231%3F/"},
                                           name_case{"-9-", folder_create_result::ok, "-9-/"},
                                           name_case{"---", folder_create_result::invalid_name, ""},
                                           name_case{"  ", folder_create_result::invalid_name, ""},
                                           name_case{"", folder_create_result::invalid_name, ""},
                                           name_case{".", folder_create_result::invalid_name, ""},
                                           name_case{"..", folder_create_result::invalid_name, ""},
                                           name_case{"a/b", folder_create_result::invalid_name, ""},
                                           name_case{"a\nb", folder_create_result::invalid_name, ""},
                                           name_case{"a\x1b", folder_create_result::invalid_name, ""},
                                           name_case{"a\x7f", folder_create_result::invalid_name, ""},
                                           name_case{"a\0b"s, folder_create_result::invalid_name, ""}));

TEST_F(CreateFolder, BelowAnotherFolderTheMarkerNamesTheWholePath) {
  const std::int32_t docs = folder("My Docs");
  EXPECT_EQ(create(docs, "2020"), folder_create_result::ok);
  settle();
  EXPECT_EQ(requests(), (strings{"PUT My%20Docs/2020/"}));
}

TEST_F(CreateFolder, AnExistingFolderIsKeptAndItsMarkerSentAgain) {
  const std::int32_t docs = folder("docs");
  const std::int32_t folders_before = on_model([](model& m) { return m.catalogue->folder_count(); });
  EXPECT_EQ(create(0, "docs"), folder_create_result::ok);
  settle();
  EXPECT_EQ(requests(), (strings{"PUT docs/"}));
  EXPECT_EQ(on_model([](model& m) { return m.catalogue->folder_count(); }), folders_before);
  EXPECT_FALSE(folder_gone(docs));
}

TEST_F(CreateFolder, ARemovedFolderComesBackUnderItsId) {
  const std::int32_t old = folder("old");
  on_model([old](model& m) { m.catalogue->set_folder_removed(old); });
  EXPECT_EQ(create(0, "old"), folder_create_result::ok);
  EXPECT_FALSE(folder_gone(old));
}

TEST_F(CreateFolder, AParentThatDoesNotExistGivesFailed) {
  EXPECT_EQ(create(42, "new"), folder_create_result::failed);
  settle();
  EXPECT_TRUE(requests().empty());
}

TEST_F(CreateFolder, WithoutAStorageSessionTheFolderIsMadeHereOnly) {
  on_model([](model& m) { m.storage_session.reset(); });
  EXPECT_EQ(create(0, "local"), folder_create_result::ok);
  settle();
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(on_model([](model& m) { return m.catalogue->folder_count(); }), 2);
}

TEST_F(CreateFolder, TheMarkersRequestIsForgottenWhenItEnds) {
  os->route(storage_url, reply(500));
  EXPECT_EQ(create(0, "docs"), folder_create_result::ok);
  settle();
  EXPECT_EQ(on_model([](model& m) { return m.registry->size(); }), 0u);
}

}  // namespace
}  // namespace ov::test
