// Figures of the content catalogue for a large account: 1,000,000 files in
// 50,000 folders with names like those of real photo, music and document
// collections (a smoke run: 5,000 files in 2,000 folders). Prints one figure
// per line: name, value, unit. The catalogue file goes through the desktop
// OS layer's protected-file reads and writes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "desktop/os/protected_file.h"
#include "model/catalogue/catalogue_file.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The account's size; the big and the medium folder are named for their
// full size.
const std::size_t account_folders = bench::sized<std::size_t>(50000, 2000);
// Must be at least big_folder_files plus medium_folder_files, since make_account fills those two
// folders first and spreads only the remainder: 1,000,000 - 110,000 = 890,000 files at full size,
// 5,000 - 1,500 = 3,500 in a smoke run.
const std::size_t account_file_count = bench::sized<std::size_t>(1000000, 5000);
const int big_folder_files = bench::sized(100000, 1000);
const int medium_folder_files = bench::sized(10000, 500);
const std::size_t spread_deletes = bench::sized<std::size_t>(10000, 500);

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Six significant digits, so a count of 1,000,000 prints as 1e+06 while 50,000 prints as 50000;
// whatever reads the output has to accept the exponent form.
void figure(const char* name, double value, const char* unit) { std::printf("%s %.6g %s\n", name, value, unit); }

// Takes a copy because it sorts. The list must not be empty; three samples give index 1, the
// middle one, and an even count gives the upper of the two middle values.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Adds the blocks malloc serves by mmap to those in its arenas: large vectors usually land in
// mmap, and leaving hblkhd out would hide them from the memory figure.
std::size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

const char* const top_names[] = {"Photos",  "Documents", "Music",     "Videos",  "Projects", "Backups", "Work",
                                 "Family",  "School",    "Downloads", "Archive", "Shared",   "Travel",  "Design",
                                 "Finance", "Recipes",   "Books",     "Scans",   "Games",    "Misc"};
const char* const words[] = {"Rome",    "Summer", "Holiday", "Wedding",  "Birthday", "Garden", "Office",
                             "Invoice", "Report", "Draft",   "Final",    "Meeting",  "Lisbon", "Party",
                             "Concert", "Kids",   "Beach",   "Mountain", "Tax",      "Notes",  "Plan"};
const char* const extensions[] = {".jpg", ".JPG", ".png", ".heic", ".mov", ".mp4", ".pdf", ".docx", ".txt", ".mp3"};

// file_names, sizes and hashes run in parallel: index i is the same file in all three, so they
// must be reordered together. names is a separate list that also holds the folders, each ending in
// a slash.
struct account {
  std::vector<std::string> folder_paths;  // without the root
  std::vector<std::string> names;         // plain listing: markers and files
  std::vector<std::string> file_names;    // JSON listing names
  std::vector<std::int64_t> sizes;
  std::vector<ov::content_hash> hashes;
  std::string big_folder;     // big_folder_files files
  std::string medium_folder;  // medium_folder_files files
};

// The serial is the file's number within its folder and goes into every form of name, which keeps
// names there distinct. In the last form serial % 100 repeats, so the full serial is appended:
// 1234 gives something like "34 - Rome of the Summer (v3).jpg.1234".
std::string file_name(std::mt19937_64& rng, std::size_t serial) {
  char buffer[96];
  const char* ext = extensions[rng() % std::size(extensions)];
  switch (rng() % 4) {
    case 0:
      std::snprintf(buffer, sizeof buffer, "IMG_%04u%02u%02u_%06zu%s", 2005 + static_cast<unsigned>(rng() % 20),
                    1 + static_cast<unsigned>(rng() % 12), 1 + static_cast<unsigned>(rng() % 28), serial, ext);
      break;
    case 1:
      std::snprintf(buffer, sizeof buffer, "DSC%06zu%s", serial, ext);
      break;
    case 2:
      std::snprintf(buffer, sizeof buffer, "%s %s %zu%s", words[rng() % std::size(words)],
                    words[rng() % std::size(words)], serial, ext);
      break;
    default:
      std::snprintf(buffer, sizeof buffer, "%02zu - %s of the %s (v%u)%s", serial % 100,
                    words[rng() % std::size(words)], words[rng() % std::size(words)],
                    static_cast<unsigned>(rng() % 9 + 1), ext);
      // Keep names unique within the folder.
      std::snprintf(buffer + std::strlen(buffer), sizeof buffer - std::strlen(buffer), ".%zu", serial);
      break;
  }
  return buffer;
}

// Builds the folder tree, fills it with files, then sorts both listings. The generator has a fixed
// seed, so one build of the benchmark measures the same account on every run.
account make_account() {
  std::mt19937_64 rng(42);
  account a;
  for (const char* top : top_names) {
    a.folder_paths.emplace_back(top);
  }
  for (std::size_t t = 0; t < std::size(top_names); ++t) {
    for (int s = 0; s < 50; ++s) {
      // Under each top folder, 24 years from 2001 to 2024, then 26 words with a number. The words
      // repeat after 21 entries, so the number keeps siblings apart: s = 24 gives "Wedding 24".
      a.folder_paths.push_back(
          std::string(top_names[t]) + "/" +
          (s < 24 ? std::to_string(2001 + s) : std::string(words[s % std::size(words)]) + " " + std::to_string(s)));
    }
  }
  // 20 top folders plus 20 * 50 below them make 1,020. The count is fixed here because the next
  // loop appends to the same vector and must not take its own additions as parents.
  const std::size_t second_level = a.folder_paths.size();
  // Walks p over indexes 20 to 1019 and back to 20, so the remaining folders are shared evenly
  // among the second-level ones and none lies deeper than three levels. The first is number 1020,
  // "Photos/2001/Lisbon 1020".
  for (std::size_t p = std::size(top_names); a.folder_paths.size() < account_folders;
       p = p + 1 < second_level ? p + 1 : std::size(top_names)) {
    const std::size_t n = a.folder_paths.size();
    a.folder_paths.push_back(a.folder_paths[p] + "/" + words[n % std::size(words)] + " " + std::to_string(n));
  }
  // Indexes 30,000 and 40,000 at full size, 1,200 and 1,600 in a smoke run: both past the first
  // 1,020, so each is a third-level folder without subfolders.
  const std::size_t big = account_folders * 3 / 5;
  const std::size_t medium = account_folders * 4 / 5;
  a.big_folder = a.folder_paths[big];
  a.medium_folder = a.folder_paths[medium];

  std::vector<std::size_t> per_folder(a.folder_paths.size(), 0);
  // Appends one entry to each of the three parallel vectors, and takes the serial from the
  // folder's own counter so that numbering starts at 0 in every folder.
  const auto add = [&](std::size_t folder) {
    const std::string name = a.folder_paths[folder] + "/" + file_name(rng, per_folder[folder]++);
    a.file_names.push_back(name);
    // Mostly small files, some large, a few above 4 GiB.
    const int scale = static_cast<int>(rng() % 33);
    // The exponent is drawn evenly from 0 to 32, which favours small sizes: scale 0 gives 1 byte,
    // scale 10 gives 1 to 1,024. Adding 1 rules out empty files, and 1ULL is needed because a
    // shift by 32 does not fit an int.
    a.sizes.push_back(static_cast<std::int64_t>(rng() % (1ULL << scale)) + 1);
    a.hashes.emplace_back(rng(), rng());
  };
  // These are minimum counts: the random spread that follows picks from all folders, these two
  // included, and can add a few more files to them.
  for (int i = 0; i < big_folder_files; ++i) add(big);
  for (int i = 0; i < medium_folder_files; ++i) add(medium);
  while (a.file_names.size() < account_file_count) add(rng() % a.folder_paths.size());

  for (const std::string& folder : a.folder_paths) a.names.push_back(folder + "/");
  a.names.insert(a.names.end(), a.file_names.begin(), a.file_names.end());
  // Both listings come from the store in name order.
  std::sort(a.names.begin(), a.names.end());
  // Sorts indexes instead of the names themselves, so that one order can be applied to names,
  // sizes and hashes alike. The names are moved out only after the sort, which still compares
  // them.
  std::vector<std::size_t> order(a.file_names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t x, std::size_t y) { return a.file_names[x] < a.file_names[y]; });
  account sorted;
  for (const std::size_t i : order) {
    sorted.file_names.push_back(std::move(a.file_names[i]));
    sorted.sizes.push_back(a.sizes[i]);
    sorted.hashes.push_back(a.hashes[i]);
  }
  a.file_names = std::move(sorted.file_names);
  a.sizes = std::move(sorted.sizes);
  a.hashes = std::move(sorted.hashes);
  return a;
}

}  // namespace

// The steps build on each other: index is filled from the two listings, queried, serialized and
// written out; loaded is read back from that file, compared with it, and then takes the next
// listing and the deletions.
int main() {
  const account a = make_account();
  figure("account_files", static_cast<double>(a.file_names.size()), "files");
  figure("account_folders", static_cast<double>(a.folder_paths.size()), "folders");

  // Read after the account is built, so that the test data itself stays out of the memory figure.
  const std::size_t heap_before = heap_in_use();
  auto index = std::make_unique<ov::content_index>();
  auto start = clock_type::now();
  index->apply_listed_names(a.names);
  figure("apply_listed_names_empty_catalogue", seconds_since(start), "s");

  start = clock_type::now();
  const std::vector<std::int32_t> changed = index->merge_listing(a.file_names, a.sizes, a.hashes);
  figure("merge_listing", seconds_since(start), "s");
  benchmark::DoNotOptimize(changed.data());

  const std::int32_t big = index->split_path(a.big_folder + "/").first;
  const std::int32_t medium = index->split_path(a.medium_folder + "/").first;
  start = clock_type::now();
  ov::FilesDetail detail = index->folder_files(big);
  figure("folder_files_100k_with_index_rebuild", seconds_since(start) * 1000, "ms");
  start = clock_type::now();
  // The same query again: the first call also paid for rebuilding an index, this one shows the
  // cost without it.
  detail = index->folder_files(big);
  figure("folder_files_100k", seconds_since(start) * 1000, "ms");
  benchmark::DoNotOptimize(detail.file_ids.data());
  start = clock_type::now();
  detail = index->folder_files(medium);
  figure("folder_files_10k", seconds_since(start) * 1000, "ms");
  start = clock_type::now();
  const ov::DirectoriesDetail tops = index->child_folders(0);
  figure("child_folders_root", seconds_since(start) * 1000, "ms");
  benchmark::DoNotOptimize(tops.folder_ids.data());
  // Releases the file list kept from the queries before the heap is read, so it is not charged to
  // the catalogue.
  detail = ov::FilesDetail();
  const std::size_t heap_after = heap_in_use();
  figure("memory_per_file", static_cast<double>(heap_after - heap_before) / static_cast<double>(index->file_count()),
         "bytes");

  start = clock_type::now();
  std::vector<std::uint8_t> payload = ov::catalogue_payload(*index);
  figure("serialize", seconds_since(start), "s");
  start = clock_type::now();
  auto digest = ov::sha256(payload.data(), payload.size());
  figure("sha256_payload", seconds_since(start), "s");
  figure("payload_size", static_cast<double>(payload.size()) / 1e6, "MB");
  figure("payload_per_file", static_cast<double>(payload.size()) / static_cast<double>(index->file_count()), "bytes");
  start = clock_type::now();
  // Times both steps together, as a save would run them; the payload made here is the one written
  // to the file below.
  payload = ov::catalogue_payload(*index);
  digest = ov::sha256(payload.data(), payload.size());
  figure("save_serialize_and_sha256", seconds_since(start), "s");
  benchmark::DoNotOptimize(digest.data());

  // The load of a sign-in through the desktop OS layer's own file path:
  // one read of the file, its digest checked, then the parse; beside it the
  // parse alone of the same bytes in memory. Each the median of three.
  const std::string path = "/tmp/kelvo-catalogue-bench-" + std::to_string(::getpid()) + ".bin";
  if (!ov::write_protected_file(path, payload)) {
    std::fprintf(stderr, "the catalogue could not be written\n");
    return 1;
  }
  std::vector<double> in_memory, through_file, read_and_verify;
  std::unique_ptr<ov::content_index> loaded;
  for (int round = 0; round < 3; ++round) {
    start = clock_type::now();
    loaded = ov::parse_catalogue_payload(payload.data(), payload.size());
    in_memory.push_back(seconds_since(start));
    // Outside the timed span, so freeing a catalogue is not counted and two loaded ones never
    // exist side by side.
    loaded.reset();
  }
  // clear() alone keeps the capacity; shrinking asks for the memory back before the file rounds
  // allocate their own copy.
  payload.clear();
  payload.shrink_to_fit();
  bool intact = true;
  for (int round = 0; round < 3; ++round) {
    loaded.reset();
    start = clock_type::now();
    const std::vector<std::uint8_t> read = ov::read_protected_file(path);
    read_and_verify.push_back(seconds_since(start));
    loaded = ov::load_catalogue_payload(read);
    // The clock is not restarted after the read, so this figure includes it: a read of 0.4 s and a
    // parse of 0.6 s are recorded as 0.4 and 1.0.
    through_file.push_back(seconds_since(start));
    intact = intact && !read.empty();
  }
  figure("catalogue_load_through_file", median(through_file), "s");
  figure("catalogue_read_and_verify", median(read_and_verify), "s");
  figure("catalogue_parse_in_memory", median(in_memory), "s");
  // Removed before the check, so a catalogue that fails to load back leaves no file behind either.
  std::remove(path.c_str());
  // An empty read in any round fails the run and is tested first, before loaded is used. Beyond
  // that only the file counts are compared, not the contents.
  if (!intact || loaded->file_count() != index->file_count()) {
    std::fprintf(stderr, "the catalogue did not load back\n");
    return 1;
  }

  // The next sign-in: the listing applied to the loaded catalogue, which
  // first re-indexes the name pools.
  start = clock_type::now();
  loaded->apply_listed_names(a.names);
  figure("apply_listed_names_loaded_catalogue", seconds_since(start), "s");
  // index is last needed for the count comparison; loaded, kept from the final file round, serves
  // the rest.
  index.reset();

  // Delete completions: every file of the 10,000-file folder in id order (the
  // last one empties the folder), and 10,000 files spread over the account.
  const ov::FilesDetail victims = loaded->folder_files(medium);
  // The folder id was looked up in index but used on loaded, so this relies on folder ids
  // surviving the save and load.
  std::vector<std::int32_t> ids = victims.file_ids;
  std::sort(ids.begin(), ids.end());
  start = clock_type::now();
  std::int32_t emptied = -1;
  for (const std::int32_t g : ids) emptied = loaded->mark_file_removed(g);
  figure("delete_completions_10k_one_folder", seconds_since(start), "s");
  benchmark::DoNotOptimize(emptied);
  // Ids are drawn before the clock starts. Draws are independent, so an id may occur twice or name
  // a file the previous loop already removed.
  std::mt19937 rng(7);
  std::vector<std::int32_t> spread;
  while (spread.size() < spread_deletes) spread.push_back(static_cast<std::int32_t>(rng() % loaded->file_count()));
  start = clock_type::now();
  for (const std::int32_t g : spread) emptied = loaded->mark_file_removed(g);
  figure("delete_completions_10k_spread", seconds_since(start), "s");
  benchmark::DoNotOptimize(emptied);
  return 0;
}
