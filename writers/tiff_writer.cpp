#include "writers/tiff_writer.h"

#include <sys/types.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "writers/picture_writer.h"
#include "writers/writer_rows.h"

namespace {

// Where libtiff's bytes go: the stream itself, or a growing block of memory for a stream that cannot
// seek (libtiff goes back to the header once the directory is written).
struct Sink {
  FILE* file = nullptr;
  uint8_t* bytes = nullptr;
  uint64_t size = 0;      // bytes written so far (the end of the file)
  uint64_t capacity = 0;
  uint64_t position = 0;
  bool out_of_memory = false;
};

tmsize_t ReadFromSink(thandle_t handle, void* data, tmsize_t size) {
  Sink& sink = *static_cast<Sink*>(handle);
  if (sink.file) return static_cast<tmsize_t>(std::fread(data, 1, size_t(size), sink.file));
  uint64_t count = sink.position < sink.size ? std::min<uint64_t>(uint64_t(size), sink.size - sink.position) : 0;
  if (count) std::memcpy(data, sink.bytes + sink.position, count);
  sink.position += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t WriteToSink(thandle_t handle, void* data, tmsize_t size) {
  Sink& sink = *static_cast<Sink*>(handle);
  if (sink.file) return static_cast<tmsize_t>(std::fwrite(data, 1, size_t(size), sink.file));
  uint64_t end = sink.position + uint64_t(size);
  if (end > sink.capacity) {
    uint64_t capacity = std::max<uint64_t>(end, sink.capacity * 2 + 65536);
    auto* grown = static_cast<uint8_t*>(std::realloc(sink.bytes, capacity));
    if (!grown) {
      sink.out_of_memory = true;
      return -1;
    }
    sink.bytes = grown;
    sink.capacity = capacity;
  }
  if (sink.position > sink.size) std::memset(sink.bytes + sink.size, 0, sink.position - sink.size);
  std::memcpy(sink.bytes + sink.position, data, size_t(size));
  sink.position = end;
  sink.size = std::max(sink.size, end);
  return size;
}

toff_t SeekSink(thandle_t handle, toff_t offset, int whence) {
  Sink& sink = *static_cast<Sink*>(handle);
  if (sink.file) {
    if (fseeko(sink.file, off_t(offset), whence) != 0) return toff_t(-1);
    return toff_t(ftello(sink.file));
  }
  uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? sink.position : sink.size;
  sink.position = base + offset;
  return sink.position;
}

// The stream belongs to the caller; the memory block is released by the encode.
int CloseSink(thandle_t) { return 0; }

toff_t SinkSize(thandle_t handle) {
  Sink& sink = *static_cast<Sink*>(handle);
  if (!sink.file) return sink.size;
  off_t here = ftello(sink.file);
  if (here < 0 || fseeko(sink.file, 0, SEEK_END) != 0) return 0;
  off_t end = ftello(sink.file);
  fseeko(sink.file, here, SEEK_SET);
  return end < 0 ? 0 : toff_t(end);
}

int NoMap(thandle_t, void**, toff_t*) { return 0; }
void NoUnmap(thandle_t, void*, toff_t) {}

// Messages stay inside: the core prints nothing. Returning 1 keeps libtiff's global handlers out.
int IgnoreMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Strips of about 256 KiB: large enough for Deflate to work well, small enough for readers that load
// a strip at a time.
uint32_t RowsPerStrip(int64_t row_bytes) {
  return static_cast<uint32_t>(std::max<int64_t>(1, (256 * 1024) / std::max<int64_t>(row_bytes, 1)));
}

bool WriteTags(TIFF* tiff, const ImageRecord& record, bool palette, bool grey, int samples) {
  const int64_t width = record.info.biWidth;
  bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width)) &&
            TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(record.info.biHeight)) &&
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) &&
            TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples) &&
            TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, RowsPerStrip(width * samples));
  if (!ok) return false;
  if (!palette || grey) {
    // Differences to the left neighbour compress photos and ramps far better; indices do not gain.
    return TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB) &&
           TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  }
  uint16_t red[256], green[256], blue[256];
  for (int i = 0; i < 256; ++i) {
    // 8-bit levels spread over the 16-bit range: 255 becomes 65535.
    red[i] = uint16_t(record.palette[i].rgbRed * 257);
    green[i] = uint16_t(record.palette[i].rgbGreen * 257);
    blue[i] = uint16_t(record.palette[i].rgbBlue * 257);
  }
  return TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE) &&
         TIFFSetField(tiff, TIFFTAG_COLORMAP, red, green, blue);
}

// Writes every row through `row_buffer` (the library may change the row it is given, so it never
// sees pixel memory). Returns false on the library's refusal.
bool WriteRows(TIFF* tiff, const ImageRecord& record, bool palette, uint8_t* row_buffer) {
  const int64_t width = record.info.biWidth;
  for (int64_t row = 0; row < record.info.biHeight; ++row) {
    const uint8_t* stored = record_row_from_top(record, row);
    if (palette)
      std::memcpy(row_buffer, stored, size_t(width));
    else
      swap_to_rgb(stored, width, row_buffer);
    if (TIFFWriteScanline(tiff, row_buffer, uint32_t(row), 0) != 1) return false;
  }
  return true;
}

}  // namespace

int encode_tiff(FILE* out, const ImageRecord& record) {
  const bool palette = record_has_palette(record);
  const bool grey = palette && palette_is_grey_ramp(record);
  const int samples = palette ? 1 : 3;
  Sink sink;
  // Offsets in the file count from its first byte: only a stream at its start is written directly.
  if (ftello(out) == 0) sink.file = out;
  auto* row_buffer = static_cast<uint8_t*>(std::malloc(size_t(record.info.biWidth) * samples));
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!row_buffer || !options) {
    std::free(row_buffer);
    TIFFOpenOptionsFree(options);
    return WRITE_NO_MEMORY;
  }
  TIFFOpenOptionsSetErrorHandlerExtR(options, IgnoreMessage, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreMessage, nullptr);
  TIFF* tiff = TIFFClientOpenExt("picture", "w", &sink, ReadFromSink, WriteToSink, SeekSink, CloseSink,
                                 SinkSize, NoMap, NoUnmap, options);
  TIFFOpenOptionsFree(options);
  bool written = tiff && WriteTags(tiff, record, palette, grey, samples) &&
                 WriteRows(tiff, record, palette, row_buffer) && TIFFWriteDirectory(tiff);
  if (tiff) TIFFClose(tiff);
  std::free(row_buffer);
  if (written && !sink.file)
    written = std::fwrite(sink.bytes, 1, size_t(sink.size), out) == sink.size;
  std::free(sink.bytes);
  if (std::ferror(out)) return WRITE_STREAM_FAILED;
  if (written) return WRITE_DONE;
  return sink.out_of_memory ? WRITE_NO_MEMORY : WRITE_ENCODER_FAILED;
}
