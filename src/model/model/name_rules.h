#pragma once

#include <string>
#include <string_view>

namespace ov {

// A name the user gives a new folder or a renamed file or folder. The object
// store has no folders, so a "/" would silently nest folders under the
// name; "." and ".." name no folder on a disk; control bytes (0x00-0x1F,
// 0x7F) cannot be shown or typed back. All of these are refused, as is the
// empty name.
bool is_acceptable_name(std::string_view name);

// Whether the name holds at least one letter or digit. Every byte of 0x80 or
// above belongs to a character beyond ASCII and counts as a letter, so names
// written wholly in another script qualify.
bool has_letter_or_digit(std::string_view name);

// A stored path (names joined by "/", as the object store holds them) made
// into a path relative to a chosen local folder: components that are empty,
// ".", ".." or hold a NUL byte are left out, so no stored name can climb out
// of the folder or name it itself. Empty when nothing is left.
std::string local_relative_path(std::string_view stored_path);

// Whether directory "/" relative, with "." and ".." resolved as written,
// names something strictly below the directory.
bool stays_under(std::string_view directory, std::string_view relative);

}  // namespace ov
