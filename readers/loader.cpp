#include "readers/loader.h"

#include <cstdio>
#include <cstring>

#include "image/PixelMemory.h"
#include "readers/format_signature.h"

#include "readers/jpeg_reader.h"
#include "readers/load_driver.h"
#include "readers/module_driver.h"

namespace {

int32_t read_as(const picture_format& format, const char* path, uint32_t max_width,
                uint32_t max_height, ImageRecord& record, uint32_t flags, const char* key) {
  int32_t status =
      format.init ? read_with_reader(path, max_width, max_height, record, flags, key, format.init)
                  : read_jpeg_file(path, max_width, max_height, record, flags, key);
  if (!record.format[0]) std::snprintf(record.format, sizeof record.format, "%s", format.name);
  return status;
}

// Whether a load that ended without a picture may have met a file of another format: not when the
// file could not be opened or unwrapped, nor when the reader took the picture but could not hold it.
bool may_be_another_format(int32_t status) {
  return status != LOAD_STATUS_CANNOT_OPEN && status != LOAD_STATUS_BAD_KEY &&
         status != LOAD_STATUS_NO_MEMORY && status != LOAD_STATUS_TOO_LARGE;
}

}  // namespace

int32_t read_image_file(const char* path, uint32_t max_width, uint32_t max_height,
                        ImageRecord& record, uint32_t flags, const char* key) {
  if (!path || std::strlen(path) > LOAD_PATH_MAX) {
    prepare_load_record(record, nullptr, max_width, max_height, flags);
    return LOAD_STATUS_CANNOT_OPEN;
  }
  const picture_format& routed = format_for_path(path);
  int32_t status = read_as(routed, path, max_width, max_height, record, flags, key);
  // A file named for one format that holds another (a PNG saved as .jpg) is read as what it holds
  // when the reader of its name refused it.
  if (record.width < 1 && may_be_another_format(status)) {
    const picture_format* held = format_named(signature_name(file_signature_format(path, key)));
    if (held && held->init != routed.init) {
      FreePixels(record);
      std::memset(&record, 0, sizeof record);
      status = read_as(*held, path, max_width, max_height, record, flags, key);
    }
  }
  return status;
}
