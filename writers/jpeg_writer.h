// JPEG writer: a record as a baseline JPEG stream. 24-bit records and expanded 8-bit ones are stored
// as colour; an 8-bit record whose palette is the grey ramp as grey. Below quality 90 the colour
// difference channels keep half the resolution both ways (4:2:0); from 90 up, all of it (4:4:4).
#pragma once
#include <cstdio>

#include "image/ImageRecord.h"

// The largest side a JPEG file can state.
constexpr int kJpegLargestSide = 65500;

// Encodes `record` (width and height at least 1, pixels present) into `out` at `quality` (1..100).
// Returns a WriteStatus (writers/picture_writer.h); WRITE_TOO_WIDE for a side above kJpegLargestSide.
int encode_jpeg(FILE* out, const ImageRecord& record, int quality);
