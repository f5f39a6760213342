#include "platform/executable_path.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {
bool path_replaced = false;
char replacement_path[4096];
}  // namespace

uint32_t GetExecutablePath(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  if (path_replaced) {
    const size_t length = std::strlen(replacement_path);
    if (length == 0 || length >= size) return 0;
    std::memcpy(buffer, replacement_path, length + 1);
    return static_cast<uint32_t>(length);
  }
  // readlink does not terminate the text and silently cuts it at the buffer's end, so a result that
  // fills the whole buffer may be cut and is refused.
  const ssize_t length = readlink("/proc/self/exe", buffer, size);
  if (length <= 0 || static_cast<size_t>(length) >= size) {
    buffer[0] = '\0';
    return 0;
  }
  buffer[length] = '\0';
  return static_cast<uint32_t>(length);
}

void SetExecutablePathForTesting(const char* path) {
  path_replaced = path != nullptr;
  std::snprintf(replacement_path, sizeof replacement_path, "%s", path != nullptr ? path : "");
}
