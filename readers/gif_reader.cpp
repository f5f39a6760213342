// GIF reader module: the first image of a GIF file (87a or 89a), its variable-length-code LZW data
// resolved against the colour table in effect, delivered as red-green-blue rows, top row first.
// Interlaced images are decoded whole on the first row call and handed out in display order.
//
// Codes: errors 40 (end of file in a fixed-size structure or while scanning for the image), 213
// (minimum code size outside 2..11), 215 (trailer before any image), 216 (not a GIF); warnings 221
// (corrupt LZW data), 222 (stray byte between blocks), 223 (end code before the image was complete)
// and 224 (data sub-blocks exhausted); trace notes 217 (image found), 218 (unknown version), 219
// (extension block) and 220 (unusual pixel aspect byte); LOAD_STATUS_TOO_LARGE when an interlaced
// image, which is decoded whole, would pass the picture memory limit.
#include <cstdint>
#include <cstring>

#include "readers/picture_limits.h"
#include "readers/reader.h"

namespace {

constexpr int kMaxCodeSize = 12;
constexpr int kCodeCount = 1 << kMaxCodeSize;  // codes are fetched with at most 12 bits
constexpr int kCodeBufferSize = 260;           // two carried bytes + a sub-block of up to 255

struct gif_source {
  reader_source pub;
  reader_context* context;
  JSAMPARRAY colour_table;  // red, green and blue rows of 256 entries

  // LZW code window over the current data sub-block.
  uint8_t code_buffer[kCodeBufferSize];
  int last_byte;
  int last_bit;
  int current_bit;
  bool out_of_blocks;

  int initial_code_size;
  int clear_code;
  int end_code;
  int code_size;
  int limit_code;
  int next_free_code;
  bool first_time;
  bool data_ended;  // the end of the data has been met: every further index is 0
  int previous_code;
  int first_byte;
  uint16_t* prefix;
  uint8_t* suffix;
  uint8_t* stack;  // a code's expansion in reverse; popped one byte per index
  uint8_t* stack_top;
  uint8_t* stack_end;

  bool interlaced;
  jvirt_sarray_ptr interlaced_image;  // palette indices in file order
  JDIMENSION rows_decoded;            // stored rows that hold decoded indices
  JSAMPROW zero_indices;              // stands in for stored rows after the end of the data
  JDIMENSION current_row;
  JDIMENSION pass2_offset;
  JDIMENSION pass3_offset;
  JDIMENSION pass4_offset;

  int transparent_index;  // -1 when the file names none
};

gif_source* gif_of(byte_source* src) { return reinterpret_cast<gif_source*>(src); }

void set_parms(reader_context* ctx, int a, int b = 0, int c = 0) {
  ctx->err->msg_parm.i[0] = a;
  ctx->err->msg_parm.i[1] = b;
  ctx->err->msg_parm.i[2] = c;
}

// Reads one data sub-block into dest (room for 255 bytes). Returns its count: 0 for the terminator,
// -1 at the end of the file, and 0 when the block's bytes cannot all be read.
int read_data_block(gif_source* s, uint8_t* dest) {
  reader_context* ctx = s->context;
  int count = src_read_byte(&s->pub.src, ctx);
  if (count > 0 && !src_read_bytes(&s->pub.src, ctx, dest, count)) {
    reader_error(common_of(ctx), LOAD_STATUS_PREMATURE_END);
    return 0;
  }
  return count;
}

void skip_data_blocks(gif_source* s) {
  uint8_t scratch[256];
  while (read_data_block(s, scratch) > 0) {
  }
}

// ---- LZW decoder -------------------------------------------------------------------------------

void reinit_lzw(gif_source* s) {
  s->code_size = s->initial_code_size + 1;
  s->limit_code = s->clear_code << 1;
  s->next_free_code = s->clear_code + 2;
  s->stack_top = s->stack;
}

void init_lzw(gif_source* s) {
  std::memset(s->code_buffer, 0, sizeof s->code_buffer);
  s->last_byte = 2;
  s->last_bit = 0;
  s->current_bit = 0;
  s->out_of_blocks = false;
  s->clear_code = 1 << s->initial_code_size;
  s->end_code = s->clear_code + 1;
  s->first_time = true;
  s->data_ended = false;
  reinit_lzw(s);
}

// The next code, least significant bit first, from a 24-bit window over the code buffer. Running out
// of data returns the end code after warning 224.
int get_code(gif_source* s) {
  while (s->current_bit + s->code_size > s->last_bit) {
    if (s->out_of_blocks) {
      reader_warning(common_of(s->context), GIF_OUT_OF_DATA);
      return s->end_code;
    }
    // Keep the last two bytes: a code may straddle the sub-blocks.
    s->code_buffer[0] = s->code_buffer[s->last_byte - 2];
    s->code_buffer[1] = s->code_buffer[s->last_byte - 1];
    int count = read_data_block(s, s->code_buffer + 2);
    if (count <= 0) {
      s->out_of_blocks = true;
      reader_warning(common_of(s->context), GIF_OUT_OF_DATA);
      return s->end_code;
    }
    s->current_bit = s->current_bit - s->last_bit + 16;
    s->last_byte = count + 2;
    s->last_bit = 8 * s->last_byte;
  }
  // current_bit + code_size <= last_bit <= 8 * 257, so the three bytes lie inside the buffer.
  const uint8_t* at = s->code_buffer + (s->current_bit >> 3);
  uint32_t window = at[0] | (uint32_t{at[1]} << 8) | (uint32_t{at[2]} << 16);
  int code = static_cast<int>((window >> (s->current_bit & 7)) & ((1u << s->code_size) - 1));
  s->current_bit += s->code_size;
  return code;
}

// The next palette index when the expansion stack is empty: decodes one code, returns the first byte
// of its expansion and leaves the rest on the stack.
int decode_code(gif_source* s) {
  if (s->data_ended) return 0;
  j_common_ptr common = common_of(s->context);
  int code;
  if (s->first_time) {
    s->first_time = false;
    code = s->clear_code;
  } else {
    code = get_code(s);
  }

  if (code == s->clear_code) {
    reinit_lzw(s);
    do {
      code = get_code(s);
    } while (code == s->clear_code);
    if (code > s->clear_code) {
      reader_warning(common, GIF_CORRUPT_DATA);
      code = 0;
    }
    // With code sizes above 8 a raw code can exceed a byte; its index is the low byte, as in the
    // expansion of longer codes.
    s->previous_code = code;
    s->first_byte = code & 0xFF;
    return s->first_byte;
  }

  if (code == s->end_code) {
    if (!s->out_of_blocks) {
      skip_data_blocks(s);
      s->out_of_blocks = true;
    }
    reader_warning(common, GIF_EARLY_END_CODE);
    s->data_ended = true;
    return 0;
  }

  int incoming = code;
  uint8_t* top = s->stack;
  if (code >= s->next_free_code) {
    if (code > s->next_free_code) {
      reader_warning(common, GIF_CORRUPT_DATA);
      incoming = 0;
    }
    *top++ = static_cast<uint8_t>(s->first_byte);
    code = s->previous_code;
  }
  // Prefixes of defined codes always lie below them, so the chain ends at a raw byte within the
  // table; the stack bound only guards against a decoder fault.
  while (code >= s->clear_code && top < s->stack_end) {
    *top++ = s->suffix[code];
    code = s->prefix[code];
  }
  s->first_byte = code & 0xFF;

  if (s->next_free_code < kCodeCount) {
    s->prefix[s->next_free_code] = static_cast<uint16_t>(s->previous_code);
    s->suffix[s->next_free_code] = static_cast<uint8_t>(s->first_byte);
    s->next_free_code += 1;
    if (s->next_free_code >= s->limit_code && s->code_size < kMaxCodeSize) {
      s->code_size += 1;
      s->limit_code <<= 1;
    }
  }
  s->previous_code = incoming;
  s->stack_top = top;
  return s->first_byte;
}

inline int next_index(gif_source* s) {
  if (s->stack_top > s->stack) return *--s->stack_top;
  return decode_code(s);
}

// ---- Rows --------------------------------------------------------------------------------------

void indices_to_rgb(const gif_source* s, const uint8_t* indices, JSAMPROW out, JDIMENSION width) {
  const JSAMPLE* red = s->colour_table[0];
  const JSAMPLE* green = s->colour_table[1];
  const JSAMPLE* blue = s->colour_table[2];
  for (JDIMENSION x = 0; x < width; ++x) {
    int index = indices[x];
    out[0] = red[index];
    out[1] = green[index];
    out[2] = blue[index];
    out += 3;
  }
}

unsigned get_plain_row(reader_context* ctx, byte_source* src) {
  gif_source* s = gif_of(src);
  const JSAMPLE* red = s->colour_table[0];
  const JSAMPLE* green = s->colour_table[1];
  const JSAMPLE* blue = s->colour_table[2];
  JSAMPROW out = s->pub.buffer[0];
  for (JDIMENSION x = 0; x < ctx->image_width; ++x) {
    int index = next_index(s);
    out[0] = red[index];
    out[1] = green[index];
    out[2] = blue[index];
    out += 3;
  }
  return 1;
}

JDIMENSION stored_row_of(const gif_source* s, JDIMENSION row) {
  switch (row & 7) {
    case 0:
      return row >> 3;
    case 4:
      return (row >> 3) + s->pass2_offset;
    case 2:
    case 6:
      return (row >> 2) + s->pass3_offset;
    default:
      return (row >> 1) + s->pass4_offset;
  }
}

unsigned get_interlaced_row(reader_context* ctx, byte_source* src) {
  gif_source* s = gif_of(src);
  if (s->current_row >= ctx->image_height) return 0;
  JDIMENSION stored = stored_row_of(s, s->current_row);
  const uint8_t* indices = s->zero_indices;
  if (stored < s->rows_decoded) {
    indices = ctx->mem->access_virt_sarray(common_of(ctx), s->interlaced_image, stored, 1, FALSE)[0];
  }
  indices_to_rgb(s, indices, s->pub.buffer[0], ctx->image_width);
  s->current_row += 1;
  return 1;
}

// First row call of an interlaced image: decodes every index in file order, then hands out the rows.
// Once the data has ended the remaining rows are index 0 without being decoded one by one.
unsigned preload_interlaced(reader_context* ctx, byte_source* src) {
  gif_source* s = gif_of(src);
  const JDIMENSION width = ctx->image_width;
  const JDIMENSION height = ctx->image_height;
  s->rows_decoded = 0;
  for (JDIMENSION row = 0; row < height; ++row) {
    JSAMPROW indices =
        ctx->mem->access_virt_sarray(common_of(ctx), s->interlaced_image, row, 1, TRUE)[0];
    JDIMENSION x = 0;
    while (x < width && !s->data_ended) indices[x++] = static_cast<JSAMPLE>(next_index(s));
    if (x < width) std::memset(indices + x, 0, width - x);
    s->rows_decoded = row + 1;
    if (s->data_ended) break;
  }
  const JDIMENSION pass2 = (height + 7) / 8;
  s->pass2_offset = pass2;
  s->pass3_offset = pass2 + (height + 3) / 8;
  s->pass4_offset = s->pass3_offset + (height + 1) / 4;
  s->current_row = 0;
  s->pub.src.get_pixel_rows = get_interlaced_row;
  return get_interlaced_row(ctx, src);
}

// ---- Header and block scan ---------------------------------------------------------------------

// Reads `entries` colour-table entries over the start of the table. Returns false at end of file.
bool read_colour_table(gif_source* s, int entries) {
  uint8_t bytes[3 * 256];
  if (!src_read_bytes(&s->pub.src, s->context, bytes, 3 * entries)) return false;
  for (int i = 0; i < entries; ++i) {
    s->colour_table[0][i] = bytes[3 * i];
    s->colour_table[1][i] = bytes[3 * i + 1];
    s->colour_table[2][i] = bytes[3 * i + 2];
  }
  return true;
}

void read_extension(gif_source* s) {
  reader_context* ctx = s->context;
  int label = src_read_byte(&s->pub.src, ctx);
  set_parms(ctx, label);
  reader_trace(common_of(ctx), GIF_EXTENSION, 1);
  if (label != 0xF9) {
    skip_data_blocks(s);
    return;
  }
  uint8_t block[256];
  int count = read_data_block(s, block);
  // The transparent index is the block's fourth byte; a shorter block names none.
  if (count >= 4 && (block[0] & 1)) s->transparent_index = block[3];
  if (count > 0) skip_data_blocks(s);
}

// The signature, the version and the logical screen with its global colour table. The table length
// the screen names, *table_length, is reported with the image even when no global table follows.
bool read_screen(gif_source* s, int* table_length) {
  reader_context* ctx = s->context;
  j_common_ptr common = common_of(ctx);
  uint8_t header[7];
  if (!src_read_bytes(&s->pub.src, ctx, header, 6) || std::memcmp(header, "GIF", 3) != 0) {
    reader_error(common, GIF_NOT_GIF);
    return false;
  }
  if (std::memcmp(header + 3, "87a", 3) != 0 && std::memcmp(header + 3, "89a", 3) != 0) {
    set_parms(ctx, header[3], header[4], header[5]);
    reader_trace(common, GIF_ODD_VERSION, 1);
  }

  if (!src_read_bytes(&s->pub.src, ctx, header, 7)) {
    reader_error(common, LOAD_STATUS_PREMATURE_END);
    return false;
  }
  *table_length = 2 << (header[4] & 7);
  if (header[6] != 0 && header[6] != 49) reader_trace(common, GIF_ODD_ASPECT, 1);
  if ((header[4] & 0x80) && !read_colour_table(s, *table_length)) {
    reader_error(common, LOAD_STATUS_PREMATURE_END);
    return false;
  }
  return true;
}

// Reads the blocks before the first image (extensions are looked into, stray bytes warned about)
// up to and including its separator.
bool find_image(gif_source* s) {
  reader_context* ctx = s->context;
  j_common_ptr common = common_of(ctx);
  for (;;) {
    int byte = src_read_byte(&s->pub.src, ctx);
    if (byte == ',') return true;
    if (byte == ';') {
      reader_error(common, GIF_NO_IMAGE);
      return false;
    }
    if (byte < 0) {
      reader_error(common, LOAD_STATUS_PREMATURE_END);
      return false;
    }
    if (byte == '!') {
      read_extension(s);
    } else {
      set_parms(ctx, byte);
      reader_warning(common, GIF_STRAY_BYTE);
    }
  }
}

// The image descriptor and the image's own colour table, which replaces the global one.
bool read_image_descriptor(gif_source* s, JDIMENSION* width, JDIMENSION* height,
                           int* table_length) {
  reader_context* ctx = s->context;
  uint8_t descriptor[9];
  if (!src_read_bytes(&s->pub.src, ctx, descriptor, 9)) {
    reader_error(common_of(ctx), LOAD_STATUS_PREMATURE_END);
    return false;
  }
  *width = descriptor[4] | (descriptor[5] << 8);
  *height = descriptor[6] | (descriptor[7] << 8);
  s->interlaced = (descriptor[8] & 0x40) != 0;
  if (descriptor[8] & 0x80) {
    *table_length = 2 << (descriptor[8] & 7);
    if (!read_colour_table(s, *table_length)) {
      reader_error(common_of(ctx), LOAD_STATUS_PREMATURE_END);
      return false;
    }
  }
  return true;
}

// The minimum code size and the decoder's tables.
bool start_lzw(gif_source* s) {
  reader_context* ctx = s->context;
  j_common_ptr common = common_of(ctx);
  // The end of the file here reads as -1, a size out of range like any other.
  int code_size = src_read_byte(&s->pub.src, ctx);
  if (code_size < 2 || code_size > 11) {
    set_parms(ctx, code_size);
    reader_error(common, GIF_BAD_CODE_SIZE);
    return false;
  }
  s->initial_code_size = code_size;
  s->prefix = static_cast<uint16_t*>(
      ctx->mem->alloc_large(common, JPOOL_IMAGE, kCodeCount * sizeof(uint16_t)));
  s->suffix = static_cast<uint8_t*>(ctx->mem->alloc_large(common, JPOOL_IMAGE, kCodeCount));
  s->stack = static_cast<uint8_t*>(ctx->mem->alloc_large(common, JPOOL_IMAGE, kCodeCount));
  s->stack_end = s->stack + kCodeCount;
  init_lzw(s);
  return true;
}

// Installs the row operation for the image: plain rows decoded as they are asked for, interlaced
// ones decoded whole on the first call, none for an empty image (the driver reports it).
void install_row_reader(gif_source* s, JDIMENSION width, JDIMENSION height) {
  reader_context* ctx = s->context;
  j_common_ptr common = common_of(ctx);
  s->pub.buffer_height = 1;
  if (width == 0 || height == 0) {
    s->pub.src.get_pixel_rows = no_pixel_rows;
    return;
  }
  if (s->interlaced) {
    s->interlaced_image =
        ctx->mem->request_virt_sarray(common, JPOOL_IMAGE, FALSE, width, height, 1);
    s->zero_indices = static_cast<JSAMPROW>(ctx->mem->alloc_large(common, JPOOL_IMAGE, width));
    std::memset(s->zero_indices, 0, width);
    s->pub.src.get_pixel_rows = preload_interlaced;
  } else {
    s->pub.src.get_pixel_rows = get_plain_row;
  }
  s->pub.buffer = ctx->mem->alloc_sarray(common, JPOOL_IMAGE, width * 3, 1);
}

void start_input(reader_context* ctx, byte_source* src) {
  gif_source* s = gif_of(src);
  j_common_ptr common = common_of(ctx);

  if (!src_fill_block(src, ctx)) return;
  s->colour_table = ctx->mem->alloc_sarray(common, JPOOL_IMAGE, 256, 3);
  // A file without any colour table shows every index as black.
  for (int c = 0; c < 3; ++c) std::memset(s->colour_table[c], 0, 256);

  int table_length = 0;
  JDIMENSION width = 0, height = 0;
  if (!read_screen(s, &table_length) || !find_image(s) ||
      !read_image_descriptor(s, &width, &height, &table_length) || !start_lzw(s))
    return;

  announce_rgb_picture(ctx, width, height);
  if (s->interlaced && !virtual_array_fits(common, width, height)) return;
  install_row_reader(s, width, height);
  set_parms(ctx, static_cast<int>(width), static_cast<int>(height), table_length);
  reader_trace(common, GIF_IMAGE_FOUND, 1);
}

void finish_input(reader_context*, byte_source*) {}

}  // namespace

reader_source* gif_init(reader_context* ctx) {
  auto* s = new_reader_source<gif_source>(ctx, start_input, finish_input);
  s->transparent_index = -1;
  return &s->pub;
}

int gif_transparent_colour(reader_source* source, uint8_t rgb[3]) {
  const gif_source* s = reinterpret_cast<const gif_source*>(source);
  if (s->transparent_index < 0 || !s->colour_table) return 0;
  rgb[0] = s->colour_table[0][s->transparent_index];
  rgb[1] = s->colour_table[1][s->transparent_index];
  rgb[2] = s->colour_table[2][s->transparent_index];
  return 1;
}
