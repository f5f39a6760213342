// WebP writer: a record as a still WebP stream, lossy at quality 1..99 and lossless at 100. 8-bit
// records are expanded to colour.
#pragma once
#include <cstdio>

#include "image/ImageRecord.h"

// The largest side a WebP file can state.
constexpr int kWebpLargestSide = 16383;

// Encodes `record` (width and height at least 1, pixels present) into `out`. Returns a WriteStatus
// (writers/picture_writer.h); WRITE_TOO_WIDE for a side above kWebpLargestSide.
int encode_webp(FILE* out, const ImageRecord& record, int quality);
