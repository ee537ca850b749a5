/*
 * Holds a secret in one vector and overwrites a buffer before letting it go; growing, assigning
 * and destroying all go through the member wipe for this.
 */
#include "services/text/secret_text.h"

#include <utility>

namespace ov {

namespace {

// Through a volatile pointer: stores to memory about to be freed would
// otherwise be dropped as dead.
void overwrite(char* at, std::size_t count) {
  volatile char* p = at;
  for (std::size_t i = 0; i < count; ++i) p[i] = 0;
}

}  // namespace

void wipe(std::string& text) {
  // Makes the spare room part of the string without moving it, so that the overwrite reaches
  // leftovers of longer, earlier text.
  text.resize(text.capacity());
  overwrite(text.data(), text.size());
  text.clear();
  text.shrink_to_fit();
}

secret_text::secret_text(std::string_view text) {
  reserve(text.size());
  append(text);
}

secret_text secret_text::taken_from(std::string& text) {
  secret_text taken(text);
  ov::wipe(text);
  return taken;
}

secret_text::secret_text(const secret_text& other) : secret_text(other.view()) {}

secret_text& secret_text::operator=(const secret_text& other) {
  if (this != &other) {
    wipe();
    reserve(other.size());
    append(other.view());
  }
  return *this;
}

secret_text::secret_text(secret_text&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }

secret_text& secret_text::operator=(secret_text&& other) noexcept {
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

secret_text::~secret_text() { wipe(); }

// The vector's own growth would free the old block with the secret still in it, so the copy is
// made first and the old block wiped before the swap.
void secret_text::reserve(std::size_t total) {
  if (total <= bytes_.capacity()) return;
  std::vector<char> larger;
  larger.reserve(total);
  larger.assign(bytes_.begin(), bytes_.end());
  wipe();
  bytes_ = std::move(larger);
}

void secret_text::append(std::string_view more) {
  // Doubling spares later appends a copy: 10 bytes in a full buffer plus 6 reserve 32. `more` must
  // not view this object's own bytes, which reserve wipes before the insert reads them.
  if (bytes_.size() + more.size() > bytes_.capacity()) reserve(2 * (bytes_.size() + more.size()));
  bytes_.insert(bytes_.end(), more.begin(), more.end());
}

void secret_text::wipe() {
  overwrite(bytes_.data(), bytes_.size());
  bytes_.clear();
  bytes_.shrink_to_fit();
}

}  // namespace ov
