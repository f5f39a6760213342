#include "readers/module_driver.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "image/PixelMemory.h"
#include "readers/colour_profile.h"
#include "readers/load_driver.h"
#include "readers/reader.h"
#include "readers/row_output.h"

namespace {

// Reduced sizes round down, but never to nothing: a 4-pixel-wide strip at 1/8 keeps one column.
void resize_module_output(j_decompress_ptr dobj) {
  dobj->output_width = dobj->image_width * dobj->scale_num / dobj->scale_denom;
  dobj->output_height = dobj->image_height * dobj->scale_num / dobj->scale_denom;
  if (dobj->output_width == 0) dobj->output_width = 1;
  if (dobj->output_height == 0) dobj->output_height = 1;
}

// Everything one module load owns besides what every load owns.
struct module_load : driver_load {
  reader_context ctx;
  palette_memo memo;
  reader_source* source;
  module_init_fn init;
  int started;  // start_input was called and finish_input not yet
  srgb_conversion* to_srgb;  // from the file's colour profile, when the flags ask for sRGB
};

void finish_reader(module_load* load) {
  load->started = 0;
  load->source->src.finish_input(&load->ctx, &load->source->src);
}

// Opens the file, makes the module's source object and runs its start_input, then notes in the
// record what the module found. Returns 0 with the status set when the load ends here: the file
// cannot be opened, the module refused it, or the picture is empty.
int start_reader(module_load* load) {
  j_decompress_ptr dobj = &load->dobj;
  const driver_request& request = load->request;
  ImageRecord& record = *request.record;
  if (!open_driver_file(load)) return 0;
  // The object never reads a JPEG stream: it owns the pools and carries the colour settings.
  dobj->is_decompressor = FALSE;
  reader_context* ctx = &load->ctx;
  ctx->image_name = request.path;
  ctx->err = dobj->err;
  ctx->mem = dobj->mem;

  load->source = load->init(ctx);
  byte_source* src = &load->source->src;
  src->input_file = load->file;
  src->key = request.key;
  load->started = 1;
  load->source->any_row_order = !quantize_wanted(request.flags);
  src->start_input(ctx, src);
  if (load->sink.pub.num_warnings > 0) {
    finish_reader(load);
    load->status = load->sink.pub.msg_code;
    return 0;
  }
  record.is_encrypted = src->is_encrypted;
  record.has_alpha = load->source->has_alpha;
  if (load->source->format_name)
    std::snprintf(record.format, sizeof record.format, "%s", load->source->format_name);
  record.source_width = int32_t(ctx->image_width);
  record.source_height = int32_t(ctx->image_height);
  record.scale_num = record.scale_denom = 1;
  if (ctx->image_width == 0 || ctx->image_height == 0) {
    finish_reader(load);
    load->status = LOAD_STATUS_EMPTY;
    return 0;
  }
  return 1;
}

// Describes the module's rows to the library object, which the row output and the conversion read:
// their size and colours, the reduction, and the palette when the flags ask for one.
void describe_rows(module_load* load) {
  j_decompress_ptr dobj = &load->dobj;
  const reader_context* ctx = &load->ctx;
  const uint32_t flags = load->request.flags;
  dobj->image_width = ctx->image_width;
  dobj->image_height = ctx->image_height;
  dobj->num_components = ctx->input_components;
  dobj->jpeg_color_space = ctx->in_color_space;
  dobj->output_scanline = 0;
  dobj->out_color_components = 3;
  choose_load_scale(load, resize_module_output);
  choose_quantize(dobj, flags);
  if (dobj->quantize_colors && dobj->out_color_space != JCS_GRAYSCALE) {
    dobj->actual_number_of_colors = 0;
    dobj->colormap =
        dobj->mem->alloc_sarray(reinterpret_cast<j_common_ptr>(dobj), JPOOL_IMAGE, 256, 3);
    if (flags & LOAD_FIXED_PALETTE) set_fixed_palette(dobj, flags);
  }
}

// Asks for the next row; on the module's last word (no row, or a warning), blanks what it voided.
bool take_row(module_load* load, row_output* out) {
  byte_source* src = &load->source->src;
  if (src->get_pixel_rows(&load->ctx, src) != 0 && load->sink.pub.num_warnings == 0) return true;
  if (load->source->rows_void) blank_stored_rows(out);
  return false;
}

void convert_colours(module_load* load) {
  if (load->to_srgb)
    convert_to_srgb(load->to_srgb, load->source->buffer[0], load->ctx.image_width, 1,
                    size_t{load->ctx.image_width} * 3);
}

// Every input row is converted (the adaptive palette sees them all); only rows 0, d, 2d, ... are
// stored. The count is tested before each call, so no reader is asked for a row past its last.
void copy_rows(module_load* load, row_output* out) {
  j_decompress_ptr dobj = &load->dobj;
  for (JDIMENSION n = 0; dobj->output_scanline < dobj->output_height; ++n) {
    if (!take_row(load, out)) return;
    // Rows that are neither stored nor seen by the adaptive palette need no colour conversion.
    if (n % dobj->scale_denom == 0 || dobj->quantize_colors) convert_colours(load);
    convert_row(dobj, out->buffer[0], load->source->buffer[0], &load->memo);
    if (n % dobj->scale_denom == 0) {
      out->put_pixel_rows(dobj, out, 1);
      dobj->output_scanline += 1;
    }
  }
}

// Rows that come bottom row first: delivered row n is picture row height - 1 - n, stored when the
// top-first order would store it. There is no adaptive palette, so skipped rows need no converting.
void copy_rows_bottom_up(module_load* load, row_output* out) {
  j_decompress_ptr dobj = &load->dobj;
  const JDIMENSION height = dobj->image_height, step = dobj->scale_denom;
  store_bottom_up(out);
  for (JDIMENSION n = 0; n < height; ++n) {
    if (!take_row(load, out)) return;
    const JDIMENSION row = height - 1 - n;
    if (row % step != 0 || row / step >= dobj->output_height) continue;
    convert_colours(load);
    convert_row(dobj, out->buffer[0], load->source->buffer[0], &load->memo);
    out->put_pixel_rows(dobj, out, 1);
    dobj->output_scanline += 1;
  }
}

// The steps under one exit point. Reader modules report through the sink and return; only errors the
// library raises itself (its memory manager running out, a size it cannot allocate) jump back here.
void run_module(module_load* load) {
  j_decompress_ptr dobj = &load->dobj;
  error_sink* sink = &load->sink;
  const driver_request& request = load->request;
  ImageRecord& record = *request.record;
  load->sink.library_exit = &load->exit_point;
  if (setjmp(load->exit_point)) {
    // A module may hold its library's objects and memory of its own until finish_input.
    if (load->started) finish_reader(load);
    if (load->rows_begun) {
      load->status = LOAD_STATUS_OK;
    } else {
      // Ends as a failed start_input does: no picture.
      FreePixels(record);
      clear_picture_size(record);
      load->status = sink->pub.msg_code;
    }
    return;
  }
  if (!start_reader(load)) return;
  describe_rows(load);
  background_channels& background = load->source->background;
  background = alpha_background_channels();
  if (request.flags & LOAD_TO_SRGB) {
    const uint8_t* profile = load->source->icc_profile;
    const size_t profile_size = load->source->icc_profile_size;
    load->to_srgb = open_srgb_conversion(profile, profile_size, PIXELS_RGB);
    uint8_t colour[3] = {background.red, background.green, background.blue};
    if (load->to_srgb && srgb_colour_in_profile(profile, profile_size, colour))
      background = {colour[0], colour[1], colour[2]};
  }

  int errors_before = sink->error_count;
  row_output* out = begin_row_output(dobj, &record);
  if (!out) {
    finish_reader(load);
    refuse_picture(load, errors_before);
    return;
  }
  out->start_output(dobj, out);
  uint8_t rgb[3];
  if (load->init == gif_init && gif_transparent_colour(load->source, rgb)) {
    record.has_transparent = 1;
    record.transparent_colour = RgbQuad{rgb[2], rgb[1], rgb[0], 0};
  }
  if (sink->pub.num_warnings == 0) {
    dobj->mem->realize_virt_arrays(common_of(&load->ctx));
    load->rows_begun = 1;
    if (load->source->bottom_up)
      copy_rows_bottom_up(load, out);
    else
      copy_rows(load, out);
  }
  load->rows_begun = 1;
  if ((request.flags & LOAD_SNAP_PALETTE) && dobj->quantize_colors &&
      dobj->out_color_space != JCS_GRAYSCALE)
    snap_palette(dobj);
  finish_reader(load);
  out->finish_output(dobj, out);
  load->status = LOAD_STATUS_OK;
}

}  // namespace

int32_t read_with_reader(const char* path, uint32_t max_width, uint32_t max_height,
                         ImageRecord& record, uint32_t flags, const char* key, module_init_fn init) {
  module_load load{};
  load.init = init;
  if (!begin_driver_load(&load, {path, max_width, max_height, flags, key, &record}))
    return LOAD_STATUS_CANNOT_OPEN;
  run_module(&load);
  load.sink.library_exit = nullptr;
  close_srgb_conversion(load.to_srgb);
  // The user hears the first thing that went wrong: a key the container refused (not what the reader
  // made of the bytes it never got), or memory the library could not have.
  if (load.status != LOAD_STATUS_OK && load.source && load.source->src.refused)
    load.status = LOAD_STATUS_BAD_KEY;
  return end_driver_load(&load);
}

int32_t read_with_module(const char* path, uint32_t max_width, uint32_t max_height,
                         ImageRecord& record, uint32_t flags, const char* key, int format) {
  if (format >= 0 && format < picture_format_count && picture_formats[format].init)
    return read_with_reader(path, max_width, max_height, record, flags, key,
                            picture_formats[format].init);
  prepare_load_record(record, path, max_width, max_height, flags);
  return LOAD_STATUS_CANNOT_OPEN;
}

void choose_module_scale(j_decompress_ptr dobj, uint32_t flags, uint32_t max_width,
                         uint32_t max_height) {
  choose_reduction(dobj, flags, max_width, max_height, resize_module_output);
}
