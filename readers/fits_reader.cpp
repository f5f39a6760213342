// FITS reader module: the primary array of a FITS file (80-byte header cards in 2880-byte blocks,
// then big-endian pixels) shown as a grey picture through an automatic contrast stretch. When the
// primary array is empty (NAXIS 0, as in multi-extension files), the first IMAGE extension is read
// instead, other extensions being skipped by the size their headers give. With three or more axes the
// first plane is shown. The value range is measured over the whole image, its top is lowered to the
// level below which 99.8 % of the pixels lie (the brightest few saturate), and values are scaled
// linearly to 0..255. Rows are delivered as equal red-green-blue triples in stored order: the first
// stored row is the top row. Nothing picture-sized is kept: the data are read again for each pass.
//
// Samples are read as the FITS standard defines them: BITPIX 8 unsigned, 16, 32 and 64 two's
// complement, -32 and -64 IEEE, all big-endian; the stretch works on physical values,
// sample x BSCALE + BZERO (BSCALE 1 and BZERO 0 when absent). Integer samples whose physical values
// are whole and fit 32 bits (BSCALE 1, a whole BZERO) are kept as 32-bit integers; all others as
// doubles, computed in floating point, so no BZERO can overflow. NaN pixels are left out of the range
// and shown as level 0.
//
// Codes: errors 40 (a data row is incomplete at the end of the file), 236 (BITPIX missing, not an
// integer, or not one of 8, 16, 32, 64, -32, -64), 237 and 238 (NAXIS1, NAXIS2 not an integer), 239
// (BZERO not a finite number), 240 (a card does not start with plain text: not a FITS header), 241
// (end of file before the END card), 242 (negative dimensions, rows too long for the memory manager,
// or an extension too large to skip), 243 (BSCALE zero, infinite or not a number) and
// LOAD_STATUS_TOO_LARGE (the working rows would pass the picture memory limit). A file that cannot be
// read a second time (a pipe) shows every row at level 0.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <charconv>
#include <limits>

#include "readers/picture_limits.h"
#include "readers/reader.h"

namespace {

constexpr int kCardBytes = 80;
constexpr int kCardsPerBlock = 36;  // 2880 bytes
constexpr int kValueOffset = 10;
// The library's memory manager refuses single requests of 10^9 bytes or more; a row of the value
// image must stay clearly below that.
constexpr uint64_t kLargestRowBytes = 900000000;

// Stored rows are read this many bytes at a time (at least one row).
constexpr uint64_t kChunkBytes = uint64_t{1} << 20;

// The data are read in passes, each from their start: the range, the histogram and the rows
// delivered. 8- and 16-bit samples need only two: the first counts every sample value, from which
// the range and the histogram follow, and the second looks each sample's level up.
struct fits_source {
  reader_source pub;
  reader_context* context;
  JSAMPROW chunk;           // stored rows as read, rows after a cut padded with zero bytes
  JDIMENSION chunk_rows;    // rows it holds
  JSAMPROW levels;          // delivered rows of levels, a chunk at a time
  JDIMENSION level_rows;    // rows in it
  JDIMENSION level_next;    // the next of them to deliver
  JSAMPROW blank_row;       // level 0: rows past the data
  void* values;             // one row of values: int32_t, or doubles for the real formats
  uint64_t* sample_counts;  // 8- and 16-bit samples: how many pixels hold each sample
  uint8_t* sample_levels;   // ... and the level each sample is shown at
  uint32_t* sample_greys;   // ... and that level in each of four bytes
  int bits_per_pixel;
  bool real_values;
  int bytes_per_pixel;
  uint32_t row_bytes;
  int32_t integer_zero;  // integer values: BZERO, whole and small enough to add in 64 bits
  double scale_factor;   // real values: BSCALE
  double zero_offset;    // real values: BZERO
  long long data_start;  // where the data begin in the file
  bool data_measured;    // the first pass has found how much of the data the file holds
  uint64_t data_bytes;   // ... that many bytes
  uint64_t pass_bytes;   // bytes read in the current pass
  JDIMENSION pass_row;   // rows handed out in the current pass
  JDIMENSION rows_read;  // rows that hold data (the row the file ends in, even empty, included);
                         // later rows show level 0
  JDIMENSION output_row;
  int32_t minimum;
  int32_t maximum;
  double real_minimum;
  double real_maximum;
  double scale;  // 0 when the range is empty: every level is then 0
};

fits_source* fits_of(byte_source* src) { return reinterpret_cast<fits_source*>(src); }

// ---- Header cards ------------------------------------------------------------------------------

// The first bytes of a card must be plain text: ASCII letters, digits, white space or punctuation.
bool is_plain_text(uint8_t c) {
  if (c >= 0x80) return false;
  return (c >= 0x21 && c <= 0x7E) || c == ' ' || (c >= '\t' && c <= '\r');
}

// An integer at the start of the card's value field, after white space, as "%d" or "%ld" would
// take it; values beyond [low, high] do not parse.
bool parse_integer(const uint8_t* card, int64_t low, int64_t high, int64_t* value) {
  const uint8_t* p = card + kValueOffset;
  const uint8_t* end = card + kCardBytes;
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (p == end || *p < '0' || *p > '9') return false;
  // Accumulated negatively so that the lowest value fits.
  int64_t result = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    int digit = *p - '0';
    if (result < (std::numeric_limits<int64_t>::min() + digit) / 10) return false;
    result = result * 10 - digit;
  }
  if (!negative) {
    if (result == std::numeric_limits<int64_t>::min()) return false;
    result = -result;
  }
  if (result < low || result > high) return false;
  *value = result;
  return true;
}

bool keyword_is(const uint8_t* card, const char* keyword) {
  return std::memcmp(card, keyword, std::strlen(keyword)) == 0;
}

// The keyword exactly: the name, then spaces up to column 8.
bool keyword_equals(const uint8_t* card, const char* keyword) {
  const size_t length = std::strlen(keyword);
  if (std::memcmp(card, keyword, length) != 0) return false;
  for (size_t i = length; i < 8; ++i)
    if (card[i] != ' ') return false;
  return true;
}

// The axis number of an "NAXISn" keyword (n of 1 to 3 digits), or 0.
int axis_number(const uint8_t* card) {
  if (std::memcmp(card, "NAXIS", 5) != 0) return 0;
  int n = 0, i = 5;
  for (; i < 8 && card[i] >= '0' && card[i] <= '9'; ++i) n = n * 10 + (card[i] - '0');
  if (i == 5) return 0;
  for (; i < 8; ++i)
    if (card[i] != ' ') return 0;
  return n;
}

// A real number at the start of the value field, after white space: fixed or exponent form, the
// exponent also written with D. Only finite values parse.
bool parse_real(const uint8_t* card, double* value) {
  const uint8_t* p = card + kValueOffset;
  const uint8_t* end = card + kCardBytes;
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  if (p < end && *p == '+') ++p;
  char text[kCardBytes];
  int length = 0;
  for (; p < end && std::strchr("0123456789+-.eEdD", *p) && *p != 0; ++p)
    text[length++] = (*p == 'D' || *p == 'd') ? 'E' : static_cast<char>(*p);
  double result = 0;
  const auto [stop, error] = std::from_chars(text, text + length, result);
  if (error != std::errc() || stop == text || !std::isfinite(result)) return false;
  *value = result;
  return true;
}

// The quoted text of a string value with trailing spaces removed, at most 68 characters.
std::string_view quoted_value(const uint8_t* card) {
  const char* p = reinterpret_cast<const char*>(card) + kValueOffset;
  const char* end = reinterpret_cast<const char*>(card) + kCardBytes;
  while (p < end && *p == ' ') ++p;
  if (p == end || *p != '\'') return {};
  const char* first = ++p;
  while (p < end && *p != '\'') ++p;
  const char* last = p;
  while (last > first && last[-1] == ' ') --last;
  return {first, size_t(last - first)};
}

// ---- Pixel values ------------------------------------------------------------------------------

inline uint32_t big_endian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint64_t big_endian64(const uint8_t* p) {
  return (uint64_t{big_endian32(p)} << 32) | big_endian32(p + 4);
}

// The sample at index x of a stored row, or of the sample whose 8 or 16 bits are `raw`.
double real_sample(const fits_source* s, const uint8_t* raw, JDIMENSION x) {
  switch (s->bits_per_pixel) {
    case 8: return raw[x];
    case 16: return static_cast<int16_t>((raw[2 * x] << 8) | raw[2 * x + 1]);
    case 32: return static_cast<int32_t>(big_endian32(raw + 4 * x));
    case 64: return static_cast<double>(static_cast<int64_t>(big_endian64(raw + 8 * x)));
    case -32: {
      const uint32_t bits = big_endian32(raw + 4 * x);
      float f;
      std::memcpy(&f, &bits, sizeof f);
      return f;
    }
    default: {
      const uint64_t bits = big_endian64(raw + 8 * x);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return d;
    }
  }
}

// Integer values: the header was checked, so every sample plus BZERO fits 32 bits.
int32_t integer_value(const fits_source* s, const uint8_t* raw, JDIMENSION x) {
  return static_cast<int32_t>(static_cast<int64_t>(real_sample(s, raw, x)) + s->integer_zero);
}
double real_value(const fits_source* s, const uint8_t* raw, JDIMENSION x) {
  return real_sample(s, raw, x) * s->scale_factor + s->zero_offset;
}

void convert_real_row(const fits_source* s, const uint8_t* raw, double* values, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x) values[x] = real_value(s, raw, x);
}
template <int Bits>
void convert_integer_samples(const fits_source* s, const uint8_t* raw, int32_t* values, JDIMENSION width) {
  const int64_t zero = s->integer_zero;
  for (JDIMENSION x = 0; x < width; ++x) {
    int64_t sample;
    if constexpr (Bits == 8)
      sample = raw[x];
    else if constexpr (Bits == 16)
      sample = static_cast<int16_t>((raw[2 * x] << 8) | raw[2 * x + 1]);
    else
      sample = static_cast<int32_t>(big_endian32(raw + 4 * x));
    values[x] = static_cast<int32_t>(sample + zero);
  }
}
void convert_integer_row(const fits_source* s, const uint8_t* raw, int32_t* values, JDIMENSION width) {
  if (s->bits_per_pixel == 8)
    convert_integer_samples<8>(s, raw, values, width);
  else if (s->bits_per_pixel == 16)
    convert_integer_samples<16>(s, raw, values, width);
  else
    convert_integer_samples<32>(s, raw, values, width);
}

// Levels truncate toward zero and are clamped to 0..255; NaN is level 0.
inline int integer_level(int32_t value, int32_t minimum, double scale) {
  double level = static_cast<double>(int64_t{value} - minimum) * scale;
  if (level > 255) return 255;
  if (level < 0) return 0;
  return static_cast<int>(level);
}
inline int real_level(double value, double minimum, double scale) {
  double level = (value - minimum) * scale;
  if (!(level >= 0)) return 0;
  if (level > 255) return 255;
  return static_cast<int>(level);
}

inline double scale_for(double range) { return range > 0 && std::isfinite(range) ? 255.0 / range : 0; }

// The level at which the brightest 0.2 % begin: the smallest level of at least 1 at which the
// running total passes floor(counted x 0.998). The factor is the double nearest 0.998, which lies
// just below it, and the product is taken exactly, so a product that would be whole falls short:
// 1000 pixels give 997, 10^6 give 997999, 100 give 99.
int clip_level(const uint64_t histogram[256], uint64_t counted) {
  static const uint64_t factor = static_cast<uint64_t>(std::ldexp(0.998, 53));  // exact
  const uint64_t threshold =
      static_cast<uint64_t>((static_cast<unsigned __int128>(counted) * factor) >> 53);
  uint64_t total = histogram[0];
  for (int level = 1; level < 256; ++level) {
    total += histogram[level];
    if (total > threshold) return level;
  }
  return 255;
}

// The levels of the value range as measured; the first scale.
void set_first_scale(fits_source* s) {
  s->scale = s->real_values ? scale_for(s->real_maximum - s->real_minimum)
                            : scale_for(static_cast<double>(int64_t{s->maximum} - s->minimum));
}

// Lowers the top of the range to the 99.8 % level of the histogram under the first scale.
void clip_range(fits_source* s, const uint64_t histogram[256], uint64_t counted) {
  if (s->scale <= 0 || counted == 0) return;
  const int b = clip_level(histogram, counted);
  if (s->real_values) {
    s->real_maximum = s->real_minimum + b / s->scale;
    s->scale = scale_for(s->real_maximum - s->real_minimum);
  } else {
    s->maximum = static_cast<int32_t>(std::trunc(s->minimum + b / s->scale));
    s->scale = scale_for(static_cast<double>(int64_t{s->maximum} - s->minimum));
  }
}

void reset_range(fits_source* s) {
  s->minimum = std::numeric_limits<int32_t>::max();
  s->maximum = std::numeric_limits<int32_t>::min();
  s->real_minimum = std::numeric_limits<double>::infinity();
  s->real_maximum = -std::numeric_limits<double>::infinity();
}

void widen_integer_range(fits_source* s, int32_t v) {
  if (v < s->minimum) s->minimum = v;
  if (v > s->maximum) s->maximum = v;
}
void widen_real_range(fits_source* s, double v) {
  if (!std::isfinite(v)) return;
  if (v < s->real_minimum) s->real_minimum = v;
  if (v > s->real_maximum) s->real_maximum = v;
}

// ---- Passes over the stored rows -----------------------------------------------------------------

// Starts a pass at the first data byte. Returns 0 when the file cannot be read again.
int start_pass(fits_source* s) {
  s->pass_bytes = 0;
  s->pass_row = 0;
  return src_seek(&s->pub.src, s->context, s->data_start);
}

// Reads the next chunk of rows of the pass and gives how many it holds, 0 past the rows that hold
// data. On the first pass, a file that ends early ends the rows with the one it ends in; later passes
// read what the first found.
JDIMENSION fill_chunk(fits_source* s) {
  JDIMENSION rows = std::min<JDIMENSION>(s->chunk_rows, s->rows_read - s->pass_row);
  if (rows == 0) return 0;
  uint64_t wanted = uint64_t{rows} * s->row_bytes;
  if (s->data_measured) wanted = std::min(wanted, s->data_bytes - s->pass_bytes);
  JSAMPROW chunk = s->chunk;
  const uint64_t got = static_cast<uint64_t>(
      src_read_available(&s->pub.src, s->context, chunk, static_cast<long>(wanted)));
  if (!s->data_measured && got < wanted) {
    rows = static_cast<JDIMENSION>(got / s->row_bytes + 1);
    s->rows_read = s->pass_row + rows;
  }
  std::memset(chunk + got, 0, uint64_t{rows} * s->row_bytes - got);
  s->pass_bytes += got;
  s->pass_row += rows;
  return rows;
}

// Hands every chunk of the pass to use(rows, count).
template <typename Use>
void run_pass(fits_source* s, const Use& use) {
  while (const JDIMENSION rows = fill_chunk(s)) use(s->chunk, rows);
}

// 8- and 16-bit samples: the first pass counts each sample value; range and histogram come from the
// counts, as they would from the pixels, and each sample's final level goes into a table.
void count_samples(fits_source* s, const uint8_t* row, uint64_t count) {
  uint64_t* counts = s->sample_counts;
  if (s->bits_per_pixel == 8) {
    for (uint64_t i = 0; i < count; ++i) counts[row[i]] += 1;
  } else {
    for (uint64_t i = 0; i < count; ++i, row += 2) counts[(row[0] << 8) | row[1]] += 1;
  }
}

void measure_sample_table(fits_source* s) {
  const int samples = s->bits_per_pixel == 8 ? 256 : 65536;
  uint8_t raw[2];
  auto sample_bytes = [&](int index) {
    raw[0] = static_cast<uint8_t>(s->bits_per_pixel == 8 ? index : index >> 8);
    raw[1] = static_cast<uint8_t>(index);
    return raw;
  };
  reset_range(s);
  for (int i = 0; i < samples; ++i) {
    if (s->sample_counts[i] == 0) continue;
    if (s->real_values)
      widen_real_range(s, real_value(s, sample_bytes(i), 0));
    else
      widen_integer_range(s, integer_value(s, sample_bytes(i), 0));
  }
  set_first_scale(s);
  uint64_t histogram[256] = {};
  uint64_t counted = 0;
  for (int i = 0; i < samples; ++i) {
    const uint64_t count = s->sample_counts[i];
    if (count == 0) continue;
    if (s->real_values) {
      const double v = real_value(s, sample_bytes(i), 0);
      if (std::isnan(v)) continue;
      histogram[real_level(v, s->real_minimum, s->scale)] += count;
    } else {
      histogram[integer_level(integer_value(s, sample_bytes(i), 0), s->minimum, s->scale)] += count;
    }
    counted += count;
  }
  clip_range(s, histogram, counted);
  for (int i = 0; i < samples; ++i) {
    s->sample_levels[i] = static_cast<uint8_t>(
        s->real_values ? real_level(real_value(s, sample_bytes(i), 0), s->real_minimum, s->scale)
                       : integer_level(integer_value(s, sample_bytes(i), 0), s->minimum, s->scale));
    s->sample_greys[i] = s->sample_levels[i] * 0x01010101u;
  }
}

// Other samples: one pass measures the range of the values, the next counts their levels.
void measure_values(fits_source* s, const uint8_t* row, JDIMENSION width) {
  if (s->real_values) {
    double* values = static_cast<double*>(s->values);
    convert_real_row(s, row, values, width);
    for (JDIMENSION x = 0; x < width; ++x) widen_real_range(s, values[x]);
  } else {
    int32_t* values = static_cast<int32_t*>(s->values);
    convert_integer_row(s, row, values, width);
    for (JDIMENSION x = 0; x < width; ++x) widen_integer_range(s, values[x]);
  }
}

void count_levels(fits_source* s, const uint8_t* row, JDIMENSION width, uint64_t histogram[256],
                  uint64_t* counted) {
  if (s->real_values) {
    double* v = static_cast<double*>(s->values);
    convert_real_row(s, row, v, width);
    for (JDIMENSION x = 0; x < width; ++x) {
      if (std::isnan(v[x])) continue;
      histogram[real_level(v[x], s->real_minimum, s->scale)] += 1;
      *counted += 1;
    }
  } else {
    int32_t* v = static_cast<int32_t*>(s->values);
    convert_integer_row(s, row, v, width);
    for (JDIMENSION x = 0; x < width; ++x) histogram[integer_level(v[x], s->minimum, s->scale)] += 1;
    *counted += width;
  }
}

// ---- Rows --------------------------------------------------------------------------------------

void put_row_levels(fits_source* s, const uint8_t* row, JSAMPROW out, JDIMENSION width) {
  if (s->sample_levels) {
    // Each pixel is written as four bytes of its level, the fourth overwritten by the next pixel.
    const uint32_t* grey = s->sample_greys;
    const bool wide = s->bits_per_pixel == 16;
    JDIMENSION x = 0;
    for (; x + 1 < width; ++x, out += 3) {
      const uint32_t pixel = grey[wide ? (row[2 * x] << 8) | row[2 * x + 1] : row[x]];
      std::memcpy(out, &pixel, 4);
    }
    if (x < width)
      out[0] = out[1] = out[2] = s->sample_levels[wide ? (row[2 * x] << 8) | row[2 * x + 1] : row[x]];
  } else if (s->real_values) {
    double* values = static_cast<double*>(s->values);
    convert_real_row(s, row, values, width);
    for (JDIMENSION x = 0; x < width; ++x, out += 3)
      out[0] = out[1] = out[2] = static_cast<JSAMPLE>(real_level(values[x], s->real_minimum, s->scale));
  } else {
    int32_t* values = static_cast<int32_t*>(s->values);
    convert_integer_row(s, row, values, width);
    for (JDIMENSION x = 0; x < width; ++x, out += 3)
      out[0] = out[1] = out[2] = static_cast<JSAMPLE>(integer_level(values[x], s->minimum, s->scale));
  }
}

// Reads the next chunk and turns it into rows of levels.
void prepare_levels(fits_source* s, JDIMENSION width) {
  const JDIMENSION rows = fill_chunk(s);
  for (JDIMENSION r = 0; r < rows; ++r)
    put_row_levels(s, s->chunk + size_t(r) * s->row_bytes, s->levels + size_t(r) * width * 3, width);
  s->level_rows = rows;
  s->level_next = 0;
}

// Rows past those that hold data, or all when the file could not be read again, are level 0.
unsigned get_output_row(reader_context* ctx, byte_source* src) {
  fits_source* s = fits_of(src);
  if (s->output_row >= ctx->image_height) return 0;
  const JDIMENSION width = ctx->image_width;
  if (s->level_next == s->level_rows) prepare_levels(s, width);
  if (s->level_next < s->level_rows) {
    s->pub.buffer[0] = s->levels + size_t(s->level_next) * width * 3;
    s->level_next += 1;
  } else {
    s->pub.buffer[0] = s->blank_row;
  }
  s->output_row += 1;
  return 1;
}

// First row call: measures the range over the whole array, lowers its top to the 99.8 % level, then
// starts the pass that delivers the rows and delivers row 0. Reading stops at the end of the file.
unsigned analyse_rows(reader_context* ctx, byte_source* src) {
  fits_source* s = fits_of(src);
  const JDIMENSION width = ctx->image_width;
  s->rows_read = ctx->image_height;
  s->data_measured = false;
  s->pass_bytes = 0;
  s->pass_row = 0;
  if (s->sample_counts) {
    run_pass(s, [&](const uint8_t* rows, JDIMENSION count) {
      count_samples(s, rows, uint64_t{count} * width);
    });
    s->data_bytes = s->pass_bytes;
    s->data_measured = true;
    measure_sample_table(s);
  } else {
    reset_range(s);
    run_pass(s, [&](const uint8_t* rows, JDIMENSION count) {
      for (JDIMENSION r = 0; r < count; ++r) measure_values(s, rows + size_t(r) * s->row_bytes, width);
    });
    s->data_bytes = s->pass_bytes;
    s->data_measured = true;
    set_first_scale(s);
    uint64_t histogram[256] = {};
    uint64_t counted = 0;
    if (start_pass(s)) {
      run_pass(s, [&](const uint8_t* rows, JDIMENSION count) {
        for (JDIMENSION r = 0; r < count; ++r)
          count_levels(s, rows + size_t(r) * s->row_bytes, width, histogram, &counted);
      });
    }
    clip_range(s, histogram, counted);
  }
  if (!start_pass(s)) s->rows_read = 0;
  s->level_rows = s->level_next = 0;
  s->output_row = 0;
  s->pub.src.get_pixel_rows = get_output_row;
  return get_output_row(ctx, src);
}

bool is_supported_bitpix(int bits) {
  return bits == 8 || bits == 16 || bits == 32 || bits == 64 || bits == -32 || bits == -64;
}

// ---- Header units ------------------------------------------------------------------------------

constexpr int kMostAxes = 999;

// What one header (the primary one or an extension's) says.
struct fits_header {
  int bits_per_pixel;
  bool has_bits_per_pixel;
  int64_t naxis;        // -1 when the card is missing or unreadable
  int64_t width;        // NAXIS1 and NAXIS2 as the header gives them, checked before use
  int64_t height;
  int64_t axes[kMostAxes + 1];  // NAXIS3 and up by number; 0 when missing
  double scale;         // BSCALE
  double zero;          // BZERO
  bool extension;       // an XTENSION card came first
  bool image_extension; // ... naming IMAGE
  int64_t parameter_count;  // PCOUNT, GCOUNT; -1 when unreadable
  int64_t group_count;
};

// Reads one header's cards up to END and skips to the block boundary after it. Returns 1, or 0 after
// a code.
int read_header_unit(reader_context* ctx, byte_source* src, fits_header* h) {
  j_common_ptr common = common_of(ctx);
  constexpr int64_t kIntMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();
  constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
  std::memset(h, 0, sizeof *h);
  h->naxis = -1;
  h->scale = 1;
  h->group_count = 1;
  int cards = 0;
  uint8_t card[kCardBytes];
  for (bool ended = false; !ended;) {
    if (!src_read_bytes(src, ctx, card, kCardBytes)) {
      reader_error(common, FITS_SHORT_HEADER);
      return 0;
    }
    for (int i = 0; i < kValueOffset; ++i) {
      if (!is_plain_text(card[i])) {
        reader_error(common, FITS_NOT_FITS);
        return 0;
      }
    }
    if (cards == 0 && keyword_equals(card, "XTENSION")) {
      h->extension = true;
      h->image_extension = quoted_value(card) == "IMAGE";
    }
    cards += 1;
    int64_t value = 0;
    const int axis = axis_number(card);
    if (keyword_is(card, "BITPIX")) {
      if (!parse_integer(card, kIntMin, kIntMax, &value)) {
        reader_error(common, FITS_BAD_BITPIX);
        return 0;
      }
      h->bits_per_pixel = static_cast<int>(value);
      h->has_bits_per_pixel = true;
    } else if (axis == 1) {
      if (!parse_integer(card, kIntMin, kIntMax, &h->width)) {
        reader_error(common, FITS_BAD_WIDTH);
        return 0;
      }
    } else if (axis == 2) {
      if (!parse_integer(card, kIntMin, kIntMax, &h->height)) {
        reader_error(common, FITS_BAD_HEIGHT);
        return 0;
      }
    } else if (axis > 2) {
      if (axis <= kMostAxes && parse_integer(card, 0, kLargest, &value)) h->axes[axis] = value;
    } else if (keyword_equals(card, "NAXIS")) {
      if (!parse_integer(card, 0, kMostAxes, &h->naxis)) h->naxis = -1;
    } else if (keyword_is(card, "BZERO")) {
      if (!parse_real(card, &h->zero)) {
        reader_error(common, FITS_BAD_ZERO);
        return 0;
      }
    } else if (keyword_equals(card, "BSCALE")) {
      if (!parse_real(card, &h->scale) || h->scale == 0) {
        reader_error(common, FITS_BAD_SCALE);
        return 0;
      }
    } else if (keyword_equals(card, "PCOUNT")) {
      if (!parse_integer(card, 0, kLargest, &h->parameter_count)) h->parameter_count = -1;
    } else if (keyword_equals(card, "GCOUNT")) {
      if (!parse_integer(card, 0, kLargest, &h->group_count)) h->group_count = -1;
    } else if (keyword_is(card, "END")) {
      ended = true;
    }
  }
  // The data begin at the next 2880-byte boundary; a failed read here does not matter yet.
  while (cards % kCardsPerBlock != 0) {
    src_read_bytes(src, ctx, card, kCardBytes);
    cards += 1;
  }
  return 1;
}

// The bytes of an extension's data, padded to whole blocks, or -1 when the header does not give a
// usable size (or one beyond 2^62).
int64_t data_bytes(const fits_header& h) {
  constexpr unsigned __int128 kLargest = uint64_t{1} << 62;
  if (!h.has_bits_per_pixel || !is_supported_bitpix(h.bits_per_pixel) || h.naxis < 0 ||
      h.width < 0 || h.height < 0 || h.parameter_count < 0 || h.group_count < 0)
    return -1;
  unsigned __int128 elements = h.naxis > 0 ? uint64_t(h.width) : 0;
  for (int64_t n = 2; n <= h.naxis && elements <= kLargest; ++n)
    elements *= n == 2 ? uint64_t(h.height) : uint64_t(h.axes[n]);
  if (elements > kLargest) return -1;
  const unsigned __int128 bytes = (elements + uint64_t(h.parameter_count)) * uint64_t(h.group_count) *
                                  uint64_t(std::abs(h.bits_per_pixel) / 8);
  if (bytes > kLargest) return -1;
  return static_cast<int64_t>((bytes + 2879) / 2880 * 2880);
}

int skip_bytes(byte_source* src, reader_context* ctx, int64_t count) {
  uint8_t discard[SOURCE_BLOCK_SIZE];
  for (; count > 0; count -= SOURCE_BLOCK_SIZE)
    if (!src_read_bytes(src, ctx, discard, count < SOURCE_BLOCK_SIZE ? long(count) : long(SOURCE_BLOCK_SIZE)))
      return 0;
  return 1;
}

// After an empty primary array: replaces h by the first IMAGE extension's header, skipping other
// extensions. Without one, h stays as it is (an empty picture). Returns 0 after a code.
int find_image_extension(reader_context* ctx, byte_source* src, fits_header* h) {
  fits_header* extension =
      static_cast<fits_header*>(ctx->mem->alloc_small(common_of(ctx), JPOOL_IMAGE, sizeof(fits_header)));
  while (src_more_bytes(src, ctx)) {
    if (!read_header_unit(ctx, src, extension)) return 0;
    if (!extension->extension) return 1;
    if (extension->image_extension) {
      *h = *extension;
      return 1;
    }
    const int64_t skip = data_bytes(*extension);
    if (skip < 0) {
      reader_error(common_of(ctx), FITS_TOO_LARGE);
      return 0;
    }
    if (!skip_bytes(src, ctx, skip)) return 0;
  }
  return 1;
}

// Chooses how values are kept: as 32-bit integers when every physical value of the sample type is
// whole and fits them, else as doubles. Returns 0 after code 236.
int choose_values(reader_context* ctx, fits_source* s, const fits_header& h) {
  if (!h.has_bits_per_pixel || !is_supported_bitpix(h.bits_per_pixel)) {
    ctx->err->msg_parm.i[0] = h.bits_per_pixel;
    reader_error(common_of(ctx), FITS_BAD_BITPIX);
    return 0;
  }
  const int bits = h.bits_per_pixel;
  s->bits_per_pixel = bits;
  s->bytes_per_pixel = (bits < 0 ? -bits : bits) / 8;
  s->scale_factor = h.scale;
  s->zero_offset = h.zero;
  constexpr double kInt32Min = std::numeric_limits<int32_t>::min();
  constexpr double kInt32Max = std::numeric_limits<int32_t>::max();
  const double lowest = bits == 8 ? 0 : bits == 16 ? -32768 : kInt32Min;
  const double highest = bits == 8 ? 255 : bits == 16 ? 32767 : kInt32Max;
  const bool whole_zero = h.zero == std::trunc(h.zero) && std::fabs(h.zero) <= kInt32Max * 2.0;
  // The sums are exact in doubles: both terms are whole and far below 2^53.
  s->real_values = !((bits == 8 || bits == 16 || bits == 32) && h.scale == 1 && whole_zero &&
                     lowest + h.zero >= kInt32Min && highest + h.zero <= kInt32Max);
  s->integer_zero = s->real_values ? 0 : static_cast<int32_t>(h.zero);
  return 1;
}

// Refuses (242) dimensions that are negative or rows that one request of the memory manager
// cannot hold, as stored, as values or as delivered. Returns 1, or 0 after the code.
int check_row_sizes(reader_context* ctx, const fits_source* s, const fits_header& h) {
  const uint64_t value_bytes = s->real_values ? sizeof(double) : sizeof(int32_t);
  if (h.width < 0 || h.height < 0 ||
      static_cast<uint64_t>(h.width) * s->bytes_per_pixel > kLargestRowBytes ||
      static_cast<uint64_t>(h.width) * value_bytes > kLargestRowBytes ||
      static_cast<uint64_t>(h.width) * 3 > kLargestRowBytes) {
    reader_error(common_of(ctx), FITS_TOO_LARGE);
    return 0;
  }
  return 1;
}

// Allocates the working memory of the passes: a chunk of stored rows, a chunk of delivered rows
// and a blank one, then either the sample tables (8 and 16 bits) or one row of values. It is refused
// together past the limit (each part is bounded above, so no overflow). Returns 1, or 0 after a code.
int set_up_passes(reader_context* ctx, fits_source* s, JDIMENSION width, JDIMENSION height) {
  j_common_ptr common = common_of(ctx);
  const bool tables = s->bits_per_pixel == 8 || s->bits_per_pixel == 16;
  const uint64_t samples = s->bits_per_pixel == 8 ? 256 : 65536;
  const uint64_t value_bytes = s->real_values ? sizeof(double) : sizeof(int32_t);
  s->chunk_rows = static_cast<JDIMENSION>(
      std::clamp<uint64_t>(kChunkBytes / s->row_bytes, 1, uint64_t{height}));
  const uint64_t chunk_bytes = uint64_t{s->chunk_rows} * s->row_bytes;
  const uint64_t levels_bytes = uint64_t{s->chunk_rows} * width * 3;
  const uint64_t working = chunk_bytes + levels_bytes + uint64_t{width} * 3 +
                           (tables ? samples * (sizeof(uint64_t) + sizeof(uint32_t) + 1)
                                  : uint64_t{width} * value_bytes);
  if (!picture_memory_fits(common, working, 1)) return 0;
  s->chunk = static_cast<JSAMPROW>(ctx->mem->alloc_large(common, JPOOL_IMAGE, chunk_bytes));
  s->levels = static_cast<JSAMPROW>(ctx->mem->alloc_large(common, JPOOL_IMAGE, levels_bytes));
  if (tables) {
    s->sample_counts = static_cast<uint64_t*>(
        ctx->mem->alloc_large(common, JPOOL_IMAGE, samples * sizeof(uint64_t)));
    std::memset(s->sample_counts, 0, samples * sizeof(uint64_t));
    s->sample_levels = static_cast<uint8_t*>(ctx->mem->alloc_large(common, JPOOL_IMAGE, samples));
    s->sample_greys = static_cast<uint32_t*>(
        ctx->mem->alloc_large(common, JPOOL_IMAGE, samples * sizeof(uint32_t)));
  } else {
    s->values = ctx->mem->alloc_large(common, JPOOL_IMAGE, width * value_bytes);
  }
  s->pub.buffer = ctx->mem->alloc_sarray(common, JPOOL_IMAGE, width * 3, 1);
  s->blank_row = s->pub.buffer[0];
  std::memset(s->blank_row, 0, size_t(width) * 3);
  s->data_start = src_tell(&s->pub.src);
  return 1;
}

void start_input(reader_context* ctx, byte_source* src) {
  fits_source* s = fits_of(src);
  fits_header* h = static_cast<fits_header*>(
      ctx->mem->alloc_small(common_of(ctx), JPOOL_IMAGE, sizeof(fits_header)));
  if (!read_header_unit(ctx, src, h)) return;
  if (h->naxis == 0 && !find_image_extension(ctx, src, h)) return;
  if (!choose_values(ctx, s, *h) || !check_row_sizes(ctx, s, *h)) return;
  const JDIMENSION width = static_cast<JDIMENSION>(h->width);
  const JDIMENSION height = static_cast<JDIMENSION>(h->height);
  s->row_bytes = width * s->bytes_per_pixel;

  announce_rgb_picture(ctx, width, height);
  s->pub.buffer_height = 1;
  if (width == 0 || height == 0) {
    // Nothing to deliver: the driver reports the empty picture.
    s->pub.src.get_pixel_rows = no_pixel_rows;
    return;
  }
  if (!set_up_passes(ctx, s, width, height)) return;
  s->output_row = 0;
  s->pub.src.get_pixel_rows = analyse_rows;
}

void finish_input(reader_context*, byte_source*) {}

}  // namespace

reader_source* fits_init(reader_context* ctx) {
  return &new_reader_source<fits_source>(ctx, start_input, finish_input)->pub;
}
