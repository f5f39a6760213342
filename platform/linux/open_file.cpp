#include "platform/open_file.h"

#include <sys/stat.h>

FILE* open_file_for_reading(const char* path) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return nullptr;
  struct stat status;
  if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}
