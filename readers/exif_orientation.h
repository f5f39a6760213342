// Orientation: the EXIF tag (values 1-8) with which cameras and phones say how a picture is to be
// turned for display, read from an APP1 segment, and the turn applied to a loaded record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image/ImageRecord.h"

// The orientation an APP1 segment's data ("Exif\0\0", then a TIFF structure) gives in its first
// directory: 1 (as stored) to 8, or 0 when the segment is not EXIF, is damaged, or holds no usable
// value. Every offset is checked against `size`.
int exif_orientation(const uint8_t* data, size_t size);

// Turns a loaded 8- or 24-bit record so that it shows as the orientation asks: 2 mirrored, 3 turned
// half way, 4 flipped, 5 transposed, 6 turned a quarter clockwise, 7 transversed, 8 turned a quarter
// anticlockwise (width and height swap for 5 to 8). Orientations 0 and 1 leave it alone.
// Returns 1, or 0 when the memory for the turned picture cannot be had (the record is then as it
// was).
int apply_orientation(ImageRecord& record, int orientation);
