/*
 * Checks how local paths turn into upload lists: where two paths share a folder prefix, which
 * chosen or dropped items are taken, and which are refused and why. The fixture writes a small
 * folder tree to disk before each test, and one pair of expected lists for its Photos folder
 * serves most of the drops. The code under test works on that real tree, and its results are then
 * copied into plain local types that can be compared and printed. The comparisons are ordered, so
 * the tests fix the sequence of uploads, names and refusals as well as their content.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "desktop/explorer/upload_paths.h"
#include "desktop/support/explorer_test_support.h"

namespace ov {
namespace {

using strings = std::vector<std::string>;
using why = refused_upload::reason;
using refusals = std::vector<std::pair<std::string, why>>;

// Pairs can be compared and printed by the test library as they are. The order is kept, so an
// expectation also fixes that refusals come in the order the items were given.
refusals refused_of(const std::vector<refused_upload>& refused) {
  refusals out;
  for (const refused_upload& entry : refused) out.emplace_back(entry.path, entry.why);
  return out;
}

// One upload of a drop: its root, files and folders.
struct tree_lists {
  // An absolute folder without a slash at its end; the names in both lists are relative to it, as
  // "Photos/a.jpg" is below the fixture's root.
  std::string root;
  strings files;
  strings folders;
  // The same names in another order are not equal.
  bool operator==(const tree_lists& other) const {
    return root == other.root && files == other.files && folders == other.folders;
  }
};
using trees = std::vector<tree_lists>;

// The test library finds this operator through the type's namespace and uses it when a comparison
// fails. Each name is followed by a comma, so one file without folders reads {/r [a.txt,] []}.
std::ostream& operator<<(std::ostream& out, const tree_lists& tree) {
  out << "{" << tree.root << " [";
  for (const auto& f : tree.files) out << f << ",";
  out << "] [";
  for (const auto& f : tree.folders) out << f << ",";
  return out << "]}";
}

// Copies the uploads only; what was refused is compared separately, through refused_of.
trees trees_of(const drop_uploads& drop) {
  trees out;
  for (const upload_tree_lists& tree : drop.trees) out.push_back({tree.root, tree.files, tree.folders});
  return out;
}

// The length runs up to and including the last slash both paths have in common, not to the last
// equal byte: "/a/bc" and "/a/bd" agree for four bytes, yet the answer is 3, for "/a/".
TEST(CommonPrefixLength, EndsAtTheLastSharedSlash) {
  struct prefix_case {
    const char* a;
    const char* b;
    std::size_t length;
  };
  // "/home/u/Photos" is wholly contained in "/home/u/Photos/2019", but has no slash after Photos
  // to share, so the answer stays at 8, for "/home/u/". Without a common slash it is 0, even when
  // letters agree, as in "abc" and "abd".
  const prefix_case cases[] = {
      {"/home/u/a/x.txt", "/home/u/b/y.txt", 8},
      {"/home/u/a.txt", "/home/u/a.txt", 8},
      {"/a/bc", "/a/bd", 3},
      {"/home/u/Photos", "/home/u/Photos/2019", 8},
      {"/home/u/Photos", "/home/u/Photos2/a", 8},
      {"/a.txt", "/b.txt", 1},
      {"/", "/", 1},
      {"/", "/etc/passwd", 1},
      {"a/b", "c/d", 0},
      {"abc", "abd", 0},
      {"", "/a", 0},
      // Bytes, not characters: "é" is two bytes, the second of which differs.
      {"/caf\xc3\xa9/a", "/caf\xc3\xa8/a", 1},
      {"/\xc3\xa9t\xc3\xa9/x", "/\xc3\xa9t\xc3\xa9/y", 7},
  };
  for (const prefix_case& c : cases) {
    EXPECT_EQ(common_prefix_length(c.a, c.b), c.length) << c.a << " / " << c.b;
  }
}

class UploadPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The entries cover what a walk through a folder has to tell apart: hidden files and a hidden
    // folder, an empty folder, nested folders, a name beyond ASCII, and links to a file inside, a
    // file outside and a folder outside. A new visible entry below Photos also has to be added to
    // photo_files or photo_folders.
    tree.file("Photos/a.jpg");
    tree.file("Photos/.hidden.txt");
    tree.file("Photos/.cache/thumb.png");
    tree.folder("Photos/2019");
    tree.file("Photos/deep/er/x.txt");
    tree.file("Photos/\xc3\x9cml\xc3\xa4ut.txt");
    tree.file("outside/secret.txt");
    tree.link("Photos/link_in.jpg", tree.root + "/Photos/a.jpg");
    tree.link("Photos/link_out", tree.root + "/outside/secret.txt");
    tree.link("Photos/link_dir", tree.root + "/outside");
    tree.file("loose.txt");
  }

  test::local_tree tree;
  // Names start with "Photos/" because a dropped folder is rooted at its parent. The order is by
  // bytes: the last name begins with 0xc3 and so follows the ASCII letters. Among the folders,
  // each parent stands before what it contains.
  const strings photo_files{"Photos/a.jpg", "Photos/deep/er/x.txt", "Photos/\xc3\x9cml\xc3\xa4ut.txt"};
  const strings photo_folders{"Photos", "Photos/2019", "Photos/deep", "Photos/deep/er"};
};

// Files chosen in the upload-files dialog get a dropped file's checks: a
// link, a pipe, a device, a folder or a path that has gone is not uploaded,
// and each of them is refused with its reason.
TEST_F(UploadPathsTest, ChosenFilesKeepOnlyRegularFilesByTheirCanonicalPaths) {
  // Without the pipe on disk, its path would be refused as missing and the case would prove
  // nothing about pipes.
  ASSERT_EQ(::mkfifo((tree.root + "/pipe").c_str(), 0600), 0);
  const strings chosen = {tree.root + "/loose.txt",       tree.root + "/pipe",
                          tree.root + "/Photos/link_in.jpg", tree.root + "/Photos/link_out",
                          tree.root + "/Photos",          tree.root + "/missing.txt",
                          "/dev/null",                    tree.root + "/Photos/../Photos/a.jpg"};
  // Two of the eight paths remain. The one spelled with ".." comes back as plain Photos/a.jpg,
  // while link_in.jpg is refused although it leads to that same regular file: a path is judged as
  // a link before it is resolved.
  const chosen_files checked = chosen_upload_files(chosen);
  EXPECT_EQ(checked.files, (strings{tree.root + "/loose.txt", tree.root + "/Photos/a.jpg"}));
  EXPECT_EQ(refused_of(checked.refused), (refusals{{tree.root + "/pipe", why::not_regular_file},
                                                   {tree.root + "/Photos/link_in.jpg", why::link},
                                                   {tree.root + "/Photos/link_out", why::link},
                                                   {tree.root + "/Photos", why::folder},
                                                   {tree.root + "/missing.txt", why::missing},
                                                   {"/dev/null", why::not_regular_file}}));
  EXPECT_TRUE(chosen_upload_files({}).files.empty());
  EXPECT_TRUE(chosen_upload_files({}).refused.empty());
}

TEST_F(UploadPathsTest, ADroppedFolderKeepsItsNameHiddenEntriesAndLinksStayBehind) {
  const drop_uploads drop = drop_upload_lists({tree.root + "/Photos"});
  EXPECT_EQ(trees_of(drop), (trees{{tree.root, photo_files, photo_folders}}));
  // Hidden entries and links inside a dropped folder are left out silently; only an item that was
  // itself dropped gets a refusal.
  EXPECT_TRUE(drop.refused.empty());
}

TEST_F(UploadPathsTest, TheChosenFolderGivesWhatDroppingItGives) {
  const drop_uploads dropped = drop_upload_lists({tree.root + "/Photos"});
  ASSERT_EQ(dropped.trees.size(), 1u);
  const upload_tree_lists chosen = folder_upload_lists(tree.root + "/Photos");
  EXPECT_EQ(chosen.root, dropped.trees[0].root);
  EXPECT_EQ(chosen.files, dropped.trees[0].files);
  EXPECT_EQ(chosen.folders, dropped.trees[0].folders);

  // Reached through a linked parent, the folder still lies below its own
  // canonical parent.
  tree.link("via", tree.root);
  // Only the last part of the path must not be a link. Here the link is a parent, and the slash at
  // the end must not leave the folder with an empty name.
  const upload_tree_lists linked = folder_upload_lists(tree.root + "/via/Photos/");
  EXPECT_EQ(linked.root, tree.root);
  EXPECT_EQ(linked.files, photo_files);
  EXPECT_EQ(linked.folders, photo_folders);

  // A missing folder or a plain file yields empty lists, not an error.
  EXPECT_TRUE(folder_upload_lists(tree.root + "/missing").folders.empty());
  EXPECT_TRUE(folder_upload_lists(tree.root + "/loose.txt").files.empty());
}

TEST_F(UploadPathsTest, ADropFromOneFolderIsRootedThere) {
  EXPECT_EQ(trees_of(drop_upload_lists({tree.root + "/loose.txt"})), (trees{{tree.root, {"loose.txt"}, {}}}));

  // A loose file before the folder, and dropped twice: one upload, the file
  // once.
  strings files = photo_files;
  // Dropped first but expected last: within one upload the names do not follow the order of the
  // drop.
  files.push_back("loose.txt");
  const drop_uploads mixed =
      drop_upload_lists({tree.root + "/loose.txt", tree.root + "/Photos", tree.root + "/loose.txt"});
  EXPECT_EQ(trees_of(mixed), (trees{{tree.root, files, photo_folders}}));
  // The same file dropped again is passed over without a refusal, unlike a different file of the
  // same name.
  EXPECT_TRUE(mixed.refused.empty());

  // Both spellings resolve to one canonical path, so the file is listed once.
  const drop_uploads files_of_a_folder =
      drop_upload_lists({tree.root + "/Photos/deep/er/x.txt", tree.root + "/Photos/deep/er/../er/x.txt"});
  EXPECT_EQ(trees_of(files_of_a_folder), (trees{{tree.root + "/Photos/deep/er", {"x.txt"}, {}}}));
}

// Items dropped together from different local folders each land in the
// target folder under their own names; none takes the local folders' names
// along, and a second item of a name already dropped is refused, not merged
// into the first.
TEST_F(UploadPathsTest, ItemsFromDifferentFoldersKeepTheirOwnNames) {
  // Separate roots give the dropped items parents that have nothing to do with each other.
  test::local_tree home("home");
  test::local_tree other("other");
  const std::string homefile = home.file("homefile.txt");
  const std::string from_a = other.file("A/dA/fromA.txt");
  const std::string a_here = tree.file("a.txt");
  const std::string a_there = other.file("A/a.txt");
  // Makes a folder called a.txt, to collide with the files of that name.
  other.file("B/a.txt/inside.txt");
  other.file("Photos/b.jpg");
  struct drop_case {
    const char* name;
    strings dropped;
    trees uploads;
    refusals refused;
  };
  // Each upload is rooted at its items' own parent, even where one parent lies below another, and
  // uploads come in the order their first items were dropped. With a_here, homefile and a_there,
  // the first two open an upload each, and the third is refused because a.txt is taken. The reason
  // tells what holds the name, not what was refused: a folder arriving after a file gets
  // same_name_file.
  const std::vector<drop_case> cases = {
      {"loose files from two folders",
       {homefile, from_a},
       {{home.root, {"homefile.txt"}, {}}, {other.root + "/A/dA", {"fromA.txt"}, {}}},
       {}},
      {"loose files of a folder and of one below it",
       {tree.root + "/Photos/a.jpg", tree.root + "/Photos/deep/er/x.txt"},
       {{tree.root + "/Photos", {"a.jpg"}, {}}, {tree.root + "/Photos/deep/er", {"x.txt"}, {}}},
       {}},
      {"a file and a folder from different parents",
       {from_a, tree.root + "/Photos"},
       {{other.root + "/A/dA", {"fromA.txt"}, {}}, {tree.root, photo_files, photo_folders}},
       {}},
      {"a folder and a file from different parents",
       {tree.root + "/Photos", homefile},
       {{tree.root, photo_files, photo_folders}, {home.root, {"homefile.txt"}, {}}},
       {}},
      {"two files of the same name",
       {a_here, homefile, a_there},
       {{tree.root, {"a.txt"}, {}}, {home.root, {"homefile.txt"}, {}}},
       {{a_there, why::same_name_file}}},
      {"a folder of the name of a file dropped before it",
       {a_there, other.root + "/B/a.txt"},
       {{other.root + "/A", {"a.txt"}, {}}},
       {{other.root + "/B/a.txt", why::same_name_file}}},
      {"a file of the name of a folder dropped before it",
       {other.root + "/B/a.txt", a_there},
       {{other.root + "/B", {"a.txt/inside.txt"}, {"a.txt"}}},
       {{a_there, why::same_name_folder}}},
      {"two folders of the same name",
       {tree.root + "/Photos", other.root + "/Photos"},
       {{tree.root, photo_files, photo_folders}},
       {{other.root + "/Photos", why::same_name_folder}}},
  };
  for (const drop_case& c : cases) {
    const drop_uploads drop = drop_upload_lists(c.dropped);
    EXPECT_EQ(trees_of(drop), c.uploads) << c.name;
    EXPECT_EQ(refused_of(drop.refused), c.refused) << c.name;
  }
}

TEST_F(UploadPathsTest, LinksPipesDevicesAndWhatHasGoneAreRefused) {
  // One missing item does not hold back the rest of the drop.
  const drop_uploads drop = drop_upload_lists({tree.root + "/Photos", tree.root + "/missing.txt"});
  EXPECT_EQ(trees_of(drop), (trees{{tree.root, photo_files, photo_folders}}));
  EXPECT_EQ(refused_of(drop.refused), (refusals{{tree.root + "/missing.txt", why::missing}}));

  // Dropped links, pipes and devices are not uploaded, as the links inside
  // a folder are not, and each is refused with its reason.
  ASSERT_EQ(::mkfifo((tree.root + "/pipe").c_str(), 0600), 0);
  // link_dir leads to a folder but is refused as a link, and loose.txt still goes through among
  // four refusals.
  const drop_uploads special =
      drop_upload_lists({tree.root + "/Photos/link_out", tree.root + "/pipe", tree.root + "/Photos/link_dir",
                         "/dev/null", tree.root + "/loose.txt"});
  EXPECT_EQ(trees_of(special), (trees{{tree.root, {"loose.txt"}, {}}}));
  EXPECT_EQ(refused_of(special.refused), (refusals{{tree.root + "/Photos/link_out", why::link},
                                                   {tree.root + "/pipe", why::not_regular_file},
                                                   {tree.root + "/Photos/link_dir", why::link},
                                                   {"/dev/null", why::not_regular_file}}));
  // An empty or relative path starts no upload.
  EXPECT_TRUE(drop_upload_lists({"", "relative/path"}).trees.empty());
}

TEST_F(UploadPathsTest, ARootWithWideCharactersIsCutInBytes) {
  // The folder name "Café €" has 6 characters but 9 bytes, so a root measured in characters would
  // cut the relative names in the wrong place.
  tree.file("Caf\xc3\xa9 \xe2\x82\xac/Photos/a.jpg");
  const drop_uploads drop = drop_upload_lists({tree.root + "/Caf\xc3\xa9 \xe2\x82\xac/Photos"});
  EXPECT_EQ(trees_of(drop), (trees{{tree.root + "/Caf\xc3\xa9 \xe2\x82\xac", {"Photos/a.jpg"}, {"Photos"}}}));
}

TEST_F(UploadPathsTest, RelativeEntriesComeOnlyFromBelowTheBase) {
  strings files;
  strings folders;
  // Each call resolves its path and appends to one of the two lists. "Photos/.." resolves to the
  // base itself and adds nothing. Links are followed here: link_out is listed as its target, which
  // lies below this base, but the same target is left out when the base is Photos. Nothing is
  // deduplicated, so link_in.jpg lists Photos/a.jpg a second time.
  add_relative_entry(tree.root, tree.root + "/Photos/a.jpg", files, folders);
  add_relative_entry(tree.root, tree.root + "/Photos/2019", files, folders);
  add_relative_entry(tree.root, tree.root + "/Photos/..", files, folders);
  add_relative_entry(tree.root, tree.root + "/Photos/link_out", files, folders);
  add_relative_entry(tree.root, tree.root + "/Photos/link_in.jpg", files, folders);
  add_relative_entry(tree.root + "/Photos", tree.root + "/outside/secret.txt", files, folders);
  EXPECT_EQ(files, (strings{"Photos/a.jpg", "outside/secret.txt", "Photos/a.jpg"}));
  EXPECT_EQ(folders, strings{"Photos/2019"});

  // The base "/" gets no second "/": "/usr" is "usr", not "sr".
  files.clear();
  folders.clear();
  add_relative_entry("/", "/usr", files, folders);
  EXPECT_EQ(folders, strings{"usr"});
}

}  // namespace
}  // namespace ov
