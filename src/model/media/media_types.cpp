/*
 * Looks up a file name's extension in one fixed table that holds both its MIME type and its kind.
 * mime_type and media_kind_of share find_known, so they agree on which names are known, and each
 * supplies its own fallback when no row matches.
 */
#include "model/media/media_types.h"

namespace ov {
namespace {

struct known_extension {
  const char* extension;  // as file_extension gives it
  const char* mime;
  FileType kind;
};

// Extensions here must be in upper case: the lookup compares exactly against an upper-cased
// extension, so a lower-case row would never match.
const known_extension known_extensions[] = {
    {"JPG", "image/jpeg", FileType::image},      {"JPEG", "image/jpeg", FileType::image},
    {"PNG", "image/png", FileType::image},       {"GIF", "image/gif", FileType::image},
    {"HEIC", "image/heic", FileType::image},     {"HEIF", "image/heif", FileType::image},
    {"TXT", "text/plain", FileType::text},       {"MP4", "video/mp4", FileType::video},
    {"MOV", "video/quicktime", FileType::video},
};

const known_extension* find_known(const std::string& name) {
  const std::string extension = file_extension(name);
  for (const auto& known : known_extensions) {
    if (extension == known.extension) return &known;
  }
  return nullptr;
}

}  // namespace

std::string file_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  // "a.tar.gz" gives "gz", later "GZ". For a name ending in a dot, dot + 1 equals the length,
  // which substr accepts and answers with an empty string.
  std::string extension = name.substr(dot + 1);
  // ASCII only: a locale-aware toupper could rewrite bytes of a UTF-8 name.
  for (char& c : extension) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return extension;
}

std::string mime_type(const std::string& name) {
  const known_extension* known = find_known(name);
  return known ? known->mime : "application/octet-stream";
}

FileType media_kind_of(const std::string& name) {
  const known_extension* known = find_known(name);
  return known ? known->kind : FileType::other;
}

}  // namespace ov
