#include "readers/byte_source.h"

#include <cstring>

#include "readers/reader.h"

void src_init(byte_source* src, reader_context* ctx) {
  std::memset(&src->crypt, 0, sizeof src->crypt);
  src->block = static_cast<unsigned char*>(
      ctx->mem->alloc_small(common_of(ctx), JPOOL_IMAGE, SOURCE_BLOCK_SIZE));
  src->next_byte = src->block;
  src->bytes_left = 0;
  src->first_block = 1;
  src->is_encrypted = 0;
  src->key = nullptr;
  src->input_file = nullptr;
  src->refused = 0;
}

namespace {

// Reads and unwraps the next block. At the end of the file it returns 0, signalling 40 only when
// asked to.
int fill_block(byte_source* src, reader_context* ctx, bool signal_end) {
  size_t count = 0;
  if (src->input_file && src->block && !src->refused)
    count = std::fread(src->block, 1, SOURCE_BLOCK_SIZE, src->input_file);
  if (count == 0) {
    if (signal_end) reader_error(common_of(ctx), LOAD_STATUS_PREMATURE_END);
    return 0;
  }
  long n = static_cast<long>(count);
  long skip = 0;
  if (src->first_block) {
    int32_t header = crypt_open(&src->crypt, src->key, src->block, n);
    if (header == CRYPT_BAD_KEY) {
      src->refused = 1;
      reader_error(common_of(ctx), LOAD_STATUS_BAD_KEY);
      return 0;
    }
    src->is_encrypted = header != CRYPT_NOT_CONTAINER;
    skip = src->is_encrypted ? header : 0;
  } else if (src->is_encrypted) {
    skip = crypt_take_skip(&src->crypt, n);
  }
  if (src->is_encrypted) crypt_decode(&src->crypt, src->block + skip, n - skip);
  src->next_byte = src->block + skip;
  src->bytes_left = static_cast<int>(n - skip);
  src->first_block = 0;
  return 1;
}

}  // namespace

int src_fill_block(byte_source* src, reader_context* ctx) { return fill_block(src, ctx, true); }

int src_more_bytes(byte_source* src, reader_context* ctx) {
  while (src->bytes_left == 0)
    if (!fill_block(src, ctx, false)) return 0;
  return 1;
}

int src_read_byte(byte_source* src, reader_context* ctx) {
  while (src->bytes_left == 0) {
    if (!src_fill_block(src, ctx)) {
      reader_error(common_of(ctx), LOAD_STATUS_PREMATURE_END);
      return -1;
    }
  }
  src->bytes_left -= 1;
  return *src->next_byte++;
}

int src_read_bytes(byte_source* src, reader_context* ctx, void* dest, long n) {
  unsigned char* out = static_cast<unsigned char*>(dest);
  while (n > 0) {
    if (src->bytes_left == 0) {
      if (!src_fill_block(src, ctx)) {
        reader_error(common_of(ctx), LOAD_STATUS_PREMATURE_END);
        return 0;
      }
      continue;  // a block may hold nothing past a header
    }
    long chunk = n < src->bytes_left ? n : src->bytes_left;
    std::memcpy(out, src->next_byte, static_cast<size_t>(chunk));
    src->next_byte += chunk;
    src->bytes_left -= static_cast<int>(chunk);
    out += chunk;
    n -= chunk;
  }
  return 1;
}
