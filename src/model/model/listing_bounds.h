#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ov {

class content_index;

// How many name ranges the sign-in's listings are cut into.
constexpr std::size_t listing_range_count = 6;
// A saved catalogue of fewer names is listed in one go: its listing takes
// a single page or two, which ranges would not shorten.
constexpr std::size_t listing_split_minimum = 1000;

// Ends of `ranges` name ranges of equal counts of the catalogue's object
// names (its files and folder markers, removed ones left out), in the
// store's bytewise order; none for a catalogue of fewer than
// listing_split_minimum names.
std::vector<std::string> catalogue_range_ends(const content_index& catalogue, std::size_t ranges);

// Ends taken from the folder entries of the top level ("a/", ...): a range
// ending at a folder's entry holds its marker, and what lies inside it
// falls to the next range, so ranges of equal folder counts follow. None
// without folders.
std::vector<std::string> folder_range_ends(std::vector<std::string> folders, std::size_t ranges);

}  // namespace ov
