// Writer rows: the rows of a record as encoders want them. Records keep the bottom row first and
// colours as blue-green-red triples (or palette indices); every file format here stores the top row
// first.
#pragma once
#include <cstdint>

#include "image/ImageRecord.h"

// 1 when the record holds palette indices (8 bits per pixel); any other bit count is 24-bit.
inline bool record_has_palette(const ImageRecord& record) { return record.info.biBitCount == 8; }

// Bytes per stored row, from the header (what the BMP writer also uses).
inline int64_t record_stride(const ImageRecord& record) {
  return StrideFor(record.info.biWidth, record_has_palette(record) ? 8 : 24);
}

// The stored row that is `row` from the top (0 = top).
inline const uint8_t* record_row_from_top(const ImageRecord& record, int64_t row) {
  return record.pixels + (int64_t{record.info.biHeight} - 1 - row) * record_stride(record);
}

// 1 when every palette entry i is the grey (i, i, i): such a record is a grey picture.
bool palette_is_grey_ramp(const ImageRecord& record);

// The number of palette entries the pixels use: one more than the highest index (at least 1).
int palette_entries_used(const ImageRecord& record);

// Writes `width` pixels of palette indices as blue-green-red (bgr = 1) or red-green-blue triples.
void expand_palette_row(const ImageRecord& record, const uint8_t* indices, int64_t width,
                        uint8_t* triples, bool bgr);

// Swaps blue-green-red triples into red-green-blue ones (`from` may not be `to`).
void swap_to_rgb(const uint8_t* from, int64_t width, uint8_t* to);
