#include "readers/load_driver.h"

#include <cstring>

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
  resize(dobj);
  if (!(flags & LOAD_FIT)) return;
  while (dobj->scale_denom < 8 &&
         (dobj->output_width > max_width || dobj->output_height > max_height)) {
    dobj->scale_denom *= 2;
    resize(dobj);
  }
  if ((flags & LOAD_FIT_LARGER) && dobj->scale_denom > 1) {
    dobj->scale_denom /= 2;
    resize(dobj);
  }
}
