// What the two decoding drivers (JPEG decoding in jpeg_reader.cpp, the module driver in
// module_driver.cpp) share: the request they carry, the load record their guarded steps work on,
// its first and last steps, the record's "no picture" state, and the choice of a reduction.
#pragma once
#include <csetjmp>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include "image/ImageRecord.h"
#include "readers/load_flags.h"
#include "readers/reader.h"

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

// What every load owns, at the start of each driver's own load record. The record lives in the
// driver's frame and the guarded steps reach it through a pointer, so its fields keep their values
// when a library error jumps back to exit_point.
struct driver_load {
  error_sink sink;
  jpeg_decompress_struct dobj;
  jmp_buf exit_point;
  FILE* file;
  driver_request request;
  int rows_begun;  // the picture is set up: from here on a failure keeps it, with status 0
  int32_t status;
};

// A load's first step, on a zero-filled load: prepares the request's record (prepare_load_record),
// hangs the sink on the library object and keeps the request. Returns 0 when the path is refused.
int begin_driver_load(driver_load* load, const driver_request& request);
// The first of the guarded steps: creates the library object and opens the file. Returns 0 with
// status LOAD_STATUS_CANNOT_OPEN when the file cannot be opened.
int open_driver_file(driver_load* load);
// Chooses the request's reduction (choose_reduction with `resize`) and notes it in the record.
void choose_load_scale(driver_load* load, void (*resize)(j_decompress_ptr));
// The row output could not be set up: the record holds no picture, and the status is the refusal
// counted since errors_before (a picture over the size limit) or else LOAD_STATUS_NO_MEMORY.
void refuse_picture(driver_load* load, int errors_before);
// A load's last step, once the caller has disarmed the exit point (library_exit null): the
// library's out-of-memory code becomes LOAD_STATUS_NO_MEMORY, the record gets the warning count,
// and the library object and the file are closed. Returns the status.
int32_t end_driver_load(driver_load* load);
