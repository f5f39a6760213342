// The loader service: one worker thread, started on first use, runs every decode; callers post a
// request and (usually) wait for it. A one-entry cache lets a load started ahead of time (a
// non-waiting request) be taken over by a later request with the same path, flags and limits.
//
// Status: 0 finished (also for a reserved device name, and after an error once rows had begun), 39
// empty picture, 40 premature end of file, 118 container key missing or wrong, 119 cannot open (also a
// path of more than 255 characters), LOAD_STATUS_NO_MEMORY (row_output.h) when pixel memory cannot be
// had, otherwise the code recorded last by the reader or the JPEG library.
#pragma once
#include <cstdint>

#include "image/ImageRecord.h"
#include "readers/reader.h"

// Synchronous load into `record` (overwritten whole; it takes over ownership of the pixel memory; the
// caller releases what it held before). Returns the status.
int32_t load_image(const char* path, uint32_t max_width, uint32_t max_height, ImageRecord& record,
                   uint32_t flags, const char* key);
void post_load_request(const char* path, uint32_t max_width, uint32_t max_height, uint32_t flags,
                       const char* key, int wait);
void start_loader();

// The dispatch, callable on any thread: each call owns its decode objects. Expects `record` all zero.
int32_t read_image_file(const char* path, uint32_t max_width, uint32_t max_height,
                        ImageRecord& record, uint32_t flags, const char* key);
bool is_device_name(const char* path);
bool has_extension(const char* path, const char* ext);
int32_t read_with_module(const char* path, uint32_t max_width, uint32_t max_height,
                         ImageRecord& record, uint32_t flags, const char* key, int format);
void choose_module_scale(j_decompress_ptr dobj, uint32_t flags, uint32_t max_width,
                         uint32_t max_height);

// JPEG decoding (jpeg_reader.cpp).
int32_t read_jpeg_file(const char* path, uint32_t max_width, uint32_t max_height,
                       ImageRecord& record, uint32_t flags, const char* key);
