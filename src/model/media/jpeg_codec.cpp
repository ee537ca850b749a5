// JPEG through libjpeg-turbo. Its errors leave by longjmp, so the functions
// that call into it hold plain data only: no object with a destructor lives
// across the jump, and everything the jump must clean up sits in the job.

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include <jpeglib.h>

#include "model/media/image_codecs.h"

namespace ov::image_codecs {

namespace {

// A progressive file may hold any number of scans, each a pass over the
// whole image; real photos have about ten.
constexpr int max_scans = 256;

struct jpeg_failure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

struct jpeg_job {
  jpeg_decompress_struct info;
  jpeg_failure failure;
  jpeg_progress_mgr progress;
  const std::uint8_t* data;
  std::size_t size;
  std::size_t budget;
  int fit_width;
  int fit_height;
  bool header_only;
  bool created;
  image_header header;
  int width;
  int height;
  std::uint8_t* pixels;
  std::uint8_t* row;
};

[[noreturn]] void on_error(j_common_ptr info) {
  std::longjmp(reinterpret_cast<jpeg_failure*>(info->err)->jump, 1);
}

// Warnings (a file cut short, a damaged segment) are not failures: the
// library fills in what is missing, as other viewers do. Nothing is printed.
void on_message(j_common_ptr, int) {}
void on_output(j_common_ptr) {}

void limit_scans(j_common_ptr info) {
  if (!info->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > max_scans) on_error(info);
}

// The reduction at which both sides still cover what the caller scales to.
unsigned scale_denominator(const jpeg_job& job) {
  if (job.fit_width <= 0 || job.fit_height <= 0) return 1;
  for (unsigned denom : {8u, 4u, 2u}) {
    const unsigned long w = (job.info.image_width + denom - 1) / denom;
    const unsigned long h = (job.info.image_height + denom - 1) / denom;
    if (w >= static_cast<unsigned long>(job.fit_width) && h >= static_cast<unsigned long>(job.fit_height))
      return denom;
  }
  return 1;
}

// What the decoder holds besides the delivered pixels: a progressive file
// (or any with several scans) keeps every coefficient of the image, 128
// bytes a block; every file keeps a few rows of blocks of each component at
// full width for the colour conversion and upsampling.
std::size_t working_memory(j_decompress_ptr info) {
  const bool buffered = info->progressive_mode || jpeg_has_multiple_scans(info);
  std::size_t total = 1024 * 1024;
  for (int c = 0; c < info->num_components; ++c) {
    const jpeg_component_info& component = info->comp_info[c];
    const std::size_t wide = static_cast<std::size_t>(component.width_in_blocks) + component.h_samp_factor;
    const std::size_t tall = static_cast<std::size_t>(component.height_in_blocks) + component.v_samp_factor;
    if (buffered) total = checked_size(wide, checked_size(tall, 128), total);
    total = checked_size(wide, checked_size(static_cast<std::size_t>(component.v_samp_factor), 64 * 6), total);
  }
  return checked_size(static_cast<std::size_t>(info->output_width), 4 * 4, total);
}

// Every block of a Huffman-coded image takes at least one bit of the scans
// (its DC code), so a file too short for that holds mostly nothing: what it
// lacks, the library would fill in at the cost of the size the header
// declares, the whole image's coefficients for a progressive one. Such a
// file is refused; one cut short with a share of its scans left decodes as
// before. An arithmetic-coded file is held to the same bound, which none but
// a nearly blank image of that kind falls under.
bool holds_its_blocks(j_decompress_ptr info) {
  std::size_t blocks = 0;
  for (int c = 0; c < info->num_components; ++c) {
    const jpeg_component_info& component = info->comp_info[c];
    blocks = checked_size(component.width_in_blocks, component.height_in_blocks, blocks);
  }
  return blocks / 8 <= info->src->bytes_in_buffer;
}

void release(jpeg_job& job) {
  if (job.created) jpeg_destroy_decompress(&job.info);
  job.created = false;
  std::free(job.row);
  job.row = nullptr;
}

// Inverted CMYK, as Adobe's programs write it (and libjpeg delivers it, a
// YCCK file included), to colour.
void cmyk_to_rgb(const std::uint8_t* in, std::uint8_t* out, unsigned width) {
  for (unsigned x = 0; x < width; ++x, in += 4, out += 3) {
    const unsigned k = in[3];
    for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((in[c] * k + 127) / 255);
  }
}

bool run(jpeg_job& job) {
  job.info.err = jpeg_std_error(&job.failure.manager);
  job.failure.manager.error_exit = on_error;
  job.failure.manager.emit_message = on_message;
  job.failure.manager.output_message = on_output;
  if (setjmp(job.failure.jump)) {
    release(job);
    std::free(job.pixels);
    job.pixels = nullptr;
    return false;
  }
  jpeg_create_decompress(&job.info);
  job.created = true;
  job.progress.progress_monitor = limit_scans;
  job.info.progress = &job.progress;
  jpeg_mem_src(&job.info, job.data, static_cast<unsigned long>(job.size));
  if (jpeg_read_header(&job.info, TRUE) != JPEG_HEADER_OK) {
    release(job);
    return false;
  }
  // The component counts of greyscale, colour and CMYK files; the library
  // would deliver others in no colour space at all.
  const int components = job.info.num_components;
  if (components != 1 && components != 3 && components != 4) {
    release(job);
    return false;
  }
  job.header.width = static_cast<int>(job.info.image_width);
  job.header.height = static_cast<int>(job.info.image_height);
  job.header.channels = components == 1 ? 1 : 3;
  if (job.header_only) {
    release(job);
    return true;
  }

  if (!holds_its_blocks(&job.info)) {
    release(job);
    return false;
  }

  const bool cmyk = components == 4;
  job.info.out_color_space = components == 1 ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
  job.info.scale_num = 1;
  job.info.scale_denom = scale_denominator(job);
  jpeg_calc_output_dimensions(&job.info);
  const std::size_t row_bytes = checked_size(job.info.output_width, static_cast<std::size_t>(job.header.channels));
  const std::size_t pixel_bytes = checked_size(row_bytes, job.info.output_height);
  const std::size_t needed = checked_size(pixel_bytes, 1, working_memory(&job.info));
  if (job.info.output_width == 0 || job.info.output_height == 0 || needed > job.budget) {
    release(job);
    return false;
  }
  // The library's own allocations stop at what is left (a decode that would
  // need more fails instead of growing).
  job.info.mem->max_memory_to_use = static_cast<long>(job.budget - pixel_bytes);

  jpeg_start_decompress(&job.info);
  job.width = static_cast<int>(job.info.output_width);
  job.height = static_cast<int>(job.info.output_height);
  job.pixels = allocate_pixels(pixel_bytes);
  if (cmyk) job.row = static_cast<std::uint8_t*>(std::malloc(checked_size(job.info.output_width, 4)));
  if (!job.pixels || (cmyk && !job.row)) {
    release(job);
    std::free(job.pixels);
    job.pixels = nullptr;
    return false;
  }
  while (job.info.output_scanline < job.info.output_height) {
    std::uint8_t* target = job.pixels + row_bytes * job.info.output_scanline;
    JSAMPROW line = cmyk ? job.row : target;
    if (jpeg_read_scanlines(&job.info, &line, 1) != 1) on_error(reinterpret_cast<j_common_ptr>(&job.info));
    if (cmyk) cmyk_to_rgb(job.row, target, job.info.output_width);
  }
  jpeg_finish_decompress(&job.info);
  release(job);
  return true;
}

jpeg_job make_job(const std::uint8_t* data, std::size_t size) {
  jpeg_job job{};
  job.data = data;
  job.size = size;
  return job;
}

}  // namespace

bool jpeg_header(const std::uint8_t* data, std::size_t size, image_header& header) {
  jpeg_job job = make_job(data, size);
  job.header_only = true;
  if (!run(job)) return false;
  header = job.header;
  return true;
}

decoded_image jpeg_decode(const decode_request& request) {
  jpeg_job job = make_job(request.data, request.size);
  job.budget = request.budget;
  job.fit_width = request.fit_width;
  job.fit_height = request.fit_height;
  decoded_image image;
  if (!run(job)) return image;
  image.header = job.header;
  image.width = job.width;
  image.height = job.height;
  image.pixels.reset(job.pixels);
  return image;
}

}  // namespace ov::image_codecs
