// The catalogue against a plain tree of structs that does every operation
// the slow, obvious way, under long runs of random operations, with a save
// and reload now and then.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "model/catalogue/catalogue_file.h"

namespace ov {
namespace {

// Runs each random operation on content_index and on a model held in two vectors, where an entry's
// index is its id and removal sets a flag or state instead of erasing. Folders and files are drawn
// from the model and both sides get the same arguments, so ids have to agree from the first step:
// one entry too many or too few would shift every later id. Return values are compared on the
// spot. Every hundred steps expect_same compares the whole state, then the catalogue is saved,
// parsed and used in its reloaded form from there on.
struct ref_folder {
  std::int32_t parent;
  std::string name;
  bool removed;
};

// Size and hash stay in place when the state becomes removed, so a revived file comes back with
// its old values.
struct ref_file {
  std::int32_t folder;
  std::string name;
  std::uint64_t size;
  content_hash hash;
  FileState state;
};

// Folder 0 is the root and its own parent, so scans for children start at 1; from 0 the root would
// turn up as its own child. A folder is added under a parent that already exists, so a parent's id
// is below its children's and every walk upwards ends at 0.
struct reference {
  std::vector<ref_folder> folders{{0, "", false}};
  std::vector<ref_file> files;

  // Flagged folders match as well, which is how find_or_add_folder gives a removed folder its old
  // id back.
  std::int32_t folder_named(std::int32_t parent, const std::string& name) const {
    for (std::size_t j = 1; j < folders.size(); ++j) {
      if (folders[j].parent == parent && folders[j].name == name) return static_cast<std::int32_t>(j);
    }
    return -1;
  }
  // The newest entry of a name: a copy over a name takes it over.
  std::int32_t file_named(std::int32_t folder, const std::string& name) const {
    for (std::size_t g = files.size(); g-- > 0;) {
      if (files[g].folder == folder && files[g].name == name) return static_cast<std::int32_t>(g);
    }
    return -1;
  }
  // Apart from removed files, the one kind hidden is a file with no name and size 0 that is not
  // uploading. A remote file "a" of size 0 is shown, and so is a reserved one.
  bool visible(const ref_file& f) const {
    if (f.state == FileState::removed) return false;
    return f.state == FileState::uploading || f.size != 0 || !f.name.empty();
  }
  // Looks one level down only: a flagged subfolder does not count, whatever is still stored below
  // it, and the folder's own flag plays no part.
  bool empty(std::int32_t f) const {
    for (std::size_t j = 1; j < folders.size(); ++j) {
      if (folders[j].parent == f && !folders[j].removed) return false;
    }
    for (const auto& file : files) {
      if (file.folder == f && visible(file)) return false;
    }
    return true;
  }
  // Clears the flag of this one folder. Flagged folders above it stay flagged, so callers that
  // walk a path enter each level in turn.
  std::int32_t find_or_add_folder(std::int32_t parent, const std::string& name) {
    const std::int32_t found = folder_named(parent, name);
    if (found >= 0) {
      folders[static_cast<std::size_t>(found)].removed = false;
      return found;
    }
    folders.push_back({parent, name, false});
    return static_cast<std::int32_t>(folders.size() - 1);
  }
  // The hash is used for a new entry only; a found one keeps its hash and size, and keeps its
  // state too unless it was removed or reserved.
  std::int32_t add_or_revive_file(std::int32_t folder, const std::string& name, content_hash hash) {
    const std::int32_t found = file_named(folder, name);
    if (found >= 0) {
      auto& f = files[static_cast<std::size_t>(found)];
      if (f.state == FileState::removed || f.state == FileState::reserved) f.state = FileState::remote;
      return found;
    }
    files.push_back({folder, name, 0, hash, FileState::remote});
    return static_cast<std::int32_t>(files.size() - 1);
  }
  // Returns the topmost folder that the removal emptied, or -1 if none was or the file was already
  // removed. With a/b/x as the only file, b is flagged, then a, and a's id is returned; if a holds
  // another visible file, b's id is returned.
  std::int32_t mark_file_removed(std::int32_t g) {
    auto& f = files[static_cast<std::size_t>(g)];
    if (f.state == FileState::removed) return -1;
    f.state = FileState::removed;
    std::int32_t top = -1;
    // The order matters: the file is already removed when its folder is tested, and each folder is
    // flagged before its parent is tested, so neither keeps the level above from counting as
    // empty.
    for (std::int32_t d = f.folder; d != 0 && empty(d); d = folders[static_cast<std::size_t>(d)].parent) {
      folders[static_cast<std::size_t>(d)].removed = true;
      top = d;
    }
    return top;
  }
  // Any entry of that name in the folder blocks the copy, even a removed one, because file_named
  // ignores the state.
  std::int32_t add_file_copy(std::int32_t g, const std::string& name) {
    const ref_file source = files[static_cast<std::size_t>(g)];
    if (file_named(source.folder, name) >= 0) return -1;
    if (source.state != FileState::remote && source.state != FileState::cached) return -1;
    files.push_back({source.folder, name, source.size, source.hash, source.state});
    return static_cast<std::int32_t>(files.size() - 1);
  }
  // Returns the files it changed in ascending id order, each once, even if a file is picked both
  // by its id and by its folder.
  std::vector<std::int32_t> mark_deleting(std::int32_t folder, std::int32_t file) {
    std::vector<std::int32_t> set{folder};
    // The set grows while it is walked, so the loop goes by index; push_back may move the
    // elements. Flagged subfolders are not followed, but the starting folder is taken even if
    // flagged.
    for (std::size_t i = 0; i < set.size(); ++i) {
      for (std::size_t j = 1; j < folders.size(); ++j) {
        if (folders[j].parent == set[i] && !folders[j].removed) set.push_back(static_cast<std::int32_t>(j));
      }
    }
    const auto takes = [](const ref_file& f) { return f.state == FileState::remote || f.state == FileState::cached; };
    std::vector<std::int32_t> found;
    for (std::size_t g = 0; g < files.size(); ++g) {
      const bool selected =
          static_cast<std::int32_t>(g) == file || std::find(set.begin(), set.end(), files[g].folder) != set.end();
      if (selected && takes(files[g])) found.push_back(static_cast<std::int32_t>(g));
    }
    for (const std::int32_t g : found) files[static_cast<std::size_t>(g)].state = FileState::deleting;
    return found;
  }

  void apply_listed_names(const std::vector<std::string>& names) {
    std::vector<bool> seen_folders(folders.size(), false);
    std::vector<bool> seen_files(files.size(), false);
    for (const std::string& name : names) {
      std::int32_t f = 0;
      std::size_t pos = 0;
      bool bad = false;
      for (std::size_t slash; (slash = name.find('/', pos)) != std::string::npos; pos = slash + 1) {
        // An empty part stops the name, but the folders before it are already entered and marked:
        // "a//x.txt" keeps folder a and adds no file.
        if (slash == pos) {
          bad = true;
          break;
        }
        f = find_or_add_folder(f, name.substr(pos, slash - pos));
        // The folder may be new, so the marks have to grow before its id is used as an index.
        seen_folders.resize(folders.size(), false);
        seen_folders[static_cast<std::size_t>(f)] = true;
      }
      // A name ending in a slash stands for a folder alone. For "a/b/" the parts a and b are
      // entered, pos becomes 4, the length of the name, and no file follows. The empty name stops
      // here too, with pos 0.
      if (bad || pos == name.size()) continue;
      const std::int32_t g = add_or_revive_file(f, name.substr(pos), {0, 0});
      seen_files.resize(files.size(), false);
      seen_files[static_cast<std::size_t>(g)] = true;
    }
    seen_folders.resize(folders.size(), false);
    // The root never gets a mark, so every listing leaves it flagged until merge_listing meets a
    // name that revives it.
    for (std::size_t j = 0; j < folders.size(); ++j) folders[j].removed = !seen_folders[j];
    seen_files.resize(files.size(), false);
    for (std::size_t g = 0; g < files.size(); ++g) {
      // Files the listing lacks are removed, except those still uploading.
      if (!seen_files[g] && files[g].state != FileState::uploading) files[g].state = FileState::removed;
    }
  }

  // Adds no entries: a name whose folder or file is unknown is passed over. The three vectors run
  // in parallel, so sizes and hashes need at least as many items as names.
  void merge_listing(const std::vector<std::string>& names, const std::vector<std::int64_t>& sizes,
                     const std::vector<content_hash>& hashes) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      const std::size_t slash = name.rfind('/');
      // With no slash, or with a malformed directory, the chain stays at the root, and the root is
      // revived. For "a/b/x" it becomes a, b without the root, whose flag is then left alone.
      std::vector<std::int32_t> chain{0};
      std::string last = name;
      if (slash != std::string::npos) {
        const std::string directory = name.substr(0, slash);
        last = name.substr(slash + 1);
        // For "a//x.txt" the last slash is at 2, so the directory is "a/" and is rejected by its
        // final slash.
        if (directory.empty() || directory.front() == '/' || directory.back() == '/' ||
            directory.find("//") != std::string::npos) {
          last.clear();
        } else {
          chain.clear();
          std::int32_t f = 0;
          std::size_t pos = 0;
          for (;;) {
            const std::size_t next = directory.find('/', pos);
            f = folder_named(f, directory.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
            if (f < 0) break;
            chain.push_back(f);
            if (next == std::string::npos) break;
            pos = next + 1;
          }
          // Leaves before the reviving loop, so a path that is only partly known revives none of
          // its folders.
          if (f < 0) continue;
        }
      }
      for (const std::int32_t f : chain) folders[static_cast<std::size_t>(f)].removed = false;
      if (last.empty()) continue;
      const std::int32_t g = file_named(chain.back(), last);
      if (g < 0) continue;
      auto& file = files[static_cast<std::size_t>(g)];
      // A negative size means that none is known, and the old one stays.
      if (sizes[i] >= 0) file.size = static_cast<std::uint64_t>(sizes[i]);
      if (file.hash != hashes[i]) {
        file.hash = hashes[i];
        // A new hash turns a cached file back to remote. Any other state is kept, so a removed
        // file takes the new size and hash but stays removed.
        if (file.state == FileState::cached) file.state = FileState::remote;
      }
    }
  }

  std::vector<std::int32_t> children(std::int32_t f) const {
    std::vector<std::int32_t> out;
    for (std::size_t j = 1; j < folders.size(); ++j) {
      if (folders[j].parent == f && !folders[j].removed) out.push_back(static_cast<std::int32_t>(j));
    }
    // Compares names byte by byte, so "B" comes before "a". Names are unique within a folder, so
    // no ties arise that std::sort could order either way.
    std::sort(out.begin(), out.end(), [this](std::int32_t a, std::int32_t b) {
      return folders[static_cast<std::size_t>(a)].name < folders[static_cast<std::size_t>(b)].name;
    });
    return out;
  }
  std::vector<std::int32_t> shown(std::int32_t f) const {
    std::vector<std::int32_t> out;
    for (std::size_t g = 0; g < files.size(); ++g) {
      if (files[g].folder == f && visible(files[g])) {
        out.push_back(static_cast<std::int32_t>(g));
      }
    }
    std::sort(out.begin(), out.end(), [this](std::int32_t a, std::int32_t b) {
      return files[static_cast<std::size_t>(a)].name < files[static_cast<std::size_t>(b)].name;
    });
    return out;
  }
  // Built from the folder upwards: for b inside a, p is "b" and then "a/b". The root gives an
  // empty string, so callers leave out the slash after it.
  std::string path(std::int32_t f) const {
    std::string p;
    for (; f != 0; f = folders[static_cast<std::size_t>(f)].parent) {
      p = folders[static_cast<std::size_t>(f)].name + (p.empty() ? "" : "/" + p);
    }
    return p;
  }
};

// The counts are compared first because the loops below index the model by the catalogue's ids. A
// failed ASSERT leaves this function, not the test that called it.
void expect_same(content_index& c, const reference& r) {
  ASSERT_EQ(c.folder_count(), static_cast<std::int32_t>(r.folders.size()));
  ASSERT_EQ(c.file_count(), static_cast<std::int32_t>(r.files.size()));
  for (std::int32_t f = 0; f < c.folder_count(); ++f) {
    SCOPED_TRACE(::testing::Message() << "folder " << f);
    ASSERT_EQ(c.child_folders(f).folder_ids, r.children(f));
    ASSERT_EQ(c.folder_files(f).file_ids, r.shown(f));
    ASSERT_EQ(c.folder_path(f), r.path(f));
    ASSERT_EQ(c.folder_is_removed(f), r.folders[static_cast<std::size_t>(f)].removed);
    // The root's emptiness is not compared; mark_file_removed in the model stops at the root
    // without asking for it either.
    if (f != 0) ASSERT_EQ(c.folder_is_empty(f), r.empty(f));
  }
  for (std::int32_t g = 0; g < c.file_count(); ++g) {
    const auto& e = r.files[static_cast<std::size_t>(g)];
    ASSERT_EQ(c.file_state(g), e.state) << g;
    ASSERT_EQ(c.file_size(g), e.size) << g;
    ASSERT_EQ(c.file_hash(g), e.hash) << g;
    ASSERT_EQ(c.file_folder(g), e.folder) << g;
    ASSERT_EQ(c.file_name(g), e.name) << g;
  }
}

class ReferenceTree : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ReferenceTree, RandomOperationsAgreeWithThePlainTree) {
  std::mt19937 rng(GetParam());
  // A small pool shared by folders and files makes names collide often, so finding and reviving
  // get as much use as adding. It holds a pair differing in case, a space, a prefix of another
  // name and a name outside ASCII.
  const std::vector<std::string> names{"a", "b", "B", "c d", "\xc3\xa9", "x.txt", "ab"};
  const auto pick_name = [&] { return names[rng() % names.size()]; };
  auto c = std::make_unique<content_index>();
  reference r;
  for (int step = 0; step < 1500; ++step) {
    SCOPED_TRACE(::testing::Message() << "step " << step);
    const auto folder = static_cast<std::int32_t>(rng() % r.folders.size());
    const auto file = r.files.empty() ? -1 : static_cast<std::int32_t>(rng() % r.files.size());
    switch (rng() % 10) {
      case 0:
      case 1: {
        const std::string name = pick_name();
        ASSERT_EQ(c->find_or_add_folder(folder, name), r.find_or_add_folder(folder, name));
        break;
      }
      case 2:
      case 3: {
        const std::string name = pick_name();
        const content_hash h{rng() % 3, rng() % 3};
        ASSERT_EQ(c->add_or_revive_file(folder, name, h), r.add_or_revive_file(folder, name, h));
        break;
      }
      case 4:
        if (file >= 0) ASSERT_EQ(c->mark_file_removed(file), r.mark_file_removed(file));
        break;
      case 5:
        if (file >= 0) {
          const auto s = static_cast<FileState>(rng() % 7);
          // The model's state is read here before the next line overwrites it. Setting removed
          // this way flags no folders in the model, unlike mark_file_removed.
          ASSERT_EQ(c->set_state(file, s), r.files[static_cast<std::size_t>(file)].state != s);
          r.files[static_cast<std::size_t>(file)].state = s;
        }
        break;
      case 6:
        if (file >= 0) {
          const std::uint64_t size = rng() % 3 == 0 ? 0 : rng();
          c->set_size(file, size);
          r.files[static_cast<std::size_t>(file)].size = size;
        }
        break;
      case 7:
        if (file >= 0) {
          const std::string name = pick_name();
          ASSERT_EQ(c->add_file_copy(file, name), r.add_file_copy(file, name));
        }
        break;
      case 8:
        if (rng() % 2 == 0) {
          c->set_folder_removed(folder);
          // Flags this folder alone; its subfolders and files keep their own flags and states.
          r.folders[static_cast<std::size_t>(folder)].removed = true;
        } else {
          ASSERT_EQ(c->mark_deleting({folder}, {file}).files, r.mark_deleting(folder, file));
        }
        break;
      case 9: {
        const std::string first = pick_name();
        const std::string last = pick_name();
        // The path leads through an existing folder, possibly a flagged one, to a first part that
        // may be new. The last part is handed back and not added as a file.
        const std::string path = r.path(folder) + (folder == 0 ? "" : "/") + first + "/" + last;
        const auto got = c->split_path(path);
        // Every folder along the path is entered again, which revives it.
        for (std::int32_t up = folder; up != 0; up = r.folders[static_cast<std::size_t>(up)].parent) {
          r.folders[static_cast<std::size_t>(up)].removed = false;
        }
        ASSERT_EQ(got.first, r.find_or_add_folder(folder, first));
        ASSERT_EQ(got.second, last);
        break;
      }
    }
    if (step % 100 == 50) {
      // A listing naming some known files, some new ones and some markers.
      std::vector<std::string> listing;
      for (std::size_t g = 0; g < r.files.size(); ++g) {
        // About a quarter of the files are left out, to be removed by the listing. Files already
        // removed can be named, which revives them.
        if (rng() % 4 == 0) continue;
        const std::int32_t f = r.files[g].folder;
        listing.push_back(r.path(f) + (f == 0 ? "" : "/") + r.files[g].name);
      }
      // Even k names a file in a top-level folder, odd k a folder marker ending in a slash.
      for (int k = 0; k < 5; ++k) listing.push_back(pick_name() + "/" + (k % 2 == 0 ? pick_name() : ""));
      listing.push_back("/bad");
      listing.push_back("");
      // The store lists in name order, which groups each folder's files.
      if (rng() % 2 == 0) {
        std::sort(listing.begin(), listing.end());
      } else {
        std::shuffle(listing.begin(), listing.end(), rng);
      }
      c->apply_listed_names(listing);
      r.apply_listed_names(listing);

      // Added after apply_listed_names, which would have created the folder "nowhere"; the merge
      // has to meet a folder it does not know.
      listing.push_back("nowhere/x.txt");
      listing.push_back("a//x.txt");
      if (rng() % 2 == 0) std::sort(listing.begin(), listing.end());
      std::vector<std::int64_t> sizes;
      std::vector<content_hash> hashes;
      for (std::size_t k = 0; k < listing.size(); ++k) {
        sizes.push_back(rng() % 5 == 0 ? -1 : static_cast<std::int64_t>(rng() % 4));
        // With just four possible hashes, many match the stored one, so both the changed and the
        // unchanged case come up.
        hashes.emplace_back(rng() % 2, rng() % 2);
      }
      c->merge_listing(listing, sizes, hashes);
      r.merge_listing(listing, sizes, hashes);
    }
    if (step % 100 == 75) {
      // A merge with some folders flagged: it revives the folders it names.
      std::vector<std::string> listing;
      std::vector<std::int64_t> sizes;
      std::vector<content_hash> hashes;
      for (std::size_t g = 0; g < r.files.size(); g += 1 + rng() % 3) {
        const std::int32_t f = r.files[g].folder;
        listing.push_back(r.path(f) + (f == 0 ? "" : "/") + r.files[g].name);
        sizes.push_back(static_cast<std::int64_t>(rng() % 4));
        hashes.emplace_back(rng() % 2, rng() % 2);
      }
      c->merge_listing(listing, sizes, hashes);
      r.merge_listing(listing, sizes, hashes);
    }
    if (step % 100 == 99) {
      // Comparing before the save keeps a wrong operation apart from a fault in writing or reading
      // the file.
      expect_same(*c, r);
      const auto bytes = catalogue_payload(*c);
      c = parse_catalogue_payload(bytes.data(), bytes.size());
      ASSERT_TRUE(c);
    }
  }
  // Step 1499 ended with a reload, so this compares a freshly parsed catalogue.
  expect_same(*c, r);
  // Lower bounds that fail the run if the random steps built too small a tree to mean much.
  EXPECT_GT(c->folder_count(), 20);
  EXPECT_GT(c->file_count(), 100);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ReferenceTree, ::testing::Values(1U, 2U, 3U, 4U, 5U, 6U));

}  // namespace
}  // namespace ov
