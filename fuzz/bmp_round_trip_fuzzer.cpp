// Fuzzes the BMP writer against the BMP reader: a record made from the input's bytes (8- or 24-bit,
// any size up to 256 x 64, any palette and pixels) is written, and the file must have exactly the
// size its header names and read back to the same colours, pixel for pixel.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/scratch_file.h"
#include "image/BmpWriter.h"
#include "image/PixelMemory.h"
#include "readers/loader.h"

namespace {

// The input's bytes over and over, so that short inputs still fill a whole picture.
class ByteCycle {
 public:
  ByteCycle(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Next() { return size_ ? data_[position_++ % size_] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

ImageRecord RecordFrom(const uint8_t* data, size_t size) {
  int bits = data[0] & 1 ? 8 : 24;
  int width = 1 + data[1];
  int height = 1 + data[2] % 64;
  ByteCycle bytes(data + 3, size - 3);

  ImageRecord record{};
  record.width = record.source_width = width;
  record.height = record.source_height = height;
  record.stride = static_cast<int32_t>(StrideFor(width, bits));
  record.info.biSize = 40;
  record.info.biWidth = width;
  record.info.biHeight = height;
  record.info.biPlanes = 1;
  record.info.biBitCount = static_cast<uint16_t>(bits);
  record.info.biClrUsed = bits == 8 ? 256 : 0;
  if (bits == 8)
    for (RgbQuad& entry : record.palette) {
      entry.rgbBlue = bytes.Next();
      entry.rgbGreen = bytes.Next();
      entry.rgbRed = bytes.Next();
    }
  AllocPixels(record, static_cast<uint64_t>(record.stride) * height);
  if (!record.pixels) std::abort();
  for (int row = 0; row < height; ++row)
    for (int i = 0; i < width * bits / 8; ++i) record.pixels[row * record.stride + i] = bytes.Next();
  return record;
}

// Blue, green, red of one pixel of a record, through the palette for 8-bit records.
const uint8_t* ColourAt(const ImageRecord& record, int row, int column, uint8_t scratch[3]) {
  const uint8_t* pixel = record.pixels + row * record.stride;
  if (record.info.biBitCount == 24) return pixel + column * 3;
  const RgbQuad& entry = record.palette[pixel[column]];
  scratch[0] = entry.rgbBlue;
  scratch[1] = entry.rgbGreen;
  scratch[2] = entry.rgbRed;
  return scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static ScratchFile file(".bmp");
  ImageRecord written = RecordFrom(data, size);
  if (WriteBmpFile(file.Path(), written) != 1) std::abort();

  struct stat status;
  int64_t header_bytes = written.info.biBitCount == 8 ? 54 + 1024 : 54;
  if (stat(file.Path(), &status) != 0 ||
      status.st_size != header_bytes + int64_t{written.stride} * written.height)
    std::abort();

  ImageRecord read{};
  if (read_image_file(file.Path(), 0, 0, read, LOAD_NO_QUANTIZE, nullptr) != 0) std::abort();
  if (read.width != written.width || read.height != written.height ||
      read.info.biBitCount != 24 || !read.pixels)
    std::abort();
  uint8_t scratch[2][3];
  for (int row = 0; row < written.height; ++row)
    for (int column = 0; column < written.width; ++column)
      if (std::memcmp(ColourAt(written, row, column, scratch[0]),
                      ColourAt(read, row, column, scratch[1]), 3) != 0)
        std::abort();
  FreePixels(read);
  FreePixels(written);
  return 0;
}
