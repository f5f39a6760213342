// JPEG decoding: read_jpeg_file, the driver that runs the library on a file, and its own data
// source, which reads the open file in 16384-byte blocks and unwraps the
// encrypted container on the way, so the library sees plain JPEG data either way.
//
// Its errors (39: the file is empty; 118: a container whose key is missing or wrong) go through the
// sink's error_exit and so leave the library call in progress; a file that ends early gets warning 114
// and an end-of-image marker, from which the library completes the picture.
#pragma once
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "image/ImageRecord.h"
#include "readers/crypt.h"

enum { JPEG_SOURCE_BLOCK_SIZE = 16384 };

struct jpeg_file_source {
  jpeg_source_mgr pub;
  crypt_state crypt;
  int is_encrypted;   // 1 once the first block was found to start with a container header
  const char* key;    // the request's key, or null
  FILE* input_file;   // opened and closed by read_jpeg_file
  JOCTET* buffer;     // JPEG_SOURCE_BLOCK_SIZE bytes
  int start_of_file;  // 1 until the first block has been read
  uint64_t bytes_read;  // from the file, container header included
  int ended;            // 1 once a read came back short: the whole file has been read
};

// Gives dobj a jpeg_file_source reading from `file` (made in the permanent pool the first time), with
// is_encrypted 0, no key and an empty buffer.
void use_jpeg_file_source(j_decompress_ptr dobj, FILE* file);
void set_source_key(j_decompress_ptr dobj, const char* key);
int source_is_encrypted(j_decompress_ptr dobj);

// Decodes the JPEG file at `path` into `record` (see loader.h for the statuses).
int32_t read_jpeg_file(const char* path, uint32_t max_width, uint32_t max_height,
                       ImageRecord& record, uint32_t flags, const char* key);
