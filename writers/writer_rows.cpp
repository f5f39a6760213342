/*
 * Helpers the encoders share: telling a grey-ramp palette, counting the palette entries in use,
 * expanding indices into triples and swapping triple order. They only read the record; results go
 * into buffers the caller gives.
 */
#include "writers/writer_rows.h"

bool palette_is_grey_ramp(const ImageRecord& record) {
  for (int i = 0; i < 256; ++i) {
    const RgbQuad& entry = record.palette[i];
    // All 256 entries are checked, even when the pixels use fewer.
    if (entry.rgbRed != i || entry.rgbGreen != i || entry.rgbBlue != i) return false;
  }
  return true;
}

int palette_entries_used(const ImageRecord& record) {
  int highest = 0;
  // Rows are read in stored order, since order does not matter here; the scan stops once index 255
  // is seen.
  for (int64_t row = 0; row < record.info.biHeight && highest < 255; ++row) {
    const uint8_t* indices = record.pixels + row * record_stride(record);
    for (int64_t x = 0; x < record.info.biWidth; ++x)
      if (indices[x] > highest) highest = indices[x];
  }
  // Pixels that are all index 0 give 1.
  return highest + 1;
}

void expand_palette_row(const ImageRecord& record, const uint8_t* indices, int64_t width,
                        uint8_t* triples, bool bgr) {
  for (int64_t x = 0; x < width; ++x, triples += 3) {
    const RgbQuad& entry = record.palette[indices[x]];
    triples[0] = bgr ? entry.rgbBlue : entry.rgbRed;
    triples[1] = entry.rgbGreen;
    triples[2] = bgr ? entry.rgbRed : entry.rgbBlue;
  }
}

void swap_to_rgb(const uint8_t* from, int64_t width, uint8_t* to) {
  for (int64_t x = 0; x < width; ++x, from += 3, to += 3) {
    to[0] = from[2];
    to[1] = from[1];
    to[2] = from[0];
  }
}
