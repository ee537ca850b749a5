#pragma once

#include <string>

#include "services/platform/file_types.h"

namespace ov {

// Files are classified by the extension of their name alone (never by their
// bytes), so the same name always gets the same upload type, opening rule,
// icon and cache file name. Each function takes a name, not a path.

// Everything after the last '.', with a-z upper-cased and every other byte
// kept; empty when the name has no '.' or ends with one.
std::string file_extension(const std::string& name);

// The Content-Type of an upload: "application/octet-stream" for an unknown
// or missing extension.
std::string mime_type(const std::string& name);

FileType media_kind_of(const std::string& name);

}  // namespace ov
