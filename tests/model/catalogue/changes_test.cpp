/*
 * Checks the calls that change a content_index: splitting paths, adding, copying and removing
 * files, moving files between states, taking in listings and planning a folder rename. Each test
 * builds its own catalogue, mostly through add_file, and compares change_count before and after a
 * call, so a call that counts too often fails as surely as one that gives a wrong answer. Folder
 * and file ids are handed out in order of creation, with the root as folder 0, and the literal ids
 * in the expectations depend on that. Adding a path earlier in a test therefore shifts the numbers
 * after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/catalogue/content_index.h"

namespace ov {
namespace {

using ids = std::vector<std::int32_t>;

// Splitting the path makes its folders as a side effect, and the size and state are then set
// directly by id, so a file can start in a state that real use would reach only through other
// calls. The default hash has no zero half, which lets mark_downloading take the file.
std::int32_t add_file(content_index& c, const std::string& path, std::uint64_t size,
                      FileState state = FileState::remote, content_hash hash = {7, 8}) {
  const auto split = c.split_path(path);
  const std::int32_t g = c.add_or_revive_file(split.first, split.second, hash);
  c.set_size(g, size);
  c.set_state(g, state);
  return g;
}

// The cases share one catalogue and run in order, so folders_after is a running total that
// includes the root.
struct split_case {
  const char* path;
  std::int32_t folder;
  const char* last;
  std::int32_t folders_after;
};

TEST(SplitPath, MakesTheFoldersOfEveryComponent) {
  // The first row makes a (1) and b (2), which with the root gives 3 folders; "a/d/" later adds d
  // (3) and "e//b" adds e (4). A closing slash gives the folder itself with an empty last name. An
  // empty component gives folder 0 and an empty name, yet folders made before it stay.
  const split_case cases[] = {
      {"a/b/c.txt", 2, "c.txt", 3},
      {"a/b/c.txt", 2, "c.txt", 3},  // a second call makes nothing
      {"c.txt", 0, "c.txt", 3},
      {"a/b/", 2, "", 3},
      {"a/d/", 3, "", 4},
      {"a//b", 0, "", 4},
      {"/a", 0, "", 4},
      {"e//b", 0, "", 5},  // e is made before the empty component
      {"", 0, "", 5},
      {"a/", 1, "", 5},
  };
  content_index c;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    const auto got = c.split_path(k.path);
    EXPECT_EQ(got.first, k.folder);
    EXPECT_EQ(got.second, k.last);
    EXPECT_EQ(c.folder_count(), k.folders_after);
  }
  // Parent and path of the ids confirm the order of creation: b lies under a, and e came last
  // although its own path was refused.
  EXPECT_EQ(c.folder_parent(1), 0);
  EXPECT_EQ(c.folder_parent(2), 1);
  EXPECT_EQ(c.folder_path(2), "a/b");
  EXPECT_EQ(c.folder_path(4), "e");
}

TEST(FindOrAddFolder, CountsEveryCallAndRefusesNamesThatAreNoComponent) {
  content_index c;
  const std::int32_t a = c.find_or_add_folder(0, "a b");
  // The count starts at 0, so making a folder adds two, while the call below that merely finds it
  // adds one.
  EXPECT_EQ(c.change_count(), 2);
  EXPECT_EQ(c.find_or_add_folder(0, "a b"), a);
  EXPECT_EQ(c.change_count(), 3);
  // Refusal is answered with 0, which is also the id of the root, so callers have to treat 0 as
  // "no folder made". Nothing is added or counted.
  for (const char* bad : {"", "x/y", "/"}) {
    EXPECT_EQ(c.find_or_add_folder(0, bad), 0) << bad;
  }
  // Only folders 0 and 1 exist here, so 7 is no valid parent.
  EXPECT_EQ(c.find_or_add_folder(7, "x"), 0);
  EXPECT_EQ(c.folder_count(), 2);
  EXPECT_EQ(c.change_count(), 3);
}

TEST(AddOrReviveFile, ExistingFileKeepsItsIdAndOnlyGoneOnesAreRevived) {
  content_index c;
  const std::int32_t g = add_file(c, "a/x.txt", 5, FileState::cached, {1, 2});
  std::int32_t before = c.change_count();
  // The file is live, so the new hash {9, 9} is dropped, the cached state stays and no change is
  // counted.
  EXPECT_EQ(c.add_or_revive_file(1, "x.txt", {9, 9}), g);
  EXPECT_EQ(c.change_count(), before);
  EXPECT_EQ(c.file_state(g), FileState::cached);
  EXPECT_EQ(c.file_hash(g), (content_hash{1, 2}));

  // Both states count as gone: adding the name again gives the old id, turns the state to remote
  // and counts one change. The size of 5 outlives both rounds.
  for (const FileState gone : {FileState::removed, FileState::reserved}) {
    c.set_state(g, gone);
    before = c.change_count();
    EXPECT_EQ(c.add_or_revive_file(1, "x.txt", {9, 9}), g);
    EXPECT_EQ(c.file_state(g), FileState::remote);
    EXPECT_EQ(c.change_count(), before + 1);
    EXPECT_EQ(c.file_size(g), 5U);
  }
  // A file is refused with -1, not 0, because 0 is a valid file id. The folder 9 in the last of
  // these calls does not exist.
  EXPECT_EQ(c.add_or_revive_file(1, "", {}), -1);
  EXPECT_EQ(c.add_or_revive_file(1, "p/q", {}), -1);
  EXPECT_EQ(c.add_or_revive_file(9, "x.txt", {}), -1);
  EXPECT_EQ(c.file_count(), 1);
}

TEST(AddFileCopy, CopiesEverythingButThePercentUnderAFreeName) {
  content_index c;
  const std::int32_t g = add_file(c, "a/x.txt", 5, FileState::cached, {1, 2});
  // The percent is set to a value other than 0 so that the 0 expected of the copy proves it was
  // left out.
  c.set_percent(g, 100);
  c.set_thumbnail(g, {9, 8});
  const std::int32_t before = c.change_count();
  const std::int32_t h = c.add_file_copy(g, "y.txt");
  ASSERT_NE(h, -1);
  const file_record r = c.describe_file(h);
  EXPECT_EQ(r.name, "y.txt");
  EXPECT_EQ(r.size, 5U);
  EXPECT_EQ(r.hash, (content_hash{1, 2}));
  EXPECT_EQ(r.state, FileState::cached);
  EXPECT_EQ(r.percent, 0);
  EXPECT_EQ(r.thumbnail, (std::vector<std::uint8_t>{9, 8}));
  EXPECT_EQ(c.file_folder(h), 1);
  EXPECT_EQ(c.change_count(), before + 1);

  // The name is taken by the live copy first and by the removed one after that; a copy never takes
  // over an entry, unlike add_or_revive_file, which revives it.
  EXPECT_EQ(c.add_file_copy(g, "y.txt"), -1);
  c.mark_file_removed(h);
  EXPECT_EQ(c.add_file_copy(g, "y.txt"), -1) << "a removed entry still holds its name";
  EXPECT_EQ(c.add_file_copy(g, ""), -1);
  EXPECT_EQ(c.add_file_copy(g, "s/t"), -1);
  EXPECT_EQ(c.add_file_copy(99, "z.txt"), -1);
  // "z.txt" is still free, so the state of the source is the sole reason for each refusal. A file
  // in the middle of a transfer or on its way out cannot be copied.
  for (const FileState busy : {FileState::downloading, FileState::uploading, FileState::deleting, FileState::removed}) {
    c.set_state(g, busy);
    EXPECT_EQ(c.add_file_copy(g, "z.txt"), -1) << static_cast<int>(busy);
  }
}

TEST(MarkFileRemoved, FlagsEmptiedFoldersUpwardAndReturnsTheTopmost) {
  content_index c;
  const std::int32_t g = add_file(c, "a/b/only.txt", 1);
  const std::int32_t before = c.change_count();
  // Removing the only file empties b (2) and then a (1), so both are flagged and the topmost, 1,
  // is returned. The walk stops before the root, and the whole of it counts as one change.
  EXPECT_EQ(c.mark_file_removed(g), 1);
  EXPECT_TRUE(c.folder_is_removed(1));
  EXPECT_TRUE(c.folder_is_removed(2));
  EXPECT_FALSE(c.folder_is_removed(0));
  EXPECT_EQ(c.change_count(), before + 1);
  // A file that is already removed and an id out of range both give -1 and leave the count alone.
  EXPECT_EQ(c.mark_file_removed(g), -1);
  EXPECT_EQ(c.mark_file_removed(-1), -1);
  EXPECT_EQ(c.change_count(), before + 1);
}

TEST(MarkFileRemoved, StopsBelowAFolderThatStillHoldsSomething) {
  content_index c;
  const std::int32_t g = add_file(c, "a/b/only.txt", 1);
  add_file(c, "a/keep.txt", 1);
  // Folder a still holds keep.txt, so only b (2) is flagged and becomes the topmost.
  EXPECT_EQ(c.mark_file_removed(g), 2);
  EXPECT_FALSE(c.folder_is_removed(1));
  const std::int32_t h = add_file(c, "p/q/r.txt", 1);
  // p is 3 and q is 4. The empty but live sub-folder is enough to keep q, so the removal flags no
  // folder and returns -1, although the file itself was a valid one.
  c.find_or_add_folder(4, "live");
  EXPECT_EQ(c.mark_file_removed(h), -1);
}

// Holds one start state and the states expected after mark_deleting and after mark_downloading,
// each run on its own catalogue.
struct walk_case {
  FileState start;
  std::uint64_t size;
  content_hash hash;
  FileState after_delete;
  FileState after_download;
};

TEST(StateWalks, DeletingAndDownloadingTakeOnlyTheirFiles) {
  // Deleting takes remote and cached files whatever their size or hash. Downloading takes only
  // remote ones, and of those neither the file of size 0 nor the one whose hash starts with 0.
  // Files in any other state stay as they are.
  const walk_case cases[] = {
      {FileState::remote, 5, {1, 1}, FileState::deleting, FileState::downloading},
      {FileState::remote, 0, {1, 1}, FileState::deleting, FileState::remote},
      {FileState::remote, 5, {0, 1}, FileState::deleting, FileState::remote},
      {FileState::cached, 5, {1, 1}, FileState::deleting, FileState::cached},
      {FileState::downloading, 5, {1, 1}, FileState::downloading, FileState::downloading},
      {FileState::uploading, 5, {1, 1}, FileState::uploading, FileState::uploading},
      {FileState::deleting, 5, {1, 1}, FileState::deleting, FileState::deleting},
      {FileState::removed, 5, {1, 1}, FileState::removed, FileState::removed},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.start));
    for (const bool deleting : {true, false}) {
      content_index c;
      const std::int32_t g = add_file(c, "a/f.bin", k.size, k.start, k.hash);
      const std::int32_t before = c.change_count();
      // The deletion selects by folder and the download by file id, so both ways of selecting are
      // covered. The folder id 1 is a.
      const collected_files got = deleting ? c.mark_deleting({1}, {}) : c.mark_downloading({}, {g});
      const FileState expected = deleting ? k.after_delete : k.after_download;
      EXPECT_EQ(c.file_state(g), expected);
      // A file counts as taken exactly when its state is expected to move; then it and its folder
      // are reported and one change is counted. Otherwise both lists are empty and the count
      // stands still.
      const bool taken = expected != k.start;
      EXPECT_EQ(got.files, taken ? ids{g} : ids{});
      EXPECT_EQ(got.folders, taken ? ids{1} : ids{});
      EXPECT_EQ(c.change_count(), before + (taken ? 1 : 0));
    }
  }
}

TEST(StateWalks, UnfinishedTransfersAreResetWithTheirPercent) {
  content_index c;
  const std::int32_t d1 = add_file(c, "d1", 1, FileState::downloading);
  const std::int32_t u = add_file(c, "u", 1, FileState::uploading);
  // The upload sits between the two downloads, so the expected {d1, d2} shows that the reset picks
  // by state and keeps the order of ids.
  const std::int32_t d2 = add_file(c, "d2", 1, FileState::downloading);
  c.set_percent(d1, 40);
  c.set_percent(u, 60);
  const std::int32_t before = c.change_count();
  EXPECT_EQ(c.reset_downloading(), (ids{d1, d2}));
  EXPECT_EQ(c.remove_uploading(), ids{u});
  // Each call counts one change however many files it handled: two downloads and one upload make
  // 2, not 3.
  EXPECT_EQ(c.change_count(), before + 2);
  EXPECT_EQ(c.describe_file(d1).percent, 0);
  EXPECT_EQ(c.describe_file(u).percent, 0);
  EXPECT_EQ(c.file_state(u), FileState::removed);
  // A second reset finds no file left in the downloading state and so counts nothing.
  EXPECT_TRUE(c.reset_downloading().empty());
  EXPECT_EQ(c.change_count(), before + 2);
}

TEST(ApplyListedNames, EveryStartStateListedOrNot) {
  // listed and unlisted are the states expected after a listing that names the file and after one
  // that does not.
  struct listed_case {
    FileState start;
    FileState listed;
    FileState unlisted;
  };
  // Being listed leaves live states alone and brings reserved and removed files back as remote.
  // Being absent removes every file except one still uploading, which the listing cannot be
  // expected to know yet.
  const listed_case cases[] = {
      {FileState::remote, FileState::remote, FileState::removed},
      {FileState::downloading, FileState::downloading, FileState::removed},
      {FileState::uploading, FileState::uploading, FileState::uploading},
      {FileState::reserved, FileState::remote, FileState::removed},
      {FileState::cached, FileState::cached, FileState::removed},
      {FileState::deleting, FileState::deleting, FileState::removed},
      {FileState::removed, FileState::remote, FileState::removed},
  };
  for (const auto& k : cases) {
    for (const bool listed : {true, false}) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(k.start) << (listed ? " listed" : " unlisted"));
      content_index c;
      const std::int32_t g = add_file(c, "a/f.txt", 3, k.start);
      // The listing without the file still names another one, so this checks an absent file and
      // not an empty listing.
      c.apply_listed_names(listed ? std::vector<std::string>{"a/f.txt"} : std::vector<std::string>{"other.txt"});
      EXPECT_EQ(c.file_state(g), listed ? k.listed : k.unlisted);
      EXPECT_EQ(c.file_size(g), 3U);
    }
  }
}

TEST(ApplyListedNames, FolderMarkersKeepFoldersAndEverythingUnnamedGoes) {
  content_index c;
  const std::int32_t first = add_file(c, "first.txt", 1);
  add_file(c, "gone/old.txt", 1);
  const std::int32_t up = add_file(c, "gone/up.txt", 1, FileState::uploading);
  const std::int32_t before = c.change_count();
  // Names with a closing slash are folder markers: they make or keep a folder but no file. The
  // empty name in the middle is passed over without ending the run.
  c.apply_listed_names({"a/x.txt", "", "b/", "c/d/"});
  // find_file takes a folder id and a plain name, so split_path on "a/" serves to turn the path
  // into the id.
  const std::int32_t x = c.find_file(c.split_path("a/").first, "x.txt");
  ASSERT_GE(x, 0);
  // This file is made after x, so the second listing has to remove unnamed files on both sides of
  // the ones it names.
  const std::int32_t later = add_file(c, "late.txt", 1);
  c.apply_listed_names({"a/x.txt", "b/", "c/d/", "gone/up.txt"});
  EXPECT_EQ(c.file_state(x), FileState::remote);
  EXPECT_EQ(c.file_state(first), FileState::removed);
  EXPECT_EQ(c.file_state(later), FileState::removed);
  EXPECT_EQ(c.file_state(up), FileState::uploading);
  // The root carries the flag even though it has live sub-folders, so its flag says nothing about
  // what lies below it.
  EXPECT_TRUE(c.folder_is_removed(0));
  EXPECT_FALSE(c.folder_is_removed(c.split_path("a/").first));
  EXPECT_FALSE(c.folder_is_removed(c.split_path("c/d/").first));
  EXPECT_FALSE(c.folder_is_removed(c.split_path("gone/").first));
  EXPECT_GT(c.change_count(), before);
  std::vector<std::string> roots = c.folder_names(c.child_folders(0).name_ids);
  EXPECT_EQ(roots, (std::vector<std::string>{"a", "b", "c", "gone"}));
}

TEST(ApplyListedNames, UnlistedFolderIsFlaggedAndListingItAgainBringsItBack) {
  content_index c;
  add_file(c, "p/q/r.txt", 1);
  c.apply_listed_names({"s.txt"});
  // p is 1 and q is 2; neither is named any more, so both are flagged and p vanishes from the
  // root's children.
  EXPECT_TRUE(c.folder_is_removed(1));
  EXPECT_TRUE(c.folder_is_removed(2));
  EXPECT_TRUE(c.child_folders(0).folder_ids.empty());
  c.apply_listed_names({"p/q/r.txt"});
  // Listing the path again revives file 0 and its folders under their old ids. The count of 3
  // (root, p, q) shows that no duplicates were made.
  EXPECT_EQ(c.file_state(0), FileState::remote);
  EXPECT_EQ(c.child_folders(0).folder_ids, ids{1});
  EXPECT_EQ(c.folder_count(), 3);
}

// The _after fields describe the one existing file a/b/c.txt, even where the listing names
// something else. changed holds the folder ids that merge_listing should return.
struct merge_case {
  const char* what;
  const char* name;
  std::int64_t size;
  content_hash hash;
  std::uint64_t size_after;
  content_hash hash_after;
  FileState state_after;
  std::int32_t percent_after;
  ids changed;
};

TEST(MergeListing, SizesAndHashesOfKnownFilesOnly) {
  // a is 1 and b is 2, so {1, 2} is the file's folder with its parent. A new hash makes the cached
  // content stale, so the file drops to remote and 0 percent, while a new size alone keeps both. A
  // negative size is skipped, and unknown paths create nothing, unlike in apply_listed_names.
  const merge_case cases[] = {
      {"unchanged", "a/b/c.txt", 10, {1, 2}, 10, {1, 2}, FileState::cached, 100, {}},
      {"size", "a/b/c.txt", 11, {1, 2}, 11, {1, 2}, FileState::cached, 100, {1, 2}},
      {"hash of a cached file", "a/b/c.txt", 10, {1, 3}, 10, {1, 3}, FileState::remote, 0, {1, 2}},
      {"negative size", "a/b/c.txt", -1, {1, 2}, 10, {1, 2}, FileState::cached, 100, {}},
      {"unknown file", "a/b/d.txt", 99, {5, 5}, 10, {1, 2}, FileState::cached, 100, {}},
      {"unknown folder", "a/z/c.txt", 99, {5, 5}, 10, {1, 2}, FileState::cached, 100, {}},
      {"folder marker", "a/b/", 0, {0, 0}, 10, {1, 2}, FileState::cached, 100, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    content_index c;
    const std::int32_t g = add_file(c, "a/b/c.txt", 10, FileState::cached, {1, 2});
    c.set_percent(g, 100);
    // Measured after the setup, so any growth comes from merge_listing alone. Even the unknown
    // names must not be stored.
    const std::uint64_t size_before = c.serialized_size();
    const std::int32_t folders = c.folder_count();
    const std::int32_t before = c.change_count();
    EXPECT_EQ(c.merge_listing({k.name}, {k.size}, {k.hash}), k.changed);
    EXPECT_EQ(c.file_size(g), k.size_after);
    EXPECT_EQ(c.file_hash(g), k.hash_after);
    EXPECT_EQ(c.file_state(g), k.state_after);
    EXPECT_EQ(c.describe_file(g).percent, k.percent_after);
    EXPECT_EQ(c.folder_count(), folders);
    // A new size and a new hash count one change each, so a row altering both would expect 2.
    const std::int32_t changes = (k.size_after != 10 ? 1 : 0) + (k.hash_after != content_hash{1, 2} ? 1 : 0);
    EXPECT_EQ(c.change_count(), before + changes);
    if (changes == 0) EXPECT_EQ(c.serialized_size(), size_before) << "no pool may grow";
  }
}

TEST(MergeListing, TopLevelFileReportsTheRootAndClearsItsFlag) {
  content_index c;
  const std::int32_t g = add_file(c, "top.txt", 1, FileState::remote, {0, 0});
  add_file(c, "a/x.txt", 1);
  c.apply_listed_names({"top.txt", "a/x.txt"});
  // apply_listed_names leaves the root flagged even when it lists a file there, which gives
  // merge_listing a flag to clear.
  ASSERT_TRUE(c.folder_is_removed(0));
  // The third name has no size or hash and is passed over. a/x.txt comes with its present values,
  // so only the root is reported, for top.txt, whose size and hash both differ.
  EXPECT_EQ(c.merge_listing({"top.txt", "a/x.txt", "ignored"}, {2, 1}, {{3, 4}, {7, 8}}), ids{0});
  EXPECT_FALSE(c.folder_is_removed(0));
  EXPECT_EQ(c.file_hash(g), (content_hash{3, 4}));
  EXPECT_EQ(c.file_size(g), 2U);
}

class RenameFolderTest : public ::testing::Test {
 protected:
  // a (1) holding x (remote), y (cached), busy (downloading), gone (removed)
  // and the sub-folders s (2, live, holding s/z) and dead (3, removed).
  void SetUp() override {
    x = add_file(c, "a/x", 1);
    y = add_file(c, "a/y", 2, FileState::cached);
    add_file(c, "a/busy", 3, FileState::downloading);
    add_file(c, "a/gone", 4, FileState::removed);
    z = add_file(c, "a/s/z", 5);
    // Has to follow a/s/z, whose path makes s as folder 2; only then does dead get the id 3 that
    // is flagged next.
    c.find_or_add_folder(1, "dead");
    c.set_folder_removed(3);
  }
  content_index c;
  std::int32_t x = 0, y = 0, z = 0;
};

TEST_F(RenameFolderTest, NameInUseGivesNoPlan) {
  c.find_or_add_folder(0, "b");
  // "a" is the folder's own name and "b" a live sibling; the other two are no valid component. A
  // target of 0 means there is no plan, and no half-made folder may be left behind.
  for (const char* name : {"a", "b", "", "p/q"}) {
    SCOPED_TRACE(name);
    const std::int32_t folders = c.folder_count();
    const folder_rename_plan plan = c.plan_folder_rename(1, name);
    EXPECT_EQ(plan.target, 0);
    EXPECT_TRUE(plan.pairs.empty());
    EXPECT_EQ(c.folder_count(), folders);
  }
  // The root cannot be renamed, whatever the name.
  EXPECT_EQ(c.plan_folder_rename(0, "root").target, 0);
}

TEST_F(RenameFolderTest, FreeNameMirrorsLiveFoldersAndPairsCopyableFiles) {
  const std::int32_t before = c.change_count();
  const folder_rename_plan plan = c.plan_folder_rename(1, "b");
  const std::int32_t b = plan.target;
  EXPECT_EQ(c.folder_path(b), "b");
  // Of the five files only x, y and z are paired: busy is in transfer and gone is removed. Files
  // of the folder itself come before those of its sub-folders.
  ASSERT_EQ(plan.pairs.size(), 3U);
  EXPECT_EQ(plan.pairs[0].first, x);
  EXPECT_EQ(plan.pairs[1].first, y);
  EXPECT_EQ(plan.pairs[2].first, z);
  // first is the old file and second its copy, which sits at the same relative path below b and
  // keeps the state of the original.
  EXPECT_EQ(c.file_path(plan.pairs[0].second), "b/x");
  EXPECT_EQ(c.file_state(plan.pairs[1].second), FileState::cached);
  EXPECT_EQ(c.file_path(plan.pairs[2].second), "b/s/z");
  EXPECT_EQ(c.folder_names(c.child_folders(b).name_ids), std::vector<std::string>{"s"});
  // Each live folder with its mirror, parents first; the removed one has none.
  const std::int32_t s_new = c.child_folders(b).folder_ids.at(0);
  EXPECT_EQ(plan.folders, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, b}, {2, s_new}}));
  EXPECT_GT(c.change_count(), before);
  // The old folder is untouched until its moves complete.
  EXPECT_EQ(c.file_names(c.folder_files(1).name_ids), (std::vector<std::string>{"busy", "x", "y"}));
}

TEST_F(RenameFolderTest, RemovedSiblingOfTheNewNameIsRevived) {
  const std::int32_t b = c.find_or_add_folder(0, "b");
  const std::int32_t b_dead = c.find_or_add_folder(b, "dead");
  c.set_folder_removed(b_dead);
  c.set_folder_removed(b);
  const folder_rename_plan plan = c.plan_folder_rename(1, "b");
  // The flagged folder b is reused under its old id and loses its flag, so no second folder of
  // that name appears.
  EXPECT_EQ(plan.target, b);
  EXPECT_FALSE(c.folder_is_removed(b));
  EXPECT_TRUE(c.folder_is_removed(b_dead)) << "a removed sub-folder is not mirrored";
  EXPECT_EQ(plan.pairs.size(), 3U);
}

TEST(Setters, ChangeNothingCountedAndKeepValuesInRange) {
  content_index c;
  const std::int32_t g = add_file(c, "f", 1);
  const std::int32_t before = c.change_count();
  // The answer tells whether the state really moved: setting the same state, an unknown id or the
  // value 7 gives false.
  EXPECT_FALSE(c.set_state(g, FileState::remote));
  EXPECT_TRUE(c.set_state(g, FileState::cached));
  EXPECT_FALSE(c.set_state(g + 1, FileState::cached));
  EXPECT_FALSE(c.set_state(g, static_cast<FileState>(7)));
  // A percent is clamped to 0..100, so 250 becomes 100 and -5 becomes 0.
  c.set_percent(g, 250);
  EXPECT_EQ(c.describe_file(g).percent, 100);
  c.set_percent(g, -5);
  EXPECT_EQ(c.describe_file(g).percent, 0);
  // 5000000000 lies above 2^32 (4294967296), so a size cut to 32 bits would show here. The
  // all-ones size below is refused, not clamped, and the old one stays.
  c.set_size(g, 5000000000ULL);
  EXPECT_EQ(c.file_size(g), 5000000000ULL);
  c.set_size(g, ~0ULL);
  EXPECT_EQ(c.file_size(g), 5000000000ULL);
  c.set_hash(g, {5, 6});
  EXPECT_EQ(c.file_hash(g), (content_hash{5, 6}));
  c.set_thumbnail(g, {1});
  EXPECT_EQ(c.describe_file(g).thumbnail, std::vector<std::uint8_t>{1});
  c.set_thumbnail(g, {});
  EXPECT_TRUE(c.describe_file(g).thumbnail.empty());
  c.set_percent(g + 1, 5);
  c.set_size(-1, 5);
  // None of the setters counts a change, so a caller that wants one counted has to call
  // increment_change_count itself.
  EXPECT_EQ(c.change_count(), before);
  c.increment_change_count();
  EXPECT_EQ(c.change_count(), before + 1);
}

}  // namespace
}  // namespace ov
