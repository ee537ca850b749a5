#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ov {

// Overwrites every byte a string holds, its spare room too, and empties it,
// so that the memory it gives back holds nothing of a secret.
void wipe(std::string& text);

// A password, or a request body that holds one. Its bytes are overwritten
// before its memory goes back, and it never grows in place: a bigger buffer
// takes a copy and the old one is overwritten first. A move hands the
// buffer itself on.
class secret_text {
 public:
  secret_text() = default;
  // A copy of the text, which stays the caller's to wipe.
  secret_text(std::string_view text);  // NOLINT: a password parameter takes any text
  secret_text(const char* text) : secret_text(std::string_view(text)) {}  // NOLINT
  secret_text(const std::string& text) : secret_text(std::string_view(text)) {}  // NOLINT
  // The string's text, the string then wiped.
  static secret_text taken_from(std::string& text);
  secret_text(const secret_text& other);
  secret_text& operator=(const secret_text& other);
  secret_text(secret_text&& other) noexcept;
  secret_text& operator=(secret_text&& other) noexcept;
  ~secret_text();

  std::string_view view() const { return {bytes_.data(), bytes_.size()}; }
  const char* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }

  // Room for `total` bytes in all, so that appending up to it moves nothing.
  void reserve(std::size_t total);
  void append(std::string_view more);
  void wipe();

  friend bool operator==(const secret_text& a, const secret_text& b) { return a.view() == b.view(); }
  friend bool operator!=(const secret_text& a, const secret_text& b) { return !(a == b); }

 private:
  std::vector<char> bytes_;
};

}  // namespace ov
