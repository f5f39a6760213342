/*
 * Holds the table of readable formats and the lookups over it. format_for_path walks the rows in
 * order and returns the first whose extensions match the path's, falling back to the row without a
 * reader module (JPEG). format_named finds a row by its short name.
 */
#include "readers/picture_formats.h"

#include <strings.h>

#include <cstring>

#include "readers/reader.h"

const picture_format picture_formats[] = {
    {"JPEG Images", {".jpg", ".jpeg", ".jpe", ".jfif"}, nullptr, true, "jpeg"},
    {"GIF Images", {".gif"}, gif_init, true, "gif"},
    {"BMP Images", {".bmp"}, bmp_init, true, "bmp"},
    {"Targa Images", {".tga"}, targa_init, false, "targa"},
    {"FITS Images", {".fts", ".fits", ".fit"}, fits_init, false, "fits"},
    {"PNG Images", {".png"}, png_init, true, "png"},
    {"TIFF Images", {".tif", ".tiff"}, tiff_init, true, "tiff"},
    {"WebP Images", {".webp"}, webp_init, true, "webp"},
    {"HEIF Images", {".heic", ".heif", ".avif"}, heif_init, true, "heif"},
};
const int picture_format_count = int(sizeof picture_formats / sizeof picture_formats[0]);

bool has_extension(const char* path, const char* ext) {
  // Only the text from the last dot on is compared, so "a.png.jpg" matches ".jpg" and a name with
  // no dot matches nothing.
  const char* dot = std::strrchr(path, '.');
  return dot && strcasecmp(dot, ext) == 0;
}

const picture_format& format_for_path(const char* path) {
  const picture_format* jpeg = &picture_formats[0];
  for (const picture_format& format : picture_formats) {
    // The JPEG row's extensions are never tested: it is only remembered as the fallback for every
    // name no other row claims.
    if (!format.init) {
      jpeg = &format;
      continue;
    }
    for (const char* const* ext = format.extensions; *ext; ++ext)
      if (has_extension(path, *ext)) return format;
  }
  return *jpeg;
}

const picture_format* format_named(const char* name) {
  for (const picture_format& format : picture_formats)
    if (std::strcmp(format.name, name) == 0) return &format;
  return nullptr;
}
