// Fuzzes the BMP writer against the BMP reader: a record made from the input's bytes (8- or 24-bit,
// any size up to 256 x 64, any palette and pixels) is written, and the file must have exactly the
// size its header names and read back to the same colours, pixel for pixel.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>

#include "fuzz/scratch_file.h"
#include "image/BmpWriter.h"
#include "image/PixelMemory.h"
#include "readers/loader.h"
#include "readers/reader.h"
#include "tests/support/bmp_fixtures.h"
#include "tests/support/pictures.h"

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
  int width = 1 + data[1];
  int height = 1 + data[2] % 64;
  ImageRecord record = data[0] & 1 ? MakeRecord8(width, height) : MakeRecord24(width, height);
  if (!record.pixels) std::abort();
  ByteCycle bytes(data + 3, size - 3);
  if (record.info.biBitCount == 8)
    for (RgbQuad& entry : record.palette) {
      entry.rgbBlue = bytes.Next();
      entry.rgbGreen = bytes.Next();
      entry.rgbRed = bytes.Next();
    }
  int row_bytes = width * record.info.biBitCount / 8;
  for (int row = 0; row < height; ++row)
    for (int i = 0; i < row_bytes; ++i) record.pixels[row * record.stride + i] = bytes.Next();
  return record;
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
  if (read.width != written.width || read.height != written.height || read.info.biBitCount != 24 ||
      !read.pixels)
    std::abort();
  for (int y = 0; y < written.height; ++y)
    for (int x = 0; x < written.width; ++x)
      if (RecordColour(written, x, y) != RecordColour(read, x, y)) std::abort();
  FreePixels(read);
  FreePixels(written);
  return 0;
}
