/*
 * Checks what a content_index answers when it is read: views of a folder, paths, lookups by name
 * and the collecting of files from a selection. The views hide removed entries and return name
 * ids, which the helpers here turn back into text. Removed entries keep their ids and can still be
 * found by name, and several tests rest on that difference. As ids follow the order of creation,
 * with the root as folder 0, the setup of a test fixes the numbers it expects.
 */
#include "model/catalogue/content_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ov {
namespace {

using ids = std::vector<std::int32_t>;

std::vector<std::string> child_names(content_index& c, std::int32_t folder) {
  return c.folder_names(c.child_folders(folder).name_ids);
}

std::vector<std::string> shown_files(content_index& c, std::int32_t folder) {
  return c.file_names(c.folder_files(folder).name_ids);
}

// The hash is derived from the size, so files of different sizes differ in hash too, and neither
// half is 0 even for a file of size 0.
std::int32_t add_file(content_index& c, const std::string& path, std::uint64_t size,
                      FileState state = FileState::remote) {
  const auto split = c.split_path(path);
  const std::int32_t g = c.add_or_revive_file(split.first, split.second, {size + 1, size + 2});
  c.set_size(g, size);
  c.set_state(g, state);
  return g;
}

TEST(ContentIndex, NewCatalogueHoldsTheRootOnly) {
  content_index c;
  EXPECT_EQ(c.folder_count(), 1);
  EXPECT_EQ(c.file_count(), 0);
  EXPECT_EQ(c.change_count(), 0);
  EXPECT_EQ(c.folder_name(0), "");
  // The root is its own parent, so a walk upward has to stop at id 0; it will not meet a -1.
  EXPECT_EQ(c.folder_parent(0), 0);
  EXPECT_EQ(c.folder_path(0), "");
  EXPECT_TRUE(c.child_folders(0).folder_ids.empty());
  EXPECT_TRUE(c.folder_files(0).file_ids.empty());
  EXPECT_TRUE(c.ancestors(0).empty());
}

TEST(ContentIndex, IdsOutsideTheRangesGetTheEmptyAnswers) {
  content_index c;
  add_file(c, "a/x.txt", 3);
  // Folders 0 and 1 and file 0 exist, so the loops try an id below the range, the first one past
  // its end and one far beyond.
  for (const std::int32_t folder : {-1, 2, 1000}) {
    SCOPED_TRACE(folder);
    EXPECT_TRUE(c.child_folders(folder).folder_ids.empty());
    EXPECT_TRUE(c.folder_files(folder).file_ids.empty());
    EXPECT_EQ(c.folder_parent(folder), -1);
    EXPECT_TRUE(c.ancestors(folder).empty());
    EXPECT_EQ(c.folder_path(folder), "");
    EXPECT_EQ(c.find_file(folder, "x.txt"), -1);
    // An unknown folder is not reported as empty, so code that flags empty folders leaves it
    // alone.
    EXPECT_FALSE(c.folder_is_empty(folder));
  }
  for (const std::int32_t file : {-1, 1, 1000}) {
    SCOPED_TRACE(file);
    // This answer equals that of a file in the root; the id of -1 from describe_file is what tells
    // the two apart.
    EXPECT_EQ(c.file_folder(file), 0);
    EXPECT_EQ(c.file_hash(file), (content_hash{0, 0}));
    EXPECT_EQ(c.describe_file(file).id, -1);
    EXPECT_EQ(c.file_path(file), "");
  }
}

TEST(ContentIndex, ChildFoldersAreLiveOnesInByteOrder) {
  content_index c;
  for (const char* name : {"b", "B", "a", "ab", "\xc3\xa9t\xc3\xa9", "z"}) c.find_or_add_folder(0, name);
  // Names are ordered by unsigned bytes: B (0x42) comes before a (0x61), a prefix before the
  // longer name, and the accented name, starting with 0xC3, after z (0x7A). Comparing signed chars
  // would put it first.
  EXPECT_EQ(child_names(c, 0), (std::vector<std::string>{"B", "a", "ab", "b", "z", "\xc3\xa9t\xc3\xa9"}));
  EXPECT_TRUE(child_names(c, 1).empty());
}

TEST(ContentIndex, RemovedChildFolderHidesAndComesBackUnderItsId) {
  content_index c;
  const std::int32_t a = c.find_or_add_folder(0, "a");
  const std::int32_t b = c.find_or_add_folder(0, "b");
  c.set_folder_removed(a);
  EXPECT_EQ(c.child_folders(0).folder_ids, ids{b});
  // The subtree of the root includes the root itself and skips the flagged folder.
  EXPECT_EQ(c.subtree_folders({0}), (ids{0, b}));
  // Asking for the name again clears the flag and gives back the old id, so the count stays at 3.
  EXPECT_EQ(c.find_or_add_folder(0, "a"), a);
  EXPECT_EQ(c.child_folders(0).folder_ids, (ids{a, b}));
  EXPECT_EQ(c.folder_count(), 3);
}

TEST(ContentIndex, FolderFilesShowsEveryFileButRemovedOnesSortedByName) {
  content_index c;
  const std::int32_t f = c.find_or_add_folder(0, "f");
  const std::int32_t zero = add_file(c, "f/x.txt", 0);
  const std::int32_t gone = add_file(c, "f/gone.txt", 4, FileState::removed);
  const std::int32_t up = add_file(c, "f/B.txt", 0, FileState::uploading);
  const std::int32_t big = add_file(c, "f/a.txt", 7, FileState::cached);
  c.set_percent(big, 100);
  c.set_thumbnail(big, {1, 2, 3});
  const FilesDetail d = c.folder_files(f);
  // The vectors of a FilesDetail run in parallel: index 1 is a.txt in each of them, with size 7,
  // percent 100 and its thumbnail. The removed file leaves no gap.
  EXPECT_EQ(d.file_ids, (ids{up, big, zero}));
  EXPECT_EQ(c.file_names(d.name_ids), (std::vector<std::string>{"B.txt", "a.txt", "x.txt"}));
  EXPECT_EQ(d.sizes, (std::vector<std::uint64_t>{0, 7, 0}));
  EXPECT_EQ(d.percents, (ids{0, 100, 0}));
  EXPECT_EQ(d.states, (std::vector<FileState>{FileState::uploading, FileState::cached, FileState::remote}));
  EXPECT_EQ(d.thumbnails, (std::vector<std::vector<std::uint8_t>>{{}, {1, 2, 3}, {}}));
  // The view hides the removed file, but a lookup by name still finds it, which is what lets it be
  // revived.
  EXPECT_EQ(c.find_file(f, "gone.txt"), gone);
}

// A file that a view shows is content: a folder holding only a 0-byte file
// is not empty, so removing its other file does not flag it.
TEST(ContentIndex, ShownZeroByteFileKeepsItsFolder) {
  content_index c;
  const std::int32_t zero = add_file(c, "a/empty.txt", 0);
  const std::int32_t other = add_file(c, "a/other.txt", 9);
  EXPECT_FALSE(c.folder_is_empty(c.file_folder(zero)));
  EXPECT_EQ(c.mark_file_removed(other), -1);
  EXPECT_FALSE(c.folder_is_removed(c.file_folder(zero)));
  EXPECT_EQ(shown_files(c, c.file_folder(zero)), std::vector<std::string>{"empty.txt"});
  // With its last shown file gone the folder is empty, so it is flagged and returned.
  EXPECT_EQ(c.mark_file_removed(zero), c.file_folder(zero));
}

TEST(ContentIndex, PathsJoinNamesAndObjectPathsPercentEncodeThem) {
  content_index c;
  const std::int32_t docs = add_file(c, "My Docs/a b.txt", 1);
  const std::int32_t top = add_file(c, "top file.txt", 1);
  const std::int32_t deep = add_file(c, "r\xc3\xa9sum\xc3\xa9/50%/a#b?.txt", 1);
  EXPECT_EQ(c.file_path(docs), "My Docs/a b.txt");
  EXPECT_EQ(c.file_object_path(docs), "My%20Docs/a%20b.txt");
  EXPECT_EQ(c.folder_object_path(c.file_folder(docs)), "My%20Docs");
  EXPECT_EQ(c.file_path(top), "top file.txt");
  EXPECT_EQ(c.file_object_path(top), "top%20file.txt");
  EXPECT_EQ(c.file_path(deep), "r\xc3\xa9sum\xc3\xa9/50%/a#b?.txt");
  // Each byte is encoded on its own, so the accented letter becomes %C3%A9, and a literal percent
  // sign becomes %25. The slashes between components stay as they are.
  EXPECT_EQ(c.file_object_path(deep), "r%C3%A9sum%C3%A9/50%25/a%23b%3F.txt");
  EXPECT_EQ(c.folder_path(c.file_folder(deep)), "r\xc3\xa9sum\xc3\xa9/50%");
  EXPECT_EQ(c.folder_object_path(0), "");
  // The list starts at the outermost folder, ends with the folder asked for and leaves out the
  // root. The first file's folder took id 1, and the top-level file made none.
  EXPECT_EQ(c.ancestors(c.file_folder(deep)), (ids{2, 3}));
}

TEST(ContentIndex, LookupsByNameDoNotGrowThePools) {
  content_index c;
  add_file(c, "a/x.txt", 1);
  // The serialized size serves as a probe: a lookup that stored an unknown name would make it
  // grow.
  const std::uint64_t before = c.serialized_size();
  EXPECT_EQ(c.find_file(1, "never.txt"), -1);
  // The name exists in the catalogue but not in this folder, so a known name alone is no match.
  EXPECT_EQ(c.find_file(0, "x.txt"), -1);
  EXPECT_EQ(c.find_file(1, "x.txt"), 0);
  EXPECT_EQ(c.serialized_size(), before);
}

class CollectTest : public ::testing::Test {
 protected:
  // a (1) / b (2) / c (3), a / gone (4, removed), d (5); files spread over
  // them, one of each state that matters.
  void SetUp() override {
    a_x = add_file(c, "a/x.txt", 1);
    ab_y = add_file(c, "a/b/y.txt", 1);
    abc_z = add_file(c, "a/b/c/z.txt", 1, FileState::downloading);
    gone_w = add_file(c, "a/gone/w.txt", 1);
    d_v = add_file(c, "d/v.txt", 1);
    c.set_folder_removed(4);
  }
  static bool any(std::int32_t) { return true; }

  content_index c;
  std::int32_t a_x = 0, ab_y = 0, abc_z = 0, gone_w = 0, d_v = 0;
};

TEST_F(CollectTest, SelectedFolderCoversItsLiveSubtreeAndEachFileComesOnce) {
  const std::int32_t before = c.change_count();
  // Folder 2 lies inside folder 1, and ab_y is named twice as well as covered by both, yet it
  // comes once. The folders are those that hold a collected file, and the whole call counts one
  // change.
  const collected_files got = c.collect({2, 1}, {ab_y, d_v, ab_y}, any);
  EXPECT_EQ(got.files, (ids{a_x, ab_y, abc_z, d_v}));
  EXPECT_EQ(got.folders, (ids{1, 2, 3, 5}));
  EXPECT_EQ(c.change_count(), before + 1);
}

TEST_F(CollectTest, RemovedFolderCountsOnlyWhenSelectedItself) {
  // Folder 4 is flagged, so the walk down from its parent passes it by; selecting it directly
  // still reaches its file.
  EXPECT_EQ(c.collect({4}, {}, any).files, ids{gone_w});
  EXPECT_EQ(c.collect({1}, {}, [this](std::int32_t g) { return g == gone_w; }).files, ids{});
}

TEST_F(CollectTest, PredicateFiltersAndNothingFoundChangesNothing) {
  const auto remote = [this](std::int32_t g) { return c.file_state(g) == FileState::remote; };
  EXPECT_EQ(c.collect({2}, {}, remote).files, ids{ab_y});
  const std::int32_t before = c.change_count();
  // z is reached through its folder and by id, but it is downloading, so the predicate drops it
  // both times. An empty result counts no change.
  const collected_files none = c.collect({3}, {abc_z}, remote);
  EXPECT_TRUE(none.files.empty());
  EXPECT_TRUE(none.folders.empty());
  EXPECT_EQ(c.change_count(), before);
}

TEST_F(CollectTest, SelectedRootCoversEverythingLive) {
  EXPECT_EQ(c.collect({0, 2}, {}, any).files, (ids{a_x, ab_y, abc_z, d_v}));
}

TEST_F(CollectTest, SetQueriesAreAscendingAndUnique) {
  EXPECT_EQ(c.folders_of({d_v, a_x, abc_z, a_x}), (ids{1, 3, 5}));
  // Each folder brings itself and its parents: 3 adds 2 and 1, while the root adds nothing.
  EXPECT_EQ(c.ancestors_of({3, 5, 0, 2}), (ids{1, 2, 3, 5}));
  EXPECT_EQ(c.folder_file_pairs({d_v, a_x, d_v}),
            (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, a_x}, {5, d_v}}));
  EXPECT_EQ(c.subtree_folders({2, 1, 2}), (ids{1, 2, 3}));
  EXPECT_EQ(c.files_in_state(FileState::downloading), ids{abc_z});
  // Unlike the queries above, this one keeps the order of its input, so state i belongs to the
  // i-th id given.
  EXPECT_EQ(c.states_of({abc_z, a_x}), (std::vector<FileState>{FileState::downloading, FileState::remote}));
}

}  // namespace
}  // namespace ov
