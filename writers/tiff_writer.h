// TIFF writer: a record as a single-page, Deflate-compressed TIFF stream. 24-bit records become RGB,
// 8-bit ones keep their palette (or become grey when the palette is the grey ramp). Lossless.
#pragma once
#include <cstdio>

#include "image/ImageRecord.h"

// Encodes `record` (width and height at least 1, pixels present) into `out`. A stream that cannot
// seek (a pipe), or one not at its start, gets the file built in memory first. Returns a WriteStatus (writers/picture_writer.h).
int encode_tiff(FILE* out, const ImageRecord& record);
