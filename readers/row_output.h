// The output stage both decoding drivers share: it stores decoded rows (top row first) bottom-up into
// an ImageRecord as 24-bit colour, 24-bit grey or 8-bit palette indices, and holds the colour
// reduction for module formats (grey conversion, adaptive palette, fixed palettes, snapping).
// It works on the library's decompression object, whose colour settings and output size the drivers
// fill in (on the module path the object only carries these values).
#pragma once
#include <cstdint>

#include <jpeglib.h>

#include "image/ImageRecord.h"

struct row_output;
using output_fn = void (*)(j_decompress_ptr, row_output*);
using put_rows_fn = void (*)(j_decompress_ptr, row_output*, JDIMENSION);

struct row_output {
  output_fn start_output;      // writes the colour table at the start
  put_rows_fn put_pixel_rows;  // stores exactly one row from buffer
  output_fn finish_output;     // writes the colour table at the end
  JSAMPARRAY buffer;           // one row of row_width bytes (at least 1) that the driver fills
  JDIMENSION buffer_height;    // 1
  int data_width;              // output_width x bytes per pixel
  int row_width;               // data_width rounded up to a multiple of 4 (the record's stride)
  int pad_bytes;
  int rows_stored;
  ImageRecord* record;
};

// One per load on the module path: the first 256 distinct colours looked up and their indices.
struct palette_memo {
  uint8_t red[256];
  uint8_t green[256];
  uint8_t blue[256];
  int count;
  int index[256];
};

// The palette installed by a host for LOAD_HOST_PALETTE. Nothing installs one, so it is empty.
struct host_palette_table {
  uint8_t red[256];
  uint8_t green[256];
  uint8_t blue[256];
  int count;
};
extern host_palette_table host_palette;

// Sets up the record for the output size and pixel format and obtains its pixel memory. Returns null,
// leaving no pixel memory, when the memory cannot be had or its size does not fit (the driver then
// ends the load with LOAD_STATUS_NO_MEMORY and stores no rows).
row_output* begin_row_output(j_decompress_ptr dobj, ImageRecord* record);
enum : int { LOAD_STATUS_NO_MEMORY = 250 };

void write_colour_table(j_decompress_ptr dobj, row_output* out, int map_colours, int entry_size);
bool display_is_palette();
void choose_quantize(j_decompress_ptr dobj, uint32_t flags);
void set_fixed_palette(j_decompress_ptr dobj, uint32_t flags);
void convert_row(j_decompress_ptr dobj, JSAMPROW out_row, JSAMPROW in_row, palette_memo* memo);
int grey_from_rgb(int red, int green, int blue);
int palette_index(j_decompress_ptr dobj, int red, int green, int blue, palette_memo* memo);
void snap_palette(j_decompress_ptr dobj);
