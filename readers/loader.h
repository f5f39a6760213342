// The loader service (load_service.cpp): one worker thread, started on first use, runs every decode; callers post a
// request and (usually) wait for it. A one-entry cache lets a load started ahead of time (a
// non-waiting request) be taken over by a later request with the same path, flags and limits.
//
// Status: 0 finished (also after an error once rows had begun), 39 empty picture, 40 premature end of
// file, 118 container key missing or wrong, 119 cannot open (also anything that is not a regular file,
// such as a folder, pipe or device, and a path of more than 255 characters), LOAD_STATUS_NO_MEMORY
// (row_output.h) when pixel memory cannot be had, LOAD_STATUS_TOO_LARGE (picture_limits.h) for a
// picture over the memory limit, otherwise the code recorded last by the reader or the JPEG library.
// Callers of the loader include this header alone: the flags, the statuses and the format table come
// with it, and nothing of the JPEG library.
#pragma once
#include <cstdint>

#include "image/ImageRecord.h"
#include "readers/load_flags.h"
#include "readers/load_status.h"
#include "readers/picture_formats.h"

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
// The format is chosen by the path's extension (picture_formats.h).
int32_t read_image_file(const char* path, uint32_t max_width, uint32_t max_height,
                        ImageRecord& record, uint32_t flags, const char* key);
