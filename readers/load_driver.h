// What the two decoding drivers (JPEG decoding in jpeg_reader.cpp, the module driver in
// module_driver.cpp) share: the request they carry, the record's first step and its "no picture"
// state, and the choice of a reduction.
#pragma once
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include "image/ImageRecord.h"
#include "readers/load_flags.h"

// A request as both drivers carry it into their guarded steps.
struct driver_request {
  const char* path;
  uint32_t max_width;
  uint32_t max_height;
  uint32_t flags;
  const char* key;
  ImageRecord* record;
};

// Longest path a request and a record hold; longer paths are refused with 119, never cut short.
enum { LOAD_PATH_MAX = 255 };
// Both drivers' first step on the record: the name, the request's limits and flags, no picture yet.
// Returns 0 (the name left empty) when the path is longer than LOAD_PATH_MAX.
int prepare_load_record(ImageRecord& record, const char* path, uint32_t max_width,
                        uint32_t max_height, uint32_t flags);
// The record says it holds no picture: width and height 0, in the record and in its header.
void clear_picture_size(ImageRecord& record);
// Sets scale 1/1 and, under LOAD_FIT, doubles scale_denom (up to 8) until the output fits
// max_width x max_height, then with LOAD_FIT_LARGER steps back once. `resize` sets output_width and
// output_height for the current scale.
void choose_reduction(j_decompress_ptr dobj, uint32_t flags, uint32_t max_width,
                      uint32_t max_height, void (*resize)(j_decompress_ptr));
