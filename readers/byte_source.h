// Block-buffered reading of a module's file in 4096-byte blocks, transparently unwrapping the
// encrypted container: whether the file is a container is decided once, on its first block; after
// that each block is deciphered (the keystream running on across blocks) or passed through.
//
// Errors go to the reader context's error sink: 40 (premature end of file) and 118 (container key
// missing or wrong). Every operation returns normally afterwards. A container that was refused stays
// refused: later fills signal 40 as at the end of the file, so enciphered bytes are never delivered
// as if they were plain.
#pragma once
#include <cstdio>

#include "readers/crypt.h"

struct reader_context;
struct byte_source;

using start_input_fn = void (*)(reader_context*, byte_source*);
using get_pixel_rows_fn = unsigned (*)(reader_context*, byte_source*);
using finish_input_fn = void (*)(reader_context*, byte_source*);

enum { SOURCE_BLOCK_SIZE = 4096 };

struct byte_source {
  start_input_fn start_input;
  get_pixel_rows_fn get_pixel_rows;
  finish_input_fn finish_input;
  crypt_state crypt;
  int is_encrypted;         // 1 once the first block carried a container header
  const char* key;          // the caller's key, or null
  unsigned char* block;     // SOURCE_BLOCK_SIZE bytes from the image pool
  unsigned char* next_byte;
  int bytes_left;
  int first_block;          // 1 until the first block has been read and examined
  FILE* input_file;         // set (and later closed) by the loader
  int refused;              // 1 after a container was refused (118): nothing more is read
  long long plain_filled;   // plain (deciphered) bytes the fills have delivered so far
};

// Prepares the byte-source part of a freshly created source object: allocates `block` from ctx's
// image pool, bytes_left 0, first_block 1, is_encrypted 0, key and input_file null. The three
// operations are the module's and are left alone.
void src_init(byte_source* src, reader_context* ctx);
// Reads and unwraps the next block. Returns 1, or 0 after signalling 40 (nothing read) or 118.
int src_fill_block(byte_source* src, reader_context* ctx);
// 1 when at least one more byte can be read; 0 at the end of the file, signalling nothing (a refused
// container signals 118 as any fill does).
int src_more_bytes(byte_source* src, reader_context* ctx);
// The next byte as 0..255, or -1 after signalling 40.
int src_read_byte(byte_source* src, reader_context* ctx);
// Copies the next n bytes to dest. Returns 1 (also for n <= 0), or 0 after signalling 40.
// Long reads of a plain file go straight to dest, many blocks at a time.
int src_read_bytes(byte_source* src, reader_context* ctx, void* dest, long n);
// Copies up to n bytes to dest as src_read_bytes does and returns how many; fewer only at the end of
// the file, which it has then signalled (40) as src_read_bytes does.
long src_read_available(byte_source* src, reader_context* ctx, void* dest, long n);
// The position of the next byte among the plain bytes of the file (past a container's header).
long long src_tell(const byte_source* src);
// Goes back to a position src_tell gave, for a module that reads its data more than once. A
// container is read again from its start (the keystream runs on from there). Returns 1, or 0 when
// the file cannot seek (a pipe), signalling nothing.
int src_seek(byte_source* src, reader_context* ctx, long long position);
