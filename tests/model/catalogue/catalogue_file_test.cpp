/*
 * Pins the byte layout of the catalogue file and how the loader treats bad input. Small writers
 * append integers, packed columns, string lists and maps to a buffer; some tests spell out the
 * expected bytes with them, others encode whole payloads from plain values and bend parts of them.
 * catalogue_payload turns a content_index into bytes, parse_catalogue_payload gives null when it
 * refuses them, and load_catalogue_payload answers a refusal with a catalogue holding just the
 * root. What still loads from flipped or random bytes is also queried, changed and written again.
 */
#include "model/catalogue/catalogue_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace ov {
namespace {

using bytes = std::vector<std::uint8_t>;

// Lowest byte first whatever the host's byte order: 332, which is 0x14C, becomes 4C 01 and six
// zero bytes.
void put_u64(bytes& b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u32(bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// The cast keeps the two's complement bits, so -1 is written as four FF bytes.
void put_i32(bytes& b, std::int32_t v) { put_u32(b, static_cast<std::uint32_t>(v)); }

// A packed-32 block, header and words given literally.
void put_packed32(bytes& b, std::int32_t count, std::int32_t max, std::int32_t width,
                  const std::vector<std::uint32_t>& words) {
  put_i32(b, count);
  put_i32(b, max);
  put_i32(b, width);
  put_u64(b, words.size());
  for (const auto w : words) put_u32(b, w);
}

// Only the maximum and the words grow to 8 bytes here; count and width stay at 4. The header is
// therefore 24 bytes long, against 20 in a packed-32 block.
void put_packed64(bytes& b, std::int32_t count, std::int64_t max, std::int32_t width,
                  const std::vector<std::uint64_t>& words) {
  put_i32(b, count);
  put_u64(b, static_cast<std::uint64_t>(max));
  put_i32(b, width);
  put_u64(b, words.size());
  for (const auto w : words) put_u64(b, w);
}

// A count, then each string as its length and its bytes with no terminator: {"", "a"} takes 8 + 8
// + 8 + 1 = 25 bytes.
void put_strings(bytes& b, const std::vector<std::string>& strings) {
  put_u64(b, strings.size());
  for (const auto& s : strings) {
    put_u64(b, s.size());
    b.insert(b.end(), s.begin(), s.end());
  }
}

// Each entry takes 16 bytes: an 8-byte key, a 4-byte id and 4 zero bytes of padding, which belong
// to the layout and have to be written.
void put_map(bytes& b, const std::vector<std::pair<std::uint64_t, std::int32_t>>& entries) {
  put_u64(b, entries.size());
  for (const auto& e : entries) {
    put_u64(b, e.first);
    put_i32(b, e.second);
    put_u32(b, 0);
  }
}

// The trailer gives the length of the whole payload, so the 16 covers the version in front and the
// trailer itself.
bytes with_frame(std::uint64_t version, const bytes& block) {
  bytes b;
  put_u64(b, version);
  b.insert(b.end(), block.begin(), block.end());
  put_u64(b, block.size() + 16);
  return b;
}

// The root-only catalogue, field by field.
bytes root_only_block() {
  bytes b;
  // One value of one bit needs 1 * 1 / 32 + 2 = 2 words. The columns of a catalogue without files,
  // further down, carry a header with maximum 1 and width 1 but no words at all.
  for (int i = 0; i < 5; ++i) put_packed32(b, 1, 1, 1, {0, 0});
  put_strings(b, {""});
  put_map(b, {{0, 0}});
  put_packed32(b, 0, 1, 1, {});
  put_packed64(b, 0, 1, 1, {});
  for (int i = 0; i < 3; ++i) put_packed32(b, 0, 1, 1, {});
  put_u64(b, 0);  // file names
  put_u64(b, 0);  // hashes
  put_u64(b, 0);  // file map
  put_u64(b, 0);  // thumbnails
  return b;
}

// The 316 bytes add up as five folder blocks of 28 (140), the name list (16), the folder map (24),
// four empty packed-32 blocks (80), the empty sizes block (24) and four zero counts (32). Version
// and trailer add 16.
TEST(CatalogueFile, NewCatalogueIsA316ByteBlockInA332BytePayload) {
  const content_index c;
  EXPECT_EQ(c.serialized_size(), 316U);
  const bytes expected_block = root_only_block();
  ASSERT_EQ(expected_block.size(), 316U);
  const bytes payload = catalogue_payload(c);
  EXPECT_EQ(payload, with_frame(5, expected_block));
  ASSERT_EQ(payload.size(), 332U);
  EXPECT_EQ(bytes(payload.end() - 8, payload.end()), (bytes{0x4C, 0x01, 0, 0, 0, 0, 0, 0}));
}

// Root, folder a (1); file 0 a/x.txt (5 bytes, cached, 100 %, a thumbnail),
// file 1 b.txt in the root (300 bytes, remote, no hash).
content_index small_catalogue() {
  content_index c;
  // The literal ids in the later calls rest on this order: the folder becomes 1, then the files
  // become 0 and 1.
  c.find_or_add_folder(0, "a");
  c.add_or_revive_file(1, "x.txt", {0x1111, 0x2222});
  c.set_size(0, 5);
  c.set_state(0, FileState::cached);
  c.set_percent(0, 100);
  c.set_thumbnail(0, {0x89, 0x50});
  c.add_or_revive_file(0, "b.txt", {0, 0});
  c.set_size(1, 300);
  return c;
}

// In each packed block value i starts at bit i * width, lowest bit first. Folder names 0, 1 at one
// bit each thus give 0x2, and states 4, 0 at three bits each give 0x4.
bytes small_catalogue_block() {
  bytes b;
  put_packed32(b, 2, 1, 1, {0x1, 0});  // child counts 1, 0
  put_packed32(b, 2, 1, 1, {0x3, 0});  // file counts 1, 1
  put_packed32(b, 2, 1, 1, {0x0, 0});  // removed flags
  put_packed32(b, 2, 1, 1, {0x0, 0});  // parents 0, 0
  put_packed32(b, 2, 1, 1, {0x2, 0});  // folder names 0, 1
  put_strings(b, {"", "a"});
  put_map(b, {{0, 0}, {1, 1}});
  put_packed32(b, 2, 1, 1, {0x1, 0});                  // file folders 1, 0
  // The maximum 300 needs 9 bits, as it lies between 256 and 511, so the second size starts at bit
  // 9. The word count is 2 * 9 / 64 + 2 = 2.
  put_packed64(b, 2, 300, 9, {5 | (300ULL << 9), 0});  // sizes 5, 300
  put_packed32(b, 2, 1, 1, {0x2, 0});                  // file names 0, 1
  put_packed32(b, 2, 4, 3, {0x4, 0});                  // states cached, remote
  put_packed32(b, 2, 100, 7, {100, 0});                // percents 100, 0
  put_strings(b, {"x.txt", "b.txt"});
  put_u64(b, 2);
  put_u64(b, 0x1111);
  put_u64(b, 0x2222);
  put_u64(b, 0);
  put_u64(b, 0);
  // A key holds the folder in its upper 32 bits and the name id in the lower ones. Key 1 is name 1
  // in the root, file 1; 1 << 32 is name 0 in folder 1, file 0. Entries stand in key order, not in
  // file order.
  put_map(b, {{1, 1}, {1ULL << 32, 0}});
  put_u64(b, 2);
  put_u64(b, 2);
  b.push_back(0x89);
  b.push_back(0x50);
  put_u64(b, 0);
  return b;
}

// serialized_size counts the block alone, without the 16 bytes of the frame.
TEST(CatalogueFile, SmallCatalogueMatchesItsHandWrittenBytes) {
  const content_index c = small_catalogue();
  const bytes block = small_catalogue_block();
  EXPECT_EQ(c.serialized_size(), block.size());
  EXPECT_EQ(catalogue_payload(c), with_frame(5, block));
}

// The reading direction, checked against the same literal bytes, so that an error made alike in
// writer and reader cannot hide in a round trip.
TEST(CatalogueFile, HandWrittenBytesLoadAsTheCatalogue) {
  const bytes payload = with_frame(5, small_catalogue_block());
  auto c = parse_catalogue_payload(payload.data(), payload.size());
  ASSERT_TRUE(c);
  // Loading must not count as a change to the catalogue.
  EXPECT_EQ(c->change_count(), 0);
  EXPECT_EQ(c->folder_path(1), "a");
  EXPECT_EQ(c->file_path(0), "a/x.txt");
  const file_record x = c->describe_file(0);
  EXPECT_EQ(x.size, 5U);
  EXPECT_EQ(x.hash, (content_hash{0x1111, 0x2222}));
  EXPECT_EQ(x.state, FileState::cached);
  EXPECT_EQ(x.percent, 100);
  EXPECT_EQ(x.thumbnail, (bytes{0x89, 0x50}));
  EXPECT_EQ(c->file_names(c->folder_files(0).name_ids), std::vector<std::string>{"b.txt"});
  EXPECT_EQ(c->file_size(1), 300U);
  // The name indexes come back at the first lookup: existing names keep ids.
  EXPECT_EQ(c->find_or_add_folder(0, "a"), 1);
  // The add finds the existing entry and returns its id 1; the counts at the end confirm that
  // neither lookup created anything.
  EXPECT_EQ(c->add_or_revive_file(0, "b.txt", {}), 1);
  EXPECT_EQ(c->find_file(1, "x.txt"), 0);
  EXPECT_EQ(c->folder_count(), 2);
  EXPECT_EQ(c->file_count(), 2);
}

TEST(CatalogueFile, VersionsBelowFiveAreRefusedAndLaterOnesRead) {
  // The largest 64-bit value is among the versions to show that the comparison is unsigned and has
  // no upper bound.
  for (const std::uint64_t version : {0ULL, 4ULL, 5ULL, 6ULL, ~0ULL}) {
    const bytes payload = with_frame(version, small_catalogue_block());
    EXPECT_EQ(parse_catalogue_payload(payload.data(), payload.size()) != nullptr, version >= 5) << version;
  }
}

TEST(CatalogueFile, TrailerMustGiveThePayloadLengthAndLaterBytesAreIgnored) {
  bytes payload = with_frame(5, small_catalogue_block());
  bytes longer = payload;
  longer.insert(longer.end(), {1, 2, 3, 4, 5});
  EXPECT_TRUE(parse_catalogue_payload(longer.data(), longer.size()));
  // Lowers the lowest byte of the trailer: this payload is 513 bytes long, 0x201, so the trailer
  // now says 512 while everything before it is intact.
  payload[payload.size() - 8] -= 1;
  EXPECT_FALSE(parse_catalogue_payload(payload.data(), payload.size()));
  const auto fallback = load_catalogue_payload(payload);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->folder_count(), 1);
  EXPECT_EQ(fallback->file_count(), 0);
  // Empty input takes the same fallback as a damaged payload.
  EXPECT_EQ(load_catalogue_payload({})->folder_count(), 1);
}

// ---- damaged and inconsistent files ----

std::uint32_t bit_length(std::uint64_t v) {
  // Gives 0 for 0 and 9 for 300; callers that need a width of at least 1 have to see to that
  // themselves.
  std::uint32_t n = 0;
  while (v != 0) {
    ++n;
    v >>= 1;
  }
  return n;
}

// One packed column, encoded by the layout rule independently of the code
// under test; the header fields can be bent one at a time.
struct column {
  std::vector<std::uint64_t> values;
  std::optional<std::int64_t> max;     // default: the largest value, at least 1
  std::optional<std::int32_t> width;   // default: the bit length of the maximum
  std::optional<std::uint64_t> words;  // default: count * width / B + 2

  // Traced for the states {0, 4, 6}: maximum 6, width 3, 3 * 3 / 32 + 2 = 2 words. The 4 sets bit
  // 5 and the 6 sets bits 7 and 8, so the first word is 0x1A0.
  void put(bytes& b, int word_bits) const {
    std::int64_t m = 1;
    for (const auto v : values) m = std::max<std::int64_t>(m, static_cast<std::int64_t>(v));
    if (max) m = *max;
    // Clamping to 1 keeps a negative maximum from turning into a 64-bit width through the unsigned
    // cast.
    const std::int32_t natural = static_cast<std::int32_t>(
        std::max<std::uint32_t>(1, bit_length(static_cast<std::uint64_t>(std::max<std::int64_t>(m, 1)))));
    const std::int32_t w = width.value_or(natural);
    // Elements are laid out at the header's width when it is a possible one.
    const std::int32_t layout = w >= 1 && w < word_bits ? w : natural;
    const std::uint64_t n = words.value_or(values.size() * static_cast<std::uint64_t>(layout) / word_bits + 2);
    // Sized for the values even when the header claims fewer words, so setting bits stays inside
    // the vector; only the claimed n words are written out.
    std::vector<std::uint64_t> stream(std::max<std::uint64_t>(n, values.size() * layout / word_bits + 2), 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
      for (int k = 0; k < layout; ++k) {
        if ((values[i] >> k) & 1U) {
          const std::uint64_t bit = i * static_cast<std::uint64_t>(layout) + k;
          stream[bit / word_bits] |= 1ULL << (bit % word_bits);
        }
      }
    }
    put_i32(b, static_cast<std::int32_t>(values.size()));
    if (word_bits == 64)
      put_u64(b, static_cast<std::uint64_t>(m));
    else
      put_i32(b, static_cast<std::int32_t>(m));
    put_i32(b, w);
    put_u64(b, n);
    for (std::uint64_t i = 0; i < n; ++i) {
      if (word_bits == 64)
        put_u64(b, stream[i]);
      else
        put_u32(b, static_cast<std::uint32_t>(stream[i]));
    }
  }
};

// A whole catalogue as plain columns: consistent as built, so that a test
// can break exactly one thing.
struct columns {
  // One value per folder in each of these five, with the folder id as the index; file_folders to
  // percents do the same by file id.
  column child_counts, file_counts, removed, parents, folder_names;
  std::vector<std::string> folder_pool;
  std::vector<std::pair<std::uint64_t, std::int32_t>> folder_map;
  column file_folders, sizes, file_names, states, percents;
  std::vector<std::string> file_pool;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> hashes;
  std::vector<std::pair<std::uint64_t, std::int32_t>> file_map;
  std::vector<bytes> thumbnails;

  // The blocks follow the order of the layout, with sizes as the only 64-bit column. Nothing is
  // checked here, so contradictory columns are written just as they stand.
  bytes payload() const {
    bytes b;
    child_counts.put(b, 32);
    file_counts.put(b, 32);
    removed.put(b, 32);
    parents.put(b, 32);
    folder_names.put(b, 32);
    put_strings(b, folder_pool);
    put_map(b, folder_map);
    file_folders.put(b, 32);
    sizes.put(b, 64);
    file_names.put(b, 32);
    states.put(b, 32);
    percents.put(b, 32);
    put_strings(b, file_pool);
    put_u64(b, hashes.size());
    for (const auto& h : hashes) {
      put_u64(b, h.first);
      put_u64(b, h.second);
    }
    put_map(b, file_map);
    put_u64(b, thumbnails.size());
    for (const auto& t : thumbnails) {
      put_u64(b, t.size());
      b.insert(b.end(), t.begin(), t.end());
    }
    return with_frame(5, b);
  }
};

// Root; a (1) and a/b (2); files a/x (0), a/b/y (1), z in the root (2).
columns valid_columns() {
  // Parents {0, 0, 1} explain the child counts: the root has folder 1, folder 1 has folder 2,
  // folder 2 has none. The root is its own parent but is not counted as its own child.
  columns c;
  c.child_counts.values = {1, 1, 0};
  c.file_counts.values = {1, 1, 1};
  c.removed.values = {0, 0, 0};
  c.parents.values = {0, 0, 1};
  c.folder_names.values = {0, 1, 2};
  c.folder_pool = {"", "a", "b"};
  c.folder_map = {{0, 0}, {1, 1}, {(1ULL << 32) | 2, 2}};
  c.file_folders.values = {1, 2, 0};
  c.sizes.values = {10, 20, 30};
  c.file_names.values = {0, 1, 2};
  c.states.values = {0, 4, 6};
  c.percents.values = {0, 100, 0};
  c.file_pool = {"x", "y", "z"};
  c.hashes = {{1, 2}, {3, 4}, {0, 0}};
  // Files 2, 0 and 1 by ascending key: name 2 in the root, name 0 in folder 1, name 1 in folder 2.
  // ConsistentColumnsLoad compares the bytes written again, so the entries must stay sorted.
  c.file_map = {{2, 2}, {1ULL << 32, 0}, {2ULL << 32 | 1, 1}};
  c.thumbnails = {{}, {7}, {}};
  return c;
}

// Shows that the undamaged columns are accepted; without it the refusals in the damage table could
// come from a flaw in the base data.
TEST(CatalogueFile, ConsistentColumnsLoad) {
  const bytes payload = valid_columns().payload();
  auto c = parse_catalogue_payload(payload.data(), payload.size());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->file_path(1), "a/b/y");
  EXPECT_EQ(c->describe_file(1).thumbnail, bytes{7});
  EXPECT_EQ(catalogue_payload(*c), payload) << "maps come out in key order";
}

// A label for the failure message and the edit made to a valid set of columns.
struct damage {
  const char* what;
  std::function<void(columns&)> apply;
};

TEST(CatalogueFile, EveryInconsistencyFallsBackToTheRootOnly) {
  const damage cases[] = {
      {"per-folder counts differ", [](columns& c) { c.removed.values.push_back(0); }},
      {"per-file counts differ", [](columns& c) { c.percents.values.pop_back(); }},
      {"no folder at all",
       [](columns& c) {
         for (column* col : {&c.child_counts, &c.file_counts, &c.removed, &c.parents, &c.folder_names})
           col->values.clear();
       }},
      {"width 0", [](columns& c) { c.parents.width = 0; }},
      {"width 32", [](columns& c) { c.parents.width = 32; }},
      {"width 64 for sizes", [](columns& c) { c.sizes.width = 64; }},
      {"width below the maximum's bit length",
       [](columns& c) {
         // A maximum of 8 needs 4 bits. The stored values 0, 4 and 6 still fit into 3, so the
         // header alone is at fault.
         c.states.max = 8;
         c.states.width = 3;
       }},
      {"negative maximum",
       [](columns& c) {
         // The width is given explicitly because a negative maximum would otherwise make the
         // natural width 1 and cut the values as well.
         c.states.max = -5;
         c.states.width = 3;
       }},
      {"too few words", [](columns& c) { c.sizes.words = 0; }},
      {"root not its own parent",
       [](columns& c) {
         c.parents.values[0] = 1;
         // The child counts follow the changed parent, so that they still agree with the parents
         // and do not give the damage away first.
         c.child_counts.values = {1, 2, 0};
       }},
      {"parent after its child",
       [](columns& c) {
         // Folders 1 and 2 become each other's parent, a loop that a walk up to the root would
         // never leave. The counts and the map key of folder 1 are adjusted to match.
         c.parents.values[1] = 2;
         c.child_counts.values = {0, 1, 1};
         c.folder_map[1].first = 2ULL << 32 | 1;
       }},
      {"parent of itself",
       [](columns& c) {
         c.parents.values[2] = 2;
         c.child_counts.values = {1, 0, 1};
       }},
      {"child count off", [](columns& c) { c.child_counts.values[0] = 2; }},
      {"file count off", [](columns& c) { c.file_counts.values[2] = 0; }},
      {"file in no folder",
       [](columns& c) {
         c.file_folders.values[2] = 3;
         // The root's count drops to 0 because its file has moved to folder 3, which does not
         // exist.
         c.file_counts.values = {0, 1, 1};
       }},
      {"folder name id outside the pool", [](columns& c) { c.folder_names.values[2] = 3; }},
      {"file name id outside the pool", [](columns& c) { c.file_names.values[2] = 3; }},
      {"root name not empty", [](columns& c) { c.folder_pool[0] = "r"; }},
      {"root name id not 0", [](columns& c) { c.folder_names.values[0] = 1; }},
      {"slash in a folder name", [](columns& c) { c.folder_pool[2] = "b/c"; }},
      {"slash in a file name", [](columns& c) { c.file_pool[0] = "x/"; }},
      {"state 7", [](columns& c) { c.states.values[0] = 7; }},
      {"percent 101", [](columns& c) { c.percents.values[0] = 101; }},
      {"removed flag 2", [](columns& c) { c.removed.values[1] = 2; }},
      {"folder map id out of range", [](columns& c) { c.folder_map[2].second = 3; }},
      {"folder map key of another folder", [](columns& c) { c.folder_map[2].second = 1; }},
      {"folder map repeats a key", [](columns& c) { c.folder_map.push_back(c.folder_map[1]); }},
      {"file map id out of range", [](columns& c) { c.file_map[0].second = 3; }},
      {"file map negative id", [](columns& c) { c.file_map[0].second = -1; }},
      {"file map key of another file", [](columns& c) { c.file_map[0].first = 5; }},
      {"more hashes than files", [](columns& c) { c.hashes.emplace_back(0, 0); }},
      {"fewer thumbnails than files", [](columns& c) { c.thumbnails.pop_back(); }},
  };
  for (const auto& d : cases) {
    SCOPED_TRACE(d.what);
    // Built anew for each case, so the damages do not add up.
    columns c = valid_columns();
    d.apply(c);
    const bytes payload = c.payload();
    EXPECT_FALSE(parse_catalogue_payload(payload.data(), payload.size()));
    const auto fallback = load_catalogue_payload(payload);
    EXPECT_EQ(fallback->folder_count(), 1);
    EXPECT_EQ(fallback->file_count(), 0);
  }
}

TEST(CatalogueFile, CountsLargerThanTheBytesLeftAreRefusedBeforeUse) {
  const bytes good = valid_columns().payload();
  // The folder pool's count sits right after the five folder blocks.
  const std::size_t pool_count = 8 + 5 * (20 + 4 * 2);
  // The count sits at byte 148: 8 for the version and five blocks of 28. The pool holds three
  // strings, so 4 is just one too many, while the two huge counts must be turned down without
  // allocating for them.
  for (const std::uint64_t n : {4ULL, 1ULL << 40, ~0ULL}) {
    bytes payload = good;
    for (int i = 0; i < 8; ++i) payload[pool_count + i] = static_cast<std::uint8_t>(n >> (8 * i));
    EXPECT_FALSE(parse_catalogue_payload(payload.data(), payload.size())) << n;
  }
  // The word count comes after three 4-byte header fields, hence the offset 12 in the block; eight
  // FF bytes make it the largest 64-bit value.
  bytes huge_words = good;
  // The first block's word count.
  for (int i = 0; i < 8; ++i) huge_words[8 + 12 + i] = 0xFF;
  EXPECT_FALSE(parse_catalogue_payload(huge_words.data(), huge_words.size()));
}

// A loaded catalogue must survive every query and change: run a little of
// everything over it.
void exercise(content_index& c) {
  // Runs from -1 up to and including the count, so the ids just outside either end are asked for
  // too.
  for (std::int32_t f = -1; f <= c.folder_count(); ++f) {
    c.child_folders(f);
    c.folder_files(f);
    c.folder_path(f);
    c.folder_object_path(f);
    c.folder_is_empty(f);
  }
  for (std::int32_t g = -1; g <= c.file_count(); ++g) {
    c.describe_file(g);
    c.file_object_path(g);
  }
  c.collect({0}, {0, 1}, [](std::int32_t) { return true; });
  // In a catalogue that fell back to the root there is no file 0 and no folder 1, so this call and
  // the rename below also meet ids that do not exist.
  c.mark_file_removed(0);
  c.plan_folder_rename(1, "renamed");
  c.apply_listed_names({"a/x", "q/r/s", "z"});
  c.merge_listing({"a/x", "z"}, {1, 2}, {{1, 1}, {2, 2}});
  c.find_or_add_folder(c.folder_count() - 1, "n");
  c.add_or_revive_file(c.folder_count() - 1, "m", {});
  // After all the changes the catalogue must still write a payload that its own loader accepts.
  const bytes again = catalogue_payload(c);
  ASSERT_TRUE(parse_catalogue_payload(again.data(), again.size()));
}

TEST(CatalogueFile, EveryTruncationFallsBack) {
  const bytes payload = valid_columns().payload();
  // Starts at 0, the empty input, and stops one byte short of the whole payload, which would load.
  for (std::size_t n = 0; n < payload.size(); ++n) {
    ASSERT_FALSE(parse_catalogue_payload(payload.data(), n)) << n;
    // Also from a buffer that ends exactly there, so a read past it shows.
    const bytes cut(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n));
    ASSERT_EQ(load_catalogue_payload(cut)->folder_count(), 1) << n;
  }
}

TEST(CatalogueFile, SingleByteFlipsLoadSafelyOrFallBack) {
  const bytes payload = valid_columns().payload();
  int loaded = 0;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    // Xor with a nonzero mask changes the byte every time: low bits, a middle bit, the top bit,
    // and all of them at once.
    for (const std::uint8_t mask : {0x01, 0x02, 0x10, 0x80, 0xFF}) {
      bytes flipped = payload;
      flipped[i] ^= mask;
      auto c = parse_catalogue_payload(flipped.data(), flipped.size());
      // A refusal is a fine outcome here; only what was accepted has to stand up to exercise.
      if (!c) continue;
      ++loaded;
      exercise(*c);
    }
  }
  // Flips of hashes, sizes, spare bits and names are still consistent files.
  EXPECT_GT(loaded, 0);
}

TEST(CatalogueFile, RandomBytesNeverCrashTheLoader) {
  // The fixed seed gives the same inputs in each run, so a failing round can be repeated.
  std::mt19937_64 rng(20240605);
  const bytes valid = valid_columns().payload();
  for (int round = 0; round < 3000; ++round) {
    bytes b;
    if (round % 2 == 0) {
      // Random bytes behind a good version, so the parser gets past it.
      put_u64(b, 5);
      const std::size_t n = rng() % 600;
      for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(rng()));
    } else {
      // A valid file with a few random bytes changed and a random end.
      b = valid;
      for (int k = 0; k < 4; ++k) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
      // The new length lies between 0 and the full size, so some rounds keep the whole payload and
      // test the changed bytes alone.
      b.resize(rng() % (b.size() + 1));
    }
    // Goes through load_catalogue_payload, not the parser, so there is a catalogue to exercise in
    // every round, if only the root.
    auto c = load_catalogue_payload(b);
    ASSERT_TRUE(c);
    exercise(*c);
  }
}

TEST(CatalogueFile, HiddenMarkerFilesFromAnOlderWriterStayHidden) {
  // Folder 1 holds a removed file, an empty-named 0-byte remote file and an
  // empty-named 0-byte upload; only the upload shows.
  columns c;
  c.child_counts.values = {1, 0};
  // The folder's count is 3 although just one file shows: hidden files are counted in the column.
  c.file_counts.values = {0, 3};
  c.removed.values = {0, 0};
  c.parents.values = {0, 0};
  c.folder_names.values = {0, 1};
  c.folder_pool = {"", "a"};
  c.folder_map = {{0, 0}, {1, 1}};
  c.file_folders.values = {1, 1, 1};
  c.sizes.values = {4, 0, 0};
  c.file_names.values = {0, 1, 1};
  c.states.values = {6, 0, 2};
  c.percents.values = {0, 0, 0};
  c.file_pool = {"r", ""};
  c.hashes = {{0, 0}, {0, 0}, {0, 0}};
  // Files 1 and 2 share folder 1 and the empty name, so they have one key between them, and it
  // leads to file 2. File 1 has no entry, and the payload must load all the same.
  c.file_map = {{1ULL << 32, 0}, {1ULL << 32 | 1, 2}};
  c.thumbnails = {{}, {}, {}};
  const bytes payload = c.payload();
  auto index = parse_catalogue_payload(payload.data(), payload.size());
  ASSERT_TRUE(index);
  EXPECT_EQ(index->folder_files(1).file_ids, std::vector<std::int32_t>{2});
  EXPECT_FALSE(index->folder_is_empty(1));
  // As a remote file of 0 bytes without a name, file 2 now meets the same condition as file 1 and
  // disappears, which leaves the folder empty.
  index->set_state(2, FileState::remote);
  EXPECT_TRUE(index->folder_files(1).file_ids.empty());
  EXPECT_TRUE(index->folder_is_empty(1));
}

TEST(CatalogueFile, RoundTripOfABusyCatalogueGivesTheSameBytes) {
  content_index c;
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    // 30 * 5 * 400 = 60000 possible paths under at most 30 + 150 folders besides the root, so
    // folders are shared by many files.
    const std::string path = "d" + std::to_string(rng() % 30) + "/e" + std::to_string(rng() % 5) + "/f" +
                             std::to_string(rng() % 400) + ".jpg";
    const auto split = c.split_path(path);
    const std::int32_t g = c.add_or_revive_file(split.first, split.second, {rng(), rng()});
    // A 32-bit random number moved up by 8 gives sizes of up to 40 bits, which the 64-bit column
    // has to carry.
    c.set_size(g, (static_cast<std::uint64_t>(rng()) << 8) | rng() % 256);
    c.set_percent(g, static_cast<std::int32_t>(rng() % 101));
    if (rng() % 7 == 0) c.set_state(g, static_cast<FileState>(rng() % 7));
    if (rng() % 50 == 0) c.set_thumbnail(g, bytes(rng() % 40 + 1, static_cast<std::uint8_t>(i)));
    if (rng() % 40 == 0) c.mark_file_removed(g);
  }
  const bytes first = catalogue_payload(c);
  auto loaded = parse_catalogue_payload(first.data(), first.size());
  ASSERT_TRUE(loaded);
  // Equal bytes cover the stored columns; the loops below compare the answers to queries, which
  // also rest on what the loader rebuilds.
  EXPECT_EQ(catalogue_payload(*loaded), first);
  for (std::int32_t f = 0; f < c.folder_count(); ++f) {
    ASSERT_EQ(loaded->child_folders(f).folder_ids, c.child_folders(f).folder_ids);
    ASSERT_EQ(loaded->folder_files(f).file_ids, c.folder_files(f).file_ids);
  }
  for (std::int32_t g = 0; g < c.file_count(); g += 17) {
    const file_record a = c.describe_file(g);
    const file_record b = loaded->describe_file(g);
    ASSERT_EQ(a.name, b.name);
    ASSERT_EQ(a.size, b.size);
    ASSERT_EQ(a.hash, b.hash);
    ASSERT_EQ(a.state, b.state);
    ASSERT_EQ(a.percent, b.percent);
    ASSERT_EQ(a.thumbnail, b.thumbnail);
  }
}

// The user name becomes a file name with ".bin" added, so it must stay a single path component. A
// dot inside a name is fine, while separators, "." and ".." are refused.
TEST(CatalogueFileName, UserNamesThatWouldNameAnotherFileAreRefused) {
  EXPECT_EQ(catalogue_file_name("ann@example.com"), std::optional<std::string>("ann@example.com.bin"));
  EXPECT_EQ(catalogue_file_name("a.b"), std::optional<std::string>("a.b.bin"));
  // The last name is built with its length, since a plain literal would end at the zero byte and
  // arrive as "a".
  for (const std::string bad : {std::string(""), std::string("."), std::string(".."), std::string("../x"),
                                std::string("a/b"), std::string("a\\b"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(catalogue_file_name(bad)) << bad;
  }
}

}  // namespace
}  // namespace ov
