// BMP reader module: uncompressed Windows (40-byte header), OS/2 1.x (12) and OS/2 2.x (64) bitmaps
// of 1, 2, 4, 8 and 24 bits, read through the byte source and delivered top row first as RGB rows.
// The stored rows are buffered whole in a virtual array, so a bottom-up file is read in one pass.
//
// Codes: 40 end of file, 201 palette count above 256, 202 unsupported bit count, 203 bad header
// length or pixel offset, 204 planes not 1, 205 width below 1 or height 0, 206 compressed, 207 not
// "BM"; LOAD_STATUS_TOO_LARGE for a picture whose stored rows exceed the picture memory limit.
#include <cstring>

#include "readers/picture_limits.h"
#include "readers/reader.h"

namespace {

struct bmp_source {
  reader_source pub;
  reader_context* context;
  JSAMPARRAY colormap;         // red, green, blue rows of 256 entries; those past the file's are black
  jvirt_sarray_ptr whole_image;  // stored rows in file order
  JDIMENSION source_row;       // rows not yet handed out
  int row_width;               // bytes per stored row, padding included
  int bits_per_pixel;
  int top_down;                // the file stores its top row first (negative height)
};

bmp_source* bmp_of(byte_source* src) { return reinterpret_cast<bmp_source*>(src); }

uint32_t u16_at(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t u32_at(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void fail(reader_context* ctx, int code) { reader_error(common_of(ctx), code); }

// Reads `count` entries of `entry_size` bytes (blue, green, red, then one discarded byte).
// Returns 1, or 0 after a code.
int bmp_read_colormap(reader_context* ctx, bmp_source* source, int count, int entry_size) {
  if (entry_size != 3 && entry_size != 4) {
    fail(ctx, BMP_BAD_PALETTE);
    return 0;
  }
  uint8_t entry[4];
  for (int i = 0; i < count; ++i) {
    if (!src_read_bytes(&source->pub.src, ctx, entry, entry_size)) return 0;
    source->colormap[2][i] = entry[0];
    source->colormap[1][i] = entry[1];
    source->colormap[0][i] = entry[2];
  }
  return 1;
}

JSAMPROW stored_row(reader_context* ctx, bmp_source* source, JDIMENSION row, boolean writable) {
  return ctx->mem->access_virt_sarray(common_of(ctx), source->whole_image, row, 1, writable)[0];
}

// Takes the next row from the top; returns 0 when none is left.
JSAMPROW next_row(reader_context* ctx, bmp_source* source) {
  if (source->source_row == 0) return nullptr;
  source->source_row -= 1;
  JDIMENSION row = source->source_row;
  if (source->top_down) row = ctx->image_height - 1 - row;
  return stored_row(ctx, source, row, FALSE);
}

template <int Bits>
unsigned get_indexed_row(reader_context* ctx, byte_source* src) {
  bmp_source* source = bmp_of(src);
  JSAMPROW in = next_row(ctx, source);
  if (!in) return 0;
  JSAMPROW out = source->pub.buffer[0];
  JSAMPROW red = source->colormap[0], green = source->colormap[1], blue = source->colormap[2];
  constexpr int per_byte = 8 / Bits;
  constexpr unsigned mask = (1u << Bits) - 1;
  const JDIMENSION width = ctx->image_width;
  for (JDIMENSION x = 0; x < width; ++x) {
    unsigned shift = 8 - Bits * (1 + x % per_byte);
    unsigned value = (in[x / per_byte] >> shift) & mask;
    *out++ = red[value];
    *out++ = green[value];
    *out++ = blue[value];
  }
  return 1;
}

// 24-bit rows were turned into red, green, blue while preloading; the stored row is handed out as is.
unsigned get_24bit_row(reader_context* ctx, byte_source* src) {
  bmp_source* source = bmp_of(src);
  JSAMPROW row = next_row(ctx, source);
  if (!row) return 0;
  source->pub.buffer[0] = row;
  return 1;
}

void swap_red_and_blue(JSAMPROW row, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x, row += 3) {
    JSAMPLE blue = row[0];
    row[0] = row[2];
    row[2] = blue;
  }
}

// First call: reads every stored row into the virtual array, then hands out the top row.
unsigned preload_image(reader_context* ctx, byte_source* src) {
  bmp_source* source = bmp_of(src);
  JDIMENSION height = ctx->image_height;
  // The array is written in file order, as the library requires; the row operations pick the order.
  // 24-bit rows are reordered while they are still in the cache.
  for (JDIMENSION row = 0; row < height; ++row) {
    JSAMPROW stored = stored_row(ctx, source, row, TRUE);
    if (!src_read_bytes(src, ctx, stored, source->row_width)) return 0;
    if (source->bits_per_pixel == 24) swap_red_and_blue(stored, ctx->image_width);
  }
  switch (source->bits_per_pixel) {
    case 1: src->get_pixel_rows = get_indexed_row<1>; break;
    case 2: src->get_pixel_rows = get_indexed_row<2>; break;
    case 4: src->get_pixel_rows = get_indexed_row<4>; break;
    case 8: src->get_pixel_rows = get_indexed_row<8>; break;
    case 24: src->get_pixel_rows = get_24bit_row; break;
    default: fail(ctx, BMP_BAD_DEPTH); return 0;
  }
  source->source_row = height;
  return src->get_pixel_rows(ctx, src);
}

void start_input(reader_context* ctx, byte_source* src) {
  bmp_source* source = bmp_of(src);
  // The first fill decides now whether the file is a container.
  if (!src_fill_block(src, ctx)) return;
  uint8_t file_header[14];
  if (!src_read_bytes(src, ctx, file_header, sizeof file_header)) return;
  if (u16_at(file_header) != 0x4D42) return fail(ctx, BMP_NOT_BMP);
  uint32_t pixel_offset = u32_at(file_header + 10);

  uint8_t header[64];
  if (!src_read_bytes(src, ctx, header, 4)) return;
  uint32_t header_size = u32_at(header);
  if (header_size < 12 || header_size > 64) return fail(ctx, BMP_BAD_HEADER);
  if (!src_read_bytes(src, ctx, header + 4, long(header_size) - 4)) return;

  int64_t width, height;
  int bits, palette_count, entry_size;
  if (header_size == 12) {
    width = u16_at(header + 4);
    height = u16_at(header + 6);
    bits = int(u16_at(header + 10));
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 24)
      return fail(ctx, BMP_BAD_DEPTH);
    if (u16_at(header + 8) != 1) return fail(ctx, BMP_BAD_PLANES);
    palette_count = 0;
    entry_size = 3;
  } else if (header_size == 40 || header_size == 64) {
    width = int32_t(u32_at(header + 4));
    height = int32_t(u32_at(header + 8));
    bits = int(u16_at(header + 14));
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 24)
      return fail(ctx, BMP_BAD_DEPTH);
    if (u16_at(header + 12) != 1) return fail(ctx, BMP_BAD_PLANES);
    if (u32_at(header + 16) != 0) return fail(ctx, BMP_COMPRESSED);
    palette_count = int32_t(u32_at(header + 32));
    entry_size = 4;
  } else {
    return fail(ctx, BMP_BAD_HEADER);
  }
  // A negative height marks a file that stores its top row first.
  source->top_down = height < 0;
  if (height < 0) height = -height;
  if (width < 1 || height < 1) return fail(ctx, BMP_BAD_SIZE);
  int64_t row_width = bits == 24 ? width * 3 : (width * bits + 7) / 8;
  row_width = (row_width + 3) / 4 * 4;
  // The stored rows with their row pointers and the delivered row (3 bytes a pixel, far wider than
  // a stored row of 1 to 8 bits) are the load's working memory, refused together past the limit
  // (for 31-bit sizes the sum stays far below 2^64).
  const uint64_t working =
      (uint64_t(row_width) + sizeof(JSAMPROW)) * uint64_t(height) + uint64_t(width) * 3;
  if (!picture_memory_fits(common_of(ctx), working, 1)) return;

  int64_t padding = int64_t(pixel_offset) - (int64_t(header_size) + 14);
  if (bits != 24) {
    if (palette_count <= 0) palette_count = 1 << bits;
    if (palette_count > 256) return fail(ctx, BMP_BAD_PALETTE);
    // Always 256 entries: pixel values past the file's palette come out black.
    source->colormap = ctx->mem->alloc_sarray(common_of(ctx), JPOOL_IMAGE, 256, 3);
    for (int c = 0; c < 3; ++c) std::memset(source->colormap[c], 0, 256);
    if (!bmp_read_colormap(ctx, source, palette_count, entry_size)) return;
    padding -= int64_t(palette_count) * entry_size;
  }
  if (padding < 0) return fail(ctx, BMP_BAD_HEADER);
  // The skip stops at the end of the file: one code 40 is enough to fail the load.
  for (int64_t i = 0; i < padding; ++i)
    if (src_read_byte(src, ctx) < 0) return;

  source->row_width = int(row_width);
  source->bits_per_pixel = bits;
  source->whole_image = ctx->mem->request_virt_sarray(common_of(ctx), JPOOL_IMAGE, FALSE,
                                                      JDIMENSION(row_width), JDIMENSION(height), 1);
  src->get_pixel_rows = preload_image;
  source->pub.buffer =
      ctx->mem->alloc_sarray(common_of(ctx), JPOOL_IMAGE, JDIMENSION(width * 3), 1);
  source->pub.buffer_height = 1;
  ctx->in_color_space = JCS_RGB;
  ctx->input_components = 3;
  ctx->data_precision = 8;
  ctx->image_width = JDIMENSION(width);
  ctx->image_height = JDIMENSION(height);
}

void finish_input(reader_context*, byte_source*) {}

}  // namespace

reader_source* bmp_init(reader_context* ctx) {
  return &new_reader_source<bmp_source>(ctx, start_input, finish_input)->pub;
}
