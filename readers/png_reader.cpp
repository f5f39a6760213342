// PNG reader module (libpng): every colour type and bit depth, plain or interlaced, delivered as
// red-green-blue rows, top row first. 16-bit samples are reduced to 8 bits by rounding; grey and
// palette pictures become colour; an alpha channel or a tRNS chunk is laid over the alpha background.
// Interlaced files are decoded whole when the file is opened (the passes revisit every row), so one
// that is cut short is refused; plain ones are decoded row by row, and a file cut short keeps the rows
// read so far (the rest stays black), as with the other formats. An iCCP chunk's profile is handed to
// the driver for the conversion to sRGB.
//
// libpng reports errors by a jump to the setjmp of the reader call that is running; no object with a
// destructor lives in those calls. Its warnings are dropped; nothing reaches stdout or stderr.
//
// Codes: errors 260 (not a PNG file), 261 (damaged PNG: any error libpng raises), 40 and 118 from the
// byte source, LOAD_STATUS_TOO_LARGE before the working rows of an interlaced file are allocated,
// LOAD_STATUS_NO_MEMORY when they cannot be had.
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "readers/library_source.h"
#include "readers/picture_limits.h"
#include "readers/reader.h"
#include "readers/row_output.h"

namespace {

struct png_source {
  reader_source pub;
  reader_context* context;
  png_structp png;
  png_infop info;
  uint8_t* decoded;         // one decoded row (plain files) or every row (interlaced), from malloc
  size_t decoded_row_bytes;
  JDIMENSION next_row;
  bool interlaced;
  JSAMPROW row;             // plain files: the delivered row
  JSAMPROW row_pointer[1];
  decoded_rows rows;        // interlaced files
};

png_source* png_of(byte_source* src) { return reinterpret_cast<png_source*>(src); }

// libpng's error handler: records the damage (unless the byte source already recorded why reading
// stopped) and jumps back to the running reader call.
void png_error_handler(png_structp png, png_const_charp) {
  auto* s = static_cast<png_source*>(png_get_error_ptr(png));
  if (s->context->err->num_warnings == 0) reader_error(common_of(s->context), PNG_DAMAGED);
  png_longjmp(png, 1);
}

void png_warning_handler(png_structp, png_const_charp) {}

void png_read_from_source(png_structp png, png_bytep data, size_t length) {
  auto* s = static_cast<png_source*>(png_get_io_ptr(png));
  if (!src_read_bytes(&s->pub.src, s->context, data, static_cast<long>(length)))
    png_error(png, "end of file");
}

unsigned get_plain_row(reader_context* ctx, byte_source* src) {
  png_source* s = png_of(src);
  if (s->next_row >= ctx->image_height) return 0;
  if (setjmp(png_jmpbuf(s->png))) return 0;
  png_read_row(s->png, s->decoded, nullptr);
  if (s->pub.has_alpha)
    composite_row(s->decoded, s->row, ctx->image_width, s->pub.background);
  else
    std::memcpy(s->row, s->decoded, size_t{ctx->image_width} * 3);
  s->next_row += 1;
  return 1;
}

unsigned get_memory_row(reader_context* ctx, byte_source* src) {
  png_source* s = png_of(src);
  return next_decoded_row(&s->rows, ctx, s->pub.background);
}

void start_input(reader_context* ctx, byte_source* src) {
  png_source* s = png_of(src);
  j_common_ptr common = common_of(ctx);
  s->pub.buffer_height = 1;
  s->pub.buffer = s->row_pointer;

  // The first block alone first: a container refused for its key then reports only that.
  uint8_t signature[8];
  if (!src_fill_block(src, ctx) || !src_read_bytes(src, ctx, signature, sizeof signature)) return;
  if (png_sig_cmp(signature, 0, sizeof signature) != 0) {
    reader_error(common, PNG_NOT_PNG);
    return;
  }
  s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, png_error_handler, png_warning_handler);
  if (s->png) s->info = png_create_info_struct(s->png);
  if (!s->png || !s->info) {
    reader_error(common, LOAD_STATUS_NO_MEMORY);
    return;
  }
  if (setjmp(png_jmpbuf(s->png))) return;
  png_set_read_fn(s->png, s, png_read_from_source);
  png_set_sig_bytes(s->png, sizeof signature);
  // The picture memory limit decides about sizes, not libpng's default of a million pixels a side.
  png_set_user_limits(s->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_read_info(s->png, s->info);

  const png_uint_32 width = png_get_image_width(s->png, s->info);
  const png_uint_32 height = png_get_image_height(s->png, s->info);
  const int colour_type = png_get_color_type(s->png, s->info);
  const int bit_depth = png_get_bit_depth(s->png, s->info);
  s->interlaced = png_get_interlace_type(s->png, s->info) != PNG_INTERLACE_NONE;
  png_charp profile_name = nullptr;
  png_bytep profile = nullptr;
  png_uint_32 profile_size = 0;
  int compression = 0;
  if (png_get_iCCP(s->png, s->info, &profile_name, &compression, &profile, &profile_size)) {
    s->pub.icc_profile = profile;
    s->pub.icc_profile_size = profile_size;
  }
  s->pub.has_alpha =
      (colour_type & PNG_COLOR_MASK_ALPHA) || png_get_valid(s->png, s->info, PNG_INFO_tRNS) ? 1 : 0;

  if (bit_depth == 16) png_set_scale_16(s->png);
  if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s->png);
  if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(s->png);
  if (png_get_valid(s->png, s->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(s->png);
  if (!(colour_type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(s->png);
  const int passes = s->interlaced ? png_set_interlace_handling(s->png) : 1;
  png_read_update_info(s->png, s->info);

  const size_t channels = s->pub.has_alpha ? 4 : 3;
  s->decoded_row_bytes = png_get_rowbytes(s->png, s->info);
  if (s->decoded_row_bytes != size_t{width} * channels) {
    reader_error(common, PNG_DAMAGED);
    return;
  }
  const JDIMENSION rows_held = s->interlaced ? height : 1;
  if (!picture_memory_fits(common, s->decoded_row_bytes, rows_held)) return;
  if (width > 0 && height > 0) {
    s->decoded = static_cast<uint8_t*>(std::calloc(rows_held, s->decoded_row_bytes));
    if (!s->decoded) {
      reader_error(common, LOAD_STATUS_NO_MEMORY);
      return;
    }
    if (s->interlaced) {
      for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 row = 0; row < height; ++row)
          png_read_row(s->png, s->decoded + row * s->decoded_row_bytes, nullptr);
      s->pub.buffer = s->rows.row_pointer;
      s->pub.src.get_pixel_rows = get_memory_row;
      start_decoded_rows(&s->rows, ctx, s->decoded, s->decoded_row_bytes, s->pub.has_alpha, width,
                         height);
      return;
    }
    s->row_pointer[0] = s->row = new_rgb_row(ctx, width);
    if (!s->row) return;
    s->pub.src.get_pixel_rows = get_plain_row;
  }
  announce_rgb_picture(ctx, width, height);
}

void finish_input(reader_context*, byte_source* src) {
  png_source* s = png_of(src);
  if (s->png) png_destroy_read_struct(&s->png, s->info ? &s->info : nullptr, nullptr);
  std::free(s->decoded);
  std::free(s->row);
  s->decoded = nullptr;
  s->row = nullptr;
  end_decoded_rows(&s->rows);
}

}  // namespace

reader_source* png_init(reader_context* ctx) {
  return &new_reader_source<png_source>(ctx, start_input, finish_input)->pub;
}
