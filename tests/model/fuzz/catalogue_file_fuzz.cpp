// Feeds arbitrary bytes to the catalogue file reader. A payload it refuses
// must still load as the root-only catalogue; one it accepts must answer
// queries that agree with its columns, and writing it again must give back
// the bytes it was read from, apart from what the reader does not keep: the
// version (any from 5 up is read alike, 5 is written), the order of the map
// entries (written in key order) and their four padding bytes (written as
// zero).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "model/catalogue/catalogue_file.h"
#include "model/catalogue/content_index.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Walks a payload that the reader has accepted and rewrites it the way the
// writer would: version 5, map entries in key order with zero padding. Every
// step is bounds-checked, so a walk that disagrees with the reader about the
// layout aborts instead of reading past the end.
class canonical_form {
 public:
  canonical_form(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}

  std::vector<std::uint8_t> take() {
    put_u64(0, ov::catalogue_file_version);
    at_ = 8;
    for (int i = 0; i < 5; ++i) packed(4, 20);
    list();
    map();
    packed(4, 20);
    packed(8, 24);
    for (int i = 0; i < 3; ++i) packed(4, 20);
    list();
    fixed(16);
    map();
    list();
    require(room(8) && u64(at_) == at_ + 8);
    bytes_.resize(at_ + 8);
    return std::move(bytes_);
  }

 private:
  bool room(std::uint64_t n) const { return n <= bytes_.size() - at_; }

  std::uint64_t u64(std::size_t at) const {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(bytes_[at + i]) << (8 * i);
    return v;
  }

  void put_u64(std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }

  // A count of items of `item` bytes each, with the bytes skipped.
  std::uint64_t skip_items(std::size_t item) {
    require(room(8));
    const std::uint64_t n = u64(at_);
    at_ += 8;
    require(n <= (bytes_.size() - at_) / item);
    at_ += static_cast<std::size_t>(n) * item;
    return n;
  }

  // A packed column: its header, then u64 W at the header's end, then W words.
  void packed(std::size_t word, std::size_t header) {
    require(room(header));
    at_ += header - 8;
    skip_items(word);
  }

  void fixed(std::size_t item) { skip_items(item); }

  // A string list or the thumbnail list: a count, then length-prefixed runs.
  void list() {
    require(room(8));
    const std::uint64_t n = u64(at_);
    at_ += 8;
    for (std::uint64_t i = 0; i < n; ++i) {
      require(room(8));
      const std::uint64_t length = u64(at_);
      at_ += 8;
      require(room(length));
      at_ += static_cast<std::size_t>(length);
    }
  }

  void map() {
    const std::size_t begin = at_ + 8;
    const std::uint64_t n = skip_items(16);
    std::vector<std::array<std::uint8_t, 16>> entries(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      std::memcpy(entries[i].data(), bytes_.data() + begin + 16 * i, 16);
      std::fill(entries[i].begin() + 12, entries[i].end(), 0);
    }
    const auto key = [](const std::array<std::uint8_t, 16>& e) {
      std::uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(e[i]) << (8 * i);
      return v;
    };
    std::sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
    for (std::size_t i = 0; i < entries.size(); ++i) {
      std::memcpy(bytes_.data() + begin + 16 * i, entries[i].data(), 16);
    }
  }

  std::vector<std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// A spread of at most `most` ids below `count`, the first and last included.
std::vector<std::int32_t> sample(std::int32_t count, std::int32_t most) {
  std::vector<std::int32_t> out;
  if (count <= 0) return out;
  const std::int64_t steps = std::min(count, most);
  for (std::int64_t i = 0; i < steps; ++i) {
    out.push_back(static_cast<std::int32_t>(steps == 1 ? 0 : i * (count - 1) / (steps - 1)));
  }
  return out;
}

bool ascending_once(const std::vector<std::int32_t>& ids) {
  return std::adjacent_find(ids.begin(), ids.end(), [](std::int32_t a, std::int32_t b) { return a >= b; }) == ids.end();
}

void query(ov::content_index& index) {
  const std::int32_t folders = index.folder_count();
  const std::int32_t files = index.file_count();
  require(folders >= 1 && files >= 0 && index.folder_name(0).empty() && index.ancestors(0).empty());

  for (const std::int32_t f : sample(folders, 24)) {
    const auto children = index.child_folders(f);
    require(children.folder_ids.size() == children.name_ids.size());
    for (std::size_t i = 0; i < children.folder_ids.size(); ++i) {
      const std::int32_t c = children.folder_ids[i];
      require(c > f && index.folder_parent(c) == f && !index.folder_is_removed(c));
      require(children.name_ids[i] == index.folder_name_id(c));
      if (i > 0) require(index.folder_name(children.folder_ids[i - 1]) <= index.folder_name(c));
    }

    const auto shown = index.folder_files(f);
    const std::size_t n = shown.file_ids.size();
    require(shown.name_ids.size() == n && shown.sizes.size() == n && shown.percents.size() == n &&
            shown.states.size() == n && shown.thumbnails.size() == n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::int32_t g = shown.file_ids[i];
      require(index.file_folder(g) == f && shown.states[i] != ov::FileState::removed);
      require(shown.sizes[i] == index.file_size(g) && shown.percents[i] >= 0 && shown.percents[i] <= 100);
      if (i > 0) require(index.file_name(shown.file_ids[i - 1]) <= index.file_name(g));
    }
    require(!index.folder_is_empty(f) || (n == 0 && children.folder_ids.empty()));

    const auto up = index.ancestors(f);
    require(static_cast<std::int64_t>(up.size()) <= folders && (f == 0 || up.back() == f));
    index.folder_path(f);
    index.folder_object_path(f);
  }

  for (const std::int32_t g : sample(files, 24)) {
    const auto record = index.describe_file(g);
    require(record.id == g && record.name == index.file_name(g) && record.hash == index.file_hash(g));
    require(record.percent >= 0 && record.percent <= 100 && record.state <= ov::FileState::removed);
    const std::int32_t found = index.find_file(index.file_folder(g), record.name);
    if (found >= 0) require(index.file_folder(found) == index.file_folder(g) && index.file_name(found) == record.name);
    index.file_path(g);
    index.file_object_path(g);
  }

  const auto all = index.collect({0}, {}, [](std::int32_t) { return true; });
  require(static_cast<std::int64_t>(all.files.size()) <= files && ascending_once(all.files) &&
          ascending_once(all.folders));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ov::empty_file_answers answers;
  auto index = ov::parse_catalogue_payload(data, size, &answers);
  if (!index) {
    const auto fallback = ov::load_catalogue_payload(std::vector<std::uint8_t>(data, data + size), &answers);
    require(fallback && fallback->folder_count() == 1 && fallback->file_count() == 0 && answers.empty());
    return 0;
  }

  query(*index);
  for (const auto& entry : answers) require(entry.first >= 0 && entry.first < index->file_count());
  // The answers kept are written back as they were read.
  const auto with_answers = ov::catalogue_payload(*index, answers);
  ov::empty_file_answers again;
  auto answered = ov::parse_catalogue_payload(with_answers.data(), with_answers.size(), &again);
  require(answered && again.size() <= answers.size() && ov::catalogue_payload(*answered, again) == with_answers);

  const auto written = ov::catalogue_payload(*index);
  require(written == canonical_form(data, size).take());

  auto reread = ov::parse_catalogue_payload(written.data(), written.size());
  require(reread && ov::catalogue_payload(*reread) == written);
  return 0;
}
