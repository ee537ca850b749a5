#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/catalogue/content_index.h"
#include "services/openstack/large_object.h"

namespace ov {

// The catalogue file (<user>.bin) holds, inside the protected-file wrapper:
// u64 version, the catalogue block, u64 length of the whole payload. All
// integers little-endian, no padding.
constexpr std::uint64_t catalogue_file_version = 5;

// What the store answered a HEAD of a file that its listing gave as empty,
// which is how a dynamic large object lists: kept with the catalogue, so
// that a later sign-in asks again only the files listed at another time
// since.
struct empty_file_answer {
  // The file's "last_modified" in the listing it was asked from, in
  // microseconds since 1970; 0 when not known, which no listing matches.
  std::int64_t listed_time = 0;
  // A dynamic large object's facts; kind none for a file that is empty.
  openstack::large_object_facts facts;
};
// By file id of the catalogue they are kept with.
using empty_file_answers = std::unordered_map<std::int32_t, empty_file_answer>;

// The payload for the given catalogue: built in one allocation of exactly
// the right size. The answers, when there are any, follow the trailer in a
// section of their own, which a reader that does not know it passes over;
// those of files that are gone are left out.
std::vector<std::uint8_t> catalogue_payload(const content_index& index, const empty_file_answers& answers = {});

// The catalogue held by a payload, or null when the bytes are too short, too
// old, inconsistent in any column or missing their trailer. Of the bytes
// after a correct trailer only the answers' section is read, into
// `answers` when given; a section that is damaged, or that names files the
// catalogue does not hold, gives none and leaves the catalogue as it is.
std::unique_ptr<content_index> parse_catalogue_payload(const std::uint8_t* bytes, std::size_t size,
                                                       empty_file_answers* answers = nullptr);

// The same, falling back to a catalogue that holds the root only, which is
// what a sign-in goes on with when the file is missing or damaged.
std::unique_ptr<content_index> load_catalogue_payload(const std::vector<std::uint8_t>& bytes,
                                                      empty_file_answers* answers = nullptr);

// The file name of a user's catalogue, the user name followed by ".bin";
// empty for a user name that would make it name another file (one holding
// "/", "\\" or NUL, or being empty, "." or "..").
std::optional<std::string> catalogue_file_name(std::string_view user_name);

}  // namespace ov
