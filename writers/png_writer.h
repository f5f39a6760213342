// PNG writer: a record as a lossless PNG stream. 24-bit records become RGB; 8-bit ones keep their
// palette (only the entries the pixels use), or become grey when the palette is the grey ramp.
#pragma once
#include <cstdio>

#include "image/ImageRecord.h"

// Encodes `record` (width and height at least 1, pixels present) into `out` with Deflate `level`
// (0..9). Returns a WriteStatus (writers/picture_writer.h).
int encode_png(FILE* out, const ImageRecord& record, int level);
