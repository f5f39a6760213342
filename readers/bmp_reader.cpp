// BMP reader module: Windows bitmaps with info headers of 40 bytes and of 108 (V4) and 124 (V5)
// bytes, whose extra colour-space fields are skipped, and OS/2 1.x (12) and 2.x (64) bitmaps; read
// through the byte source and delivered top row first as RGB rows.
//
// Layouts: 1, 2, 4, 8 and 24 bits uncompressed; 16 and 32 bits uncompressed (5-5-5, and 8-8-8 with a
// pad byte) or with bit-field masks (contiguous, at most 8 bits each, scaled to 8 bits; an alpha mask
// is composited over the alpha background, unless every pixel's alpha is 0, which marks a writer
// that left the channel unused); 8 and 4 bits run-length encoded (RLE8, RLE4) with end-of-line,
// end-of-picture and delta escapes. Uncompressed rows are converted as they are read, top-down files
// in their order and bottom-up ones bottom row first, when the driver takes any order; otherwise, and
// for run-length pictures and alpha masks (whose use depends on every pixel), the stored rows are
// buffered whole in a virtual array, so a bottom-up file is read in one pass. A file cut short gives
// no rows either way. Run-length pictures are expanded into red, green, blue rows as
// they are read; pixels the stream never sets stay black, and a run or delta past its row or past the
// picture stops the expansion there, with warning 208 once the rows are handed out.
//
// Codes: 40 end of file, 201 palette count above 256, 202 unsupported bit count, 203 bad header
// length or pixel offset, 204 planes not 1, 205 width below 1 or height 0, 206 a compression this
// reader does not read (or one that does not fit the bit count, unusable masks, a top-down
// run-length file), 207 not "BM"; warning 208 damaged run-length data; LOAD_STATUS_TOO_LARGE for a
// picture whose stored rows exceed the picture memory limit.
#include <cstring>

#include "readers/alpha_background.h"
#include "readers/picture_limits.h"
#include "readers/reader.h"

namespace {

enum : uint32_t {
  BI_RGB = 0,
  BI_RLE8 = 1,
  BI_RLE4 = 2,
  BI_BITFIELDS = 3,
};

// One colour channel of a 16- or 32-bit pixel: its mask's position and the channel's values scaled
// to 8 bits (a channel without a mask reads as 0).
struct channel_field {
  uint32_t mask;
  int shift;
  uint8_t scaled[256];
};

struct bmp_source {
  reader_source pub;
  reader_context* context;
  JSAMPARRAY colormap;         // red, green, blue rows of 256 entries; those past the file's are black
  jvirt_sarray_ptr whole_image;  // stored rows in file order; null when rows are read as needed
  JSAMPROW file_row;           // the stored row just read, when rows are read as needed
  JDIMENSION source_row;       // rows not yet handed out
  int row_width;               // bytes per stored row, padding included
  int bits_per_pixel;
  uint32_t compression;
  int top_down;                // the file stores its top row first (negative height)
  channel_field fields[4];     // red, green, blue, alpha of 16- and 32-bit pixels
  int blend_alpha;             // the alpha mask is set and some pixel's alpha is not 0
  uint8_t background[3];
  int damaged_runs;            // the run-length data ran past its row or the picture
  JDIMENSION padded_width;     // run-length files: pixels an uncompressed row would hold, padding too
};

bmp_source* bmp_of(byte_source* src) { return reinterpret_cast<bmp_source*>(src); }

uint32_t u16_at(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t u32_at(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void fail(reader_context* ctx, int code) { reader_error(common_of(ctx), code); }
int refuse(reader_context* ctx, int code) {
  fail(ctx, code);
  return 0;
}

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

// Prepares a channel from its mask. Returns 0 when the mask is not one contiguous run of at most
// 8 bits inside a pixel of `bits` bits.
int set_channel(channel_field* field, uint32_t mask, int bits) {
  field->mask = mask;
  field->shift = 0;
  std::memset(field->scaled, 0, sizeof field->scaled);
  if (mask == 0) return 1;
  if (bits < 32 && (mask >> bits) != 0) return 0;
  while (((mask >> field->shift) & 1) == 0) field->shift += 1;
  const uint32_t run = mask >> field->shift;
  if ((run & (run + 1)) != 0 || run > 255) return 0;
  for (uint32_t value = 0; value <= run; ++value)
    field->scaled[value] = uint8_t((value * 255 + run / 2) / run);
  return 1;
}

uint8_t channel_value(const channel_field& field, uint32_t pixel) {
  return field.scaled[(pixel & field.mask) >> field.shift];
}

JSAMPROW stored_row(reader_context* ctx, bmp_source* source, JDIMENSION row, boolean writable) {
  return ctx->mem->access_virt_sarray(common_of(ctx), source->whole_image, row, 1, writable)[0];
}

void swap_red_and_blue(JSAMPROW row, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x, row += 3) {
    JSAMPLE blue = row[0];
    row[0] = row[2];
    row[2] = blue;
  }
}

// The next stored row from the file, 24-bit rows turned into red, green, blue; null when the file
// ended.
JSAMPROW read_next_row(reader_context* ctx, bmp_source* source) {
  if (!src_read_bytes(&source->pub.src, ctx, source->file_row, source->row_width)) return nullptr;
  if (source->bits_per_pixel == 24) swap_red_and_blue(source->file_row, ctx->image_width);
  return source->file_row;
}

// Takes the next row in delivery order (from the top, or as stored for a file read as needed);
// returns 0 when none is left.
JSAMPROW next_row(reader_context* ctx, bmp_source* source) {
  if (source->source_row == 0) return nullptr;
  source->source_row -= 1;
  if (!source->whole_image) return read_next_row(ctx, source);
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

// 24-bit rows were turned into red, green, blue when read, and run-length pictures expanded into
// them; the stored row is handed out as is.
unsigned get_rgb_row(reader_context* ctx, byte_source* src) {
  bmp_source* source = bmp_of(src);
  JSAMPROW row = next_row(ctx, source);
  if (!row) return 0;
  source->pub.buffer[0] = row;
  return 1;
}

template <int Bytes>
uint32_t pixel_at(const uint8_t* p) {
  return Bytes == 2 ? u16_at(p) : u32_at(p);
}

// 16- and 32-bit rows: each channel through its mask; with alpha, blended over the background.
template <int Bytes>
unsigned get_masked_row(reader_context* ctx, byte_source* src) {
  bmp_source* source = bmp_of(src);
  JSAMPROW in = next_row(ctx, source);
  if (!in) return 0;
  JSAMPROW out = source->pub.buffer[0];
  const channel_field* fields = source->fields;
  const JDIMENSION width = ctx->image_width;
  for (JDIMENSION x = 0; x < width; ++x, in += Bytes, out += 3) {
    const uint32_t pixel = pixel_at<Bytes>(in);
    for (int c = 0; c < 3; ++c) out[c] = channel_value(fields[c], pixel);
    if (source->blend_alpha) {
      const uint8_t alpha = channel_value(fields[3], pixel);
      for (int c = 0; c < 3; ++c) out[c] = composite_over(out[c], alpha, source->background[c]);
    }
  }
  return 1;
}

// Whether any pixel of a stored 16- or 32-bit row has alpha bits set.
int row_has_alpha(const uint8_t* row, JDIMENSION width, int bytes, uint32_t alpha_mask) {
  for (JDIMENSION x = 0; x < width; ++x, row += bytes)
    if ((bytes == 2 ? u16_at(row) : u32_at(row)) & alpha_mask) return 1;
  return 0;
}

// ---- Run-length pictures ----------------------------------------------------------------------

// The expansion of a run-length stream into the stored rows: the position it has reached, the row
// it writes, and whether it is over.
struct run_cursor {
  JDIMENSION x, y;
  JSAMPROW row;   // stored row y, or null past the picture
  int finished;
};

// Pixels in the row's padding are dropped.
void put_index(reader_context* ctx, bmp_source* source, run_cursor* at, unsigned index) {
  if (at->x < ctx->image_width) {
    JSAMPROW pixel = at->row + size_t(at->x) * 3;
    pixel[0] = source->colormap[0][index];
    pixel[1] = source->colormap[1][index];
    pixel[2] = source->colormap[2][index];
  }
  at->x += 1;
}

void mark_damaged(bmp_source* source, run_cursor* at) {
  source->damaged_runs = 1;
  at->finished = 1;
}

// Moves to stored row y; past the picture there is no row to write.
void enter_row(reader_context* ctx, bmp_source* source, run_cursor* at, JDIMENSION y) {
  at->y = y;
  at->row = y < ctx->image_height ? stored_row(ctx, source, y, TRUE) : nullptr;
}

// Whether `count` more pixels fit into the current row; if not, the stream is damaged and ends.
// Some writers fill the row's padding too (up to the 4-byte boundary of an uncompressed row): that
// much is allowed, and dropped.
int room_for(bmp_source* source, run_cursor* at, unsigned count) {
  if (at->row && at->x + count <= source->padded_width) return 1;
  mark_damaged(source, at);
  return 0;
}

// The escapes after a zero byte: 0 end of line, 1 end of picture, 2 delta, else that many absolute
// pixels (padded to an even number of bytes). Returns 0 when the file ended.
int read_escape(reader_context* ctx, bmp_source* source, run_cursor* at, unsigned second) {
  byte_source* src = &source->pub.src;
  if (second == 0) {
    enter_row(ctx, source, at, at->y + 1);
    at->x = 0;
    return 1;
  }
  if (second == 1) {
    at->finished = 1;
    return 1;
  }
  if (second == 2) {
    const int right = src_read_byte(src, ctx);
    const int up = src_read_byte(src, ctx);
    if (right < 0 || up < 0) return 0;
    if (!at->row || at->x + unsigned(right) > source->padded_width ||
        at->y + unsigned(up) >= ctx->image_height) {
      mark_damaged(source, at);
      return 1;
    }
    at->x += unsigned(right);
    if (up > 0) enter_row(ctx, source, at, at->y + unsigned(up));
    return 1;
  }
  const int four_bits = source->compression == BI_RLE4;
  const unsigned bytes = four_bits ? (second + 1) / 2 : second;
  uint8_t data[256];
  if (!src_read_bytes(src, ctx, data, long(bytes + (bytes & 1)))) return 0;
  if (!room_for(source, at, second)) return 1;
  for (unsigned i = 0; i < second; ++i)
    put_index(ctx, source, at, four_bits ? (data[i / 2] >> (i % 2 ? 0 : 4)) & 15 : data[i]);
  return 1;
}

// Expands the whole stream into the stored rows (zero-filled: pixels never set stay black).
// Returns 0 when the file ended first.
int expand_runs(reader_context* ctx, bmp_source* source) {
  byte_source* src = &source->pub.src;
  run_cursor at{};
  enter_row(ctx, source, &at, 0);
  const int four_bits = source->compression == BI_RLE4;
  while (!at.finished) {
    const int count = src_read_byte(src, ctx);
    const int value = src_read_byte(src, ctx);
    if (count < 0 || value < 0) return 0;
    if (count == 0) {
      if (!read_escape(ctx, source, &at, unsigned(value))) return 0;
      continue;
    }
    const unsigned run = unsigned(count);
    const unsigned first = four_bits ? unsigned(value) >> 4 : unsigned(value);
    const unsigned second = four_bits ? unsigned(value) & 15 : unsigned(value);
    if (!room_for(source, &at, run)) break;
    for (unsigned i = 0; i < run; ++i) put_index(ctx, source, &at, i % 2 ? second : first);
  }
  return 1;
}

// ---- Loading the stored rows ------------------------------------------------------------------

int read_plain_rows(reader_context* ctx, bmp_source* source) {
  byte_source* src = &source->pub.src;
  const JDIMENSION height = ctx->image_height;
  const int bytes = source->bits_per_pixel / 8;
  const uint32_t alpha_mask = source->fields[3].mask;
  int alpha_seen = 0;
  // The array is written in file order, as the library requires; the row operations pick the order.
  // 24-bit rows are reordered while they are still in the cache.
  for (JDIMENSION row = 0; row < height; ++row) {
    JSAMPROW stored = stored_row(ctx, source, row, TRUE);
    if (!src_read_bytes(src, ctx, stored, source->row_width)) return 0;
    if (source->bits_per_pixel == 24) swap_red_and_blue(stored, ctx->image_width);
    if (alpha_mask && !alpha_seen) alpha_seen = row_has_alpha(stored, ctx->image_width, bytes, alpha_mask);
  }
  source->blend_alpha = alpha_seen;
  return 1;
}

// Installs the row operation for the layout. Returns 0 after a code.
int choose_row_operation(reader_context* ctx, bmp_source* source) {
  byte_source* src = &source->pub.src;
  if (source->compression == BI_RLE8 || source->compression == BI_RLE4) {
    src->get_pixel_rows = get_rgb_row;
  } else {
    switch (source->bits_per_pixel) {
      case 1: src->get_pixel_rows = get_indexed_row<1>; break;
      case 2: src->get_pixel_rows = get_indexed_row<2>; break;
      case 4: src->get_pixel_rows = get_indexed_row<4>; break;
      case 8: src->get_pixel_rows = get_indexed_row<8>; break;
      case 16: src->get_pixel_rows = get_masked_row<2>; break;
      case 24: src->get_pixel_rows = get_rgb_row; break;
      case 32: src->get_pixel_rows = get_masked_row<4>; break;
      default: fail(ctx, BMP_BAD_DEPTH); return 0;
    }
  }
  source->source_row = ctx->image_height;
  return 1;
}

// First call: reads every stored row into the virtual array, then hands out the top row.
unsigned preload_image(reader_context* ctx, byte_source* src) {
  bmp_source* source = bmp_of(src);
  const int runs = source->compression == BI_RLE8 || source->compression == BI_RLE4;
  if (!(runs ? expand_runs(ctx, source) : read_plain_rows(ctx, source))) return 0;
  if (!choose_row_operation(ctx, source)) return 0;
  return src->get_pixel_rows(ctx, src);
}

// First call of a file read as needed.
unsigned start_reading_rows(reader_context* ctx, byte_source* src) {
  bmp_source* source = bmp_of(src);
  if (!choose_row_operation(ctx, source)) return 0;
  return src->get_pixel_rows(ctx, src);
}

// ---- Headers ----------------------------------------------------------------------------------

// What the info header says, in the reader's terms.
struct bmp_header {
  uint32_t header_size;
  int64_t width, height;
  int bits;
  int palette_count;   // entries to read for indexed depths; 0 or less: 2^bits
  int entry_size;
  uint32_t compression;
  uint32_t masks[4];   // red, green, blue, alpha for 16 and 32 bits
  int mask_bytes;      // mask bytes stored after a 40-byte header
};

bool indexed_depth(int bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }

// Whether the compression can be read at this depth.
bool readable_layout(uint32_t compression, int bits, uint32_t header_size) {
  switch (compression) {
    case BI_RGB: return true;
    case BI_RLE8: return bits == 8;
    case BI_RLE4: return bits == 4;
    // OS/2 2.x uses the same number for its own Huffman coding.
    case BI_BITFIELDS: return (bits == 16 || bits == 32) && header_size != 64;
    default: return false;
  }
}

// Reads the info header from its length on, including the masks a 40-byte bit-field header is
// followed by. Returns 1, or 0 after a code.
int read_info_header(reader_context* ctx, byte_source* src, bmp_header* h) {
  uint8_t header[124];
  if (!src_read_bytes(src, ctx, header, 4)) return 0;
  h->header_size = u32_at(header);
  const uint32_t size = h->header_size;
  if (size < 12 || (size > 64 && size != 108 && size != 124)) return refuse(ctx, BMP_BAD_HEADER);
  if (!src_read_bytes(src, ctx, header + 4, long(size) - 4)) return 0;
  if (size == 12) {
    h->width = u16_at(header + 4);
    h->height = u16_at(header + 6);
    h->bits = int(u16_at(header + 10));
    if (!indexed_depth(h->bits) && h->bits != 24) return refuse(ctx, BMP_BAD_DEPTH);
    if (u16_at(header + 8) != 1) return refuse(ctx, BMP_BAD_PLANES);
    h->palette_count = 0;
    h->entry_size = 3;
    h->compression = BI_RGB;
    return 1;
  }
  if (size != 40 && size != 64 && size != 108 && size != 124) return refuse(ctx, BMP_BAD_HEADER);
  h->width = int32_t(u32_at(header + 4));
  h->height = int32_t(u32_at(header + 8));
  h->bits = int(u16_at(header + 14));
  const bool wide = size != 64 && (h->bits == 16 || h->bits == 32);
  if (!indexed_depth(h->bits) && h->bits != 24 && !wide) return refuse(ctx, BMP_BAD_DEPTH);
  if (u16_at(header + 12) != 1) return refuse(ctx, BMP_BAD_PLANES);
  h->compression = u32_at(header + 16);
  if (!readable_layout(h->compression, h->bits, size)) return refuse(ctx, BMP_COMPRESSED);
  h->palette_count = int32_t(u32_at(header + 32));
  h->entry_size = 4;
  if (h->compression == BI_BITFIELDS) {
    uint8_t* masks = header + 40;
    if (size == 40) {
      if (!src_read_bytes(src, ctx, masks, 12)) return 0;
      h->mask_bytes = 12;
      std::memset(masks + 12, 0, 4);
    }
    for (int c = 0; c < 4; ++c) h->masks[c] = u32_at(masks + 4 * c);
  } else if (h->bits == 16) {
    h->masks[0] = 0x7C00, h->masks[1] = 0x03E0, h->masks[2] = 0x001F;
  } else if (h->bits == 32) {
    h->masks[0] = 0xFF0000, h->masks[1] = 0x00FF00, h->masks[2] = 0x0000FF;
  }
  return 1;
}

// Reads the palette of an indexed picture (always 256 entries: pixel values past the file's come out
// black) and gives the bytes it took, or -1 after a code.
int64_t read_palette(reader_context* ctx, bmp_source* source, bmp_header* h) {
  if (!indexed_depth(h->bits)) return 0;
  int count = h->palette_count;
  if (count <= 0) count = 1 << h->bits;
  if (count > 256) {
    fail(ctx, BMP_BAD_PALETTE);
    return -1;
  }
  source->colormap = ctx->mem->alloc_sarray(common_of(ctx), JPOOL_IMAGE, 256, 3);
  for (int c = 0; c < 3; ++c) std::memset(source->colormap[c], 0, 256);
  if (!bmp_read_colormap(ctx, source, count, h->entry_size)) return -1;
  return int64_t(count) * h->entry_size;
}

void start_input(reader_context* ctx, byte_source* src) {
  bmp_source* source = bmp_of(src);
  // The first fill decides now whether the file is a container.
  if (!src_fill_block(src, ctx)) return;
  uint8_t file_header[14];
  if (!src_read_bytes(src, ctx, file_header, sizeof file_header)) return;
  if (u16_at(file_header) != 0x4D42) return fail(ctx, BMP_NOT_BMP);
  const uint32_t pixel_offset = u32_at(file_header + 10);

  bmp_header h{};
  if (!read_info_header(ctx, src, &h)) return;
  const bool runs = h.compression == BI_RLE8 || h.compression == BI_RLE4;
  // A negative height marks a file that stores its top row first; run-length files cannot.
  source->top_down = h.height < 0;
  if (h.height < 0) h.height = -h.height;
  if (h.width < 1 || h.height < 1) return fail(ctx, BMP_BAD_SIZE);
  if (runs && source->top_down) return fail(ctx, BMP_COMPRESSED);
  for (int c = 0; c < 4; ++c)
    if (!set_channel(&source->fields[c], h.masks[c], h.bits)) return fail(ctx, BMP_COMPRESSED);
  const background_channels background = alpha_background_channels();
  source->background[0] = background.red;
  source->background[1] = background.green;
  source->background[2] = background.blue;
  source->pub.has_alpha = h.masks[3] != 0;

  // Run-length pictures are kept expanded to red, green, blue.
  const int64_t bytes_per_pixel_row = runs || h.bits == 24 ? h.width * 3 : (h.width * h.bits + 7) / 8;
  const int64_t row_width = (bytes_per_pixel_row + 3) / 4 * 4;
  // The stored rows with their row pointers and the delivered row (3 bytes a pixel, at least as wide
  // as a stored row) are the load's working memory, refused together past the limit (for 31-bit
  // sizes the sum stays far below 2^64).
  const uint64_t working =
      (uint64_t(row_width) + sizeof(JSAMPROW)) * uint64_t(h.height) + uint64_t(h.width) * 3;
  if (!picture_memory_fits(common_of(ctx), working, 1)) return;

  const int64_t palette_bytes = read_palette(ctx, source, &h);
  if (palette_bytes < 0) return;
  const int64_t padding =
      int64_t(pixel_offset) - (int64_t(h.header_size) + 14 + h.mask_bytes + palette_bytes);
  if (padding < 0) return fail(ctx, BMP_BAD_HEADER);
  // The skip stops at the end of the file: one code 40 is enough to fail the load.
  for (int64_t i = 0; i < padding; ++i)
    if (src_read_byte(src, ctx) < 0) return;

  source->row_width = int(row_width);
  source->bits_per_pixel = h.bits;
  source->compression = h.compression;
  const int64_t padded_bytes = (h.width * h.bits + 31) / 32 * 4;
  source->padded_width = JDIMENSION(padded_bytes * 8 / h.bits);
  // Rows are read as needed when nothing needs the whole picture first and the driver takes rows in
  // any order.
  const bool as_needed = !runs && h.masks[3] == 0 && source->pub.any_row_order;
  if (as_needed) {
    source->pub.bottom_up = !source->top_down;
    source->pub.rows_void = 1;
    source->file_row = ctx->mem->alloc_sarray(common_of(ctx), JPOOL_IMAGE, JDIMENSION(row_width), 1)[0];
    src->get_pixel_rows = start_reading_rows;
  } else {
    source->whole_image = ctx->mem->request_virt_sarray(
        common_of(ctx), JPOOL_IMAGE, runs, JDIMENSION(row_width), JDIMENSION(h.height), 1);
    src->get_pixel_rows = preload_image;
  }
  source->pub.buffer =
      ctx->mem->alloc_sarray(common_of(ctx), JPOOL_IMAGE, JDIMENSION(h.width * 3), 1);
  source->pub.buffer_height = 1;
  announce_rgb_picture(ctx, JDIMENSION(h.width), JDIMENSION(h.height));
}

// Damaged run-length data is reported once every row has been handed out, so the rows that were
// expanded are kept.
void finish_input(reader_context* ctx, byte_source* src) {
  if (bmp_of(src)->damaged_runs) reader_warning(common_of(ctx), BMP_DAMAGED_RUNS);
}

}  // namespace

reader_source* bmp_init(reader_context* ctx) {
  return &new_reader_source<bmp_source>(ctx, start_input, finish_input)->pub;
}
