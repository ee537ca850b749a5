// Writes seed catalogue files made by the real writer into the directory
// given: a root-only catalogue, a small tree with every file state, sizes
// past 32 bits, hashes, a thumbnail and awkward names, a wider one whose
// columns need many bits, and cuts, a later version and trailing bytes of
// the small one, so the fuzzer starts from both sides of every check.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "model/catalogue/catalogue_file.h"
#include "model/catalogue/content_index.h"
#include "seed_files.h"

namespace {

// Builds catalogues through the public calls of content_index, turns them into payloads with the
// real writer, and derives the damaged seeds by editing copies of the small payload. small_tree
// covers the states and unusual names by hand, while wide_tree fills its columns by formula. The
// edits in main rely on the layout: a u64 version at offset 0 and, in a payload without answers, a
// closing u64 that holds the payload's whole length.
ov::content_index small_tree() {
  ov::content_index index;
  const std::int32_t docs = index.find_or_add_folder(0, "docs");
  const std::int32_t photos = index.find_or_add_folder(0, "photos");
  const std::int32_t year = index.find_or_add_folder(photos, "2023 summer");
  const std::int32_t odd = index.find_or_add_folder(docs, "what?#%");
  const std::int32_t gone = index.find_or_add_folder(docs, "old");
  // The literals are split because a hex escape takes in every hex digit that follows: without the
  // break, the "c" after \xaf would be read as part of the escape.
  const std::int32_t latin = index.find_or_add_folder(0,
                                                      "\xc3\xbc"
                                                      "n"
                                                      "\xc3\xaf"
                                                      "c"
                                                      "\xc3\xb6"
                                                      "de");

  const char* names[] = {"a b.txt",
                         "what?.txt",
                         "x#1.jpg",
                         "big.iso",
                         "notes",
                         "\xc3\xa7"
                         "a.md"};
  // Runs in parallel with names, so "x#1.jpg" goes into year and "big.iso" into the root.
  const std::int32_t folders[] = {docs, docs, year, 0, odd, latin};
  std::int32_t ids[6];
  for (int i = 0; i < 6; ++i) {
    const unsigned long long n = static_cast<unsigned long long>(i);
    ids[i] = index.add_or_revive_file(folders[i], names[i], {0x0123456789abcdefULL + n, 0xfedcba9876543210ULL - n});
  }
  index.set_size(ids[0], 12);
  index.set_size(ids[2], 2048);
  index.set_size(ids[3], 5000000000ULL);
  // The first file keeps the state it was added with; the next five each get a different one, and
  // left.txt below supplies removed.
  index.set_state(ids[1], ov::FileState::cached);
  index.set_state(ids[2], ov::FileState::downloading);
  index.set_percent(ids[2], 40);
  index.set_state(ids[3], ov::FileState::uploading);
  index.set_percent(ids[3], 100);
  index.set_state(ids[4], ov::FileState::deleting);
  index.set_state(ids[5], ov::FileState::reserved);
  index.set_thumbnail(ids[2], {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13});
  const std::int32_t removed = index.add_or_revive_file(gone, "left.txt", {0, 0});
  index.mark_file_removed(removed);
  // Flagged outright, so the seed has a removed folder whether or not removing its last file
  // already flagged it.
  index.set_folder_removed(gone);
  return index;
}

ov::content_index wide_tree() {
  ov::content_index index;
  std::vector<std::int32_t> folders = {0};
  for (int i = 0; i < 40; ++i) {
    // Each folder takes up to three children, and i / 3 never exceeds i, so the parent is already
    // in the vector. Folder 39 sits in folders[13], which is folder 12, then come folder 3, folder
    // 0 and the root.
    folders.push_back(
        index.find_or_add_folder(folders[static_cast<std::size_t>(i / 3)], "folder " + std::to_string(i)));
  }
  for (int i = 0; i < 300; ++i) {
    // The 41 entries include the root, so it receives files as well.
    const std::int32_t g =
        index.add_or_revive_file(folders[static_cast<std::size_t>(i % 41)], "file-" + std::to_string(i * 7919) + ".dat",
                                 {static_cast<unsigned long long>(i) * 0x9e3779b97f4a7c15ULL, i});
    // Sizes run from 0 to 299 * 1000003 = 299000897, which needs 29 bits.
    index.set_size(g, static_cast<std::uint64_t>(i) * 1000003ULL);
    index.set_state(g, static_cast<ov::FileState>(i % 7));
    index.set_percent(g, i % 101);
  }
  return index;
}

// Overwrites eight bytes in place, lowest byte first; at + 8 must not pass the end, as nothing
// here checks it.
void put_u64(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = ov::test::write_seed(dir, "root.bin", ov::catalogue_payload(ov::content_index()));
  const auto small = ov::catalogue_payload(small_tree());
  // The write stands before && ok, so one failed seed does not keep the later ones from being
  // written, yet still makes the exit code 1.
  ok = ov::test::write_seed(dir, "small.bin", small) && ok;
  ok = ov::test::write_seed(dir, "wide.bin", ov::catalogue_payload(wide_tree())) && ok;

  // 7 and 8 fall on either side of the end of the version, and size - 9 drops the trailer with one
  // byte before it. Each cut must be within the payload, so the small tree has to stay at 100
  // bytes or more.
  for (const std::size_t cut : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{100}, small.size() / 2,
                                small.size() - 9, small.size() - 1}) {
    ok = ov::test::write_seed(
             dir, "small-cut-" + std::to_string(cut) + ".bin",
             std::vector<std::uint8_t>(small.begin(), small.begin() + static_cast<std::ptrdiff_t>(cut))) &&
         ok;
  }
  auto later = small;
  put_u64(later, 0, ov::catalogue_file_version + 1);
  ok = ov::test::write_seed(dir, "small-version-6.bin", later) && ok;
  auto older = small;
  put_u64(older, 0, ov::catalogue_file_version - 1);
  ok = ov::test::write_seed(dir, "small-version-4.bin", older) && ok;
  auto trailing = small;
  trailing.insert(trailing.end(), {1, 2, 3, 4, 5});
  ok = ov::test::write_seed(dir, "small-trailing.bin", trailing) && ok;
  // With the answers of a dynamic large object and an empty file after the
  // trailer.
  ov::empty_file_answers answers;
  // The keys are file ids. Size and tag repeat those of the first file, "a b.txt", and the second
  // file was never given a size.
  answers[0].listed_time = 1797357407424830;
  answers[0].facts.kind = ov::openstack::large_object_kind::dynamic_manifest;
  answers[0].facts.size = 12;
  answers[0].facts.tag = {0x0123456789abcdefULL, 0xfedcba9876543210ULL};
  answers[0].facts.manifest = "c_segments/a/";
  answers[1].listed_time = 1797357407000000;
  ok = ov::test::write_seed(dir, "small-answers.bin", ov::catalogue_payload(small_tree(), answers)) && ok;
  auto off_by_one = small;
  // The trailer should equal the payload's length; this one is one less.
  put_u64(off_by_one, off_by_one.size() - 8, off_by_one.size() - 1);
  ok = ov::test::write_seed(dir, "small-trailer-short.bin", off_by_one) && ok;
  return ok ? 0 : 1;
}
