// The loader service: one worker thread, started on first use, runs every decode; callers post a
// request and (usually) wait for it. A one-entry cache lets a load started ahead of time (a
// non-waiting request) be taken over by a later request with the same path, flags and limits.
//
// Status: 0 finished (also after an error once rows had begun), 39 empty picture, 40 premature end of
// file, 118 container key missing or wrong, 119 cannot open (also anything that is not a regular file,
// such as a folder, pipe or device, and a path of more than 255 characters), LOAD_STATUS_NO_MEMORY
// (row_output.h) when pixel memory cannot be had, LOAD_STATUS_TOO_LARGE (picture_limits.h) for a
// picture over the memory limit, otherwise the code recorded last by the reader or the JPEG library.
#pragma once
#include <cstdint>

#include "image/ImageRecord.h"
#include "readers/reader.h"

// Synchronous load into `record` (overwritten whole; it takes over ownership of the pixel memory; the
// caller releases what it held before). Returns the status.
int32_t load_image(const char* path, uint32_t max_width, uint32_t max_height, ImageRecord& record,
                   uint32_t flags, const char* key);
// Stores a request (the key is copied) and wakes the worker. With `wait` the caller must hold the
// service, as load_image does, and returns when the load has finished. Without it the request takes
// the service itself (waiting for a load still running) and the worker frees it when the load ends;
// a later load_image with the same path, flags and limits then takes the result from the cache.
void post_load_request(const char* path, uint32_t max_width, uint32_t max_height, uint32_t flags,
                       const char* key, int wait);
void start_loader();

// The dispatch, callable on any thread: each call owns its decode objects. Expects `record` all zero.
int32_t read_image_file(const char* path, uint32_t max_width, uint32_t max_height,
                        ImageRecord& record, uint32_t flags, const char* key);
bool has_extension(const char* path, const char* ext);
int32_t read_with_module(const char* path, uint32_t max_width, uint32_t max_height,
                         ImageRecord& record, uint32_t flags, const char* key, int format);
void choose_module_scale(j_decompress_ptr dobj, uint32_t flags, uint32_t max_width,
                         uint32_t max_height);

// The module driver with its creation routine given directly (read_with_module looks it up in the
// module table by format); `format` 1 also asks the source for a GIF transparent colour.
using module_init_fn = reader_source* (*)(reader_context*);
int32_t read_with_reader(const char* path, uint32_t max_width, uint32_t max_height,
                         ImageRecord& record, uint32_t flags, const char* key, module_init_fn init,
                         int format);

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

// JPEG decoding (jpeg_reader.cpp).
int32_t read_jpeg_file(const char* path, uint32_t max_width, uint32_t max_height,
                       ImageRecord& record, uint32_t flags, const char* key);
