// Targa reader module: image types 1, 2 and 3 (colour-mapped, true colour, grey) and their
// run-length forms 9, 10 and 11, with 1 to 4 bytes per pixel, delivered as red-green-blue rows, top
// row first. Bottom-up files (the usual orientation) are converted whole into a virtual array on the
// first row call; top-down files are converted row by row straight into the row buffer.
//
// Codes: errors 40 (end of file in the header; bytes past the end read as 0xFF), 225 (colour map
// longer than 256 entries, not starting at index 0, or not of 24-bit entries), 226 (unsupported or
// inconsistent header); trace notes 228 (true colour), 229 (grey) and 230 (colour-mapped), each
// with the width and height; LOAD_STATUS_TOO_LARGE when a bottom-up file, which is converted whole,
// would pass the picture memory limit.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "readers/picture_limits.h"
#include "readers/reader.h"

namespace {

enum pixel_kind { KIND_MAPPED, KIND_GREY, KIND_RGB16, KIND_BGR };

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
  } else if constexpr (Kind == KIND_RGB16) {
    // Bits 0..4 blue, 5..9 green, 10..14 red; bit 15 is not colour.
    unsigned word = p[0] | (p[1] << 8);
    out[0] = kFiveBit.level[(word >> 10) & 31];
    out[1] = kFiveBit.level[(word >> 5) & 31];
    out[2] = kFiveBit.level[word & 31];
  } else {
    out[0] = p[2];
    out[1] = p[1];
    out[2] = p[0];
  }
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
  s->convert_row(s, s->row_buffer[0]);
  s->pub.buffer = s->row_buffer;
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
    s->convert_row(s, stored[0]);
    s->rows_read = row + 1;
  }
  s->current_row = 0;
  s->pub.src.get_pixel_rows = get_memory_row;
  return get_memory_row(ctx, src);
}

void start_input(reader_context* ctx, byte_source* src) {
  targa_source* s = targa_of(src);
  j_common_ptr common = common_of(ctx);

  uint8_t header[18];
  if (!src_read_bytes(src, ctx, header, sizeof header)) {
    reader_error(common, LOAD_STATUS_PREMATURE_END);
    return;
  }
  const int id_length = header[0];
  const int map_type = header[1];
  int image_type = header[2];
  const int map_first = header[3] | (header[4] << 8);
  const int map_length = header[5] | (header[6] << 8);
  const int map_entry_size = header[7];
  const JDIMENSION width = header[12] | (header[13] << 8);
  const JDIMENSION height = header[14] | (header[15] << 8);
  int depth = header[16];
  const int descriptor = header[17];

  if (depth == 15) depth = 16;
  const int pixel_size = depth / 8;
  if (map_type > 1 || pixel_size < 1 || pixel_size > 4 || depth % 8 != 0 ||
      (descriptor & 0xC0) != 0) {
    reader_error(common, TARGA_UNSUPPORTED);
    return;
  }
  s->pixel_size = pixel_size;
  const bool run_length = image_type > 8;
  if (run_length) image_type -= 8;
  s->block_count = 0;
  s->repeat_count = 0;

  int trace = 0;
  switch (image_type) {
    case 1:
      if (pixel_size != 1 || map_type != 1) {
        reader_error(common, TARGA_UNSUPPORTED);
        return;
      }
      s->convert_row = converter<KIND_MAPPED, 1>(run_length);
      trace = TARGA_MAPPED;
      break;
    case 2:
      if (pixel_size == 1) {
        reader_error(common, TARGA_UNSUPPORTED);
        return;
      }
      s->convert_row = pixel_size == 2   ? converter<KIND_RGB16, 2>(run_length)
                       : pixel_size == 3 ? converter<KIND_BGR, 3>(run_length)
                                         : converter<KIND_BGR, 4>(run_length);
      trace = TARGA_TRUE_COLOUR;
      break;
    case 3:
      if (pixel_size != 1) {
        reader_error(common, TARGA_UNSUPPORTED);
        return;
      }
      s->convert_row = converter<KIND_GREY, 1>(run_length);
      trace = TARGA_GREY;
      break;
    default:
      reader_error(common, TARGA_UNSUPPORTED);
      return;
  }
  ctx->err->msg_parm.i[0] = static_cast<int>(width);
  ctx->err->msg_parm.i[1] = static_cast<int>(height);
  reader_trace(common, trace, 1);

  const bool top_down = descriptor & 0x20;
  if (!top_down && !virtual_array_fits(common, uint64_t{width} * 3, height)) return;
  if (width == 0 || height == 0) {
    // Nothing to deliver: the driver reports the empty picture.
    s->pub.src.get_pixel_rows = no_pixel_rows;
  } else {
    s->row_buffer = ctx->mem->alloc_sarray(common, JPOOL_IMAGE, width * 3, 1);
    if (top_down) {
      s->pub.src.get_pixel_rows = get_top_down_row;
    } else {
      std::memset(s->row_buffer[0], 0, width * 3);
      s->whole_image =
          ctx->mem->request_virt_sarray(common, JPOOL_IMAGE, FALSE, width * 3, height, 1);
      s->pub.src.get_pixel_rows = preload_rows;
    }
    s->pub.buffer = s->row_buffer;
  }
  s->pub.buffer_height = 1;

  for (int i = 0; i < id_length; ++i) read_byte(s);

  if (map_length > 0) {
    if (map_length > 256 || map_first != 0) {
      reader_error(common, TARGA_BAD_MAP);
      return;
    }
    s->colour_map = ctx->mem->alloc_sarray(common, JPOOL_IMAGE, 256, 3);
    for (int c = 0; c < 3; ++c) std::memset(s->colour_map[c], 0, 256);
    if (map_entry_size != 24) {
      reader_error(common, TARGA_BAD_MAP);
      return;
    }
    for (int i = 0; i < map_length; ++i) {
      s->colour_map[2][i] = static_cast<JSAMPLE>(read_byte(s));
      s->colour_map[1][i] = static_cast<JSAMPLE>(read_byte(s));
      s->colour_map[0][i] = static_cast<JSAMPLE>(read_byte(s));
    }
  } else if (map_type == 1) {
    reader_error(common, TARGA_UNSUPPORTED);
    return;
  }

  ctx->input_components = 3;
  ctx->in_color_space = JCS_RGB;
  ctx->data_precision = 8;
  ctx->image_width = width;
  ctx->image_height = height;
}

void finish_input(reader_context*, byte_source*) {}

}  // namespace

reader_source* targa_init(reader_context* ctx) {
  return &new_reader_source<targa_source>(ctx, start_input, finish_input)->pub;
}
