/*
 * Implements the error sink every decoder shares and a few small helpers for reader modules.
 * reader_error, reader_warning and reader_trace store a code in msg_code and go through the
 * installed error_exit or emit_message. error_exit counts each error and leaves by library_exit
 * only when a driver has armed it and no reader is raising, so reports from readers always return.
 */
#include "readers/reader.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

// The library asks the error manager for its table; every text comes from status_text instead.
const char* const message_table[] = {"load status %d"};

void output_message(j_common_ptr cinfo) {
  char buffer[JMSG_LENGTH_MAX];
  cinfo->err->format_message(cinfo, buffer);
  // The diagnostic output discards the text.
}

void error_exit(j_common_ptr cinfo) {
  error_sink* sink = sink_of(cinfo);
  cinfo->err->output_message(cinfo);
  // Errors raise num_warnings too, so a zero there means nothing has been reported yet; the PNG
  // reader's error handler tests exactly that.
  cinfo->err->num_warnings += 1;
  sink->error_count += 1;
  // Library code cannot carry on after its own error: leave the library call for the driver's
  // clean-up. Readers and the byte source carry on themselves.
  if (!sink->reader_raising && sink->library_exit) std::longjmp(*sink->library_exit, 1);
}

void emit_message(j_common_ptr cinfo, int level) {
  jpeg_error_mgr* err = cinfo->err;
  if (level <= 0) {
    // Only the first warning is formatted unless trace_level is 3 or more, but every warning is
    // counted.
    if (err->num_warnings == 0 || err->trace_level >= 3) err->output_message(cinfo);
    err->num_warnings += 1;
  } else if (err->trace_level >= level) {
    err->output_message(cinfo);
  }
}

void reset_error_mgr(j_common_ptr cinfo) {
  cinfo->err->num_warnings = 0;
  cinfo->err->msg_code = 0;
  sink_of(cinfo)->error_count = 0;
}

}  // namespace

void format_message(j_common_ptr cinfo, char* buffer) {
  const char* name = sink_of(cinfo)->image_name;
  std::snprintf(buffer, JMSG_LENGTH_MAX, "Jpeg Error (%s): %s", name ? name : "unnamed image",
                status_text(cinfo->err->msg_code));
}

jpeg_error_mgr* std_error_sink(error_sink* sink) {
  // Zeroing the whole sink also leaves image_name, library_exit and reader_raising empty until the
  // driver sets them.
  std::memset(sink, 0, sizeof *sink);
  jpeg_error_mgr* err = &sink->pub;
  err->error_exit = error_exit;
  err->emit_message = emit_message;
  err->output_message = output_message;
  err->format_message = format_message;
  err->reset_error_mgr = reset_error_mgr;
  err->jpeg_message_table = message_table;
  err->last_jpeg_message = 0;
  err->addon_message_table = nullptr;
  err->first_addon_message = 0;
  err->last_addon_message = 0;
  return err;
}

void reader_error(j_common_ptr cinfo, int code) {
  error_sink* sink = sink_of(cinfo);
  cinfo->err->msg_code = code;
  // The previous flag is saved and restored, so a report raised during another report leaves the
  // outer state intact. While the flag is set, error_exit counts and returns even when
  // library_exit is armed.
  int was_raising = sink->reader_raising;
  sink->reader_raising = 1;
  cinfo->err->error_exit(cinfo);
  sink->reader_raising = was_raising;
}

void reader_warning(j_common_ptr cinfo, int code) {
  cinfo->err->msg_code = code;
  cinfo->err->emit_message(cinfo, -1);
}

void reader_trace(j_common_ptr cinfo, int code, int level) {
  cinfo->err->msg_code = code;
  cinfo->err->emit_message(cinfo, level);
}

unsigned no_pixel_rows(reader_context*, byte_source*) { return 0; }

void announce_rgb_picture(reader_context* ctx, JDIMENSION width, JDIMENSION height) {
  ctx->in_color_space = JCS_RGB;
  ctx->input_components = 3;
  ctx->data_precision = 8;
  ctx->image_width = width;
  ctx->image_height = height;
}
