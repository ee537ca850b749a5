/*
 * Checks how the model creates a folder: the name is checked, the folder gets a row in the
 * catalogue, a marker object is PUT to the store, and the store's answer decides the reply and
 * whether a new row stays. Tests set the HTTP answers, call create, which blocks until the reply
 * arrives, and then settle before they compare requests, listener events and rows. Without a
 * storage session the row is made and nothing is sent.
 */
#include <gtest/gtest.h>

#include <algorithm>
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
  void SetUp() override {
    EditsTest::SetUp();
    // Unless a test sets other answers, the store replies 201, which counts as the marker being
    // stored. The base set-up runs first.
    os->route(storage_url, reply(201));
  }

  folder_create_result create(std::int32_t parent, const std::string& name) {
    // The callback shares the promise, so a reply after the timeout below does not touch a dead
    // object.
    auto got = std::make_shared<std::promise<folder_create_result>>();
    auto future = got->get_future();
    subject->post([parent, name, got](model& m) {
      m.create_folder(parent, name, [got](folder_create_result r) { got->set_value(r); });
    });
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Some tests expect failed as the result, so the timeout is also recorded as a failure of
      // its own and cannot pass for a real reply.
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
  // Listening starts before the create so that the event for the new row is caught.
  auto root = listen(0);
  EXPECT_EQ(create(0, c.name), c.result);
  settle();
  // A refused name must leave no trace: no request, no event, and a folder count of 1, which is
  // the root.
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
  // The event carries the name as typed, while the request above has it percent-encoded. The root
  // is 0, so the first folder made gets id 1.
  EXPECT_EQ(root->events(), (strings{"folder added 1 " + c.name + " before -1"}));
}

// Markers are the UTF-8 bytes percent-encoded plus a closing slash: é is C3 A9, giving caf%C3%A9/.
// An unencoded # or ? would end the path of the URL. Dashes alone are refused, but "-9-" passes.
// The last name needs the s suffix, since a plain literal would stop at the NUL and test the valid
// name "a".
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
  // The space in the parent's name is encoded, but the slash between the two names stays a
  // separator.
  EXPECT_EQ(requests(), (strings{"PUT My%20Docs/2020/"}));
}

TEST_F(CreateFolder, AnExistingFolderIsKeptAndItsMarkerSentAgain) {
  const std::int32_t docs = folder("docs");
  const std::int32_t folders_before = on_model([](model& m) { return m.catalogue->folder_count(); });
  // An existing name is not an error: the reply is ok and the folder count stays the same, yet the
  // marker goes out once more.
  EXPECT_EQ(create(0, "docs"), folder_create_result::ok);
  settle();
  EXPECT_EQ(requests(), (strings{"PUT docs/"}));
  EXPECT_EQ(on_model([](model& m) { return m.catalogue->folder_count(); }), folders_before);
  EXPECT_FALSE(folder_gone(docs));
}

TEST_F(CreateFolder, ARemovedFolderComesBackUnderItsId) {
  const std::int32_t old = folder("old");
  // Removal only marks the row, so creating the same name has to revive this id and not add a
  // second row.
  on_model([old](model& m) { m.catalogue->set_folder_removed(old); });
  EXPECT_EQ(create(0, "old"), folder_create_result::ok);
  EXPECT_FALSE(folder_gone(old));
}

TEST_F(CreateFolder, AParentThatDoesNotExistGivesFailed) {
  // The catalogue has no folder 42, so the call fails before a request is sent.
  EXPECT_EQ(create(42, "new"), folder_create_result::failed);
  settle();
  EXPECT_TRUE(requests().empty());
}

TEST_F(CreateFolder, WithoutAStorageSessionTheFolderIsMadeHereOnly) {
  on_model([](model& m) { m.storage_session.reset(); });
  EXPECT_EQ(create(0, "local"), folder_create_result::ok);
  settle();
  EXPECT_TRUE(requests().empty());
  // The root and "local" make 2.
  EXPECT_EQ(on_model([](model& m) { return m.catalogue->folder_count(); }), 2);
}

// The dialog is answered once the store has answered the marker: a folder
// whose marker the store did not take is not made, and one that was there
// before stays.
struct refused_marker_case {
  const char* what;
  // 0 stands for a request that got no answer.
  int status;
  std::vector<int> question;  // the answer to the HEAD after no answer, when asked
  bool existed;
  folder_create_result result;
  bool folder_stays;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's label in failure
// messages in place of its raw bytes.
void PrintTo(const refused_marker_case& c, std::ostream* out) { *out << c.what; }

class MarkerAnswer : public CreateFolder, public ::testing::WithParamInterface<refused_marker_case> {};

TEST_P(MarkerAnswer, DecidesTheReplyAndTheRow) {
  const auto& c = GetParam();
  const std::int32_t before = c.existed ? folder("docs") : -1;
  // The answers are used in order, the PUT's first. For "cut off, then there" the list is 0, 200:
  // the PUT gets no answer, the HEAD finds the marker, and the reply is ok.
  std::vector<int> answers{c.status};
  answers.insert(answers.end(), c.question.begin(), c.question.end());
  answer_in_turn("docs/", answers);
  auto root = listen(0);
  EXPECT_EQ(create(0, "docs"), c.result);
  settle();
  // Whatever the store answered, no entry may stay behind in the registry.
  EXPECT_EQ(on_model([](model& m) { return m.registry->size(); }), 0u);
  // With only the root in the catalogue, a folder made by this call gets id 1.
  const std::int32_t made = c.existed ? before : 1;
  EXPECT_EQ(!folder_gone(made), c.folder_stays);
  const auto events = root->events();
  const bool removed_told =
      std::find(events.begin(), events.end(), "folder removed " + std::to_string(made)) != events.end();
  // Listeners must hear of a removal exactly when the row goes. With a 500 a new folder is removed
  // again and reported, while one that was there before stays and no removal is told, though the
  // reply is failed in both cases.
  EXPECT_EQ(removed_told, !c.folder_stays);
}

// Of the refusals, 401 alone has its own reply, session_ended; 403 and 500 both give failed.
INSTANTIATE_TEST_SUITE_P(
    Answers, MarkerAnswer,
    ::testing::Values(refused_marker_case{"stored", 201, {}, false, folder_create_result::ok, true},
                      refused_marker_case{"refused", 500, {}, false, folder_create_result::failed, false},
                      refused_marker_case{"forbidden", 403, {}, false, folder_create_result::failed, false},
                      refused_marker_case{"session ended", 401, {}, false, folder_create_result::session_ended,
                                          false},
                      refused_marker_case{"refused, there before", 500, {}, true, folder_create_result::failed, true},
                      refused_marker_case{"cut off, then there", 0, {200}, false, folder_create_result::ok, true},
                      refused_marker_case{"cut off, then not", 0, {404}, false, folder_create_result::failed, false}),
    case_name<refused_marker_case>);

}  // namespace
}  // namespace ov::test
