/*
 * Shared pieces for readers built on a decoding library that works on a whole file.
 * read_whole_source drains the byte source into one growing malloc block. The decoded_rows
 * functions then hand a picture decoded in memory to the row output, one row per call.
 * start_decoded_rows comes first, next_decoded_row is called until it returns 0, and
 * end_decoded_rows frees the composited row.
 */
#include "readers/library_source.h"

#include <cstdlib>
#include <cstring>

#include "readers/picture_limits.h"
#include "readers/reader.h"
#include "readers/row_output.h"

namespace {

// Whether the file has another byte, asked without the byte source (which signals the end as an
// error): the next byte is read and put back.
bool file_has_more(FILE* file) {
  if (!file) return false;
  const int c = std::fgetc(file);
  if (c == EOF) return false;
  std::ungetc(c, file);
  return true;
}

}  // namespace

int read_whole_source(byte_source* src, reader_context* ctx, uint8_t** data, size_t* size) {
  j_common_ptr common = common_of(ctx);
  *data = nullptr;
  *size = 0;
  size_t capacity = 0, used = 0;
  uint8_t* buffer = nullptr;
  // The first block decides whether the file is a container: it is always read.
  bool first = true;
  for (;;) {
    if (src->bytes_left == 0) {
      // After the first block, an empty buffer with no byte left in the file ends the loop. The
      // first pass skips this test so that an empty file still reaches src_fill_block, which
      // reports it.
      if (!first && !file_has_more(src->input_file)) break;
      if (!src_fill_block(src, ctx)) {
        std::free(buffer);
        return 0;
      }
      first = false;
      continue;
    }
    const size_t chunk = static_cast<size_t>(src->bytes_left);
    // The limit is checked against used + chunk before any allocation. Capacity starts at 64 KiB
    // and doubles: with capacity 65536, used 60000 and chunk 16384, 76384 bytes are needed, so it
    // grows to 131072.
    if (used + chunk > capacity) {
      if (!picture_memory_fits(common, used + chunk, 1)) {
        std::free(buffer);
        return 0;
      }
      size_t grown = capacity ? capacity * 2 : size_t{1} << 16;
      while (grown < used + chunk) grown *= 2;
      if (grown > PICTURE_MEMORY_LIMIT) grown = PICTURE_MEMORY_LIMIT;
      auto* bigger = static_cast<uint8_t*>(std::realloc(buffer, grown));
      if (!bigger) {
        std::free(buffer);
        reader_error(common, LOAD_STATUS_NO_MEMORY);
        return 0;
      }
      buffer = bigger;
      capacity = grown;
    }
    std::memcpy(buffer + used, src->next_byte, chunk);
    used += chunk;
    src->next_byte += chunk;
    // The whole block is taken, so the next pass either refills or ends.
    src->bytes_left = 0;
  }
  *data = buffer;
  *size = used;
  return 1;
}

JSAMPROW new_rgb_row(reader_context* ctx, JDIMENSION width) {
  // width is widened to size_t before the multiply, so 3 * width cannot wrap in JDIMENSION.
  auto* row = static_cast<JSAMPROW>(std::malloc(size_t{width} * 3));
  if (!row) reader_error(common_of(ctx), LOAD_STATUS_NO_MEMORY);
  return row;
}

int start_decoded_rows(decoded_rows* rows, reader_context* ctx, const uint8_t* pixels, size_t stride,
                       bool rgba, JDIMENSION width, JDIMENSION height) {
  rows->pixels = pixels;
  rows->stride = stride;
  rows->rgba = rgba;
  rows->next_row = 0;
  if (rgba) {
    rows->row = new_rgb_row(ctx, width);
    if (!rows->row) return 0;
    rows->row_pointer[0] = rows->row;
  }
  announce_rgb_picture(ctx, width, height);
  return 1;
}

unsigned next_decoded_row(decoded_rows* rows, reader_context* ctx, background_channels background) {
  if (rows->next_row >= ctx->image_height) return 0;
  // Rows are stride bytes apart, so row 2 starts at pixels + 2 * stride. Without alpha the row is
  // delivered where it lies; with alpha it is composited into the own row.
  const uint8_t* in = rows->pixels + rows->next_row * rows->stride;
  if (rows->rgba)
    composite_row(in, rows->row, ctx->image_width, background);
  else
    rows->row_pointer[0] = const_cast<JSAMPROW>(in);
  rows->next_row += 1;
  return 1;
}

void end_decoded_rows(decoded_rows* rows) {
  std::free(rows->row);
  rows->row = nullptr;
}
