// The module driver: runs one reader module (BMP, GIF, Targa, FITS, ...) and stores its rows through
// the row output, reduced, converted to grey or to a palette as the flags ask.
#pragma once
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include "image/ImageRecord.h"
#include "readers/picture_formats.h"

// Loads `path` with the module `init` creates. The GIF module's transparent colour is asked for.
int32_t read_with_reader(const char* path, uint32_t max_width, uint32_t max_height,
                         ImageRecord& record, uint32_t flags, const char* key, module_init_fn init);
// The same with the module of row `format` of picture_formats; 119 for a row without one.
int32_t read_with_module(const char* path, uint32_t max_width, uint32_t max_height,
                         ImageRecord& record, uint32_t flags, const char* key, int format);
// The module path's reduction: sizes round down but never to nothing.
void choose_module_scale(j_decompress_ptr dobj, uint32_t flags, uint32_t max_width,
                         uint32_t max_height);
