// TIFF reader module (libtiff): the first page, delivered as red-green-blue rows, top row first.
// Grey and colour pictures of 8 or 16 bits, stored in strips with the samples of a pixel together, are
// decoded a strip at a time and delivered a row at a time; every other layout libtiff can turn into
// colour (palette, 1- to 4-bit grey, CMYK, YCbCr, tiles, separate planes, other orientations) is
// decoded whole by libtiff's colour conversion on the first row call. 16-bit samples are reduced to 8 bits by rounding; an alpha
// sample (associated or not) is laid over the alpha background. The page's ICC profile tag is handed
// to the driver for the conversion to sRGB.
//
// libtiff needs to seek, and the encrypted container deciphers as a stream: the file is read whole
// through the byte source and libtiff works on that copy in memory. Its errors and warnings go to
// handlers of this load; nothing reaches stdout or stderr.
//
// Codes: errors 262 (not a TIFF file), 263 (damaged TIFF: any error libtiff raises), 264 (a layout
// libtiff cannot turn into colour, such as floating-point samples), 40 and 118 from the byte source,
// LOAD_STATUS_TOO_LARGE before the file copy or the whole-picture buffer would pass the memory limit,
// LOAD_STATUS_NO_MEMORY when they cannot be had.
#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "readers/picture_limits.h"
#include "readers/reader.h"
#include "readers/row_output.h"
#include "readers/library_source.h"

namespace {

enum alpha_kind { ALPHA_NONE, ALPHA_STRAIGHT, ALPHA_PREMULTIPLIED };

struct tiff_source {
  reader_source pub;
  reader_context* context;
  uint8_t* file_data;  // the whole file, from malloc
  size_t file_size;
  uint64_t position;   // libtiff's read position in file_data
  TIFF* tiff;
  uint8_t* strip;      // row reading: one decoded strip
  size_t row_bytes;    // row reading: bytes of one stored row
  uint32_t rows_per_strip;
  uint32_t* raster;    // whole decoding: width x height packed pixels, top row first
  JSAMPROW row;        // the delivered row (width x 3)
  JSAMPROW row_pointer[1];
  JDIMENSION next_row;
  int samples;         // row reading: samples per pixel (1 to 4)
  int colour;          // row reading: 1 for red-green-blue, 0 for grey
  int sixteen_bits;
  alpha_kind alpha;
};

tiff_source* tiff_of(byte_source* src) { return reinterpret_cast<tiff_source*>(src); }

// ---- libtiff on the file copy ---------------------------------------------------------------------

tmsize_t read_proc(thandle_t handle, void* buffer, tmsize_t size) {
  auto* s = static_cast<tiff_source*>(handle);
  if (size <= 0 || s->position >= s->file_size) return 0;
  uint64_t count = s->file_size - s->position;
  if (count > static_cast<uint64_t>(size)) count = static_cast<uint64_t>(size);
  std::memcpy(buffer, s->file_data + s->position, count);
  s->position += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t write_proc(thandle_t, void*, tmsize_t) { return 0; }

toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
  auto* s = static_cast<tiff_source*>(handle);
  uint64_t base = whence == SEEK_CUR ? s->position : whence == SEEK_END ? s->file_size : 0;
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  s->position = base + offset;
  return s->position;
}

int close_proc(thandle_t) { return 0; }

toff_t size_proc(thandle_t handle) { return static_cast<tiff_source*>(handle)->file_size; }

// The copy is already in memory: libtiff reads strips from it as from a mapped file.
int map_proc(thandle_t handle, void** base, toff_t* size) {
  auto* s = static_cast<tiff_source*>(handle);
  *base = s->file_data;
  *size = s->file_size;
  return 1;
}

void unmap_proc(thandle_t, void*, toff_t) {}

int error_handler(TIFF*, void* user_data, const char*, const char*, va_list) {
  auto* s = static_cast<tiff_source*>(user_data);
  if (s->context->err->num_warnings == 0) reader_error(common_of(s->context), TIFF_DAMAGED);
  return 1;
}

int warning_handler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// A few libtiff paths report through the process-wide handlers instead of the load's own: those are
// silenced once, so that nothing is printed.
void silence_global_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

// ---- Rows -----------------------------------------------------------------------------------------

inline uint8_t round_sixteen(uint16_t v) { return static_cast<uint8_t>((v * 255u + 32767u) / 65535u); }

// A premultiplied channel over the background: the colour plus the background's uncovered share.
inline uint8_t over_premultiplied(uint8_t value, uint8_t alpha, uint8_t background) {
  const unsigned sum = value + (unsigned{background} * (255u - alpha) + 127u) / 255u;
  return static_cast<uint8_t>(sum > 255u ? 255u : sum);
}

inline void put_pixel(const tiff_source* s, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha,
                      JSAMPROW out) {
  if (s->alpha == ALPHA_STRAIGHT) {
    out[0] = composite_over(red, alpha, s->pub.background.red);
    out[1] = composite_over(green, alpha, s->pub.background.green);
    out[2] = composite_over(blue, alpha, s->pub.background.blue);
  } else if (s->alpha == ALPHA_PREMULTIPLIED) {
    out[0] = over_premultiplied(red, alpha, s->pub.background.red);
    out[1] = over_premultiplied(green, alpha, s->pub.background.green);
    out[2] = over_premultiplied(blue, alpha, s->pub.background.blue);
  } else {
    out[0] = red;
    out[1] = green;
    out[2] = blue;
  }
}

template <typename Sample>
inline uint8_t eight_bits(Sample v) {
  if constexpr (sizeof(Sample) == 2)
    return round_sixteen(v);
  else
    return v;
}

template <typename Sample>
void convert_scanline(tiff_source* s, const Sample* in, JSAMPROW out, JDIMENSION width) {
  const int n = s->samples;
  for (JDIMENSION x = 0; x < width; ++x, in += n, out += 3) {
    uint8_t red = eight_bits(in[0]), green = red, blue = red;
    if (s->colour) {
      green = eight_bits(in[1]);
      blue = eight_bits(in[2]);
    }
    const uint8_t alpha = s->alpha != ALPHA_NONE ? eight_bits(in[n - 1]) : 255;
    put_pixel(s, red, green, blue, alpha, out);
  }
}

// Whole strips are decoded at once: libtiff then inflates a Deflate strip in one call (with its
// fastest decoder) instead of a row at a time.
unsigned get_scanline_row(reader_context* ctx, byte_source* src) {
  tiff_source* s = tiff_of(src);
  if (s->next_row >= ctx->image_height) return 0;
  const uint32_t row_in_strip = s->next_row % s->rows_per_strip;
  if (row_in_strip == 0 &&
      TIFFReadEncodedStrip(s->tiff, TIFFComputeStrip(s->tiff, s->next_row, 0), s->strip, -1) < 0)
    return 0;
  uint8_t* line = s->strip + row_in_strip * s->row_bytes;
  // Plain 8-bit colour rows are delivered where they lie in the strip.
  if (s->colour && s->samples == 3 && !s->sixteen_bits)
    s->row_pointer[0] = line;
  else if (s->sixteen_bits)
    convert_scanline(s, reinterpret_cast<const uint16_t*>(line), s->row, ctx->image_width);
  else
    convert_scanline(s, line, s->row, ctx->image_width);
  s->next_row += 1;
  return 1;
}

unsigned get_raster_row(reader_context* ctx, byte_source* src) {
  tiff_source* s = tiff_of(src);
  if (s->next_row >= ctx->image_height) return 0;
  const uint32_t* in = s->raster + size_t{s->next_row} * ctx->image_width;
  JSAMPROW out = s->row;
  for (JDIMENSION x = 0; x < ctx->image_width; ++x, out += 3) {
    const uint32_t p = in[x];
    put_pixel(s, static_cast<uint8_t>(TIFFGetR(p)), static_cast<uint8_t>(TIFFGetG(p)),
              static_cast<uint8_t>(TIFFGetB(p)), static_cast<uint8_t>(TIFFGetA(p)), out);
  }
  s->next_row += 1;
  return 1;
}

// ---- Opening --------------------------------------------------------------------------------------

bool is_tiff_signature(const uint8_t* data, size_t size) {
  if (size < 4) return false;
  return (data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0) ||
         (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43));
}

// Whether the first page can be read a row at a time: 8- or 16-bit unsigned grey or colour samples,
// pixels together in strips, top row first, at most one extra sample (alpha).
bool choose_scanline_reading(tiff_source* s) {
  TIFF* tiff = s->tiff;
  uint16_t bits = 0, samples = 0, photometric = 0, planar = 0, format = 0, orientation = 0;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
  if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
  if (TIFFIsTiled(tiff) || planar != PLANARCONFIG_CONTIG || format != SAMPLEFORMAT_UINT ||
      orientation != ORIENTATION_TOPLEFT || (bits != 8 && bits != 16))
    return false;
  int base = 0;
  if (photometric == PHOTOMETRIC_MINISBLACK)
    base = 1;
  else if (photometric == PHOTOMETRIC_RGB)
    base = 3;
  else
    return false;
  if (samples != base && samples != base + 1) return false;
  s->alpha = ALPHA_NONE;
  if (samples == base + 1) {
    uint16_t extra_count = 0;
    uint16_t* extra_types = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types);
    // An extra sample of unstated meaning is taken as associated alpha, as libtiff's own colour
    // conversion takes it.
    s->alpha = extra_count == 1 && extra_types && extra_types[0] == EXTRASAMPLE_UNASSALPHA
                   ? ALPHA_STRAIGHT
                   : ALPHA_PREMULTIPLIED;
  }
  s->samples = samples;
  s->colour = base == 3;
  s->sixteen_bits = bits == 16;
  return true;
}

void start_input(reader_context* ctx, byte_source* src) {
  tiff_source* s = tiff_of(src);
  j_common_ptr common = common_of(ctx);
  s->pub.buffer_height = 1;
  s->pub.buffer = s->row_pointer;

  if (!read_whole_source(src, ctx, &s->file_data, &s->file_size)) return;
  if (!is_tiff_signature(s->file_data, s->file_size)) {
    reader_error(common, TIFF_NOT_TIFF);
    return;
  }
  silence_global_handlers();
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) {
    reader_error(common, LOAD_STATUS_NO_MEMORY);
    return;
  }
  TIFFOpenOptionsSetErrorHandlerExtR(options, error_handler, s);
  TIFFOpenOptionsSetWarningHandlerExtR(options, warning_handler, s);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(PICTURE_MEMORY_LIMIT));
  s->tiff = TIFFClientOpenExt(ctx->image_name ? ctx->image_name : "picture", "r", s, read_proc,
                              write_proc, seek_proc, close_proc, size_proc, map_proc, unmap_proc,
                              options);
  TIFFOpenOptionsFree(options);
  if (!s->tiff) {
    if (ctx->err->num_warnings == 0) reader_error(common, TIFF_DAMAGED);
    return;
  }
  uint32_t width = 0, height = 0;
  TIFFGetField(s->tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(s->tiff, TIFFTAG_IMAGELENGTH, &height);
  if (ctx->err->num_warnings > 0) return;
  uint32_t profile_size = 0;
  void* profile = nullptr;
  if (TIFFGetField(s->tiff, TIFFTAG_ICCPROFILE, &profile_size, &profile) && profile) {
    s->pub.icc_profile = static_cast<const uint8_t*>(profile);
    s->pub.icc_profile_size = profile_size;
  }
  if (width > 0 && height > 0) {
    if (!picture_memory_fits(common, uint64_t{width} * 3, 1)) return;
    s->row_pointer[0] = s->row = new_rgb_row(ctx, width);
    if (!s->row) return;
    if (choose_scanline_reading(s)) {
      const uint64_t row_bytes = static_cast<uint64_t>(TIFFScanlineSize64(s->tiff));
      if (row_bytes < uint64_t{width} * s->samples * (s->sixteen_bits ? 2 : 1)) {
        if (ctx->err->num_warnings == 0) reader_error(common, TIFF_DAMAGED);
        return;
      }
      uint32_t rows_per_strip = 0;
      TIFFGetFieldDefaulted(s->tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
      s->rows_per_strip = rows_per_strip == 0 || rows_per_strip > height ? height : rows_per_strip;
      s->row_bytes = static_cast<size_t>(row_bytes);
      if (!picture_memory_fits(common, row_bytes, s->rows_per_strip)) return;
      s->strip = static_cast<uint8_t*>(std::malloc(s->row_bytes * s->rows_per_strip));
      if (!s->strip) {
        reader_error(common, LOAD_STATUS_NO_MEMORY);
        return;
      }
      s->pub.src.get_pixel_rows = get_scanline_row;
    } else {
      char message[1024];
      if (!TIFFRGBAImageOK(s->tiff, message)) {
        reader_error(common, TIFF_UNSUPPORTED);
        return;
      }
      if (!picture_memory_fits(common, uint64_t{width} * 4, height)) return;
      s->raster = static_cast<uint32_t*>(std::malloc(size_t{width} * height * 4));
      if (!s->raster) {
        reader_error(common, LOAD_STATUS_NO_MEMORY);
        return;
      }
      TIFFRGBAImage image;
      if (!TIFFRGBAImageBegin(&image, s->tiff, 0, message)) {
        if (ctx->err->num_warnings == 0) reader_error(common, TIFF_UNSUPPORTED);
        return;
      }
      image.req_orientation = ORIENTATION_TOPLEFT;
      // A damaged strip leaves its rows as libtiff left them; the error is reported all the same.
      const int complete = TIFFRGBAImageGet(&image, s->raster, width, height);
      s->alpha = image.alpha ? ALPHA_PREMULTIPLIED : ALPHA_NONE;
      TIFFRGBAImageEnd(&image);
      if (!complete && ctx->err->num_warnings == 0) reader_error(common, TIFF_DAMAGED);
      if (ctx->err->num_warnings > 0) return;
      s->pub.src.get_pixel_rows = get_raster_row;
    }
  }
  s->pub.has_alpha = s->alpha != ALPHA_NONE;
  announce_rgb_picture(ctx, width, height);
}

void finish_input(reader_context*, byte_source* src) {
  tiff_source* s = tiff_of(src);
  if (s->tiff) TIFFClose(s->tiff);
  s->tiff = nullptr;
  std::free(s->file_data);
  std::free(s->strip);
  std::free(s->raster);
  std::free(s->row);
  s->file_data = s->strip = nullptr;
  s->raster = nullptr;
  s->row = nullptr;
}

}  // namespace

reader_source* tiff_init(reader_context* ctx) {
  return &new_reader_source<tiff_source>(ctx, start_input, finish_input)->pub;
}
