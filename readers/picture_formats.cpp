#include "readers/picture_formats.h"

#include <strings.h>

#include <cstring>

#include "readers/reader.h"

const picture_format picture_formats[] = {
    {"JPEG Images", {".jpg", ".jpeg", ".jpe", ".jfif"}, nullptr, true},
    {"GIF Images", {".gif"}, gif_init, true},
    {"BMP Images", {".bmp"}, bmp_init, true},
    {"Targa Images", {".tga"}, targa_init, false},
    {"FITS Images", {".fts", ".fits", ".fit"}, fits_init, false},
};
const int picture_format_count = int(sizeof picture_formats / sizeof picture_formats[0]);

bool has_extension(const char* path, const char* ext) {
  const char* dot = std::strrchr(path, '.');
  return dot && strcasecmp(dot, ext) == 0;
}

const picture_format& format_for_path(const char* path) {
  const picture_format* jpeg = &picture_formats[0];
  for (const picture_format& format : picture_formats) {
    if (!format.init) {
      jpeg = &format;
      continue;
    }
    for (const char* const* ext = format.extensions; *ext; ++ext)
      if (has_extension(path, *ext)) return format;
  }
  return *jpeg;
}
