#include "writers/picture_writer.h"

#include <cerrno>
#include <cstring>

#include "image/BmpWriter.h"
#include "platform/safe_file.h"

int write_picture_file(const char* file_name, const ImageRecord& record, int format,
                       const WriteSettings& settings, std::string& failure) {
  const std::string name = file_name ? file_name : "";
  if (format == FORMAT_BMP) return WriteBmpFile(file_name, record, &failure);
  // What the format cannot store is refused before the target is touched.
  if (record.info.biWidth < 1 || record.info.biHeight < 1 || !record.pixels) {
    failure = "cannot write " + name + ": " + write_status_text(WRITE_NO_PIXELS, format);
    return 0;
  }
  SafeFile safe;
  if (!safe_file_begin(safe, file_name)) {
    failure = safe.failure;
    return 0;
  }
  errno = 0;
  const int status = encode_picture(safe.file, record, format, settings);
  if (status != WRITE_DONE) {
    // A refused write leaves the system's reason ("No space left on device") in errno.
    const int error = errno;
    safe_file_abandon(safe);
    failure = "cannot write " + name + ": " +
              (status == WRITE_STREAM_FAILED && error != 0 ? std::strerror(error) : write_status_text(status, format));
    return 0;
  }
  if (!safe_file_commit(safe)) {
    failure = safe.failure;
    return 0;
  }
  return 1;
}
