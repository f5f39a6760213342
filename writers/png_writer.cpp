#include "writers/png_writer.h"

#include <png.h>

#include <csetjmp>

#include "writers/picture_writer.h"
#include "writers/writer_rows.h"

namespace {

// Failures end in png_error, which calls this and then jumps back to the encode's setjmp; warnings
// (none expected when writing) are dropped, since the core prints nothing.
void IgnoreMessage(png_structp, png_const_charp) {}

}  // namespace

int encode_png(FILE* out, const ImageRecord& record, int level) {
  const bool palette = record_has_palette(record);
  const bool grey = palette && palette_is_grey_ramp(record);
  const int palette_size = palette && !grey ? palette_entries_used(record) : 0;
  png_color colours[256];
  for (int i = 0; i < palette_size; ++i)
    colours[i] = {record.palette[i].rgbRed, record.palette[i].rgbGreen, record.palette[i].rgbBlue};

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, IgnoreMessage, IgnoreMessage);
  if (!png) return WRITE_NO_MEMORY;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return WRITE_NO_MEMORY;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::ferror(out) ? WRITE_STREAM_FAILED : WRITE_ENCODER_FAILED;
  }
  png_init_io(png, out);
  // The limits that guard reading apply to writing too; a record may be as wide as memory allows.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_compression_level(png, level);
  const int colour_type = grey ? PNG_COLOR_TYPE_GRAY : palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB;
  png_set_IHDR(png, info, static_cast<png_uint_32>(record.info.biWidth),
               static_cast<png_uint_32>(record.info.biHeight), 8, colour_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette_size > 0) png_set_PLTE(png, info, colours, palette_size);
  png_write_info(png, info);
  if (!palette) png_set_bgr(png);  // the record's triples are blue-green-red
  for (int64_t row = 0; row < record.info.biHeight; ++row)
    png_write_row(png, record_row_from_top(record, row));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return WRITE_DONE;
}
