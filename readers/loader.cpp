#include "readers/loader.h"

#include <cstring>

#include "readers/jpeg_reader.h"
#include "readers/load_driver.h"
#include "readers/module_driver.h"

int32_t read_image_file(const char* path, uint32_t max_width, uint32_t max_height,
                        ImageRecord& record, uint32_t flags, const char* key) {
  if (!path || std::strlen(path) > LOAD_PATH_MAX) {
    prepare_load_record(record, nullptr, max_width, max_height, flags);
    return LOAD_STATUS_CANNOT_OPEN;
  }
  const picture_format& format = format_for_path(path);
  if (format.init) return read_with_reader(path, max_width, max_height, record, flags, key, format.init);
  return read_jpeg_file(path, max_width, max_height, record, flags, key);
}
