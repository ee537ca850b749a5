// PNG through libpng. Its errors leave by longjmp, so the functions that call
// into it hold plain data only: no object with a destructor lives across the
// jump, and everything the jump must clean up sits in the job.

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <png.h>

#include "model/media/image_codecs.h"
#include "model/media/thumbnail.h"

namespace ov::image_codecs {

namespace {

// The most that deflate can expand: 258 bytes from a length and a distance
// of one bit each.
constexpr std::size_t max_inflate_ratio = 1032;

struct png_job {
  png_structp png;
  png_infop info;
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
  std::size_t budget;
  bool header_only;
  image_header header;
  std::uint8_t* pixels;
  png_bytep* rows;
};

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* job = static_cast<png_job*>(png_get_io_ptr(png));
  if (length > job->size - job->at) png_error(png, "the file ends early");
  std::memcpy(out, job->data + job->at, length);
  job->at += length;
}

void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

void release(png_job& job) {
  if (job.png) png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
  job.png = nullptr;
  job.info = nullptr;
  std::free(job.rows);
  job.rows = nullptr;
}

bool fail(png_job& job) {
  release(job);
  std::free(job.pixels);
  job.pixels = nullptr;
  return false;
}

bool run(png_job& job) {
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, on_error, on_warning);
  if (!job.png) return false;
  job.info = png_create_info_struct(job.png);
  if (!job.info) return fail(job);
  if (setjmp(png_jmpbuf(job.png))) return fail(job);
  png_set_read_fn(job.png, &job, read_bytes);
  // Sides beyond these are refused by the library as it reads the header.
  png_set_user_limits(job.png, thumbnail_max_source_side, thumbnail_max_source_side);
  // Only the pixels are wanted. Text and profiles are inflated and kept by the
  // library until the end, each up to megabytes from a few kilobytes of file.
  png_set_keep_unknown_chunks(job.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(job.png, job.info);

  const png_uint_32 width = png_get_image_width(job.png, job.info);
  const png_uint_32 height = png_get_image_height(job.png, job.info);
  const int colour = png_get_color_type(job.png, job.info);
  const int depth = png_get_bit_depth(job.png, job.info);
  const bool transparent_entry = png_get_valid(job.png, job.info, PNG_INFO_tRNS) != 0;
  int channels = 0;
  switch (colour) {
    case PNG_COLOR_TYPE_GRAY:
      channels = 1;
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      channels = 2;
      break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_PALETTE:
      channels = 3;
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      channels = 4;
      break;
    default:
      return fail(job);
  }
  // A transparent colour or palette entry becomes an alpha channel.
  if (transparent_entry && (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_RGB ||
                            colour == PNG_COLOR_TYPE_PALETTE)) {
    ++channels;
  }
  job.header.width = static_cast<int>(width);
  job.header.height = static_cast<int>(height);
  job.header.channels = channels;
  if (job.header_only) {
    release(job);
    return true;
  }
  // Inflate makes at most 1032 bytes of each byte it is given, and the rows
  // as the file stores them take at least width x height x bits per pixel,
  // so a file too short to hold them is refused before anything of their
  // size is allocated. Such a file would fail on the rows it lacks anyway.
  const std::size_t file_bits = checked_size(static_cast<std::size_t>(depth), png_get_channels(job.png, job.info));
  const std::size_t stored_bytes = checked_size(checked_size(width, height), file_bits) / 8;
  if (stored_bytes / max_inflate_ratio > job.size - job.at) return fail(job);

  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(job.png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(job.png);
  if (transparent_entry) png_set_tRNS_to_alpha(job.png);
  if (depth == 16) png_set_strip_16(job.png);
  png_set_interlace_handling(job.png);
  png_read_update_info(job.png, job.info);

  const std::size_t row_bytes = checked_size(width, static_cast<std::size_t>(channels));
  if (png_get_rowbytes(job.png, job.info) != row_bytes) return fail(job);
  // The pixels, a pointer per row, and the library's two rows of the file's
  // own depth and its inflate state.
  const std::size_t pixel_bytes = checked_size(row_bytes, height);
  const std::size_t file_row = checked_size(width, 8, 1);
  const std::size_t needed = checked_size(height, sizeof(png_bytep), checked_size(file_row, 2, 1024 * 1024));
  if (pixel_bytes == SIZE_MAX || checked_size(pixel_bytes, 1, needed) > job.budget) return fail(job);

  job.pixels = allocate_pixels(pixel_bytes);
  job.rows = static_cast<png_bytep*>(std::malloc(checked_size(height, sizeof(png_bytep))));
  if (!job.pixels || !job.rows) return fail(job);
  for (png_uint_32 y = 0; y < height; ++y) job.rows[y] = job.pixels + row_bytes * y;
  png_read_image(job.png, job.rows);
  // What follows the pixels (text, the end chunk) is not looked at.
  release(job);
  return true;
}

png_job make_job(const std::uint8_t* data, std::size_t size) {
  png_job job{};
  job.data = data;
  job.size = size;
  return job;
}

}  // namespace

bool png_header(const std::uint8_t* data, std::size_t size, image_header& header) {
  png_job job = make_job(data, size);
  job.header_only = true;
  if (!run(job)) return false;
  header = job.header;
  return true;
}

decoded_image png_decode(const decode_request& request) {
  png_job job = make_job(request.data, request.size);
  job.budget = request.budget;
  decoded_image image;
  if (!run(job)) return image;
  image.header = job.header;
  image.width = job.header.width;
  image.height = job.header.height;
  image.pixels.reset(job.pixels);
  return image;
}

}  // namespace ov::image_codecs
