/*
 * Checks opening and saving of catalogue files against a recording OS layer, so the tests compare
 * the copy calls that were requested. Both fixtures seed files through add_file, run the model on
 * its own thread and then read the calls back. Opening yields a kind and the path of a read-only
 * copy, delivered through a callback; saving yields a single batch call with target names and
 * cached sources, plus an optional report. Outcomes set on the OS layer have to be in place before
 * the request that should meet them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "edits_fixture.h"

namespace ov::test {
namespace {

using strings = std::vector<std::string>;
using namespace std::string_literals;

// The hex form puts the second word first: 0xab00000000000001 gives the leading sixteen digits and
// 0x2 the trailing sixteen. Cached files are named by this string, so the two constants must
// change together.
constexpr content_hash hash_one{0x0000000000000002ULL, 0xab00000000000001ULL};
constexpr const char* hex_one = "ab000000000000010000000000000002";

// Turns the callback reply of post_open_file into a return value, so each test reads as a plain
// call.
class OpenFile : public EditsTest {
 protected:
  struct opened {
    FileType kind = FileType::other;
    std::string path;
    // Taken inside the callback itself, since after the hand-over the test thread can no longer
    // tell where the reply ran.
    bool on_ui_thread = false;
  };

  opened open(std::int32_t file) {
    // Shared with the callback, so a reply that comes after the timeout below still finds a live
    // promise.
    auto got = std::make_shared<std::promise<opened>>();
    auto future = got->get_future();
    // A plain pointer: the reply may still be held on the UI thread when the
    // test ends, and the last reference to that thread must not go there.
    const ov::test::ui_thread* ui_thread = ui.get();
    subject->post_open_file(file, [got, ui_thread](FileType kind, std::string path) {
      got->set_value({kind, std::move(path), ui_thread->is_current()});
    });
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "no reply";
      return {};
    }
    return future.get();
  }
};

TEST_F(OpenFile, GivesTheKindAndAReadOnlyCopyUnderTheFilesOwnNameOnTheUiThread) {
  const std::int32_t g = add_file("docs/notes.txt", 3, FileState::cached, hash_one);
  const auto notes = open(g);
  EXPECT_EQ(notes.kind, FileType::text);
  // The file's id forms the directory, which keeps files of equal name but different folders
  // apart; the stored folder "docs" is not carried over.
  const std::string copy = "/data/opened/" + std::to_string(g) + "/notes.txt";
  EXPECT_EQ(notes.path, copy);
  EXPECT_TRUE(notes.on_ui_thread);
  const auto copies = os->calls("copy_read_only");
  ASSERT_EQ(copies.size(), 1u);
  // The source is the cache entry, named by hash with the extension in upper case: notes.txt is
  // read from the .TXT entry.
  EXPECT_EQ(copies[0].args, (std::vector<std::string>{std::string(cache) + "/" + hex_one + ".TXT", copy}));

  // Kinds that are not opened get no copy and no path.
  const auto readme = open(add_file("README", 3, FileState::cached, hash_one));
  EXPECT_EQ(readme.kind, FileType::other);
  EXPECT_EQ(readme.path, "");
  EXPECT_EQ(os->calls("copy_read_only").size(), 1u);

  // The extension is matched without regard to case.
  EXPECT_EQ(open(add_file("clip.Mp4", 3, FileState::cached, hash_one)).kind, FileType::video);

  // A copy that cannot be made opens nothing.
  os_outcome failed;
  failed.ok = false;
  os->inner->set_outcome("copy_read_only", failed);
  // The kind comes from the name, so it is still reported when the copy fails; the empty path
  // alone signals the failure.
  const auto photo = open(add_file("photo.jpg", 3, FileState::cached, hash_one));
  EXPECT_EQ(photo.kind, FileType::image);
  EXPECT_EQ(photo.path, "");
}

TEST_F(OpenFile, WithoutACatalogueNoReplyComes) {
  const std::int32_t g = add_file("notes.txt", 3, FileState::cached);
  on_model([](model& m) { m.reset_account(); });
  std::atomic<bool> answered{false};
  subject->post_open_file(g, [&answered](FileType, std::string) { answered = true; });
  // A reply that never comes cannot be waited for, so pending work is drained before the flag is
  // read.
  settle();
  EXPECT_FALSE(answered);
}

class SaveFiles : public EditsTest {
 protected:
  // Settles before returning, so callers can inspect the recorded calls straight away.
  void save(const std::string& directory, std::vector<std::int32_t> folders, std::vector<std::int32_t> files) {
    on_model([&](model& m) { m.save_files(directory, folders, files); });
    settle();
  }
  static std::string cached(const std::string& extension) { return std::string(cache) + "/" + hex_one + extension; }
};

TEST_F(SaveFiles, AFolderGivesItsCachedFilesUnderTheirPaths) {
  add_file("a/x.jpg", 5, FileState::cached, hash_one);
  // Inside the folder but not cached, while other.jpg is cached but outside it: each fails just
  // one of the two conditions.
  add_file("a/y.jpg", 5, FileState::remote, hash_one);
  add_file("other.jpg", 5, FileState::cached, hash_one);
  save("/home/u/Saved", {folder("a")}, {});
  const auto calls = os->calls("copy_files_into");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[0], "/home/u/Saved");
  // The two lists run in parallel: lists[0] holds targets relative to the directory, lists[1] the
  // cached source at the same index.
  EXPECT_EQ(calls[0].lists[0], (strings{"a/x.jpg"}));
  EXPECT_EQ(calls[0].lists[1], (strings{cached(".JPG")}));
}

TEST_F(SaveFiles, FilesWithoutASizeOrAHashAreLeftOut) {
  const std::int32_t empty = add_file("empty.txt", 0, FileState::cached, hash_one);
  const std::int32_t unhashed = add_file("unhashed.txt", 4, FileState::cached, content_hash{0, 0});
  const std::int32_t busy = add_file("busy.txt", 4, FileState::downloading, hash_one);
  save("/home/u/Saved", {}, {empty, unhashed, busy});
  // With every file filtered out, no call is made at all, not even one with empty lists.
  EXPECT_TRUE(os->calls("copy_files_into").empty());
}

// Unsafe path parts are dropped, not resolved: "a/../b/y.txt" becomes "a/b/y.txt" rather than
// "b/y.txt", and "../../x" becomes "x". "../.." has nothing left and is skipped, whereas ".. "
// with its trailing space is an ordinary name and stays.
TEST_F(SaveFiles, StoredNamesNeverClimbOutOfTheChosenFolder) {
  add_file("../../x", 5, FileState::cached, hash_one);
  add_file("a/../b/y.txt", 5, FileState::cached, hash_one);
  add_file("a/b/y.txt", 5, FileState::cached, hash_one);
  // The s suffix keeps the embedded NUL; as a plain literal the name would end after "e".
  add_file("e\0vil/z.txt"s, 5, FileState::cached, hash_one);
  add_file("../..", 5, FileState::cached, hash_one);
  add_file("../.. ", 5, FileState::cached, hash_one);
  // Folder 0 covers the whole tree, so files at any depth are taken.
  save("/home/u/Saved", {0}, {});
  const auto calls = os->calls("copy_files_into");
  ASSERT_EQ(calls.size(), 1u);
  // Sorted by the stored path; of two that come to the same target the
  // first is taken.
  EXPECT_EQ(calls[0].lists[0], (strings{".. ", "x", "a/b/y.txt", "z.txt"}));
  EXPECT_EQ(calls[0].lists[1].size(), 4u);
}

// The report tells how many went under another name and which could not be
// saved at all, by their stored paths; names that come to a target already
// taken count among the latter.
TEST_F(SaveFiles, TheReplyTellsWhatWasRenamedAndWhatCouldNotBeSaved) {
  add_file("a/../b/y.txt", 5, FileState::cached, hash_one);
  add_file("a/b/y.txt", 5, FileState::cached, hash_one);
  add_file("b.txt", 5, FileState::cached, hash_one);
  add_file("c.txt", 5, FileState::cached, hash_one);
  os_outcome saved;
  // One result per requested target, in order: a differing path means renamed, an equal one saved
  // as asked, an empty one not saved.
  saved.paths = {"a/b/y (1).txt", "b.txt", ""};
  os->inner->set_outcome("copy_files_into", saved);
  auto reported = std::make_shared<std::promise<model::save_report>>();
  on_model([reported](model& m) {
    m.save_files("/home/u/Saved", {0}, {}, [reported](const model::save_report& r) { reported->set_value(r); });
  });
  auto future = reported->get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const model::save_report report = future.get();
  EXPECT_EQ(os->calls("copy_files_into").at(0).lists[0], (strings{"a/b/y.txt", "b.txt", "c.txt"}));
  // The renamed file counts as saved too: "a/b/y (1).txt" and "b.txt" make two.
  EXPECT_EQ(report.saved, 2u);
  EXPECT_EQ(report.renamed, 1u);
  // "a/../b/y.txt" sorts first and takes the target, so the stored "a/b/y.txt" fails before any
  // copying; "c.txt" fails through its empty result.
  EXPECT_EQ(report.failed, (strings{"a/b/y.txt", "c.txt"}));
}

// Files not downloaded yet, remote or still downloading, are not copied; the
// report names them, and comes also when nothing else is saved. Files going
// away or still being uploaded are not among them.
TEST_F(SaveFiles, TheReplyNamesTheFilesNotDownloadedYet) {
  add_file("a/x.jpg", 5, FileState::remote, hash_one);
  add_file("a/w.jpg", 5, FileState::downloading, hash_one);
  add_file("a/z.jpg", 5, FileState::deleting, hash_one);
  add_file("a/u.jpg", 5, FileState::uploading, hash_one);
  const std::int32_t cached_file = add_file("b.txt", 5, FileState::cached, hash_one);
  const std::int32_t remote_file = add_file("c.txt", 5, FileState::remote, hash_one);
  const auto report_of = [this](std::vector<std::int32_t> folders, std::vector<std::int32_t> files) {
    auto reported = std::make_shared<std::promise<model::save_report>>();
    on_model([&, reported](model& m) {
      m.save_files("/home/u/Saved", folders, files, [reported](const model::save_report& r) { reported->set_value(r); });
    });
    auto future = reported->get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return future.get();
  };
  const model::save_report some = report_of({folder("a")}, {cached_file, remote_file});
  EXPECT_EQ(some.saved, 1u);
  // Files from the folder and those picked singly are merged into one list, ordered by stored
  // path.
  EXPECT_EQ(some.not_downloaded, (strings{"a/w.jpg", "a/x.jpg", "c.txt"}));
  EXPECT_EQ(os->calls("copy_files_into").at(0).lists[0], strings{"b.txt"});

  // Forgets the first request's copy, so the final check sees only the second.
  os->inner->clear_calls();
  const model::save_report none = report_of({}, {remote_file});
  EXPECT_EQ(none.saved, 0u);
  EXPECT_EQ(none.not_downloaded, strings{"c.txt"});
  EXPECT_TRUE(os->calls("copy_files_into").empty());
}

TEST_F(SaveFiles, NoChosenFolderSavesNothing) {
  // Cached, with a size and a hash, so only the missing directory can be what stops the copy.
  const std::int32_t g = add_file("x.txt", 5, FileState::cached, hash_one);
  save("", {}, {g});
  EXPECT_TRUE(os->calls("copy_files_into").empty());
}

}  // namespace
}  // namespace ov::test
