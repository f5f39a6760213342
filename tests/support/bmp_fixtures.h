// BMP files made in code, in every layout the reader accepts and in the broken ones it refuses, and a
// way to read pixels back out of a loaded record.
#pragma once
#include <cstdint>
#include <vector>

#include "image/ImageRecord.h"

struct BmpSpec {
  // 12 (OS/2 1.x), 40 (Windows), 64 (OS/2 2.x), 108 (V4) or 124 (V5); others written as 40
  int header_size = 40;
  int32_t width = 4;
  int32_t height = 3;          // negative: rows stored top row first
  int bits = 24;
  int planes = 1;
  uint32_t compression = 0;
  int32_t colours_used = 0;    // biClrUsed; not in a 12-byte header
  int palette_entries = -1;    // entries written; -1: as the reader expects (none at 24 bits)
  std::vector<uint32_t> palette{};  // 0xRRGGBB per entry; entries past its end get BmpDefaultColour
  int64_t extra_offset = 0;    // added to bfOffBits; a positive value also writes that many gap bytes
  uint16_t magic = 0x4D42;     // "BM"
  // width x |height| values, top row first: palette indices, 0xRRGGBB at 24 bits, the stored pixel
  // at 16 and 32 bits. Empty: indices (x + 3y) mod the palette size, or a colour made from x and y.
  std::vector<uint32_t> pixels{};
  // Red, green, blue (and alpha) masks: written after a 40-byte header when there are any, and in a
  // V4 or V5 header (zeros when empty).
  std::vector<uint32_t> masks{};
  std::vector<uint8_t> pixel_data{};  // when not empty: written in place of the rows (run-length data)
};

uint32_t BmpDefaultColour(int index);
// The palette entries the described file writes (-1 resolved).
int BmpPaletteEntries(const BmpSpec& spec);
// The value the described file stores at (x, y), top row first.
uint32_t BmpStoredValue(const BmpSpec& spec, int x, int y);
// The colour a reader should deliver at (x, y): the palette entry, black past the written palette.
uint32_t BmpExpectedColour(const BmpSpec& spec, int x, int y);

std::vector<uint8_t> MakeBmp(const BmpSpec& spec);

// The colour of a loaded record's pixel (x, y), top row first, as 0xRRGGBB (8-bit: via its palette).
uint32_t RecordColour(const ImageRecord& record, int x, int y);
