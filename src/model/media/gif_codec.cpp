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

bool draw_first_image(GifFileType* gif, std::uint8_t* canvas, std::uint8_t* line, int transparent) {
  const GifImageDesc& frame = gif->Image;
  // As other decoders do, a frame that does not lie within the screen makes
  // the file unreadable.
  if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0 ||
      frame.Width > gif->SWidth - frame.Left || frame.Height > gif->SHeight - frame.Top) {
    return false;
  }
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!map || !map->Colors) return false;

  const auto draw_row = [&](int y) {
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
  };
  if (frame.Interlace) {
    static const int starts[] = {0, 4, 2, 1};
    static const int steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int y = starts[pass]; y < frame.Height; y += steps[pass]) {
        if (DGifGetLine(gif, line, frame.Width) == GIF_ERROR) return false;
        draw_row(y);
      }
    }
    return true;
  }
  for (int y = 0; y < frame.Height; ++y) {
    if (DGifGetLine(gif, line, frame.Width) == GIF_ERROR) return false;
    draw_row(y);
  }
  return true;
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

  // The screen with alpha, a line of indexes and the library's decoding
  // tables.
  const std::size_t pixel_bytes = checked_size(checked_size(header.width, header.height), 4);
  const std::size_t needed = checked_size(pixel_bytes, 1, checked_size(header.width, 1, 64 * 1024));
  if (pixel_bytes == SIZE_MAX || needed > request.budget) return image;
  buffer canvas(allocate_pixels(pixel_bytes));
  buffer line(allocate_pixels(static_cast<std::size_t>(header.width)));
  if (!canvas || !line) return image;
  std::memset(canvas.get(), 0, pixel_bytes);

  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return image;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return image;
      if (code == GRAPHICS_EXT_FUNC_CODE) transparent = transparent_of(block);
      if (!skip_extension(gif, block)) return image;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) return image;  // the end, or no image at all
    if (DGifGetImageDesc(gif) == GIF_ERROR) return image;
    if (!draw_first_image(gif, canvas.get(), line.get(), transparent)) return image;
    break;
  }
  image.header = header;
  image.width = header.width;
  image.height = header.height;
  image.pixels.reset(canvas.release());
  return image;
}

}  // namespace ov::image_codecs
