// GIF through giflib: the first image of the file drawn on its logical
// screen, with alpha, transparent where the image does not cover it or
// names its transparent colour.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <gif_lib.h>

#include "model/media/image_codecs.h"

namespace ov::image_codecs {

namespace {

struct gif_input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
};

int read_bytes(GifFileType* gif, GifByteType* out, int length) {
  auto* input = static_cast<gif_input*>(gif->UserData);
  if (length <= 0) return 0;
  const std::size_t n = std::min(static_cast<std::size_t>(length), input->size - input->at);
  std::memcpy(out, input->data + input->at, n);
  input->at += n;
  return static_cast<int>(n);
}

// Closes the file whatever happens to the decode.
class gif_file {
 public:
  gif_file(const std::uint8_t* data, std::size_t size) : input_{data, size, 0} {
    int error = 0;
    gif_ = DGifOpen(&input_, read_bytes, &error);
  }
  ~gif_file() {
    int error = 0;
    if (gif_) DGifCloseFile(gif_, &error);
  }
  gif_file(const gif_file&) = delete;
  gif_file& operator=(const gif_file&) = delete;

  GifFileType* get() const { return gif_; }

 private:
  gif_input input_;
  GifFileType* gif_ = nullptr;
};

struct free_deleter {
  void operator()(std::uint8_t* p) const { std::free(p); }
};
using buffer = std::unique_ptr<std::uint8_t[], free_deleter>;

bool screen_of(const GifFileType* gif, image_header& header) {
  if (gif->SWidth <= 0 || gif->SHeight <= 0) return false;
  header.width = gif->SWidth;
  header.height = gif->SHeight;
  header.channels = 4;
  return true;
}

// The transparent colour of a graphic control block, or -1.
int transparent_of(const GifByteType* block) {
  if (!block || block[0] < 4) return -1;
  return (block[1] & 0x01) ? block[4] : -1;
}

// Skips the rest of an extension; false on a damaged file.
bool skip_extension(GifFileType* gif, GifByteType* block) {
  while (block) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
  }
  return true;
}

// The screen around the first image holds no data of the file, yet costs
// memory and scaling time like pixels that do: a file of a one-pixel image
// could declare a screen of tens of megapixels. A screen larger than this is
// drawn only when the image covers at least 1/max_screen_per_image of it,
// so that what the screen costs follows what the file's data makes; a
// smaller image would show as a speck of the thumbnail at most.
constexpr std::size_t free_screen_pixels = 256 * 256;
constexpr std::size_t max_screen_per_image = 16;

// Rows of the first image's colour indexes, kept in the order the file
// stores them and growing only as they are decoded, so that an image whose
// data ends early costs what it held.
class index_rows {
 public:
  explicit index_rows(const GifImageDesc& frame)
      : width_(static_cast<std::size_t>(frame.Width)), height_(static_cast<std::size_t>(frame.Height)) {}

  // The next row to decode into; null when it cannot be had.
  std::uint8_t* next() {
    if (count_ == capacity_) {
      const std::size_t first = std::max<std::size_t>(1, 64 * 1024 / width_);
      const std::size_t grown = std::min(height_, capacity_ == 0 ? first : capacity_ * 2);
      auto* larger = static_cast<std::uint8_t*>(std::realloc(rows_.get(), grown * width_));
      if (!larger) return nullptr;
      rows_.release();
      rows_.reset(larger);
      capacity_ = grown;
    }
    return rows_.get() + width_ * count_++;
  }
  const std::uint8_t* row(std::size_t stored) const { return rows_.get() + width_ * stored; }

 private:
  std::size_t width_;
  std::size_t height_;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
  buffer rows_;
};

// The rows of the image from the top, as the file stores them: in order, or
// interlaced in four passes.
template <typename Visit>
bool for_each_stored_row(const GifImageDesc& frame, Visit&& visit) {
  if (!frame.Interlace) {
    for (int y = 0; y < frame.Height; ++y)
      if (!visit(y)) return false;
    return true;
  }
  static const int starts[] = {0, 4, 2, 1};
  static const int steps[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = starts[pass]; y < frame.Height; y += steps[pass])
      if (!visit(y)) return false;
  }
  return true;
}

bool decode_first_image(GifFileType* gif, index_rows& rows) {
  const GifImageDesc& frame = gif->Image;
  return for_each_stored_row(frame, [&](int) {
    std::uint8_t* line = rows.next();
    return line && DGifGetLine(gif, line, frame.Width) != GIF_ERROR;
  });
}

void draw_first_image(const GifFileType* gif, const ColorMapObject* map, const index_rows& rows, int transparent,
                      std::uint8_t* canvas) {
  const GifImageDesc& frame = gif->Image;
  std::size_t stored = 0;
  for_each_stored_row(frame, [&](int y) {
    const std::uint8_t* line = rows.row(stored++);
    std::uint8_t* out = canvas + (static_cast<std::size_t>(frame.Top + y) * gif->SWidth + frame.Left) * 4;
    for (int x = 0; x < frame.Width; ++x, out += 4) {
      const int index = line[x];
      // Indexes past the colour table stay transparent, as the transparent
      // colour does.
      if (index == transparent || index >= map->ColorCount) continue;
      const GifColorType& colour = map->Colors[index];
      out[0] = colour.Red;
      out[1] = colour.Green;
      out[2] = colour.Blue;
      out[3] = 255;
    }
    return true;
  });
}

}  // namespace

bool gif_header(const std::uint8_t* data, std::size_t size, image_header& header) {
  const gif_file file(data, size);
  return file.get() && screen_of(file.get(), header);
}

decoded_image gif_decode(const decode_request& request) {
  decoded_image image;
  const gif_file file(request.data, request.size);
  GifFileType* gif = file.get();
  image_header header;
  if (!gif || !screen_of(gif, header)) return image;

  // Nothing of the screen's size is allocated before the first image has
  // been found and decoded: until then the file has only declared it.
  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return image;
    if (type == IMAGE_DESC_RECORD_TYPE) break;
    if (type != EXTENSION_RECORD_TYPE) return image;  // the end, or no image at all
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return image;
    if (code == GRAPHICS_EXT_FUNC_CODE) transparent = transparent_of(block);
    if (!skip_extension(gif, block)) return image;
  }
  if (DGifGetImageDesc(gif) == GIF_ERROR) return image;
  const GifImageDesc& frame = gif->Image;
  // As other decoders do, an image that does not lie within the screen makes
  // the file unreadable.
  if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0 ||
      frame.Width > gif->SWidth - frame.Left || frame.Height > gif->SHeight - frame.Top) {
    return image;
  }
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!map || !map->Colors) return image;

  // The screen with alpha, the image's indexes and the library's decoding
  // tables.
  const std::size_t screen_pixels = checked_size(header.width, header.height);
  const std::size_t image_pixels = checked_size(frame.Width, frame.Height);
  if (screen_pixels > free_screen_pixels && screen_pixels / max_screen_per_image > image_pixels) return image;
  const std::size_t pixel_bytes = checked_size(screen_pixels, 4);
  const std::size_t needed = checked_size(pixel_bytes, 1, checked_size(image_pixels, 1, 64 * 1024));
  if (pixel_bytes == SIZE_MAX || needed > request.budget) return image;

  index_rows rows(frame);
  if (!decode_first_image(gif, rows)) return image;
  buffer canvas(allocate_pixels(pixel_bytes));
  if (!canvas) return image;
  std::memset(canvas.get(), 0, pixel_bytes);
  draw_first_image(gif, map, rows, transparent, canvas.get());

  image.header = header;
  image.width = header.width;
  image.height = header.height;
  image.pixels.reset(canvas.release());
  return image;
}

}  // namespace ov::image_codecs
