#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include "edits_fixture.h"
#include "model/model/cache_names.h"

namespace ov::test {
namespace {

using strings = std::vector<std::string>;
using namespace std::string_literals;

class Rename : public EditsTest {
 protected:
  template <class Result, class Post>
  Result answer(Post post) {
    auto got = std::make_shared<std::promise<Result>>();
    auto future = got->get_future();
    post([got](Result r) { got->set_value(r); });
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "no reply";
      return Result{};
    }
    return future.get();
  }

  file_rename_result rename_file(std::int32_t file, const std::string& name, report_catcher* report = nullptr) {
    return answer<file_rename_result>([&](auto reply) {
      subject->post_rename_file(file, name, reply, report ? report->reply() : model::report_reply());
    });
  }
  folder_rename_result rename_folder(std::int32_t f, const std::string& name, report_catcher* report = nullptr) {
    return answer<folder_rename_result>([&](auto reply) {
      subject->post_rename_folder(f, name, reply, report ? report->reply() : model::report_reply());
    });
  }

  std::vector<std::string> sorted_requests() const {
    auto r = requests();
    std::sort(r.begin(), r.end());
    return r;
  }
};

TEST_F(Rename, AFileIsCopiedOnTheServerAndItsOldObjectDeleted) {
  const std::int32_t old = add_file("docs/a#b?é.txt", 3, FileState::remote);
  const std::int32_t docs = folder("docs");
  auto listener = listen(docs);
  os->route(object("docs/c%23d%3F%C3%BC%2B.txt"), reply(201));
  os->route(object("docs/a%23b%3F%C3%A9.txt"), reply(204));

  report_catcher report;
  EXPECT_EQ(rename_file(old, "c#d?ü+.txt", &report), file_rename_result::ok);
  settle();
  EXPECT_EQ(report.told(), told_files{});
  EXPECT_EQ(requests(), (strings{"PUT docs/c%23d%3F%C3%BC%2B.txt", "DELETE docs/a%23b%3F%C3%A9.txt"}));
  const auto copy = os->calls("http_request").front();
  EXPECT_EQ(header(copy, "X-Copy-From"), "c/docs/a%23b%3F%C3%A9.txt");
  EXPECT_EQ(header(copy, "Content-Length"), "0");

  const std::int32_t renamed = find_file(docs, "c#d?ü+.txt");
  ASSERT_GE(renamed, 0);
  EXPECT_EQ(state_of(renamed), FileState::remote);
  EXPECT_EQ(state_of(old), FileState::removed);
  // The new row goes just above the old one, which goes once the server has
  // answered.
  EXPECT_EQ(listener->events(),
            (strings{"file added " + std::to_string(renamed) + " c#d?ü+.txt 3 0 0 before " + std::to_string(old),
                     "file removed " + std::to_string(old)}));
}

TEST_F(Rename, NoCopyIsMadeForATakenNameOrABusyFile) {
  const std::int32_t g = add_file("x.txt", 3, FileState::remote);
  const std::int32_t gone = add_file("gone.txt", 3, FileState::removed);
  add_file("live.txt", 3, FileState::cached);
  const std::int32_t busy = add_file("busy.txt", 3, FileState::downloading);
  ASSERT_GE(gone, 0);
  EXPECT_EQ(rename_file(g, "gone.txt"), file_rename_result::exists);
  EXPECT_EQ(rename_file(g, "live.txt"), file_rename_result::exists);
  EXPECT_EQ(rename_file(g, "x.txt"), file_rename_result::exists);
  EXPECT_EQ(rename_file(busy, "free.txt"), file_rename_result::exists);
  settle();
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(find_file(0, "free.txt"), -1);
}

class RefusedFileName : public Rename, public ::testing::WithParamInterface<std::string> {};

TEST_P(RefusedFileName, GetsNoEntryAndNoRequest) {
  const std::int32_t g = add_file("docs/x.txt", 3, FileState::remote);
  const std::int32_t files_before = on_model([](model& m) { return m.catalogue->file_count(); });
  EXPECT_EQ(rename_file(g, GetParam()), file_rename_result::exists);
  settle();
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(on_model([](model& m) { return m.catalogue->file_count(); }), files_before);
  EXPECT_EQ(state_of(g), FileState::remote);
}

INSTANTIATE_TEST_SUITE_P(Names, RefusedFileName,
                         ::testing::Values(""s, "."s, ".."s, "a/b.txt"s, "sub/"s, "a\nb.txt"s, "a\x01.txt"s,
                                           "a\x7f.txt"s, "a\0b.txt"s));

TEST_F(Rename, AFailedCopyTakesTheNewEntryAwayAndKeepsTheOld) {
  const std::int32_t old = add_file("x.txt", 3, FileState::cached);
  auto root = listen(0);
  os->route(object("y.txt"), reply(500));
  // Answered once the server has refused, so the dialog can say so.
  report_catcher report;
  EXPECT_EQ(rename_file(old, "y.txt", &report), file_rename_result::failed);
  settle();
  EXPECT_EQ(report.told(), (told_files{{"x.txt", failure_reason::refused}}));
  EXPECT_EQ(requests(), (strings{"PUT y.txt"}));
  const std::int32_t renamed = find_file(0, "y.txt");
  EXPECT_EQ(state_of(renamed), FileState::removed);
  EXPECT_EQ(state_of(old), FileState::cached);
  const auto events = root->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], "file removed " + std::to_string(renamed));
}

// The source's delete refused, or failed at the store's front, which may
// have deleted it all the same: the old row is what the store holds.
struct source_delete_case {
  std::vector<int> answers;  // the delete's, then the question's
  bool old_shown;
  strings sent;
  told_files told;
};

class SourceDelete : public Rename, public ::testing::WithParamInterface<source_delete_case> {};

TEST_P(SourceDelete, LeavesTheOldRowAsTheStoreHoldsIt) {
  const auto& c = GetParam();
  const std::int32_t old = add_file("x.txt", 3, FileState::remote);
  os->route(object("y.txt"), reply(201));
  answer_in_turn("x.txt", c.answers);
  report_catcher report;
  EXPECT_EQ(rename_file(old, "y.txt", &report), file_rename_result::ok);
  settle();
  EXPECT_EQ(report.told(), c.told);
  EXPECT_EQ(requests(), c.sent);
  EXPECT_EQ(state_of(old) == FileState::remote, c.old_shown);
  EXPECT_EQ(state_of(find_file(0, "y.txt")), FileState::remote);
}

const told_files refused_x = {{"x.txt", failure_reason::refused}};

INSTANTIATE_TEST_SUITE_P(
    Answers, SourceDelete,
    ::testing::Values(source_delete_case{{403}, true, {"PUT y.txt", "DELETE x.txt"}, refused_x},
                      source_delete_case{{503, 200}, true, {"PUT y.txt", "DELETE x.txt", "HEAD x.txt"}, refused_x},
                      source_delete_case{{503, 503}, true, {"PUT y.txt", "DELETE x.txt", "HEAD x.txt"}, refused_x},
                      source_delete_case{{500, 404}, false, {"PUT y.txt", "DELETE x.txt", "HEAD x.txt"}, {}}));

TEST_F(Rename, ACachedFileTakesItsCachedCopyToTheNewExtension) {
  const content_hash hash{0x0123456789abcdefULL, 0xfedcba9876543210ULL};
  const std::int32_t old = add_file("photo.jpg", 3, FileState::cached, hash);
  auto root = listen(0);
  os->route(storage_url, reply(201));
  EXPECT_EQ(rename_file(old, "photo.png"), file_rename_result::ok);
  settle();
  const auto copies = os->calls("copy_file");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].args[0], std::string(cache) + "/fedcba98765432100123456789abcdef.JPG");
  EXPECT_EQ(copies[0].args[1], std::string(cache) + "/fedcba98765432100123456789abcdef.PNG");
  const std::int32_t renamed = find_file(0, "photo.png");
  EXPECT_EQ(state_of(renamed), FileState::cached);
  const auto events = root->events();
  ASSERT_FALSE(events.empty());
  // Shown remote until its copy is there.
  EXPECT_EQ(events.front(), "file added " + std::to_string(renamed) + " photo.png 3 0 0 before " + std::to_string(old));
  EXPECT_NE(std::find(events.begin(), events.end(), "updated " + std::to_string(renamed) + " 3 0 4"), events.end());
}

TEST_F(Rename, ACachedCopyThatCannotBeMadeLeavesTheNewEntryRemote) {
  const std::int32_t old = add_file("photo.jpg", 3, FileState::cached);
  os_outcome failed;
  failed.ok = false;
  os->inner->set_outcome("copy_file", failed);
  os->route(storage_url, reply(201));
  EXPECT_EQ(rename_file(old, "photo.gif"), file_rename_result::ok);
  settle();
  EXPECT_EQ(os->calls("copy_file").size(), 1u);
  EXPECT_EQ(state_of(find_file(0, "photo.gif")), FileState::remote);
}

TEST_F(Rename, TheSameExtensionInOtherLettersKeepsTheCachedCopy) {
  const std::int32_t old = add_file("photo.jpg", 3, FileState::cached);
  os->route(storage_url, reply(201));
  EXPECT_EQ(rename_file(old, "Holiday.JPG"), file_rename_result::ok);
  settle();
  EXPECT_TRUE(os->calls("copy_file").empty());
  EXPECT_EQ(state_of(find_file(0, "Holiday.JPG")), FileState::cached);
}

TEST_F(Rename, AFolderMovesEveryFileAndThenItsMarkers) {
  const std::int32_t x = add_file("a/x.txt", 3, FileState::remote);
  const std::int32_t y = add_file("a/sub/y.txt", 4, FileState::cached);
  const std::int32_t a = folder("a");
  auto root = listen(0);
  os->route(storage_url, reply(201));

  EXPECT_EQ(rename_folder(a, "b c"), folder_rename_result::ok);
  settle();
  EXPECT_EQ(sorted_requests(), (strings{"DELETE a/", "DELETE a/sub/", "DELETE a/sub/y.txt", "DELETE a/x.txt",
                                        "PUT b%20c/", "PUT b%20c/sub/", "PUT b%20c/sub/y.txt", "PUT b%20c/x.txt"}));
  for (const auto& c : os->calls("http_request")) {
    const std::string& url = c.args[1];
    if (url == object("b%20c/")) EXPECT_EQ(header(c, "X-Copy-From"), "c/a/");
    if (url == object("b%20c/sub/")) EXPECT_EQ(header(c, "X-Copy-From"), "c/a/sub/");
    if (url == object("b%20c/sub/y.txt")) EXPECT_EQ(header(c, "X-Copy-From"), "c/a/sub/y.txt");
  }
  EXPECT_EQ(state_of(x), FileState::removed);
  EXPECT_EQ(state_of(y), FileState::removed);
  EXPECT_TRUE(folder_gone(a));
  const std::int32_t b = folder("b c");
  EXPECT_FALSE(folder_gone(b));
  const std::int32_t sub = folder("b c/sub");
  EXPECT_EQ(state_of(find_file(b, "x.txt")), FileState::remote);
  EXPECT_EQ(state_of(find_file(sub, "y.txt")), FileState::cached);

  const auto events = root->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "folder added " + std::to_string(b) + " b c before -1");
  EXPECT_EQ(events.back(), "folder removed " + std::to_string(a));
}

// The empty sub-folder moves by its marker, and the folder's own marker
// moves once the file and the sub-folder have: nothing stays under the old
// name.
TEST_F(Rename, AFolderWithAnEmptySubFolderMovesEveryMarker) {
  const std::int32_t x = add_file("a/x.txt", 3, FileState::remote);
  const std::int32_t a = folder("a");
  const std::int32_t empty = folder("a/empty");
  auto root = listen(0);
  auto in_a = listen(a);
  os->route(storage_url, reply(201));

  EXPECT_EQ(rename_folder(a, "b"), folder_rename_result::ok);
  settle();
  EXPECT_EQ(sorted_requests(),
            (strings{"DELETE a/", "DELETE a/empty/", "DELETE a/x.txt", "PUT b/", "PUT b/empty/", "PUT b/x.txt"}));
  for (const auto& c : os->calls("http_request")) {
    if (c.args[1] == object("b/empty/")) EXPECT_EQ(header(c, "X-Copy-From"), "c/a/empty/");
  }
  EXPECT_EQ(state_of(x), FileState::removed);
  EXPECT_TRUE(folder_gone(empty));
  EXPECT_TRUE(folder_gone(a));
  EXPECT_FALSE(folder_gone(existing_folder("b")));
  EXPECT_FALSE(folder_gone(existing_folder("b/empty")));
  EXPECT_EQ(root->events().back(), "folder removed " + std::to_string(a));
  const auto events = in_a->events();
  EXPECT_NE(std::find(events.begin(), events.end(), "folder removed " + std::to_string(empty)), events.end());
}

// What the store says to the empty sub-folder's marker copy decides where
// it is shown; its parent's marker moves only once it has gone.
struct sub_folder_copy_case {
  int answer;
  bool old_sub_shown;
  bool new_sub_shown;
  strings sent;  // sorted
};

class SubFolderCopy : public Rename, public ::testing::WithParamInterface<sub_folder_copy_case> {};

TEST_P(SubFolderCopy, DecidesWhereTheSubFolderIs) {
  const auto& c = GetParam();
  add_file("a/x.txt", 3, FileState::remote);
  const std::int32_t a = folder("a");
  const std::int32_t empty = folder("a/empty");
  os->route(object("b/empty/"), reply(c.answer));
  os->route(storage_url, reply(201));
  EXPECT_EQ(rename_folder(a, "b"), folder_rename_result::ok);
  settle();
  EXPECT_EQ(sorted_requests(), c.sent);
  EXPECT_EQ(!folder_gone(empty), c.old_sub_shown);
  EXPECT_EQ(!folder_gone(existing_folder("b/empty")), c.new_sub_shown);
  // The old folder is there as long as its sub-folder is.
  EXPECT_EQ(!folder_gone(a), c.old_sub_shown);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SubFolderCopy,
    ::testing::Values(sub_folder_copy_case{201,
                                           false,
                                           true,
                                           {"DELETE a/", "DELETE a/empty/", "DELETE a/x.txt", "PUT b/", "PUT b/empty/",
                                            "PUT b/x.txt"}},
                      // No marker to copy: the old sub-folder was on no server, and the
                      // new one is not either.
                      sub_folder_copy_case{
                          404, false, false, {"DELETE a/", "DELETE a/x.txt", "PUT b/", "PUT b/empty/", "PUT b/x.txt"}},
                      // Refused: the old marker stays, and with it the old folder's.
                      sub_folder_copy_case{500, true, false, {"DELETE a/x.txt", "PUT b/empty/", "PUT b/x.txt"}}));

// Nothing could be copied, the empty sub-folder's marker included: the
// folder of the new name, on no server, is not shown either.
TEST_F(Rename, AFolderWhoseEveryCopyIsRefusedLeavesNoNewFolder) {
  add_file("a/x.txt", 3, FileState::remote);
  const std::int32_t a = folder("a");
  const std::int32_t empty = folder("a/empty");
  os->route(object("b/x.txt"), reply(500));
  os->route(object("b/empty/"), reply(500));
  // The sub-folder's answer comes last, when the folder of the new name
  // holds nothing else.
  os->hold(object("b/empty/"));
  EXPECT_EQ(rename_folder(a, "b"), folder_rename_result::failed);
  settle();
  os->release(object("b/empty/"));
  settle();
  EXPECT_EQ(requests_of("PUT"), (strings{"PUT b/empty/", "PUT b/x.txt"}));
  EXPECT_TRUE(requests_of("HEAD").empty());
  EXPECT_FALSE(folder_gone(a));
  EXPECT_FALSE(folder_gone(empty));
  EXPECT_TRUE(folder_gone(existing_folder("b/empty")));
  EXPECT_TRUE(folder_gone(existing_folder("b")));
}

// The copies of a folder's files refused after the session ended, or cut
// off with the store out of reach, wholly or after the first file had
// moved: the folders of the new name had no marker yet, so none is asked to
// go, and the new name shows only what the store holds under it.
struct refused_folder_rename_case {
  const char* what;
  int answer;         // to every request but those of a first file that moves
  bool first_moves;   // Renamed/a.txt is copied and deleted first
  strings questions;  // sorted
  told_files told;
};

void PrintTo(const refused_folder_rename_case& c, std::ostream* out) { *out << c.what; }

class RefusedFolderRename : public Rename, public ::testing::WithParamInterface<refused_folder_rename_case> {};

TEST_P(RefusedFolderRename, ShowsNoFolderTheStoreLacks) {
  const auto& c = GetParam();
  const std::int32_t a = add_file("Renamed/a.txt", 3, FileState::remote);
  const std::int32_t b = add_file("Renamed/inner/b.txt", 4, FileState::cached);
  const std::int32_t renamed = folder("Renamed");
  const std::int32_t inner = folder("Renamed/inner");
  auto root = listen(0);
  if (c.first_moves) {
    os->route(object("Renamed2/a.txt"), reply(201));
    os->route(object("Renamed/a.txt"), reply(204));
  }
  os->route(storage_url, reply(c.answer));

  report_catcher report;
  EXPECT_EQ(rename_folder(renamed, "Renamed2", &report), folder_rename_result::failed);
  settle();
  EXPECT_EQ(report.told(), c.told);
  EXPECT_EQ(requests_of("DELETE"), c.first_moves ? strings{"DELETE Renamed/a.txt"} : strings{});
  EXPECT_EQ(requests_of("HEAD"), c.questions);

  const std::int32_t renamed2 = existing_folder("Renamed2");
  EXPECT_EQ(folder_gone(renamed2), !c.first_moves);
  EXPECT_TRUE(folder_gone(existing_folder("Renamed2/inner")));
  EXPECT_EQ(root->events().back(), c.first_moves ? "folder added " + std::to_string(renamed2) + " Renamed2 before -1"
                                                 : "folder removed " + std::to_string(renamed2));
  EXPECT_EQ(state_of(a), c.first_moves ? FileState::removed : FileState::remote);
  EXPECT_EQ(state_of(b), FileState::cached);
  EXPECT_FALSE(folder_gone(renamed));
  EXPECT_FALSE(folder_gone(inner));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedFolderRename,
    ::testing::Values(
        refused_folder_rename_case{"session ended",
                                   401,
                                   false,
                                   {},
                                   {{"a.txt", failure_reason::session_ended}, {"b.txt", failure_reason::session_ended}}},
        refused_folder_rename_case{
            "session ended after the first file", 401, true, {}, {{"b.txt", failure_reason::session_ended}}},
        refused_folder_rename_case{"no answer",
                                   0,
                                   false,
                                   {"HEAD Renamed2/a.txt", "HEAD Renamed2/inner/b.txt"},
                                   {{"a.txt", failure_reason::no_answer}, {"b.txt", failure_reason::no_answer}}}),
    case_name<refused_folder_rename_case>);

TEST_F(Rename, AFolderWhoseCopyTheServerRefusesIsAnsweredFailed) {
  const std::int32_t x = add_file("a/x.txt", 3, FileState::remote);
  add_file("a/y.txt", 3, FileState::remote);
  const std::int32_t a = folder("a");
  os->route(object("b/x.txt"), reply(400));
  os->route(storage_url, reply(201));

  report_catcher report;
  EXPECT_EQ(rename_folder(a, "b", &report), folder_rename_result::failed);
  settle();
  EXPECT_EQ(report.told(), (told_files{{"x.txt", failure_reason::refused}}));
  EXPECT_EQ(state_of(x), FileState::remote);
  EXPECT_EQ(find_file(folder("b"), "x.txt") >= 0 ? state_of(find_file(folder("b"), "x.txt")) : FileState::removed,
            FileState::removed);
}

TEST_F(Rename, AFolderCannotTakeItsOwnNameALiveSiblingsOrARefusedOne) {
  add_file("a/x.txt", 3, FileState::remote);
  add_file("b/y.txt", 3, FileState::remote);
  const std::int32_t a = folder("a");
  for (const std::string name : {"a"s, "b"s, ""s, "."s, ".."s, "c/d"s, "c\td"s, "c\x7f"s}) {
    EXPECT_EQ(rename_folder(a, name), folder_rename_result::failed) << name;
  }
  EXPECT_EQ(rename_folder(0, "root"), folder_rename_result::failed);
  settle();
  EXPECT_TRUE(requests().empty());
}

TEST_F(Rename, AFolderWithNothingToMoveLeavesNoFolderOfTheNewName) {
  add_file("a/busy.txt", 3, FileState::uploading);
  const std::int32_t a = folder("a");
  const std::int32_t e = folder("empty");
  EXPECT_EQ(rename_folder(a, "a2"), folder_rename_result::no_files);
  EXPECT_EQ(rename_folder(e, "e2"), folder_rename_result::no_files);
  settle();
  EXPECT_TRUE(requests().empty());
  const auto names = on_model([](model& m) {
    const auto folders = m.catalogue->child_folders(0);
    return m.catalogue->folder_names(folders.name_ids);
  });
  EXPECT_EQ(names, (strings{"a", "empty"}));
}

// "Cancel All" cuts a rename off at its copy or at the delete of its
// source; the store is asked about the object the cut request was for,
// unless the request had not left the transport's queue yet: then it was
// never sent, and its object is as the catalogue had it.
struct cut_rename_case {
  const char* cut;      // the object whose request is cut off: "y.txt" (the copy) or "x.txt" (the source)
  bool sent;            // it had been sent when the cancel came
  int answer;           // the store's answer when asked about it
  bool old_shown;       // x.txt still shown
  bool new_shown;       // y.txt shown
  bool source_deleted;  // a delete of x.txt was sent
  file_rename_result reply;
  told_files told;
};

class CutRename : public Rename, public ::testing::WithParamInterface<cut_rename_case> {};

TEST_P(CutRename, FollowsWhatTheStoreHolds) {
  const cut_rename_case& c = GetParam();
  const std::int32_t old = add_file("x.txt", 3, FileState::remote);
  os->route(object("y.txt"), reply(201));
  os->route(object("x.txt"), reply(204));
  os->route(object(c.cut), reply(c.answer));
  if (c.sent) {
    os->hold(object(c.cut));
  } else {
    os->queue(object(c.cut));
  }
  auto got = std::make_shared<std::promise<file_rename_result>>();
  report_catcher report;
  subject->post_rename_file(
      old, "y.txt", [got](file_rename_result r) { got->set_value(r); }, report.reply());
  settle();
  EXPECT_EQ(cancel_all(), 1u);
  // A held request is sent only now, and cancelled before anything can
  // answer it; a queued one is never sent.
  os->inner->hold_completions();
  os->release(object(c.cut));
  os->inner->release_completions();
  settle();
  auto future = got->get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(future.get(), c.reply);
  EXPECT_EQ(requests_of("HEAD"), c.sent ? strings{"HEAD " + std::string(c.cut)} : strings{});
  EXPECT_EQ(state_of(old) == FileState::remote, c.old_shown);
  const std::int32_t renamed = find_file(0, "y.txt");
  EXPECT_EQ(state_of(renamed) == FileState::remote, c.new_shown);
  EXPECT_EQ(requests_of("DELETE").size(), c.source_deleted ? 1u : 0u);
  EXPECT_EQ(report.told(), c.told);
}

const told_files cancelled_x = {{"x.txt", failure_reason::cancelled}};

INSTANTIATE_TEST_SUITE_P(
    Stages, CutRename,
    ::testing::Values(
        // The copy was made: both names are on the store, and stay shown.
        cut_rename_case{"y.txt", true, 200, true, true, false, file_rename_result::ok, cancelled_x},
        cut_rename_case{"y.txt", true, 404, true, false, false, file_rename_result::failed, cancelled_x},
        cut_rename_case{"y.txt", true, 503, true, false, false, file_rename_result::failed, cancelled_x},
        cut_rename_case{"x.txt", true, 404, false, true, true, file_rename_result::ok, {}},
        cut_rename_case{"x.txt", true, 200, true, true, true, file_rename_result::ok, cancelled_x},
        cut_rename_case{"y.txt", false, 200, true, false, false, file_rename_result::failed, cancelled_x},
        // The copy is there and its source too.
        cut_rename_case{"x.txt", false, 404, true, true, false, file_rename_result::ok, cancelled_x}));

TEST_F(Rename, WithoutACatalogueNoReplyComes) {
  const std::int32_t g = add_file("x.txt", 3, FileState::remote);
  on_model([](model& m) { m.reset_account(); });
  std::atomic<bool> answered{false};
  subject->post_rename_file(g, "y.txt", [&answered](file_rename_result) { answered = true; });
  subject->post_rename_folder(1, "y", [&answered](folder_rename_result) { answered = true; });
  settle();
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace ov::test
