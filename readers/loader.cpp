#include "readers/loader.h"

#include <csetjmp>
#include <cstring>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>

#include <jerror.h>

#include "image/PixelMemory.h"
#include "platform/open_file.h"
#include "readers/row_output.h"

namespace {

// ---- The service --------------------------------------------------------------------------------
//
// Protocol. Three semaphores of maximum count 1 carry it all; there is no other lock.
//  - service_free (starts at 1) admits one client at a time to the request slots and service_record.
//    A waiting client (load_image) takes it before posting and gives it back after copying the
//    result out. A non-waiting poster takes it too, and the worker gives it back when that load ends;
//    so no semaphore is ever released beyond its count of 1, and a second poster waits for the first
//    load to finish instead of overwriting a request the worker is still reading.
//  - request_ready hands pending_request to the worker.
//  - load_done hands service_record and current_request back to a waiting client.
// The worker alone writes current_request and service_record, between taking request_ready and
// releasing load_done or service_free.

struct load_request {
  uint32_t flags;
  uint32_t max_width;
  uint32_t max_height;
  int32_t no_wait;
  int32_t status;
  char file_name[LOAD_PATH_MAX + 1];
  int path_too_long;  // the path did not fit file_name: the load is refused, never run on a cut path
  int has_key;
  // The slot keeps its own copy of the key: a non-waiting poster's string need not outlive the call.
  std::string key_text;

  const char* key() const { return has_key ? key_text.c_str() : nullptr; }
};

struct loader_service {
  std::binary_semaphore request_ready{0};
  std::binary_semaphore load_done{0};
  std::binary_semaphore service_free{1};
  load_request pending_request{};
  load_request current_request{};
  ImageRecord service_record{};
};

// Made once and never destroyed: the detached worker waits on its semaphores until the process ends.
loader_service* service = nullptr;
std::once_flag service_started;

bool served_from_cache(const loader_service& s) {
  const load_request& pending = s.pending_request;
  const load_request& current = s.current_request;
  return !pending.path_too_long && !current.path_too_long &&
         std::strcmp(current.file_name, pending.file_name) == 0 &&
         current.flags == pending.flags && current.max_width == pending.max_width &&
         current.max_height == pending.max_height && s.service_record.pixel_handle != nullptr;
}

void loader_thread() {
  loader_service& s = *service;
  for (;;) {
    s.request_ready.acquire();
    if (!served_from_cache(s)) {
      s.current_request = s.pending_request;
      load_request& request = s.current_request;
      if (s.service_record.pixel_handle) FreePixels(s.service_record);
      std::memset(&s.service_record, 0, sizeof s.service_record);
      if (request.path_too_long) {
        prepare_load_record(s.service_record, nullptr, request.max_width, request.max_height,
                            request.flags);
        request.status = LOAD_STATUS_CANNOT_OPEN;
      } else {
        request.status = read_image_file(request.file_name, request.max_width, request.max_height,
                                         s.service_record, request.flags, request.key());
      }
    }
    if (s.pending_request.no_wait)
      s.service_free.release();
    else
      s.load_done.release();
  }
}

// ---- The module driver --------------------------------------------------------------------------

struct module_row {
  int format;
  const char* extension;
  module_init_fn init;
};

// Dispatch order: the first matching extension wins. ".fits" and ".fit" are the usual names of FITS
// files besides ".fts"; no JPEG is ever named so.
const module_row module_table[] = {
    {1, ".gif", gif_init},  {2, ".bmp", bmp_init},   {3, ".tga", targa_init},
    {4, ".fts", fits_init}, {4, ".fits", fits_init}, {4, ".fit", fits_init},
};

// Everything one module load owns. It lives in read_with_reader's frame and the guarded steps reach
// it through a pointer, so its fields keep their values when a library error jumps back.
struct module_load {
  error_sink sink;
  jpeg_decompress_struct dobj;
  reader_context ctx;
  jmp_buf exit_point;
  palette_memo memo;
  FILE* file;
  reader_source* source;
  driver_request request;
  module_init_fn init;
  int format;
  int rows_begun;  // the row loop has started: from here on a failure keeps the picture
  int started;     // start_input was called and finish_input not yet
  int32_t status;
};

void finish_reader(module_load* load) {
  load->started = 0;
  load->source->src.finish_input(&load->ctx, &load->source->src);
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
      record.width = record.height = 0;
      record.info.biWidth = record.info.biHeight = 0;
      load->status = sink->pub.msg_code;
    }
    return;
  }
  jpeg_create_decompress(dobj);
  // The object never reads a JPEG stream: it owns the pools and carries the colour settings.
  dobj->is_decompressor = FALSE;
  reader_context* ctx = &load->ctx;
  ctx->image_name = request.path;
  ctx->err = dobj->err;
  ctx->mem = dobj->mem;

  load->file = open_file_for_reading(request.path);
  if (!load->file) {
    load->status = LOAD_STATUS_CANNOT_OPEN;
    return;
  }
  load->source = load->init(ctx);
  byte_source* src = &load->source->src;
  src->input_file = load->file;
  src->key = request.key;
  load->started = 1;
  src->start_input(ctx, src);
  if (sink->pub.num_warnings > 0) {
    finish_reader(load);
    load->status = sink->pub.msg_code;
    return;
  }
  record.is_encrypted = src->is_encrypted;
  record.has_alpha = load->source->has_alpha;
  record.source_width = int32_t(ctx->image_width);
  record.source_height = int32_t(ctx->image_height);
  record.scale_num = record.scale_denom = 1;
  if (ctx->image_width == 0 || ctx->image_height == 0) {
    finish_reader(load);
    load->status = LOAD_STATUS_EMPTY;
    return;
  }

  dobj->image_width = ctx->image_width;
  dobj->image_height = ctx->image_height;
  dobj->num_components = ctx->input_components;
  dobj->jpeg_color_space = ctx->in_color_space;
  dobj->output_scanline = 0;
  dobj->out_color_components = 3;
  choose_module_scale(dobj, request.flags, request.max_width, request.max_height);
  choose_quantize(dobj, request.flags);
  if (dobj->quantize_colors && dobj->out_color_space != JCS_GRAYSCALE) {
    dobj->actual_number_of_colors = 0;
    dobj->colormap =
        dobj->mem->alloc_sarray(reinterpret_cast<j_common_ptr>(dobj), JPOOL_IMAGE, 256, 3);
    if (request.flags & LOAD_FIXED_PALETTE) set_fixed_palette(dobj, request.flags);
  }
  record.scale_num = dobj->scale_num;
  record.scale_denom = dobj->scale_denom;

  row_output* out = begin_row_output(dobj, &record);
  if (!out) {
    finish_reader(load);
    record.width = record.height = 0;
    record.info.biWidth = record.info.biHeight = 0;
    // A picture over the size limit was refused with its own code; otherwise memory ran out.
    load->status = sink->error_count > 0 ? sink->pub.msg_code : LOAD_STATUS_NO_MEMORY;
    return;
  }
  out->start_output(dobj, out);
  uint8_t rgb[3];
  if (load->format == 1 && gif_transparent_colour(load->source, rgb)) {
    record.has_transparent = 1;
    record.transparent_colour = RgbQuad{rgb[2], rgb[1], rgb[0], 0};
  }
  if (sink->pub.num_warnings == 0) {
    dobj->mem->realize_virt_arrays(common_of(ctx));
    load->rows_begun = 1;
    // Every input row is converted (the adaptive palette sees them all); only rows 0, d, 2d, ... are
    // stored. The count is tested before each call, so no reader is asked for a row past its last.
    for (JDIMENSION n = 0; dobj->output_scanline < dobj->output_height; ++n) {
      JDIMENSION rows = src->get_pixel_rows(ctx, src);
      if (rows == 0 || sink->pub.num_warnings > 0) break;
      convert_row(dobj, out->buffer[0], load->source->buffer[0], &load->memo);
      if (n % dobj->scale_denom == 0) {
        out->put_pixel_rows(dobj, out, 1);
        dobj->output_scanline += 1;
      }
    }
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

// ---- Entry points ---------------------------------------------------------------------------------

void start_loader() {
  std::call_once(service_started, [] {
    service = new loader_service;
    std::thread(loader_thread).detach();
  });
}

void post_load_request(const char* path, uint32_t max_width, uint32_t max_height, uint32_t flags,
                       const char* key, int wait) {
  start_loader();
  loader_service& s = *service;
  // A waiting poster already holds service_free (load_image takes it); a non-waiting one takes it
  // here and the worker gives it back when the load ends.
  if (!wait) s.service_free.acquire();
  load_request& request = s.pending_request;
  size_t length = path ? std::strlen(path) : 0;
  request.path_too_long = !path || length > LOAD_PATH_MAX;
  if (request.path_too_long) {
    request.file_name[0] = '\0';
  } else {
    std::memcpy(request.file_name, path, length + 1);
  }
  request.max_width = max_width;
  request.max_height = max_height;
  request.flags = flags;
  request.has_key = key != nullptr;
  request.key_text = key ? key : "";
  request.no_wait = wait ? 0 : 1;
  s.request_ready.release();
  if (wait) s.load_done.acquire();
}

int32_t load_image(const char* path, uint32_t max_width, uint32_t max_height, ImageRecord& record,
                   uint32_t flags, const char* key) {
  start_loader();
  loader_service& s = *service;
  s.service_free.acquire();
  post_load_request(path, max_width, max_height, flags, key, 1);
  record = s.service_record;
  int32_t status = s.current_request.status;
  // The caller's copy owns the pixel memory now; the service forgets it, so a synchronous load is
  // never followed by a cache hit.
  s.service_record.pixel_handle = nullptr;
  s.service_record.pixels = nullptr;
  s.service_record.row_cursor = nullptr;
  s.service_free.release();
  return status;
}

int prepare_load_record(ImageRecord& record, const char* path, uint32_t max_width,
                        uint32_t max_height, uint32_t flags) {
  std::memset(&record.info, 0, sizeof record.info);
  record.palette[0] = RgbQuad{};
  record.width = 0;
  record.height = 0;
  record.is_encrypted = 0;
  record.max_width = max_width;
  record.max_height = max_height;
  record.load_flags = flags;
  record.has_transparent = 0;
  record.has_alpha = 0;
  size_t length = path ? std::strlen(path) : 0;
  if (!path || length > LOAD_PATH_MAX) {
    record.file_name[0] = '\0';
    return 0;
  }
  std::memcpy(record.file_name, path, length + 1);
  return 1;
}

bool has_extension(const char* path, const char* ext) {
  const char* dot = std::strrchr(path, '.');
  return dot && strcasecmp(dot, ext) == 0;
}

int32_t read_image_file(const char* path, uint32_t max_width, uint32_t max_height,
                        ImageRecord& record, uint32_t flags, const char* key) {
  if (!path || std::strlen(path) > LOAD_PATH_MAX) {
    prepare_load_record(record, nullptr, max_width, max_height, flags);
    return LOAD_STATUS_CANNOT_OPEN;
  }
  for (const module_row& row : module_table)
    if (has_extension(path, row.extension))
      return read_with_reader(path, max_width, max_height, record, flags, key, row.init, row.format);
  return read_jpeg_file(path, max_width, max_height, record, flags, key);
}

int32_t read_with_module(const char* path, uint32_t max_width, uint32_t max_height,
                         ImageRecord& record, uint32_t flags, const char* key, int format) {
  for (const module_row& row : module_table)
    if (row.format == format)
      return read_with_reader(path, max_width, max_height, record, flags, key, row.init, format);
  prepare_load_record(record, path, max_width, max_height, flags);
  return LOAD_STATUS_CANNOT_OPEN;
}

int32_t read_with_reader(const char* path, uint32_t max_width, uint32_t max_height,
                         ImageRecord& record, uint32_t flags, const char* key, module_init_fn init,
                         int format) {
  if (!prepare_load_record(record, path, max_width, max_height, flags))
    return LOAD_STATUS_CANNOT_OPEN;
  module_load load;
  std::memset(&load, 0, sizeof load);
  load.dobj.err = std_error_sink(&load.sink);
  load.sink.image_name = path;
  load.request = {path, max_width, max_height, flags, key, &record};
  load.init = init;
  load.format = format;
  run_module(&load);
  load.sink.library_exit = nullptr;
  // The user hears the first thing that went wrong: a key the container refused (not what the reader
  // made of the bytes it never got), or memory the library could not have.
  if (load.status != LOAD_STATUS_OK && load.source && load.source->src.refused)
    load.status = LOAD_STATUS_BAD_KEY;
  else if (load.status == JERR_OUT_OF_MEMORY)
    load.status = LOAD_STATUS_NO_MEMORY;
  record.warnings = load.sink.pub.num_warnings;
  if (load.file) std::fclose(load.file);
  jpeg_destroy_decompress(&load.dobj);
  return load.status;
}

void choose_module_scale(j_decompress_ptr dobj, uint32_t flags, uint32_t max_width,
                         uint32_t max_height) {
  dobj->scale_num = 1;
  dobj->scale_denom = 1;
  dobj->output_width = dobj->image_width;
  dobj->output_height = dobj->image_height;
  if (!(flags & LOAD_FIT)) return;
  // Reduced sizes round down, but never to nothing: a 4-pixel-wide strip at 1/8 keeps one column.
  auto resize = [dobj] {
    dobj->output_width = dobj->image_width * dobj->scale_num / dobj->scale_denom;
    dobj->output_height = dobj->image_height * dobj->scale_num / dobj->scale_denom;
    if (dobj->output_width == 0) dobj->output_width = 1;
    if (dobj->output_height == 0) dobj->output_height = 1;
  };
  while (dobj->scale_denom < 8 &&
         (dobj->output_width > max_width || dobj->output_height > max_height)) {
    dobj->scale_denom *= 2;
    resize();
  }
  if ((flags & LOAD_FIT_LARGER) && dobj->scale_denom > 1) {
    dobj->scale_denom /= 2;
    resize();
  }
}
