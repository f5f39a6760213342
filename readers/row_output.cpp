/*
 * Stores decoded rows into an ImageRecord as a bottom-up bitmap: rows of 24-bit blue-green-red
 * triples, or 8-bit palette indices with a colour table, each row padded to the record's stride.
 * begin_row_output checks the size, fills the header, allocates the pixel block and picks the row
 * writer. Each put_*_row then reads the shared one-row buffer and stores the row through next_row,
 * which moves the record's row_cursor. The remaining functions decide whether and how to quantize
 * (a fixed 3-3-2 or host palette, an exact-or-nearest index search with a memo) and scale rows
 * down by sampling.
 */
#include "readers/row_output.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "image/PixelMemory.h"
#include "platform/screen_palette.h"
#include "readers/picture_limits.h"
#include "readers/reader.h"

host_palette_table host_palette{};

namespace {

constexpr double kFarthestDistance = 195075.0;  // 3 x 255^2: no colour is farther from another

inline j_common_ptr common(j_decompress_ptr dobj) { return reinterpret_cast<j_common_ptr>(dobj); }

bool output_is_grey(j_decompress_ptr dobj) { return dobj->out_color_space == JCS_GRAYSCALE; }

int colours_in_map(j_decompress_ptr dobj) {
  int count = dobj->actual_number_of_colors;
  // actual_number_of_colors is clamped to 0..256, the most any map or table here holds.
  return count < 0 ? 0 : count > 256 ? 256 : count;
}

void three_three_two(int i, int& red, int& green, int& blue) {
  red = i & 0xE0;
  green = (i * 8) & 0xE0;
  blue = (i * 64) & 0xE0;
}

double distance(int r1, int g1, int b1, int r2, int g2, int b2) {
  double dr = r1 - r2, dg = g1 - g2, db = b1 - b2;
  return dr * dr + dg * dg + db * db;
}

// Each store steps the cursor back one row first: the first row delivered (the top of the
// picture) lands last in memory. Rows delivered bottom row first fill the block from its start.
uint8_t* next_row(row_output* out) {
  ImageRecord* record = out->record;
  if (out->rows_stored >= record->height) return nullptr;  // never past the block
  out->rows_stored += 1;
  if (out->bottom_up) {
    uint8_t* row = record->row_cursor;
    record->row_cursor += record->stride;
    return row;
  }
  // begin_row_output sets the cursor one past the block, so the cursor always sits on the lowest
  // stored row; blank_stored_rows starts from it.
  record->row_cursor -= record->stride;
  return record->row_cursor;
}

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Four pixels, red-green-blue to blue-green-red, as three 32-bit words (bytes in little-endian
// order): R0 G0 B0 R1 | G1 B1 R2 G2 | B2 R3 G3 B3 become B0 G0 R0 B1 | G1 R1 B2 G2 | R2 B3 G3 R3.
inline void swap_four_pixels(const uint8_t* in, uint8_t* out) {
  const uint32_t a = load32(in), b = load32(in + 4), c = load32(in + 8);
  store32(out, ((a >> 16) & 0xFF) | (a & 0xFF00) | ((a & 0xFF) << 16) | ((b >> 8) & 0xFF) << 24);
  store32(out + 4, (b & 0xFF) | (a >> 24) << 8 | (c & 0xFF) << 16 | (b & 0xFF000000));
  store32(out + 8, ((b >> 16) & 0xFF) | (c >> 24) << 8 | (c & 0xFF0000) | ((c >> 8) & 0xFF) << 24);
}

void put_colour_row(j_decompress_ptr dobj, row_output* out, JDIMENSION) {
  uint8_t* row = next_row(out);
  if (!row) return;
  const JSAMPLE* in = out->buffer[0];
  JDIMENSION x = 0;
  // The word-wise swap relies on the little-endian byte order its masks assume; other machines,
  // and the last one to three pixels, take the byte loop.
  if constexpr (std::endian::native == std::endian::little)
    for (; x + 4 <= dobj->output_width; x += 4, in += 12, row += 12) swap_four_pixels(in, row);
  for (; x < dobj->output_width; ++x, in += 3, row += 3) {
    row[0] = in[2];
    row[1] = in[1];
    row[2] = in[0];
  }
  // row has moved past the samples, so only the stride's padding is zeroed.
  std::memset(row, 0, static_cast<size_t>(out->pad_bytes));
}

void put_grey_row(j_decompress_ptr dobj, row_output* out, JDIMENSION) {
  uint8_t* row = next_row(out);
  if (!row) return;
  const JSAMPLE* in = out->buffer[0];
  // Grey output has one sample per pixel, which is repeated into all three bytes because the
  // record stays 24-bit.
  for (JDIMENSION x = 0; x < dobj->output_width; ++x, row += 3) row[0] = row[1] = row[2] = in[x];
  std::memset(row, 0, static_cast<size_t>(out->pad_bytes));
}

void put_index_row(j_decompress_ptr dobj, row_output* out, JDIMENSION) {
  uint8_t* row = next_row(out);
  if (!row) return;
  std::memcpy(row, out->buffer[0], dobj->output_width);
  std::memset(row + dobj->output_width, 0, static_cast<size_t>(out->pad_bytes));
}

// Runs both at start and at finish, so the table also reflects the colormap as it stands after the
// last row.
void write_table_when_quantized(j_decompress_ptr dobj, row_output* out) {
  if (dobj->quantize_colors) write_colour_table(dobj, out, 256, 4);
}

// Leaves the record without a picture, so nothing takes it for one.
row_output* refuse(ImageRecord* record) {
  FreePixels(*record);
  record->width = record->height = 0;
  record->stride = 0;
  record->info.biWidth = record->info.biHeight = 0;
  return nullptr;
}

}  // namespace

row_output* begin_row_output(j_decompress_ptr dobj, ImageRecord* record) {
  const bool quantized = dobj->quantize_colors;
  // Only quantized output is one index byte per pixel; grey output is stored as 24-bit triples
  // like colour.
  const int bit_count = quantized ? 8 : 24;
  const uint64_t width = dobj->output_width, height = dobj->output_height;
  const uint64_t data_width = width * (bit_count / 8);
  const uint64_t row_width = static_cast<uint64_t>(StrideFor(static_cast<int64_t>(width), bit_count));
  // The test uses the padded width, so it counts the bytes the block really takes.
  if (!picture_memory_fits(common(dobj), row_width, height)) return refuse(record);
  // Every later user of the record (warp, preview, writer) counts bytes in 32 bits.
  constexpr uint64_t largest = std::numeric_limits<int32_t>::max();
  // row_width * height cannot overflow here, because picture_memory_fits has already bounded the
  // product.
  if (width > largest || height > largest || row_width > largest || row_width * height > largest)
    return refuse(record);

  auto* out = static_cast<row_output*>(
      dobj->mem->alloc_small(common(dobj), JPOOL_IMAGE, sizeof(row_output)));
  out->start_output = write_table_when_quantized;
  out->finish_output = write_table_when_quantized;
  out->put_pixel_rows = quantized ? put_index_row : output_is_grey(dobj) ? put_grey_row : put_colour_row;
  out->record = record;
  out->data_width = static_cast<int>(data_width);
  out->row_width = static_cast<int>(row_width);
  out->pad_bytes = static_cast<int>(row_width - data_width);
  out->rows_stored = 0;
  out->bottom_up = 0;

  record->width = static_cast<int32_t>(width);
  record->height = static_cast<int32_t>(height);
  record->info = BitmapInfoHeader{};
  record->info.biSize = sizeof(BitmapInfoHeader);
  record->info.biWidth = record->width;
  record->info.biHeight = record->height;
  record->info.biPlanes = 1;
  record->info.biBitCount = static_cast<uint16_t>(bit_count);
  record->stride = static_cast<int32_t>(row_width);

  // A block already in the record may be smaller than this picture: its size is not known here, so
  // it is replaced rather than reused.
  FreePixels(*record);
  AllocPixels(*record, row_width * height);
  if (!record->pixels) return refuse(record);
  // The cursor starts one past the last row, and rows delivered top first step it down;
  // store_bottom_up moves it to the start instead.
  record->row_cursor = record->pixels + row_width * height;

  // One row of row_width samples, and at least one, so a zero-width picture still gets a buffer.
  out->buffer = dobj->mem->alloc_sarray(common(dobj), JPOOL_IMAGE,
                                        row_width ? static_cast<JDIMENSION>(row_width) : 1, 1);
  out->buffer_height = 1;
  return out;
}

void store_bottom_up(row_output* out) {
  // Must come before the first row is stored, because the cursor goes back to the block's start
  // and would overwrite rows already stored.
  out->bottom_up = 1;
  out->record->row_cursor = out->record->pixels;
}

void blank_stored_rows(row_output* out) {
  ImageRecord* record = out->record;
  // Stored rows are contiguous: from pixels when bottom-up, otherwise from the cursor to the
  // block's end, so one memset covers them.
  const size_t bytes = size_t(out->rows_stored) * size_t(record->stride);
  std::memset(out->bottom_up ? record->pixels : record->row_cursor, 0, bytes);
}

void write_colour_table(j_decompress_ptr dobj, row_output* out, int map_colours, int entry_size) {
  ImageRecord* record = out->record;
  // Clamped to 0..256 entries. An entry_size of 3 writes packed triples; any other value gives
  // 4-byte entries with a zero fourth byte.
  const int entries = map_colours < 0 ? 0 : map_colours > 256 ? 256 : map_colours;
  const size_t step = entry_size == 3 ? 3 : 4;
  uint8_t* entry = reinterpret_cast<uint8_t*>(record->palette);
  auto put = [&](int blue, int green, int red) {
    entry[0] = static_cast<uint8_t>(blue);
    entry[1] = static_cast<uint8_t>(green);
    entry[2] = static_cast<uint8_t>(red);
    if (step == 4) entry[3] = 0;
    entry += step;
  };
  int written = 0;
  JSAMPARRAY map = dobj->colormap;
  // Without a colormap, the table is a grey ramp where entry i is (i, i, i).
  if (!map) {
    for (; written < entries; ++written) put(written, written, written);
  } else {
    // Only the colours the map holds are copied. Map rows are red, green, blue and are stored
    // reversed; a one-component map repeats its only row.
    const int colours = std::min(colours_in_map(dobj), entries);
    const bool colour = dobj->out_color_components == 3;
    for (; written < colours; ++written) {
      if (colour)
        put(map[2][written], map[1][written], map[0][written]);
      else
        put(map[0][written], map[0][written], map[0][written]);
    }
  }
  // The tail up to entries is zeroed; written never exceeds entries, so the size cannot be
  // negative.
  std::memset(entry, 0, (entries - written) * step);
  record->info.biClrUsed = static_cast<uint32_t>(entries);
}

bool display_is_palette() { return ScreenIsPalette(); }

void choose_quantize(j_decompress_ptr dobj, uint32_t flags) {
  if (flags & LOAD_GREY) dobj->out_color_space = JCS_GRAYSCALE;
  dobj->quantize_colors = quantize_wanted(flags) ? TRUE : FALSE;
}

bool quantize_wanted(uint32_t flags) {
  // LOAD_NO_QUANTIZE wins over LOAD_QUANTIZE; with neither flag set, a palette display decides.
  if (flags & LOAD_NO_QUANTIZE) return false;
  return (flags & LOAD_QUANTIZE) || display_is_palette();
}

void set_fixed_palette(j_decompress_ptr dobj, uint32_t flags) {
  JSAMPARRAY map = dobj->colormap;
  if (!map) return;
  // An empty host palette leaves a map of no colours: the module path's index search then adds
  // colours as it meets them. The JPEG library cannot map onto it, so the JPEG path asks for 3-3-2.
  if (flags & LOAD_HOST_PALETTE) {
    // All 256 entries of each channel are copied, while the clamped count says how many of them
    // are in use.
    std::memcpy(map[0], host_palette.red, 256);
    std::memcpy(map[1], host_palette.green, 256);
    std::memcpy(map[2], host_palette.blue, 256);
    dobj->actual_number_of_colors = std::clamp(host_palette.count, 0, 256);
  } else {
    for (int i = 0; i < 256; ++i) {
      int red, green, blue;
      // Red takes the top three bits of i, green the next three and blue the low two, so i = 0xFF
      // gives (224, 224, 192).
      three_three_two(i, red, green, blue);
      map[0][i] = static_cast<JSAMPLE>(red);
      map[1][i] = static_cast<JSAMPLE>(green);
      map[2][i] = static_cast<JSAMPLE>(blue);
    }
    dobj->actual_number_of_colors = 256;
  }
  // Sets the library's flag that allows an external colormap like this one to be used for
  // quantizing.
  dobj->enable_external_quant = TRUE;
}

void convert_row(j_decompress_ptr dobj, JSAMPROW out_row, JSAMPROW in_row, palette_memo* memo) {
  const bool grey = output_is_grey(dobj);
  const JDIMENSION width = dobj->output_width;
  // Full-size colour rows that are not quantized pass through unchanged, copied up to the shorter
  // of the output and source widths.
  if (!grey && dobj->scale_num == 1 && dobj->scale_denom == 1 && !dobj->quantize_colors) {
    std::memcpy(out_row, in_row, static_cast<size_t>(std::min(width, dobj->image_width)) * 3);
    return;
  }
  // A zero image width would make last wrap around, so the row is left untouched.
  if (dobj->image_width == 0) return;
  // scale_denom is the sampling step, and a zero denominator counts as 1. With 4, output pixels 0,
  // 1, 2 take source pixels 0, 4, 8.
  const JDIMENSION step = dobj->scale_denom ? dobj->scale_denom : 1;
  const JDIMENSION last = dobj->image_width - 1;
  for (JDIMENSION x = 0; x < width; ++x) {
    // The first pixel of every `step`, never past the end of the delivered row.
    const uint64_t source = std::min<uint64_t>(uint64_t(x) * step, last);
    const JSAMPLE* pixel = in_row + source * 3;
    if (grey)
      out_row[x] = static_cast<JSAMPLE>(grey_from_rgb(pixel[0], pixel[1], pixel[2]));
    else if (dobj->quantize_colors)
      out_row[x] = static_cast<JSAMPLE>(palette_index(dobj, pixel[0], pixel[1], pixel[2], memo));
    else
      std::memcpy(out_row + size_t(x) * 3, pixel, 3);
  }
}

int grey_from_rgb(int red, int green, int blue) {
  double sum = double(red) * red + double(green) * green + double(blue) * blue;
  if (sum <= 0) return 0;
  // The length of the colour vector times 0.55, truncated. White (length 441.67) gives 242 and
  // pure red gives 140, so the result never exceeds 242.
  return static_cast<int>(std::sqrt(sum) * 0.55);
}

int palette_index(j_decompress_ptr dobj, int red, int green, int blue, palette_memo* memo) {
  for (int i = 0; memo && i < memo->count; ++i)
    if (memo->red[i] == red && memo->green[i] == green && memo->blue[i] == blue) return memo->index[i];

  JSAMPARRAY map = dobj->colormap;
  if (!map) return 0;
  const int colours = colours_in_map(dobj);
  // index starts at colours, which stands for "not in the map".
  int index = colours;
  for (int j = 0; j < colours; ++j) {
    if (map[0][j] == red && map[1][j] == green && map[2][j] == blue) {
      index = j;
      break;
    }
  }
  if (index == 256) {  // a full map without this colour: the nearest entry, the lower on a tie
    double best = kFarthestDistance;
    // The strict comparison keeps the lower index on a tie, and never picks a colour exactly at
    // kFarthestDistance.
    for (int j = 0; j < 256; ++j) {
      double d = distance(map[0][j], map[1][j], map[2][j], red, green, blue);
      if (d < best) {
        best = d;
        index = j;
      }
    }
    if (index == 256) index = 255;  // every entry at the farthest distance
  } else if (index == colours) {
    map[0][index] = static_cast<JSAMPLE>(red);
    map[1][index] = static_cast<JSAMPLE>(green);
    map[2][index] = static_cast<JSAMPLE>(blue);
    dobj->actual_number_of_colors = colours + 1;
  }
  // The memo keeps the index finally given, so a later hit returns the same in-range value.
  if (memo && memo->count < 256) {
    memo->red[memo->count] = static_cast<uint8_t>(red);
    memo->green[memo->count] = static_cast<uint8_t>(green);
    memo->blue[memo->count] = static_cast<uint8_t>(blue);
    memo->index[memo->count] = index;
    memo->count += 1;
  }
  // Once the memo holds 256 colours, later colours are still indexed but no longer remembered.
  return index;
}

// Replaces each map colour with its nearest 3-3-2 colour, taking the lower index on a tie; white
// becomes (224, 224, 192). The number of colours stays the same, so two entries may end up equal.
void snap_palette(j_decompress_ptr dobj) {
  JSAMPARRAY map = dobj->colormap;
  if (!map) return;
  const int colours = colours_in_map(dobj);
  for (int i = 0; i < colours; ++i) {
    double best = kFarthestDistance;
    int nearest = 0, red = 0, green = 0, blue = 0;
    for (int j = 0; j < 256; ++j) {
      int r, g, b;
      three_three_two(j, r, g, b);
      double d = distance(r, g, b, map[0][i], map[1][i], map[2][i]);
      if (d < best) {
        best = d;
        nearest = j;
      }
    }
    three_three_two(nearest, red, green, blue);
    map[0][i] = static_cast<JSAMPLE>(red);
    map[1][i] = static_cast<JSAMPLE>(green);
    map[2][i] = static_cast<JSAMPLE>(blue);
  }
}
