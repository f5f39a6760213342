// Pictures made in code for tests and benchmarks. Every maker returns a record laid out as the loader
// leaves one (header, stride, zero-filled padding, bottom-up rows) that owns fresh pixel memory;
// release it with FreePixels or hand it to a PixelOwner.
#pragma once
#include <cstdint>
#include <vector>

#include "image/ImageRecord.h"
#include "image/PixelOwner.h"  // PixelOwner, for the tests

// A 24-bit or 8-bit record of the given size with zero-filled pixel memory (8-bit records get a grey
// ramp palette: entry i is (i, i, i)).
ImageRecord MakeRecord24(int width, int height);
ImageRecord MakeRecord8(int width, int height);

// Every pixel blue, green, red.
ImageRecord MakeSolid(int width, int height, uint8_t blue, uint8_t green, uint8_t red);
// Column j holds value j % 256 in all three channels, on every row.
ImageRecord MakeColumnRamp(int width, int height);
// Channels that vary independently: blue with the column, green with the storage row, red with both;
// no two neighbouring pixels are equal, so any misplaced sample shows.
ImageRecord MakeGradient(int width, int height);
// Every byte pseudo-random, the same for the same seed: no structure for a kernel to get right by luck.
ImageRecord MakeNoise(int width, int height, uint32_t seed);
// White lines one pixel wide every `cell` columns and rows (starting at 0) on black.
ImageRecord MakeGrid(int width, int height, int cell);

// The pixel at `column` of storage row `row` (row 0 is the bottom row): 3 bytes blue, green, red for
// 24-bit records, one palette index for 8-bit records.
uint8_t* RowPixel(ImageRecord& record, int row, int column);
const uint8_t* RowPixel(const ImageRecord& record, int row, int column);

// The blue byte of every column of one storage row: with MakeColumnRamp sources these are the source
// columns sampled.
std::vector<int> ColumnValues(const ImageRecord& record, int row = 0);
// The whole block of pixel memory, stride x height bytes, padding included.
std::vector<uint8_t> PixelBytes(const ImageRecord& record);

// 64-bit FNV-1a of a byte sequence: the fingerprint recorded outputs are compared by.
inline uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
  return hash;
}
