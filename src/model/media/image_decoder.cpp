#include "model/media/image_decoder.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "model/media/thumbnail.h"

namespace ov {
namespace {

// What one decode may still allocate. Every block the decoder takes carries
// the account it was charged to, so that freeing it gives the bytes back.
struct allocation_account {
  std::size_t budget = 0;
  std::size_t used = 0;
};

struct alignas(16) block_header {
  allocation_account* account;
  std::size_t size;
};
static_assert(sizeof(block_header) == 16, "blocks keep malloc's alignment");

thread_local allocation_account* current_account = nullptr;

block_header* header_of(void* block) { return static_cast<block_header*>(block) - 1; }

bool charge(allocation_account* account, std::size_t size) {
  if (!account) return true;
  if (size > account->budget || account->used > account->budget - size) return false;
  account->used += size;
  return true;
}

void refund(allocation_account* account, std::size_t size) {
  if (account) account->used -= size < account->used ? size : account->used;
}

void* budget_malloc(std::size_t size) {
  if (size > SIZE_MAX - sizeof(block_header) || !charge(current_account, size)) return nullptr;
  auto* header = static_cast<block_header*>(std::malloc(sizeof(block_header) + size));
  if (!header) {
    refund(current_account, size);
    return nullptr;
  }
  header->account = current_account;
  header->size = size;
  return header + 1;
}

void budget_free(void* block) {
  if (!block) return;
  block_header* header = header_of(block);
  refund(header->account, header->size);
  std::free(header);
}

void* budget_realloc(void* block, std::size_t size) {
  if (!block) return budget_malloc(size);
  block_header* header = header_of(block);
  allocation_account* account = header->account;
  const std::size_t old_size = header->size;
  if (size > SIZE_MAX - sizeof(block_header)) return nullptr;
  if (size > old_size && !charge(account, size - old_size)) return nullptr;
  auto* moved = static_cast<block_header*>(std::realloc(header, sizeof(block_header) + size));
  if (!moved) {
    if (size > old_size) refund(account, size - old_size);
    return nullptr;
  }
  if (size < old_size) refund(account, old_size - size);
  moved->size = size;
  return moved + 1;
}

}  // namespace
}  // namespace ov

// The decoder is compiled here, with its symbols private to this unit, so it
// can neither clash with nor be replaced by a system copy that decodes more
// formats: Radiance HDR, PSD, PIC, PNM and TGA are not even compiled in.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_MAX_DIMENSIONS ov::thumbnail_max_source_side
#define STBI_MALLOC(size) ov::budget_malloc(size)
#define STBI_REALLOC(block, size) ov::budget_realloc(block, size)
#define STBI_FREE(block) ov::budget_free(block)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace ov {

namespace {

bool starts_with(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t length) {
  return size >= length && std::memcmp(data, magic, length) == 0;
}

bool fits_stb(std::size_t size) { return size > 0 && size <= static_cast<std::size_t>(INT_MAX); }

// Sets the account for the decoder's allocations on this thread while it
// lives.
class charged_to {
 public:
  explicit charged_to(allocation_account& account) : previous_(current_account) { current_account = &account; }
  ~charged_to() { current_account = previous_; }
  charged_to(const charged_to&) = delete;
  charged_to& operator=(const charged_to&) = delete;

 private:
  allocation_account* previous_;
};

}  // namespace

void decoded_pixels_deleter::operator()(std::uint8_t* pixels) const { stbi_image_free(pixels); }

image_format sniff_image_format(const std::uint8_t* data, std::size_t size) {
  if (starts_with(data, size, "\x89PNG\r\n\x1a\n", 8)) return image_format::png;
  if (starts_with(data, size, "\xff\xd8\xff", 3)) return image_format::jpeg;
  if (starts_with(data, size, "GIF87a", 6) || starts_with(data, size, "GIF89a", 6)) return image_format::gif;
  if (starts_with(data, size, "BM", 2)) return image_format::bmp;
  return image_format::none;
}

bool read_image_header(const std::uint8_t* data, std::size_t size, image_header& header) {
  if (!fits_stb(size) || sniff_image_format(data, size) == image_format::none) return false;
  return stbi_info_from_memory(data, static_cast<int>(size), &header.width, &header.height, &header.channels) != 0;
}

decoded_image decode_image(const std::uint8_t* data, std::size_t size, std::size_t budget) {
  decoded_image image;
  if (!fits_stb(size) || sniff_image_format(data, size) == image_format::none) return image;
  allocation_account account;
  account.budget = budget;
  {
    charged_to scope(account);
    image.pixels.reset(stbi_load_from_memory(data, static_cast<int>(size), &image.header.width, &image.header.height,
                                             &image.header.channels, 0));
  }
  // The pixels outlive this decode and its account.
  if (image.pixels) header_of(image.pixels.get())->account = nullptr;
  return image;
}

}  // namespace ov
