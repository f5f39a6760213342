// ImageRecord: the one in-memory form of a decoded picture, exchanged by the loader, the warp, the
// preview and the BMP writer. A plain value: copying it copies the pixel handle, not the pixels, and
// exactly one copy owns (and frees) the block.
#pragma once
#include <cstdint>

// The device-independent bitmap header as drawing calls and BMP files expect it (40 bytes).
struct BitmapInfoHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40, "bitmap header must be 40 bytes");

// One colour-table entry: blue, green, red, reserved (0).
struct RgbQuad {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
};
static_assert(sizeof(RgbQuad) == 4, "colour-table entry must be 4 bytes");

// Owner token of one block of pixel memory (see PixelMemory.h); null when there is none.
using PixelHandle = void*;

// All-zero is the empty record. Pixel memory holds `height` rows of `stride` bytes, bottom row first;
// a row is `width` palette indices (8-bit) or blue-green-red triples (24-bit), padded with zeros to a
// multiple of 4 bytes. `info` and `palette` lie next to each other and together form the 40-byte
// header plus 256-entry colour table that drawing and the BMP writer use unchanged.
struct ImageRecord {
  char file_name[256];
  int32_t width;          // pixels held; below 1 means no picture
  int32_t height;
  int32_t source_width;   // size in the file (the target size for a warped record)
  int32_t source_height;
  uint32_t max_width;     // the load request's limits and flags
  uint32_t max_height;
  uint32_t load_flags;
  uint32_t scale_num;     // reduction ratio applied by the loader: scale_num / scale_denom
  uint32_t scale_denom;
  BitmapInfoHeader info;
  RgbQuad palette[256];
  int32_t has_transparent;
  RgbQuad transparent_colour;  // blue, green, red, 0
  int32_t is_encrypted;
  int32_t stride;              // bytes per stored row
  PixelHandle pixel_handle;
  uint8_t* row_cursor;         // used only while the loader stores rows
  uint8_t* pixels;
  int32_t orientation;         // the EXIF orientation the file gave (1-8), 0 when it gave none
  int32_t has_alpha;           // the file held transparency, laid over the alpha background on load
  char format[8];              // short name of the format that was read ("png"); empty when unknown
  int32_t warnings;            // warnings counted while loading (damaged or cut-short data); 0 if clean
};

// Bytes per stored row for a width and bit count (8 or 24): rounded up to a multiple of 4.
// Computed in 64 bits so that no width overflows.
inline int64_t StrideFor(int64_t width, int bits_per_pixel) {
  return ((width * (bits_per_pixel / 8)) + 3) / 4 * 4;
}
