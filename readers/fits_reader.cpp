// FITS reader module: the primary array of a FITS file (80-byte header cards in 2880-byte blocks,
// then big-endian pixels) shown as a grey picture through an automatic contrast stretch. When the
// primary array is empty (NAXIS 0, as in multi-extension files), the first IMAGE extension is read
// instead, other extensions being skipped by the size their headers give. With three or more axes the
// first plane is shown. The value range is measured over the whole image, its top is lowered to the
// level below which 99.8 % of the pixels lie (the brightest few saturate), and values are scaled
// linearly to 0..255. Rows are delivered as equal red-green-blue triples in stored order: the first
// stored row is the top row.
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
// LOAD_STATUS_TOO_LARGE (the whole-picture value buffer would pass the picture memory limit).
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

struct fits_source {
  reader_source pub;
  reader_context* context;
  jvirt_sarray_ptr value_image;  // int32_t values, or doubles for the real formats
  JSAMPROW raw_row;              // one stored row as read from the file
  int bits_per_pixel;
  bool real_values;
  int bytes_per_pixel;
  uint32_t row_bytes;
  int32_t integer_zero;  // integer values: BZERO, whole and small enough to add in 64 bits
  double scale_factor;   // real values: BSCALE
  double zero_offset;    // real values: BZERO
  JDIMENSION rows_read;  // rows of the value image that hold data; later rows show level 0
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

template <int Bits>
void convert_integer_row(fits_source* s, const uint8_t* raw, int32_t* values, JDIMENSION width) {
  const int64_t zero = s->integer_zero;
  int32_t minimum = s->minimum;
  int32_t maximum = s->maximum;
  for (JDIMENSION x = 0; x < width; ++x) {
    int64_t sample;
    if constexpr (Bits == 8) {
      sample = raw[x];
    } else if constexpr (Bits == 16) {
      sample = static_cast<int16_t>((raw[2 * x] << 8) | raw[2 * x + 1]);
    } else {
      sample = static_cast<int32_t>(big_endian32(raw + 4 * x));
    }
    // The header was checked: every sample plus BZERO fits 32 bits.
    const int32_t v = static_cast<int32_t>(sample + zero);
    values[x] = v;
    if (v < minimum) minimum = v;
    if (v > maximum) maximum = v;
  }
  s->minimum = minimum;
  s->maximum = maximum;
}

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

void convert_real_row(fits_source* s, const uint8_t* raw, double* values, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x) {
    const double value = real_sample(s, raw, x) * s->scale_factor + s->zero_offset;
    values[x] = value;
    if (std::isfinite(value)) {
      if (value < s->real_minimum) s->real_minimum = value;
      if (value > s->real_maximum) s->real_maximum = value;
    }
  }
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

// Copies up to n bytes from the byte source. Returns how many it got; fewer only at the end of the
// file, which the byte source has then signalled (40).
size_t read_row_bytes(fits_source* s, uint8_t* dest, size_t n) {
  byte_source* src = &s->pub.src;
  size_t got = 0;
  while (got < n) {
    if (src->bytes_left > 0) {
      size_t take = n - got < static_cast<size_t>(src->bytes_left) ? n - got : src->bytes_left;
      std::memcpy(dest + got, src->next_byte, take);
      src->next_byte += take;
      src->bytes_left -= static_cast<int>(take);
      got += take;
      continue;
    }
    int byte = src_read_byte(src, s->context);
    if (byte < 0) break;
    dest[got++] = static_cast<uint8_t>(byte);
  }
  return got;
}

// ---- Rows --------------------------------------------------------------------------------------

unsigned get_output_row(reader_context* ctx, byte_source* src) {
  fits_source* s = fits_of(src);
  if (s->output_row >= ctx->image_height) return 0;
  const JDIMENSION width = ctx->image_width;
  JSAMPROW out = s->pub.buffer[0];
  if (s->output_row >= s->rows_read) {
    std::memset(out, 0, width * 3);
  } else {
    JSAMPROW row =
        ctx->mem->access_virt_sarray(common_of(ctx), s->value_image, s->output_row, 1, FALSE)[0];
    if (s->real_values) {
      const double* values = reinterpret_cast<const double*>(row);
      for (JDIMENSION x = 0; x < width; ++x, out += 3) {
        out[0] = out[1] = out[2] =
            static_cast<JSAMPLE>(real_level(values[x], s->real_minimum, s->scale));
      }
    } else {
      const int32_t* values = reinterpret_cast<const int32_t*>(row);
      for (JDIMENSION x = 0; x < width; ++x, out += 3) {
        out[0] = out[1] = out[2] =
            static_cast<JSAMPLE>(integer_level(values[x], s->minimum, s->scale));
      }
    }
  }
  s->output_row += 1;
  return 1;
}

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

// First row call: reads and converts the whole array, measures the range, lowers its top to the
// 99.8 % level, then delivers row 0. Reading stops at the end of the file.
unsigned analyse_rows(reader_context* ctx, byte_source* src) {
  fits_source* s = fits_of(src);
  j_common_ptr common = common_of(ctx);
  const JDIMENSION width = ctx->image_width;
  const JDIMENSION height = ctx->image_height;

  s->minimum = std::numeric_limits<int32_t>::max();
  s->maximum = std::numeric_limits<int32_t>::min();
  s->real_minimum = std::numeric_limits<double>::infinity();
  s->real_maximum = -std::numeric_limits<double>::infinity();
  s->rows_read = 0;
  for (JDIMENSION row = 0; row < height; ++row) {
    size_t got = read_row_bytes(s, s->raw_row, s->row_bytes);
    if (got < s->row_bytes) std::memset(s->raw_row + got, 0, s->row_bytes - got);
    JSAMPROW values = ctx->mem->access_virt_sarray(common, s->value_image, row, 1, TRUE)[0];
    if (s->real_values) {
      convert_real_row(s, s->raw_row, reinterpret_cast<double*>(values), width);
    } else {
      int32_t* integers = reinterpret_cast<int32_t*>(values);
      if (s->bits_per_pixel == 8) {
        convert_integer_row<8>(s, s->raw_row, integers, width);
      } else if (s->bits_per_pixel == 16) {
        convert_integer_row<16>(s, s->raw_row, integers, width);
      } else {
        convert_integer_row<32>(s, s->raw_row, integers, width);
      }
    }
    s->rows_read = row + 1;
    if (got < s->row_bytes) break;
  }

  // Histogram of the levels under the first scale.
  s->scale = s->real_values ? scale_for(s->real_maximum - s->real_minimum)
                            : scale_for(static_cast<double>(int64_t{s->maximum} - s->minimum));
  uint64_t histogram[256] = {};
  uint64_t counted = 0;
  for (JDIMENSION row = 0; row < s->rows_read; ++row) {
    JSAMPROW values = ctx->mem->access_virt_sarray(common, s->value_image, row, 1, FALSE)[0];
    if (s->real_values) {
      const double* v = reinterpret_cast<const double*>(values);
      for (JDIMENSION x = 0; x < width; ++x) {
        if (std::isnan(v[x])) continue;
        histogram[real_level(v[x], s->real_minimum, s->scale)] += 1;
        counted += 1;
      }
    } else {
      const int32_t* v = reinterpret_cast<const int32_t*>(values);
      for (JDIMENSION x = 0; x < width; ++x) histogram[integer_level(v[x], s->minimum, s->scale)] += 1;
      counted += width;
    }
  }

  if (s->scale > 0 && counted > 0) {
    int b = clip_level(histogram, counted);
    if (s->real_values) {
      s->real_maximum = s->real_minimum + b / s->scale;
      s->scale = scale_for(s->real_maximum - s->real_minimum);
    } else {
      s->maximum = static_cast<int32_t>(std::trunc(s->minimum + b / s->scale));
      s->scale = scale_for(static_cast<double>(int64_t{s->maximum} - s->minimum));
    }
  }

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

void start_input(reader_context* ctx, byte_source* src) {
  fits_source* s = fits_of(src);
  j_common_ptr common = common_of(ctx);
  fits_header* h =
      static_cast<fits_header*>(ctx->mem->alloc_small(common, JPOOL_IMAGE, sizeof(fits_header)));
  if (!read_header_unit(ctx, src, h)) return;
  if (h->naxis == 0 && !find_image_extension(ctx, src, h)) return;
  if (!choose_values(ctx, s, *h)) return;

  const uint64_t value_bytes = s->real_values ? sizeof(double) : sizeof(int32_t);
  if (h->width < 0 || h->height < 0 ||
      static_cast<uint64_t>(h->width) * s->bytes_per_pixel > kLargestRowBytes ||
      static_cast<uint64_t>(h->width) * value_bytes > kLargestRowBytes ||
      static_cast<uint64_t>(h->width) * 3 > kLargestRowBytes) {
    reader_error(common, FITS_TOO_LARGE);
    return;
  }
  const JDIMENSION width = static_cast<JDIMENSION>(h->width);
  const JDIMENSION height = static_cast<JDIMENSION>(h->height);
  s->row_bytes = width * s->bytes_per_pixel;

  ctx->in_color_space = JCS_RGB;
  ctx->input_components = 3;
  ctx->data_precision = 8;
  ctx->image_width = width;
  ctx->image_height = height;
  s->pub.buffer_height = 1;
  if (width == 0 || height == 0) {
    // Nothing to deliver: the driver reports the empty picture.
    s->pub.src.get_pixel_rows = no_pixel_rows;
    return;
  }
  // The stored values with their row pointers, the raw row and the delivered row are the load's
  // working memory, refused together past the limit (each factor is bounded above, so no overflow).
  const uint64_t working = (uint64_t{width} * value_bytes + sizeof(JSAMPROW)) * height +
                           s->row_bytes + uint64_t{width} * 3;
  if (!picture_memory_fits(common, working, 1)) return;
  s->pub.buffer = ctx->mem->alloc_sarray(common, JPOOL_IMAGE, width * 3, 1);
  s->raw_row = ctx->mem->alloc_sarray(common, JPOOL_IMAGE, s->row_bytes, 1)[0];
  s->value_image = ctx->mem->request_virt_sarray(
      common, JPOOL_IMAGE, FALSE, static_cast<JDIMENSION>(width * value_bytes), height, 1);
  s->output_row = 0;
  s->pub.src.get_pixel_rows = analyse_rows;
}

void finish_input(reader_context*, byte_source*) {}

}  // namespace

reader_source* fits_init(reader_context* ctx) {
  return &new_reader_source<fits_source>(ctx, start_input, finish_input)->pub;
}
