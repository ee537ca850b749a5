#include "model/model/listing_bounds.h"

#include <algorithm>

#include "model/catalogue/content_index.h"
#include "services/openstack/listing_ranges.h"

namespace ov {

std::vector<std::string> catalogue_range_ends(const content_index& catalogue, std::size_t ranges) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(catalogue.file_count() + catalogue.folder_count()));
  for (std::int32_t f = 1; f < catalogue.folder_count(); ++f) {
    if (!catalogue.folder_is_removed(f)) names.push_back(catalogue.folder_path(f) + "/");
  }
  for (std::int32_t g = 0; g < catalogue.file_count(); ++g) {
    if (catalogue.file_state(g) != FileState::removed) names.push_back(catalogue.file_path(g));
  }
  if (names.size() < listing_split_minimum) return {};
  // Only the names at the cuts need their sorted place: each is put there
  // in turn, every name before it being no greater. std::string orders by
  // unsigned bytes, as the store orders UTF-8 names.
  auto from = names.begin();
  for (const std::size_t at : openstack::equal_range_cuts(names.size(), ranges)) {
    const auto cut = names.begin() + static_cast<std::ptrdiff_t>(at);
    std::nth_element(from, cut, names.end());
    from = cut + 1;
  }
  return openstack::equal_range_ends(names, ranges);
}

std::vector<std::string> folder_range_ends(std::vector<std::string> folders, std::size_t ranges) {
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  std::vector<std::string> ends;
  if (ranges < 2) return ends;
  const std::size_t count = folders.size();
  for (std::size_t j = 1; j < ranges && count > 0; ++j) {
    const std::string& end = folders[j * count / ranges];
    if (ends.empty() || ends.back() < end) ends.push_back(end);
  }
  return ends;
}

}  // namespace ov
