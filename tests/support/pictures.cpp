/*
 * Builds small pictures for tests in the layout the header describes. MakeRecord fills the header
 * fields and allocates stride times height bytes. MakePainted visits every pixel of a 24-bit
 * record and lets a callback write its three bytes, which is all each public maker supplies.
 * RowPixel turns a storage row and column into an address, and ColumnValues and PixelBytes read
 * records back through that same layout.
 */
#include "tests/support/pictures.h"

#include <cstring>

#include "image/PixelMemory.h"

namespace {

// Equal source and output sizes with a 1/1 scale mark the record as unscaled; the allocation size
// is multiplied in 64 bits so that large sides do not wrap an int.
ImageRecord MakeRecord(int width, int height, int bits) {
  ImageRecord record{};
  record.width = record.source_width = width;
  record.height = record.source_height = height;
  record.scale_num = record.scale_denom = 1;
  record.info.biSize = 40;
  record.info.biWidth = width;
  record.info.biHeight = height;
  record.info.biPlanes = 1;
  record.info.biBitCount = static_cast<uint16_t>(bits);
  record.info.biClrUsed = bits == 8 ? 256 : 0;
  record.stride = static_cast<int32_t>(StrideFor(width, bits));
  AllocPixels(record, static_cast<uint64_t>(record.stride) * static_cast<uint64_t>(height));
  return record;
}

// Callbacks get storage rows, so row 0 is the picture's bottom row, and they are called row by row
// from there; MakeNoise's sequence depends on this order.
template <typename ColourOf>
ImageRecord MakePainted(int width, int height, const ColourOf& colour_of) {
  ImageRecord record = MakeRecord24(width, height);
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) colour_of(column, row, RowPixel(record, row, column));
  return record;
}

}  // namespace

ImageRecord MakeRecord24(int width, int height) { return MakeRecord(width, height, 24); }

ImageRecord MakeRecord8(int width, int height) {
  ImageRecord record = MakeRecord(width, height, 8);
  for (int i = 0; i < 256; ++i) {
    uint8_t level = static_cast<uint8_t>(i);
    record.palette[i] = RgbQuad{level, level, level, 0};
  }
  return record;
}

ImageRecord MakeSolid(int width, int height, uint8_t blue, uint8_t green, uint8_t red) {
  return MakePainted(width, height, [&](int, int, uint8_t* pixel) {
    pixel[0] = blue;
    pixel[1] = green;
    pixel[2] = red;
  });
}

ImageRecord MakeColumnRamp(int width, int height) {
  return MakePainted(width, height, [](int column, int, uint8_t* pixel) {
    // Columns past 255 wrap, so column 300 holds 44.
    pixel[0] = pixel[1] = pixel[2] = static_cast<uint8_t>(column);
  });
}

ImageRecord MakeGradient(int width, int height) {
  return MakePainted(width, height, [](int column, int row, uint8_t* pixel) {
    // At column 2, row 1 this gives blue 15, green 13 and red 13.
    pixel[0] = static_cast<uint8_t>(column * 7 + 1);
    pixel[1] = static_cast<uint8_t>(row * 11 + 2);
    pixel[2] = static_cast<uint8_t>(column * 5 + row * 3);
  });
}

ImageRecord MakeNoise(int width, int height, uint32_t seed) {
  uint32_t state = seed * 2654435761u + 1;
  return MakePainted(width, height, [&state](int, int, uint8_t* pixel) {
    for (int channel = 0; channel < 3; ++channel) {
      // state is captured by reference, so each channel of each pixel takes the next step of one
      // sequence, and only the top byte of the state is kept.
      state = state * 1664525u + 1013904223u;
      pixel[channel] = static_cast<uint8_t>(state >> 24);
    }
  });
}

ImageRecord MakeGrid(int width, int height, int cell) {
  return MakePainted(width, height, [cell](int column, int row, uint8_t* pixel) {
    // cell is a divisor, so it must be positive; with cell 4, columns and rows 0, 4, 8 and so on
    // are white.
    uint8_t level = (column % cell == 0 || row % cell == 0) ? 255 : 0;
    pixel[0] = pixel[1] = pixel[2] = level;
  });
}

uint8_t* RowPixel(ImageRecord& record, int row, int column) {
  // Bytes per pixel is biBitCount / 8, which is 3 or 1; the 64-bit products keep row * stride from
  // overflowing.
  return record.pixels + int64_t{row} * record.stride + int64_t{column} * (record.info.biBitCount / 8);
}

const uint8_t* RowPixel(const ImageRecord& record, int row, int column) {
  return RowPixel(const_cast<ImageRecord&>(record), row, column);
}

std::vector<int> ColumnValues(const ImageRecord& record, int row) {
  std::vector<int> values;
  for (int column = 0; column < record.width; ++column) values.push_back(*RowPixel(record, row, column));
  return values;
}

std::vector<uint8_t> PixelBytes(const ImageRecord& record) {
  // A record with no memory or no rows gives an empty vector.
  if (!record.pixels || record.height <= 0) return {};
  return std::vector<uint8_t>(record.pixels,
                              record.pixels + int64_t{record.stride} * record.height);
}

