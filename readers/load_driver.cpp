/*
 * Shared first and last steps of the decoding drivers. prepare_load_record resets the record and
 * copies the path, begin_driver_load attaches the error sink, and open_driver_file creates the
 * library object and opens the file. choose_load_scale picks a power-of-two reduction.
 * end_driver_load maps the status and releases the object and the file. refuse_picture empties the
 * record when the row output fails.
 */
#include "readers/load_driver.h"

#include <cstring>

#include <jerror.h>

#include "platform/open_file.h"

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
  record.orientation = 0;
  record.format[0] = '\0';
  // A null path is refused. The copy takes length + 1 bytes so the terminator comes along.
  size_t length = path ? std::strlen(path) : 0;
  if (!path || length > LOAD_PATH_MAX) {
    record.file_name[0] = '\0';
    return 0;
  }
  std::memcpy(record.file_name, path, length + 1);
  return 1;
}

void clear_picture_size(ImageRecord& record) {
  record.width = record.height = 0;
  record.info.biWidth = record.info.biHeight = 0;
}

void choose_reduction(j_decompress_ptr dobj, uint32_t flags, uint32_t max_width,
                      uint32_t max_height, void (*resize)(j_decompress_ptr)) {
  dobj->scale_num = 1;
  dobj->scale_denom = 1;
  // resize runs after every scale change, because output_width and output_height hold only for the
  // current scale.
  resize(dobj);
  if (!(flags & LOAD_FIT)) return;
  // For 4000 x 3000 into 800 x 600: 1/2 gives 2000 x 1500, 1/4 gives 1000 x 750, and 1/8 gives 500
  // x 375, where the loop stops. The denominator never passes 8, even if the picture still does
  // not fit.
  while (dobj->scale_denom < 8 &&
         (dobj->output_width > max_width || dobj->output_height > max_height)) {
    dobj->scale_denom *= 2;
    resize(dobj);
  }
  // In that example LOAD_FIT_LARGER returns to 1/4, giving 1000 x 750, which is larger than the
  // limits. At 1/1 there is no step to take back.
  if ((flags & LOAD_FIT_LARGER) && dobj->scale_denom > 1) {
    dobj->scale_denom /= 2;
    resize(dobj);
  }
}

int begin_driver_load(driver_load* load, const driver_request& request) {
  if (!prepare_load_record(*request.record, request.path, request.max_width, request.max_height,
                           request.flags))
    return 0;
  // The sink is attached before jpeg_create_decompress, so errors from the first library call
  // reach it.
  load->dobj.err = std_error_sink(&load->sink);
  load->sink.image_name = request.path;
  load->request = request;
  return 1;
}

int open_driver_file(driver_load* load) {
  // The object is created before the file is opened, so end_driver_load can destroy it even when
  // the open fails.
  jpeg_create_decompress(&load->dobj);
  load->file = open_file_for_reading(load->request.path);
  if (load->file) return 1;
  load->status = LOAD_STATUS_CANNOT_OPEN;
  return 0;
}

void choose_load_scale(driver_load* load, void (*resize)(j_decompress_ptr)) {
  const driver_request& request = load->request;
  choose_reduction(&load->dobj, request.flags, request.max_width, request.max_height, resize);
  request.record->scale_num = load->dobj.scale_num;
  request.record->scale_denom = load->dobj.scale_denom;
}

void refuse_picture(driver_load* load, int errors_before) {
  clear_picture_size(*load->request.record);
  // A rise in error_count means the sink recorded the refusal, and its msg_code becomes the
  // status.
  load->status =
      load->sink.error_count > errors_before ? load->sink.pub.msg_code : LOAD_STATUS_NO_MEMORY;
}

int32_t end_driver_load(driver_load* load) {
  if (load->status == JERR_OUT_OF_MEMORY) load->status = LOAD_STATUS_NO_MEMORY;
  load->request.record->warnings = load->sink.pub.num_warnings;
  jpeg_destroy_decompress(&load->dobj);
  if (load->file) std::fclose(load->file);
  return load->status;
}
