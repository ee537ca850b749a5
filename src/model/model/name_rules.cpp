/*
 * Checks names and paths byte by byte, without touching a disk. Two predicates judge a single
 * name, while local_relative_path and stays_under split a path at "/" through one shared helper.
 * These two treat ".." differently: the first drops the component, the second counts it as a step
 * up, so their answers for one text need not agree.
 */
#include "model/model/name_rules.h"

namespace ov {

namespace {

// Takes an unsigned char because plain char may be signed, and a byte of 0x80 or above would then
// be negative and count as below 0x20.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool is_dot_name(std::string_view name) { return name == "." || name == ".."; }

// Calls take(component) for every component between the "/" separators,
// empty ones included.
template <class Take>
void for_each_component(std::string_view path, Take take) {
  std::size_t begin = 0;
  for (;;) {
    const std::size_t slash = path.find('/', begin);
    take(path.substr(begin, slash == std::string_view::npos ? std::string_view::npos : slash - begin));
    if (slash == std::string_view::npos) return;
    begin = slash + 1;
  }
}

}  // namespace

bool is_acceptable_name(std::string_view name) {
  if (name.empty() || is_dot_name(name)) return false;
  for (const char c : name) {
    if (c == '/' || is_control(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool has_letter_or_digit(std::string_view name) {
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80) return true;
  }
  return false;
}

std::string local_relative_path(std::string_view stored_path) {
  std::string out;
  for_each_component(stored_path, [&out](std::string_view component) {
    // Dropping is not resolving: "/a//../b" gives "a/b", as the ".." does not cancel the "a".
    if (component.empty() || is_dot_name(component) || component.find('\0') != std::string_view::npos) return;
    if (!out.empty()) out += '/';
    out.append(component);
  });
  return out;
}

bool stays_under(std::string_view directory, std::string_view relative) {
  if (directory.empty() || relative.empty() || relative.front() == '/') return false;
  if (relative.find('\0') != std::string_view::npos) return false;
  // Depth below the directory after each component; it must never drop
  // under the directory itself and must end below it.
  long depth = 0;
  // Kept apart from depth, which can recover: "../a/b" ends at 1 but has passed -1.
  bool escaped = false;
  for_each_component(relative, [&depth, &escaped](std::string_view component) {
    if (component.empty() || component == ".") return;
    depth += component == ".." ? -1 : 1;
    if (depth < 0) escaped = true;
  });
  return !escaped && depth > 0;
}

}  // namespace ov
