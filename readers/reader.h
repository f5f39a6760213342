// Definitions every decoder shares: the counting error sink, the reader context and
// the contract between the module driver and the reader modules (BMP, GIF, Targa, FITS).
//
// Problems travel as numeric codes: the raiser stores the code in the sink's msg_code and calls
// error_exit (an error) or emit_message (level -1: a counted warning; level > 0: a trace note). The
// sink counts and returns; the drivers test the counters after each step.
//
// Errors raised by the JPEG library itself (while decoding, or in its memory manager, which the module
// path uses too) cannot return into the library safely. For those the driver arms `library_exit`
// around its library calls and error_exit jumps there after counting. Reader modules and the byte
// source report with reader_error / reader_warning, which always return, armed or not.
#pragma once
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "readers/alpha_background.h"
#include "readers/byte_source.h"
#include "readers/load_flags.h"
#include "readers/load_status.h"

// ---- Error sink -----------------------------------------------------------------------------------
// The library's error manager with the system's error counter beside it. `pub` comes first, so a
// pointer to the sink and to its `pub` are interchangeable.
struct error_sink {
  jpeg_error_mgr pub;
  int error_count;          // errors counted by error_exit
  const char* image_name;   // path named in formatted messages; null gives "unnamed image"
  jmp_buf* library_exit;    // armed by a driver around library calls; null when not armed
  int reader_raising;       // set while a reader or the byte source raises: error_exit returns
};

// Installs the five operations, a one-entry message table, and zeroes trace_level, num_warnings,
// error_count and msg_code. Returns the library record to hang on a library object's `err`.
jpeg_error_mgr* std_error_sink(error_sink* sink);

// The sink behind a library object (its `err` must have come from std_error_sink).
inline error_sink* sink_of(j_common_ptr cinfo) { return reinterpret_cast<error_sink*>(cinfo->err); }

// Formats the current message: the prefix "Jpeg Error (<name>): " (or "Jpeg Error (unnamed image): ")
// followed by the status_text of msg_code. `buffer` holds JMSG_LENGTH_MAX.
void format_message(j_common_ptr cinfo, char* buffer);

// Reporting from reader modules and the byte source: these always return to the caller.
void reader_error(j_common_ptr cinfo, int code);               // counted error
void reader_warning(j_common_ptr cinfo, int code);             // counted warning (level -1)
void reader_trace(j_common_ptr cinfo, int code, int level);    // trace note: msg_code only

// ---- Reader context -------------------------------------------------------------------------------
// The parameter block a reader module receives: the library's compression record (never used to
// compress) with the image name beside it. The driver sets image_name, err and mem; the reader fills
// image_width, image_height, input_components (3), in_color_space (JCS_RGB) and data_precision (8).
struct reader_context : jpeg_compress_struct {
  const char* image_name;
};
inline j_common_ptr common_of(reader_context* ctx) { return reinterpret_cast<j_common_ptr>(ctx); }

// ---- Reader-module contract -----------------------------------------------------------------------

// Every module's source object begins with this record (the byte source, whose first fields are the
// three operations), followed by the module's own fields.
struct reader_source {
  byte_source src;
  JSAMPARRAY buffer;        // its first row receives each delivered row: image_width RGB triples
  JDIMENSION buffer_height; // rows per call: 1
  int has_alpha;            // set by start_input: the picture has transparency, laid over the alpha
                            // background (alpha_background.h) in the rows delivered
  const char* format_name;  // set by start_input when it tells the format better than the file name
  // Set by start_input when the file embeds an ICC profile; the driver converts the delivered rows
  // from it to sRGB when the flags ask. Owned by the module, valid until finish_input.
  const uint8_t* icc_profile;
  size_t icc_profile_size;
  // Row order. A file that stores its bottom row first can be stored as it is read, with no
  // whole-picture buffer, when the output does not depend on the order of the rows (no adaptive
  // palette): the driver then sets any_row_order before start_input, and start_input may set
  // bottom_up, after which the rows are delivered bottom row first. A module that reads rows as
  // they are asked for where it used to read the whole picture first sets rows_void: when it stops
  // early (no row, or a problem reported), the driver blanks the rows already delivered, so a
  // damaged file gives the picture it gave before, nothing.
  int any_row_order;
  int bottom_up;
  int rows_void;
  // What modules that take it lay transparent pixels over, set by the driver before the first row:
  // the alpha background, in the profile's colours when the rows are then converted to sRGB.
  background_channels background;
};

// The row operation of a module before start_input installs its own, and after a refusal: no rows.
unsigned no_pixel_rows(reader_context* ctx, byte_source* src);

// How every module's start_input tells the driver the picture it found: width x height pixels of
// red, green and blue, 8 bits each.
void announce_rgb_picture(reader_context* ctx, JDIMENSION width, JDIMENSION height);

// A module's source object T (its record `pub` first, then `reader_context* context` among its own
// fields), zero-filled from ctx's image pool, with the module's start and finish operations, no rows
// yet, and its byte source prepared.
template <typename T>
T* new_reader_source(reader_context* ctx, start_input_fn start, finish_input_fn finish) {
  auto* s = static_cast<T*>(ctx->mem->alloc_small(common_of(ctx), JPOOL_IMAGE, sizeof(T)));
  std::memset(s, 0, sizeof *s);
  s->context = ctx;
  s->pub.src.start_input = start;
  s->pub.src.get_pixel_rows = no_pixel_rows;
  s->pub.src.finish_input = finish;
  src_init(&s->pub.src, ctx);
  return s;
}

// Creation routines: make the module's source object with new_reader_source. start_input installs
// get_pixel_rows.
reader_source* bmp_init(reader_context* ctx);
reader_source* gif_init(reader_context* ctx);
reader_source* targa_init(reader_context* ctx);
reader_source* fits_init(reader_context* ctx);
reader_source* png_init(reader_context* ctx);
reader_source* tiff_init(reader_context* ctx);
reader_source* webp_init(reader_context* ctx);
reader_source* heif_init(reader_context* ctx);

// Non-zero when the GIF file defines a transparent colour, written to rgb as red, green, blue.
int gif_transparent_colour(reader_source* source, uint8_t rgb[3]);
