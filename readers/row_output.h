// The output stage both decoding drivers share: it stores decoded rows (top row first) bottom-up into
// an ImageRecord as 24-bit colour, 24-bit grey or 8-bit palette indices, and holds the colour
// reduction for module formats (grey conversion, adaptive palette, fixed palettes, snapping).
// It works on the library's decompression object, whose colour settings and output size the drivers
// fill in (on the module path the object only carries these values).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs size_t and FILE declared first

#include <jpeglib.h>

#include "image/ImageRecord.h"
#include "readers/load_status.h"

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
  int bottom_up;  // rows are stored bottom row first, from the start of the block upward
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

// The palette installed by a host for LOAD_HOST_PALETTE. Nothing installs one, so it is empty (count
// 0) and selects an empty map.
struct host_palette_table {
  uint8_t red[256];
  uint8_t green[256];
  uint8_t blue[256];
  int count;
};
extern host_palette_table host_palette;

// Sets up the record for the output size and pixel format (8-bit indices when quantize_colors, else
// 24-bit grey or colour), obtains zero-filled pixel memory and places row_cursor just past its end.
// A block the record already holds is released and replaced: its size is unknown, so reusing it
// could overrun it.
// Returns null, with the record left without a picture (no pixel memory, width, height and stride 0),
// when the memory cannot be had, or, before allocating, when a dimension, the stride or
// stride x height exceeds 2^31 - 1 bytes (every user of the record counts in 32 bits). The driver
// then stores no rows and ends the load with LOAD_STATUS_NO_MEMORY. A picture over the size limit of
// picture_limits.h is refused before that, with LOAD_STATUS_TOO_LARGE recorded as an error in the
// sink; the driver then ends the load with that code.
row_output* begin_row_output(j_decompress_ptr dobj, ImageRecord* record);

// Makes the following stores take the rows bottom row first, for a source whose rows come in that
// order. Call it before the first row is stored.
void store_bottom_up(row_output* out);
// Zero-fills the rows stored so far.
void blank_stored_rows(row_output* out);

// Fills the record's colour table from entry 0: the colour map's entries (grey levels from its first
// row unless out_color_components is 3), or a 256-level grey ramp when there is no map; then zero
// entries up to map_colours (at most 256), which becomes biClrUsed. entry_size is 4 or 3 (no
// reserved byte).
void write_colour_table(j_decompress_ptr dobj, row_output* out, int map_colours, int entry_size);
// Whether the screen is a palette device, as the platform layer was told (never on the command line).
bool display_is_palette();
// quantize_colors from the screen, then LOAD_GREY, LOAD_QUANTIZE and LOAD_NO_QUANTIZE in that order.
void choose_quantize(j_decompress_ptr dobj, uint32_t flags);
// Whether choose_quantize will ask for palette indices.
bool quantize_wanted(uint32_t flags);
// Fills the already allocated colormap (3 rows of 256) with the host palette under LOAD_HOST_PALETTE
// (its count may be 0), else with the 3-3-2 palette; sets enable_external_quant.
void set_fixed_palette(j_decompress_ptr dobj, uint32_t flags);
// Module formats: turns a delivered row (image_width RGB triples) into an output row, taking the first
// pixel of every scale_denom: RGB triples, grey levels (grey_from_rgb) or palette indices.
void convert_row(j_decompress_ptr dobj, JSAMPROW out_row, JSAMPROW in_row, palette_memo* memo);
// 0.55 x the length of the (red, green, blue) vector, truncated: 0..242. Not a luminance weighting.
int grey_from_rgb(int red, int green, int blue);
// The palette index of a colour: remembered, exact in the map, appended while the map has room, or
// the nearest entry (the lower index on a tie) once it is full. Always 0..255.
int palette_index(j_decompress_ptr dobj, int red, int green, int blue, palette_memo* memo);
// Replaces every colour of the map by its nearest 3-3-2 colour; indices already stored keep meaning.
void snap_palette(j_decompress_ptr dobj);
