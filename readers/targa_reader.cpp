// Targa reader module: image types 1, 2 and 3 (colour-mapped, true colour, grey) and their
// run-length forms 9, 10 and 11, with 1 to 4 bytes per pixel (grey: 8 bits, or 8 of grey and 8 of
// alpha), colour maps of 15/16, 24 or 32-bit entries, delivered as red-green-blue rows, top row first.
// The descriptor's two orientation bits place the first stored pixel in any corner. Rows are
// converted one by one straight into the row buffer: top-down files in their order, bottom-up files
// (the usual orientation) bottom row first when the driver takes any order, else whole into a
// virtual array on the first row call. When the descriptor declares alpha bits,
// 32-bit pixels, grey-with-alpha pixels and 32-bit map entries are laid over the alpha background.
//
// Codes: errors 40 (end of file in the header; bytes past the end read as 0xFF), 225 (colour map
// longer than 256 entries, not starting at index 0, or of entries other than 15, 16, 24 or 32 bits),
// 226 (unsupported or inconsistent header); trace notes 228 (true colour), 229 (grey) and 230
// (colour-mapped), each with the width and height; LOAD_STATUS_TOO_LARGE when a bottom-up file, which
// is converted whole, would pass the picture memory limit.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "readers/alpha_background.h"
#include "readers/picture_limits.h"
#include "readers/reader.h"

namespace {

// KIND_GREY_ALPHA and KIND_BGRA lay the pixel over the background; a file that declares no alpha
// bits has its 16-bit grey and 32-bit pixels read as KIND_GREY and KIND_BGR (the extra byte unused).
enum pixel_kind { KIND_MAPPED, KIND_GREY, KIND_GREY_ALPHA, KIND_RGB16, KIND_BGR, KIND_BGRA };

// 5-bit channel to 8 bits, v * 255 / 31 rounded to the nearest (no value falls on a half).
constexpr struct FiveBitTable {
  uint8_t level[32];
  constexpr FiveBitTable() : level() {
    for (int v = 0; v < 32; ++v) level[v] = static_cast<uint8_t>((v * 255 + 15) / 31);
  }
} kFiveBit;

struct targa_source;
using convert_fn = void (*)(targa_source*, JSAMPROW);

struct targa_source {
  reader_source pub;
  reader_context* context;
  JSAMPARRAY colour_map;         // red, green, blue rows of 256: entries past the file's map are black
  jvirt_sarray_ptr whole_image;  // bottom-up files: the stored rows, already converted
  JDIMENSION current_row;        // display row of the next row from the whole image
  JDIMENSION rows_read;          // stored rows converted into the whole image
  JSAMPARRAY row_buffer;         // own row: top-down rows, and black for rows never read
  uint8_t pixel[4];              // the last stored pixel read, in file byte order
  int pixel_size;
  int block_count;   // literal pixels of the current packet still to read
  int repeat_count;  // times the last pixel read is still to be delivered
  bool exhausted;    // the file has ended: every further byte reads as 0xFF
  bool right_to_left;  // each stored row runs from the right edge to the left
  uint8_t background[3];
  convert_fn convert_row;
};

targa_source* targa_of(byte_source* src) { return reinterpret_cast<targa_source*>(src); }

// The end of the file is signalled once; later bytes read as 0xFF without asking the file again,
// so a header that claims far more pixels than the file holds costs no more than the pixels.
int read_byte_slow(targa_source* s) {
  if (!s->exhausted) {
    int byte = src_read_byte(&s->pub.src, s->context);
    if (byte >= 0) return byte;
    s->exhausted = true;
  }
  return 0xFF;
}

inline int read_byte(targa_source* s) {
  byte_source* src = &s->pub.src;
  if (src->bytes_left > 0) {
    src->bytes_left -= 1;
    return *src->next_byte++;
  }
  return read_byte_slow(s);
}

template <int Size>
inline void read_pixel(targa_source* s) {
  for (int i = 0; i < Size; ++i) s->pixel[i] = static_cast<uint8_t>(read_byte(s));
}

template <int Kind>
inline void put_pixel(const targa_source* s, const uint8_t* p, JSAMPROW out) {
  if constexpr (Kind == KIND_MAPPED) {
    out[0] = s->colour_map[0][p[0]];
    out[1] = s->colour_map[1][p[0]];
    out[2] = s->colour_map[2][p[0]];
  } else if constexpr (Kind == KIND_GREY) {
    out[0] = out[1] = out[2] = p[0];
  } else if constexpr (Kind == KIND_GREY_ALPHA) {
    for (int c = 0; c < 3; ++c) out[c] = composite_over(p[0], p[1], s->background[c]);
  } else if constexpr (Kind == KIND_RGB16) {
    // Bits 0..4 blue, 5..9 green, 10..14 red; bit 15 is not colour.
    unsigned word = p[0] | (p[1] << 8);
    out[0] = kFiveBit.level[(word >> 10) & 31];
    out[1] = kFiveBit.level[(word >> 5) & 31];
    out[2] = kFiveBit.level[word & 31];
  } else if constexpr (Kind == KIND_BGRA) {
    for (int c = 0; c < 3; ++c) out[c] = composite_over(p[2 - c], p[3], s->background[c]);
  } else {
    out[0] = p[2];
    out[1] = p[1];
    out[2] = p[0];
  }
}

// A stored row that runs right to left, turned to run left to right.
void mirror_row(JSAMPROW row, JDIMENSION width) {
  JSAMPROW left = row, right = row + 3 * size_t(width - 1);
  for (; left < right; left += 3, right -= 3)
    for (int c = 0; c < 3; ++c) std::swap(left[c], right[c]);
}

// Converts the next stored row, left to right.
void read_stored_row(targa_source* s, JSAMPROW out) {
  s->convert_row(s, out);
  if (s->right_to_left) mirror_row(out, s->context->image_width);
}

// Converts `count` plain pixels, straight from the byte source's block while whole pixels lie in it.
template <int Kind, int Size>
JSAMPROW read_plain_pixels(targa_source* s, JSAMPROW out, JDIMENSION count) {
  byte_source* src = &s->pub.src;
  while (count > 0) {
    JDIMENSION run = static_cast<JDIMENSION>(src->bytes_left / Size);
    if (run == 0) {
      read_pixel<Size>(s);
      put_pixel<Kind>(s, s->pixel, out);
      out += 3;
      count -= 1;
      continue;
    }
    if (run > count) run = count;
    const uint8_t* p = src->next_byte;
    for (JDIMENSION i = 0; i < run; ++i) {
      put_pixel<Kind>(s, p, out);
      p += Size;
      out += 3;
    }
    src->next_byte += run * Size;
    src->bytes_left -= static_cast<int>(run * Size);
    count -= run;
  }
  return out;
}

template <int Kind, int Size>
void convert_plain(targa_source* s, JSAMPROW out) {
  read_plain_pixels<Kind, Size>(s, out, s->context->image_width);
}

// Run-length packets: a header byte h, then one pixel repeated (h AND 0x7F) + 1 times (bit 7 set)
// or (h AND 0x7F) + 1 literal pixels. A packet may end in a later row, so its counts live in the
// source: repeat_count is how often the last pixel is still to be repeated, block_count how many
// literal pixels are still to be read.
template <int Kind, int Size>
void convert_run_length(targa_source* s, JSAMPROW out) {
  // A packet is at most a header and 128 pixels: while that much is left in the block, packets are
  // taken straight from it.
  constexpr int kLongestPacket = 1 + 128 * Size;
  byte_source* src = &s->pub.src;
  JDIMENSION left = s->context->image_width;
  while (left > 0) {
    if (s->repeat_count > 0) {
      JDIMENSION count = std::min<JDIMENSION>(static_cast<JDIMENSION>(s->repeat_count), left);
      uint8_t rgb[3];
      put_pixel<Kind>(s, s->pixel, rgb);
      for (JDIMENSION i = 0; i < count; ++i, out += 3) std::memcpy(out, rgb, 3);
      s->repeat_count -= static_cast<int>(count);
      left -= count;
    } else if (s->block_count > 0) {
      JDIMENSION count = std::min<JDIMENSION>(static_cast<JDIMENSION>(s->block_count), left);
      out = read_plain_pixels<Kind, Size>(s, out, count);
      s->block_count -= static_cast<int>(count);
      left -= count;
    } else if (src->bytes_left >= kLongestPacket) {
      // Whole packets straight from the block, with the cursor in locals: the output is written
      // through a byte pointer, which would otherwise make every source field be read again.
      uint8_t* p = src->next_byte;
      uint8_t* const last_start = p + (src->bytes_left - kLongestPacket);
      int repeat = 0, block = 0;
      while (left > 0 && p <= last_start) {
        // A run packet is read as a raw packet whose pixels all lie at the same place.
        const int header = *p++;
        const bool run = (header & 0x80) != 0;
        const JDIMENSION length = (header & 0x7F) + 1;
        const JDIMENSION count = std::min(length, left);
        const size_t stride = run ? 0 : Size;
        // Packets of noisy pictures are mostly short and of random length: with room in the row,
        // four pixels are written whatever the length (a shorter packet's extra pixels are
        // overwritten next, and the block holds a longest packet), so only longer packets loop.
        if (left >= 4) {
          for (JDIMENSION i = 0; i < 4; ++i) put_pixel<Kind>(s, p + i * stride, out + 3 * i);
          for (JDIMENSION i = 4; i < count; ++i) put_pixel<Kind>(s, p + i * stride, out + 3 * i);
        } else {
          for (JDIMENSION i = 0; i < count; ++i) put_pixel<Kind>(s, p + i * stride, out + 3 * i);
        }
        out += 3 * count;
        if (count < length) {
          std::memcpy(s->pixel, p, Size);
          repeat = run ? static_cast<int>(length - count) : 0;
          block = run ? 0 : static_cast<int>(length - count);
        }
        p += run ? Size : count * Size;
        left -= count;
      }
      s->repeat_count = repeat;
      s->block_count = block;
      src->bytes_left -= static_cast<int>(p - src->next_byte);
      src->next_byte = p;
    } else {
      int header = read_byte(s);
      if (header & 0x80) {
        read_pixel<Size>(s);
        s->repeat_count = (header & 0x7F) + 1;
      } else {
        s->block_count = (header & 0x7F) + 1;
      }
    }
  }
}

template <int Kind, int Size>
convert_fn converter(bool run_length) {
  return run_length ? convert_run_length<Kind, Size> : convert_plain<Kind, Size>;
}

unsigned get_top_down_row(reader_context*, byte_source* src) {
  targa_source* s = targa_of(src);
  read_stored_row(s, s->row_buffer[0]);
  s->pub.buffer = s->row_buffer;
  return 1;
}

// Bottom-up rows in their stored order. Once the file has ended, rows are black, as in the whole
// image.
unsigned get_bottom_up_row(reader_context* ctx, byte_source* src) {
  targa_source* s = targa_of(src);
  if (s->exhausted)
    std::memset(s->row_buffer[0], 0, size_t(ctx->image_width) * 3);
  else
    read_stored_row(s, s->row_buffer[0]);
  return 1;
}

// The last stored row is the top of the picture. The buffer points into the whole image: no copy.
unsigned get_memory_row(reader_context* ctx, byte_source* src) {
  targa_source* s = targa_of(src);
  if (s->current_row >= ctx->image_height) return 0;
  JDIMENSION stored = ctx->image_height - s->current_row - 1;
  if (stored < s->rows_read) {
    s->pub.buffer =
        ctx->mem->access_virt_sarray(common_of(ctx), s->whole_image, stored, 1, FALSE);
  } else {
    s->pub.buffer = s->row_buffer;
  }
  s->current_row += 1;
  return 1;
}

// First row call of a bottom-up file: converts every stored row into the whole image. Reading stops
// at the end of the file; rows never reached are delivered black.
unsigned preload_rows(reader_context* ctx, byte_source* src) {
  targa_source* s = targa_of(src);
  s->rows_read = 0;
  for (JDIMENSION row = 0; row < ctx->image_height && !s->exhausted; ++row) {
    JSAMPARRAY stored = ctx->mem->access_virt_sarray(common_of(ctx), s->whole_image, row, 1, TRUE);
    read_stored_row(s, stored[0]);
    s->rows_read = row + 1;
  }
  s->current_row = 0;
  s->pub.src.get_pixel_rows = get_memory_row;
  return get_memory_row(ctx, src);
}

// The 18-byte header's fields.
struct targa_header {
  int id_length;
  int map_type;
  int image_type;  // 1, 2 or 3; run_length tells the packed forms
  bool run_length;
  int map_first;
  int map_length;
  int map_entry_size;
  JDIMENSION width;
  JDIMENSION height;
  int depth;       // 15 reads as 16
  int descriptor;
};

int read_header(reader_context* ctx, byte_source* src, targa_header* h) {
  uint8_t header[18];
  if (!src_read_bytes(src, ctx, header, sizeof header)) {
    reader_error(common_of(ctx), LOAD_STATUS_PREMATURE_END);
    return 0;
  }
  h->id_length = header[0];
  h->map_type = header[1];
  h->image_type = header[2];
  h->run_length = h->image_type > 8;
  if (h->run_length) h->image_type -= 8;
  h->map_first = header[3] | (header[4] << 8);
  h->map_length = header[5] | (header[6] << 8);
  h->map_entry_size = header[7];
  h->width = header[12] | (header[13] << 8);
  h->height = header[14] | (header[15] << 8);
  h->depth = header[16] == 15 ? 16 : header[16];
  h->descriptor = header[17];
  return 1;
}

// Chooses the row conversion for the image type and depth and names the kind in a trace note.
// Returns 0 after code 226 for a combination this reader does not read.
int choose_conversion(reader_context* ctx, targa_source* s, const targa_header& h) {
  j_common_ptr common = common_of(ctx);
  const int pixel_size = h.depth / 8;
  if (h.map_type > 1 || pixel_size < 1 || pixel_size > 4 || h.depth % 8 != 0 ||
      (h.descriptor & 0xC0) != 0) {
    reader_error(common, TARGA_UNSUPPORTED);
    return 0;
  }
  const bool alpha = (h.descriptor & 0x0F) != 0;
  const bool run_length = h.run_length;
  int trace = 0;
  s->convert_row = nullptr;
  switch (h.image_type) {
    case 1:
      if (pixel_size == 1 && h.map_type == 1) s->convert_row = converter<KIND_MAPPED, 1>(run_length);
      trace = TARGA_MAPPED;
      break;
    case 2:
      if (pixel_size == 2) s->convert_row = converter<KIND_RGB16, 2>(run_length);
      if (pixel_size == 3) s->convert_row = converter<KIND_BGR, 3>(run_length);
      if (pixel_size == 4)
        s->convert_row = alpha ? converter<KIND_BGRA, 4>(run_length) : converter<KIND_BGR, 4>(run_length);
      trace = TARGA_TRUE_COLOUR;
      break;
    case 3:
      if (pixel_size == 1) s->convert_row = converter<KIND_GREY, 1>(run_length);
      if (pixel_size == 2)
        s->convert_row = alpha ? converter<KIND_GREY_ALPHA, 2>(run_length) : converter<KIND_GREY, 2>(run_length);
      trace = TARGA_GREY;
      break;
  }
  if (!s->convert_row) {
    reader_error(common, TARGA_UNSUPPORTED);
    return 0;
  }
  s->pixel_size = pixel_size;
  s->pub.has_alpha = alpha && (pixel_size == 4 || (h.image_type == 3 && pixel_size == 2));
  ctx->err->msg_parm.i[0] = static_cast<int>(h.width);
  ctx->err->msg_parm.i[1] = static_cast<int>(h.height);
  reader_trace(common, trace, 1);
  return 1;
}

// Sets up the row operation for the orientation: rows are converted as they are asked for, but
// bottom-up ones all at once into the whole image when the driver wants the top row first. Returns
// 0 after a code.
int set_up_rows(reader_context* ctx, targa_source* s, const targa_header& h) {
  j_common_ptr common = common_of(ctx);
  const bool top_down = h.descriptor & 0x20;
  s->right_to_left = h.descriptor & 0x10;
  if (!top_down && !virtual_array_fits(common, uint64_t{h.width} * 3, h.height)) return 0;
  if (h.width == 0 || h.height == 0) {
    // Nothing to deliver: the driver reports the empty picture.
    s->pub.src.get_pixel_rows = no_pixel_rows;
  } else {
    s->row_buffer = ctx->mem->alloc_sarray(common, JPOOL_IMAGE, h.width * 3, 1);
    if (top_down) {
      s->pub.src.get_pixel_rows = get_top_down_row;
    } else if (s->pub.any_row_order) {
      s->pub.bottom_up = 1;
      s->pub.rows_void = 1;
      s->pub.src.get_pixel_rows = get_bottom_up_row;
    } else {
      std::memset(s->row_buffer[0], 0, h.width * 3);
      s->whole_image =
          ctx->mem->request_virt_sarray(common, JPOOL_IMAGE, FALSE, h.width * 3, h.height, 1);
      s->pub.src.get_pixel_rows = preload_rows;
    }
    s->pub.buffer = s->row_buffer;
  }
  s->pub.buffer_height = 1;
  return 1;
}

// One colour map entry of `entry_size` bits into colour_map[*][index]: 15/16 bits as 5-5-5 (the top
// bit is not colour), 24 as blue, green, red, 32 with alpha after them.
void read_map_entry(targa_source* s, int index, int entry_size, bool alpha) {
  uint8_t bytes[4];
  for (int i = 0; i < (entry_size + 7) / 8; ++i) bytes[i] = static_cast<uint8_t>(read_byte(s));
  uint8_t rgb[3];
  if (entry_size == 24) {
    put_pixel<KIND_BGR>(s, bytes, rgb);
  } else if (entry_size == 32) {
    if (alpha) {
      put_pixel<KIND_BGRA>(s, bytes, rgb);
    } else {
      put_pixel<KIND_BGR>(s, bytes, rgb);
    }
  } else {
    put_pixel<KIND_RGB16>(s, bytes, rgb);
  }
  for (int c = 0; c < 3; ++c) s->colour_map[c][index] = rgb[c];
}

// Reads the colour map (any file may carry one; only colour-mapped pictures use it). Returns 0 after
// a code.
int read_colour_map(reader_context* ctx, targa_source* s, const targa_header& h) {
  j_common_ptr common = common_of(ctx);
  if (h.map_length == 0) {
    if (h.map_type == 1) {
      reader_error(common, TARGA_UNSUPPORTED);
      return 0;
    }
    return 1;
  }
  if (h.map_length > 256 || h.map_first != 0) {
    reader_error(common, TARGA_BAD_MAP);
    return 0;
  }
  s->colour_map = ctx->mem->alloc_sarray(common, JPOOL_IMAGE, 256, 3);
  for (int c = 0; c < 3; ++c) std::memset(s->colour_map[c], 0, 256);
  const int entry_size = h.map_entry_size;
  if (entry_size != 15 && entry_size != 16 && entry_size != 24 && entry_size != 32) {
    reader_error(common, TARGA_BAD_MAP);
    return 0;
  }
  const bool alpha = (h.descriptor & 0x0F) != 0;
  if (alpha && entry_size == 32 && h.image_type == 1) s->pub.has_alpha = 1;
  for (int i = 0; i < h.map_length; ++i) read_map_entry(s, i, entry_size, alpha);
  return 1;
}

void start_input(reader_context* ctx, byte_source* src) {
  targa_source* s = targa_of(src);
  targa_header h{};
  if (!read_header(ctx, src, &h) || !choose_conversion(ctx, s, h)) return;
  s->block_count = 0;
  s->repeat_count = 0;
  const background_channels background = alpha_background_channels();
  s->background[0] = background.red;
  s->background[1] = background.green;
  s->background[2] = background.blue;
  if (!set_up_rows(ctx, s, h)) return;
  for (int i = 0; i < h.id_length; ++i) read_byte(s);
  if (!read_colour_map(ctx, s, h)) return;

  announce_rgb_picture(ctx, h.width, h.height);
}

void finish_input(reader_context*, byte_source*) {}

}  // namespace

reader_source* targa_init(reader_context* ctx) {
  return &new_reader_source<targa_source>(ctx, start_input, finish_input)->pub;
}
