// What the reader modules built on a decoding library (PNG, TIFF, WebP, HEIF) share: reading the
// whole file through the byte source and delivering a picture decoded whole in memory row by row.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include "readers/alpha_background.h"

struct reader_context;
struct byte_source;

// Reads from the source's current position to the end of the file into a block from malloc (so the
// encrypted container is unwrapped as for any reader), counted against the picture memory limit as
// the file grows. Returns 1 with *data (free it with std::free) and *size, or 0 with *data null after
// signalling 40 (an empty file), 118 (container key), LOAD_STATUS_TOO_LARGE or LOAD_STATUS_NO_MEMORY.
int read_whole_source(byte_source* src, reader_context* ctx, uint8_t** data, size_t* size);

// A row of width red-green-blue triples from malloc; null after signalling LOAD_STATUS_NO_MEMORY.
JSAMPROW new_rgb_row(reader_context* ctx, JDIMENSION width);

// A picture decoded whole (rows of red-green-blue or red-green-blue-alpha, top row first, `stride`
// bytes apart), delivered one row a call through row_pointer: rows without alpha where they lie,
// rows with alpha laid over the given background into a row of its own.
struct decoded_rows {
  const uint8_t* pixels;
  size_t stride;
  bool rgba;
  JSAMPROW row;  // with rgba: the delivered row, from malloc
  JSAMPROW row_pointer[1];
  JDIMENSION next_row;
};

// Starts delivering and announces the picture. Returns 1, or 0
// after signalling LOAD_STATUS_NO_MEMORY.
int start_decoded_rows(decoded_rows* rows, reader_context* ctx, const uint8_t* pixels, size_t stride,
                       bool rgba, JDIMENSION width, JDIMENSION height);
// The next row into row_pointer[0]: 1, or 0 past the last.
unsigned next_decoded_row(decoded_rows* rows, reader_context* ctx, background_channels background);
// Frees the own row.
void end_decoded_rows(decoded_rows* rows);
