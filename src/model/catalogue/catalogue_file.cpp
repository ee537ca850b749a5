/*
 * Turns a content_index and the answers kept about empty files into one little-endian byte buffer,
 * and back. The payload is a u64 version, the index block, a u64 trailer that repeats the length,
 * and an optional section of answers. Writing measures first and then fills the buffer without
 * bounds checks, so the size functions and the write functions must agree byte for byte. Reading
 * goes through a checked reader: a bad index refuses the whole payload, while a bad answers
 * section costs only the answers.
 */
#include "model/catalogue/catalogue_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace ov {

namespace {

// Count, maximum and width at 4 bytes each plus the u64 word count make 20; a 64-bit maximum makes
// it 24.
constexpr std::size_t packed32_header = 20;
constexpr std::size_t packed64_header = 24;
constexpr std::size_t map_entry = 16;
constexpr std::size_t hash_entry = 16;

// The answers' section after the trailer: u64 mark, u64 length of what
// follows, u64 count, then per answer, in ascending file id order: i32 file,
// i32 kind, i64 listed time; a dynamic large object's then its i64 size,
// its tag (u64 word 0, u64 word 1), u64 manifest length and the manifest's
// bytes. The mark tells the section from bytes that are none.
constexpr std::uint64_t empty_answers_mark = 0x5a5345525759544dULL;
constexpr std::int32_t answer_empty = 0;
constexpr std::int32_t answer_dynamic = 1;
constexpr std::size_t answer_head = 16;
// Size, two tag words and manifest length, 8 bytes each, on top of answer_head.
constexpr std::size_t dynamic_answer_head = 32;

// Appends at a raw pointer and knows no end: the caller must have sized the buffer for everything
// it writes.
class writer {
 public:
  explicit writer(std::uint8_t* at) : at_(at), begin_(at) {}

  void u64(std::uint64_t v) {
    // Shifting puts the low byte first whatever the host's own byte order.
    for (int i = 0; i < 8; ++i) *at_++ = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) *at_++ = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
  void bytes(const void* data, std::size_t n) {
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (n == 0) return;
    std::memcpy(at_, data, n);
    at_ += n;
  }
  template <class Word>
  void words(const std::vector<Word>& w) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Memory already has the file's byte order here, so one copy gives the same bytes as the loop
    // in the other branch.
    bytes(w.data(), w.size() * sizeof(Word));
#else
    for (const Word x : w) {
      if (sizeof(Word) == 8)
        u64(x);
      else
        u32(static_cast<std::uint32_t>(x));
    }
#endif
  }
  std::uint64_t written() const { return static_cast<std::uint64_t>(at_ - begin_); }

 private:
  std::uint8_t* at_;
  std::uint8_t* begin_;
};

// Every read is checked against the bytes left; after the first failure
// every further read fails too.
class reader {
 public:
  reader(const std::uint8_t* at, std::size_t left) : at_(at), begin_(at), left_(left) {}

  bool ok() const { return ok_; }
  // Gives 0 after a failure, so the rest of a damaged input is not taken for readable bytes.
  std::size_t left() const { return ok_ ? left_ : 0; }
  std::size_t consumed() const { return static_cast<std::size_t>(at_ - begin_); }
  void fail() { ok_ = false; }

  // The 0 returned on failure is also a legal value, so callers test ok() before they rely on what
  // they read.
  std::uint64_t u64() {
    if (!take(8)) return 0;
    std::uint64_t v = 0;
    // take() has already moved at_ past the eight bytes, hence the negative index: i = 0 reads
    // at_[-8].
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(at_[i - 8]) << (8 * i);
    return v;
  }
  std::uint32_t u32() {
    if (!take(4)) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(at_[i - 4]) << (8 * i);
    return v;
  }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::int64_t i64() { return static_cast<std::int64_t>(u64()); }

  // A count of items of at least min_size bytes each, refused when the
  // bytes left cannot hold that many, so nothing is reserved for a lie.
  std::uint64_t count(std::size_t min_size) {
    const std::uint64_t n = u64();
    // Dividing avoids the overflow that n * min_size could have. With 100 bytes left and a
    // min_size of 16, a count of 6 passes and 7 fails.
    if (ok_ && n > left_ / min_size) ok_ = false;
    return ok_ ? n : 0;
  }

  // Hands out a pointer into the source, not a copy, so it is good only as long as the source
  // buffer. Null means failure; a length of 0 is no failure.
  const std::uint8_t* bytes(std::uint64_t n) {
    // Compared as 64 bits before the cast below, so a huge length cannot be cut down to a small
    // one where size_t is 32 bits.
    if (!ok_ || n > left_) {
      ok_ = false;
      return nullptr;
    }
    const std::uint8_t* p = at_;
    take(static_cast<std::size_t>(n));
    return p;
  }

 private:
  bool take(std::size_t n) {
    if (!ok_ || n > left_) {
      ok_ = false;
      return false;
    }
    at_ += n;
    left_ -= n;
    return true;
  }

  const std::uint8_t* at_;
  const std::uint8_t* begin_;
  std::size_t left_;
  bool ok_ = true;
};

template <class Word, class Value>
std::size_t packed_size(const basic_packed_vector<Word, Value>& v) {
  // The header is chosen by the size of Word, but write_packed chooses the width of the maximum by
  // the size of Value. Both must be 8 bytes, or neither, for the sizes to agree.
  return (sizeof(Word) == 8 ? packed64_header : packed32_header) + v.words.size() * sizeof(Word);
}

template <class Word, class Value>
void write_packed(writer& out, const basic_packed_vector<Word, Value>& v) {
  out.i32(v.count);
  if (sizeof(Value) == 8)
    out.i64(v.max_value);
  else
    out.i32(static_cast<std::int32_t>(v.max_value));
  out.i32(v.width);
  out.u64(v.words.size());
  out.words(v.words);
}

// A column with `expected` elements (any count when expected is negative).
template <class Word, class Value>
bool read_packed(reader& in, basic_packed_vector<Word, Value>& v, std::int64_t expected) {
  using vector_type = basic_packed_vector<Word, Value>;
  // The fields come in the order write_packed wrote them; v stays untouched until they have passed
  // the checks.
  const std::int32_t count = in.i32();
  const Value max_value = sizeof(Value) == 8 ? static_cast<Value>(in.i64()) : static_cast<Value>(in.i32());
  const std::int32_t width = in.i32();
  const std::uint64_t word_count = in.count(sizeof(Word));
  // The bit_length test makes sure that the stored maximum can be held in an element of the stored
  // width.
  if (!in.ok() || count < 0 || (expected >= 0 && count != expected) || max_value < 0 || width < 1 ||
      width > vector_type::max_width || vector_type::bit_length(max_value) > width) {
    in.fail();
    return false;
  }
  const std::uint64_t data_bits = static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(width);
  // Rounds up to whole words: 10 elements of 7 bits are 70 bits, which need (70 + 31) / 32 = 3
  // words when word_bits is 32. More words than needed are accepted, fewer are not.
  if (word_count < (data_bits + vector_type::word_bits - 1) / vector_type::word_bits) {
    in.fail();
    return false;
  }
  // The product cannot overflow, because count() has already bounded word_count by the bytes left.
  const std::uint8_t* p = in.bytes(word_count * sizeof(Word));
  if (p == nullptr) return false;
  v.words.resize(static_cast<std::size_t>(word_count));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (word_count != 0) std::memcpy(v.words.data(), p, static_cast<std::size_t>(word_count) * sizeof(Word));
#else
  for (std::size_t i = 0; i < v.words.size(); ++i) {
    Word w = 0;
    for (std::size_t b = 0; b < sizeof(Word); ++b) w |= static_cast<Word>(p[i * sizeof(Word) + b]) << (8 * b);
    v.words[i] = w;
  }
#endif
  v.count = count;
  v.max_value = max_value;
  v.width = width;
  return true;
}

// Every element at most `limit`.
bool all_at_most(const packed_vector& v, std::int32_t limit) {
  // Looks at the elements and not at max_value, since read_packed does not compare the two.
  for (std::int32_t i = 0; i < v.count; ++i) {
    if (v.get(i) > limit) return false;
  }
  return true;
}

std::size_t pool_size(const string_pool& pool) {
  // 8 bytes for the count, then 8 for the length of each string besides its own bytes.
  std::size_t n = 8;
  for (std::int32_t i = 0; i < pool.size(); ++i) n += 8 + pool.at(i).size();
  return n;
}

void write_pool(writer& out, const string_pool& pool) {
  out.u64(static_cast<std::uint64_t>(pool.size()));
  // No ids are written: a string's position stands for its id, so the order must survive the round
  // trip.
  for (std::int32_t i = 0; i < pool.size(); ++i) {
    const std::string_view s = pool.at(i);
    out.u64(s.size());
    out.bytes(s.data(), s.size());
  }
}

// No stored name may hold a "/": names are single path components.
bool read_pool(reader& in, string_pool& pool) {
  const std::uint64_t n = in.count(8);
  // Ids are 32-bit signed, so a larger count could not be addressed.
  if (!in.ok() || n > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    in.fail();
    return false;
  }
  pool.clear();
  pool.reserve(static_cast<std::size_t>(n), 0);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t length = in.u64();
    const std::uint8_t* p = in.bytes(length);
    // Null also covers a failed read of the length, because the reader stays failed.
    if (p == nullptr) return false;
    const std::string_view name(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
    if (name.find('/') != std::string_view::npos) {
      in.fail();
      return false;
    }
    pool.append_unindexed(name);
  }
  return true;
}

void write_map(writer& out, const key_map& map) {
  const auto entries = map.sorted_entries();
  out.u64(entries.size());
  for (const auto& e : entries) {
    out.u64(e.first);
    out.i32(e.second);
    // Fills the entry up to the 16 bytes of map_entry; read_map skips these four without looking
    // at them.
    out.u32(0);
  }
}

// Reads what write_map wrote: at most `ids` entries, each holding an id
// below `ids` under the key that id's entry makes, and no key twice.
template <class KeyFor>
bool read_map(reader& in, key_map& map, std::int32_t ids, KeyFor key_for) {
  // key_for looks into the catalogue's columns, so the caller must have read and checked those
  // before the map.
  const std::uint64_t entries = in.count(map_entry);
  if (!in.ok() || entries > static_cast<std::uint64_t>(ids)) return false;
  map.clear();
  map.reserve(static_cast<std::size_t>(entries));
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::uint64_t key = in.u64();
    const std::int32_t id = in.i32();
    in.u32();
    // The order of the tests matters: the id's range is settled before key_for uses it as an
    // index.
    if (!in.ok() || id < 0 || id >= ids || key != key_for(id) || !map.assign(key, id)) return false;
  }
  return true;
}

bool is_dynamic(const empty_file_answer& answer) {
  return answer.facts.kind == openstack::large_object_kind::dynamic_manifest;
}

// The answers worth keeping, in file id order: those of files the
// catalogue still holds.
std::vector<std::pair<std::int32_t, const empty_file_answer*>> kept_answers(const content_index& index,
                                                                            const empty_file_answers& answers) {
  // Holds pointers into `answers`, which must stay unchanged for as long as the list is used.
  std::vector<std::pair<std::int32_t, const empty_file_answer*>> kept;
  kept.reserve(answers.size());
  for (const auto& [file, answer] : answers) {
    // The range is tested first, so file_state is asked only about ids the index has.
    if (file < 0 || file >= index.file_count() || index.file_state(file) == FileState::removed) continue;
    kept.emplace_back(file, &answer);
  }
  // Makes the order of the section independent of the container's own.
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return kept;
}

// The section's bytes after its mark and length; 0 for no section at all.
std::uint64_t answers_size(const std::vector<std::pair<std::int32_t, const empty_file_answer*>>& kept) {
  if (kept.empty()) return 0;
  // Starts with the u64 count. One plain answer and one dynamic answer with a 10-byte manifest
  // give 8 + 16 + 16 + 32 + 10 = 82.
  std::uint64_t n = 8;
  for (const auto& entry : kept) {
    n += answer_head;
    if (is_dynamic(*entry.second)) n += dynamic_answer_head + entry.second->facts.manifest.size();
  }
  return n;
}

void write_answers(writer& out, const std::vector<std::pair<std::int32_t, const empty_file_answer*>>& kept,
                   std::uint64_t size) {
  out.u64(empty_answers_mark);
  out.u64(size);
  out.u64(kept.size());
  for (const auto& [file, answer] : kept) {
    // Any kind other than dynamic is written as answer_empty and keeps only its listed time.
    const bool dynamic = is_dynamic(*answer);
    out.i32(file);
    out.i32(dynamic ? answer_dynamic : answer_empty);
    out.i64(answer->listed_time);
    if (!dynamic) continue;
    out.i64(answer->facts.size);
    out.u64(answer->facts.tag.first);
    out.u64(answer->facts.tag.second);
    out.u64(answer->facts.manifest.size());
    out.bytes(answer->facts.manifest.data(), answer->facts.manifest.size());
  }
}

// Reads the section at `at`, if one is there; false for one that is
// damaged, or names a file the catalogue does not hold or one file twice.
bool read_answers(const std::uint8_t* at, std::size_t left, std::int32_t files, empty_file_answers& answers) {
  reader head(at, left);
  // Too few bytes, or bytes that begin otherwise, mean that no section is there, which is not an
  // error.
  if (head.u64() != empty_answers_mark || !head.ok()) return true;
  const std::uint64_t size = head.u64();
  if (!head.ok() || size > head.left()) return false;
  // Starts after mark and length and ends where the section says, so an entry cannot run into
  // bytes behind it.
  reader in(at + 16, static_cast<std::size_t>(size));
  const std::uint64_t count = in.count(answer_head);
  if (!in.ok()) return false;
  answers.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::int32_t file = in.i32();
    const std::int32_t kind = in.i32();
    empty_file_answer answer;
    answer.listed_time = in.i64();
    if (!in.ok() || file < 0 || file >= files || (kind != answer_empty && kind != answer_dynamic)) return false;
    if (kind == answer_dynamic) {
      answer.facts.kind = openstack::large_object_kind::dynamic_manifest;
      answer.facts.size = in.i64();
      answer.facts.tag.first = in.u64();
      answer.facts.tag.second = in.u64();
      const std::uint64_t length = in.u64();
      const std::uint8_t* manifest = in.bytes(length);
      // One null test covers the size, the tag and the length as well, since a failed read makes
      // the later ones fail.
      if (manifest == nullptr || answer.facts.size <= 0) return false;
      answer.facts.manifest.assign(reinterpret_cast<const char*>(manifest), static_cast<std::size_t>(length));
    }
    // A false result can leave earlier entries in `answers`; the caller clears them.
    if (!answers.emplace(file, std::move(answer)).second) return false;
  }
  // Count and length must agree: bytes left over inside the section count as damage.
  return in.ok() && in.left() == 0;
}

}  // namespace

// Must add up to exactly what serialize() writes, because the buffer is allocated from this sum. A
// column added to one has to be added to the other and to read_block().
std::uint64_t content_index::serialized_size() const {
  std::uint64_t n = 0;
  for (const packed_vector* v : {&child_counts, &file_counts, &folder_removed, &folder_parent_ids, &folder_name_ids,
                                 &file_folder_ids, &file_name_ids, &file_states, &file_percents}) {
    n += packed_size(*v);
  }
  n += packed_size(file_sizes);
  n += pool_size(folder_name_pool) + pool_size(file_name_pool);
  n += 8 + map_entry * folder_by_name.size();
  n += 8 + map_entry * file_by_name.size();
  n += 8 + hash_entry * file_hashes.size();
  // A count, then a length for each file whether it has a thumbnail or not. Three files with a
  // single thumbnail of 100 bytes take 8 + 24 + 100 = 132.
  n += 8 + 8 * static_cast<std::uint64_t>(file_count());
  for (const auto& t : file_thumbnails) n += t.second.size();
  return n;
}

// Needs serialized_size() bytes at the destination and returns the number written. The order of
// the calls is the file format, and read_block() follows it step by step.
std::uint64_t content_index::serialize(std::uint8_t* destination) const {
  writer out(destination);
  write_packed(out, child_counts);
  write_packed(out, file_counts);
  write_packed(out, folder_removed);
  write_packed(out, folder_parent_ids);
  write_packed(out, folder_name_ids);
  write_pool(out, folder_name_pool);
  write_map(out, folder_by_name);
  write_packed(out, file_folder_ids);
  write_packed(out, file_sizes);
  write_packed(out, file_name_ids);
  write_packed(out, file_states);
  write_packed(out, file_percents);
  write_pool(out, file_name_pool);
  // There must be one hash per file: read_block() refuses a block where this count differs from
  // the number of files.
  out.u64(file_hashes.size());
  for (const content_hash& h : file_hashes) {
    out.u64(h.first);
    out.u64(h.second);
  }
  write_map(out, file_by_name);
  out.u64(static_cast<std::uint64_t>(file_count()));
  for (std::int32_t g = 0; g < file_count(); ++g) {
    const auto it = file_thumbnails.empty() ? file_thumbnails.end() : file_thumbnails.find(g);
    if (it == file_thumbnails.end()) {
      // A length of 0 stands for no thumbnail, so one stored as an empty vector comes back as
      // none.
      out.u64(0);
    } else {
      out.u64(it->second.size());
      out.bytes(it->second.data(), it->second.size());
    }
  }
  return out.written();
}

std::size_t content_index::deserialize(std::uint64_t version, const std::uint8_t* source, std::size_t length) {
  // Filled apart from *this, so a failed read leaves an empty catalogue and not a half-read one;
  // the earlier content is gone in both cases.
  content_index loaded;
  // A lower version is refused unread, while a higher one is read as if it had this layout.
  const std::size_t consumed = version >= catalogue_file_version ? loaded.read_block(source, length) : 0;
  *this = consumed == 0 ? content_index() : std::move(loaded);
  return consumed;
}

// Reads into this newly constructed catalogue; the caller discards it when
// the result is 0. Every column is checked before anything relies on it, so
// a damaged or foreign file can neither crash a later query nor hang it.
std::size_t content_index::read_block(const std::uint8_t* source, std::size_t length) {
  reader in(source, length);

  // This first column sets the number of folders that the other folder columns must match.
  if (!read_packed(in, child_counts, -1)) return 0;
  const std::int32_t folders = child_counts.count;
  // The root is folder 0 and always present, so a block without folders is invalid.
  if (folders < 1) return 0;
  if (!read_packed(in, file_counts, folders) || !read_packed(in, folder_removed, folders) ||
      !read_packed(in, folder_parent_ids, folders) || !read_packed(in, folder_name_ids, folders)) {
    return 0;
  }
  if (!read_pool(in, folder_name_pool)) return 0;
  // Name id 0 has to be the empty string, which is the root's name.
  if (folder_name_pool.size() < 1 || !folder_name_pool.at(0).empty()) return 0;

  // The tree: the root is its own parent and every other folder comes after
  // its parent, which is what keeps every upward walk finite.
  if (folder_parent_ids.get(0) != 0 || folder_name_ids.get(0) != 0 || !all_at_most(folder_removed, 1)) return 0;
  {
    std::vector<std::int32_t> children(static_cast<std::size_t>(folders), 0);
    for (std::int32_t j = 1; j < folders; ++j) {
      const std::int32_t p = folder_parent_ids.get(j);
      // Folder 3 may have parent 0, 1 or 2; itself or a later one could close a loop. The test
      // also keeps the index below inside `children`.
      if (p >= j) return 0;
      ++children[static_cast<std::size_t>(p)];
    }
    for (std::int32_t j = 0; j < folders; ++j) {
      // The stored counts must equal those recounted from the parents. Removed folders are counted
      // too, and the root is not its own child because the loop above starts at 1.
      if (children[static_cast<std::size_t>(j)] != child_counts.get(j)) return 0;
      if (!folder_name_pool.contains(folder_name_ids.get(j))) return 0;
    }
  }

  if (!read_map(in, folder_by_name, folders,
                [this](std::int32_t id) { return key_of(folder_parent_ids.get(id), folder_name_ids.get(id)); })) {
    return 0;
  }

  // Sets the number of files for the columns that follow; 0 is allowed.
  if (!read_packed(in, file_folder_ids, -1)) return 0;
  const std::int32_t files = file_folder_ids.count;
  if (!read_packed(in, file_sizes, files) || !read_packed(in, file_name_ids, files) ||
      !read_packed(in, file_states, files) || !read_packed(in, file_percents, files)) {
    return 0;
  }
  if (!read_pool(in, file_name_pool)) return 0;
  // The bound is FileState::removed, so a state with a higher value would be refused here until
  // the bound is raised with it.
  if (!all_at_most(file_states, static_cast<std::int32_t>(FileState::removed)) || !all_at_most(file_percents, 100)) {
    return 0;
  }
  {
    std::vector<std::int32_t> per_folder(static_cast<std::size_t>(folders), 0);
    for (std::int32_t g = 0; g < files; ++g) {
      const std::int32_t f = file_folder_ids.get(g);
      // The folder is checked before it serves as an index into per_folder.
      if (f >= folders || !file_name_pool.contains(file_name_ids.get(g))) return 0;
      ++per_folder[static_cast<std::size_t>(f)];
    }
    for (std::int32_t j = 0; j < folders; ++j) {
      // Removed files are included in the recount, so file_counts has to include them as well.
      if (per_folder[static_cast<std::size_t>(j)] != file_counts.get(j)) return 0;
    }
  }

  const std::uint64_t hashes = in.count(hash_entry);
  if (!in.ok() || hashes != static_cast<std::uint64_t>(files)) return 0;
  file_hashes.resize(static_cast<std::size_t>(hashes));
  for (content_hash& h : file_hashes) {
    h.first = in.u64();
    h.second = in.u64();
  }

  if (!read_map(in, file_by_name, files,
                [this](std::int32_t id) { return key_of(file_folder_ids.get(id), file_name_ids.get(id)); })) {
    return 0;
  }

  // Each thumbnail takes at least its 8-byte length, which bounds the count before the loop.
  const std::uint64_t thumbnails = in.count(8);
  if (!in.ok() || thumbnails != static_cast<std::uint64_t>(files)) return 0;
  file_thumbnails.clear();
  for (std::int32_t g = 0; g < files; ++g) {
    const std::uint64_t size = in.u64();
    const std::uint8_t* p = in.bytes(size);
    if (p == nullptr) return 0;
    if (size != 0) file_thumbnails.emplace(g, std::vector<std::uint8_t>(p, p + size));
  }
  // The length of the block, which lets the parser find the trailer behind it.
  return in.ok() ? in.consumed() : 0;
}

std::vector<std::uint8_t> catalogue_payload(const content_index& index, const empty_file_answers& answers) {
  const std::uint64_t block = index.serialized_size();
  const auto kept = kept_answers(index, answers);
  const std::uint64_t section = answers_size(kept);
  // 16 bytes for version and trailer, and 16 more for the section's mark and length. A block of
  // 1000 and a section of 82 make 1000 + 16 + 98 = 1114.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(block + 16 + (section == 0 ? 0 : 16 + section)), 0);
  writer head(bytes.data());
  head.u64(catalogue_file_version);
  const std::uint64_t n = index.serialize(bytes.data() + 8);
  writer tail(bytes.data() + 8 + n);
  // Counts the version, the block and this trailer itself, but not the answers, so a block of 1000
  // gives 1016 with or without a section.
  tail.u64(n + 16);
  if (section != 0) write_answers(tail, kept, section);
  return bytes;
}

// Returns null for a payload it refuses. `answers` may be null when the caller does not want them.
std::unique_ptr<content_index> parse_catalogue_payload(const std::uint8_t* bytes, std::size_t size,
                                                       empty_file_answers* answers) {
  // Cleared before the first return, so a refused payload leaves no answers from an earlier load.
  if (answers) answers->clear();
  if (bytes == nullptr || size < 8) return nullptr;
  reader in(bytes, size);
  const std::uint64_t version = in.u64();
  if (version < catalogue_file_version) return nullptr;
  auto index = std::make_unique<content_index>();
  const std::size_t n = index->deserialize(version, bytes + 8, size - 8);
  if (n == 0) return nullptr;
  // n is at most size - 8, as the block's reader had no more, so the subtraction cannot wrap.
  reader trailer(bytes + 8 + n, size - 8 - n);
  const std::uint64_t length = trailer.u64();
  // Ties the block's end as parsed to the length its writer recorded.
  if (!trailer.ok() || length != static_cast<std::uint64_t>(n) + 16) return nullptr;
  // The trailer has been read by now, so 16 + n is within size. Damage in the section empties the
  // answers and still returns the index.
  if (answers && !read_answers(bytes + 16 + n, size - 16 - n, index->file_count(), *answers)) answers->clear();
  return index;
}

std::unique_ptr<content_index> load_catalogue_payload(const std::vector<std::uint8_t>& bytes,
                                                      empty_file_answers* answers) {
  auto index = parse_catalogue_payload(bytes.data(), bytes.size(), answers);
  // The caller gets an empty catalogue instead of null and cannot tell a refused payload from an
  // empty one.
  return index ? std::move(index) : std::make_unique<content_index>();
}

std::optional<std::string> catalogue_file_name(std::string_view user_name) {
  // The name becomes a single path component, so separators are refused: "user1" gives
  // "user1.bin", "a/b" gives nothing. The length 3 is spelled out because the literal holds a NUL,
  // at which a plain string would end.
  if (user_name.empty() || user_name == "." || user_name == ".." ||
      user_name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(user_name) + ".bin";
}

}  // namespace ov
