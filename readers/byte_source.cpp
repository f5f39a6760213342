/*
 * Reads a module's file through one 4096-byte block buffer. On the first block it decides whether
 * the file is an encrypted container, and from then on it either deciphers each block or passes it
 * through. fill_block is the only way blocks enter the buffer; long reads of a plain file may
 * instead fread straight into the caller's memory. plain_filled minus bytes_left is always the
 * plain offset of the next byte. src_init must run before any read, and src_seek rebuilds that
 * same state from the file's start when a plain fseek cannot reach the position.
 */
#include "readers/byte_source.h"

#include <cstring>

#include "readers/reader.h"

void src_init(byte_source* src, reader_context* ctx) {
  std::memset(&src->crypt, 0, sizeof src->crypt);
  src->block = static_cast<unsigned char*>(
      ctx->mem->alloc_small(common_of(ctx), JPOOL_IMAGE, SOURCE_BLOCK_SIZE));
  src->next_byte = src->block;
  src->bytes_left = 0;
  // first_block 1 makes the next fill examine the block for a container header.
  src->first_block = 1;
  src->is_encrypted = 0;
  src->key = nullptr;
  src->input_file = nullptr;
  src->refused = 0;
  src->plain_filled = 0;
}

namespace {

// Reads and unwraps the next block. At the end of the file it returns 0, signalling 40 only when
// asked to.
int fill_block(byte_source* src, reader_context* ctx, bool signal_end) {
  size_t count = 0;
  // A refused container, or a missing file or block, reads as an empty file, so every later fill
  // ends as if at the end of the file.
  if (src->input_file && src->block && !src->refused)
    count = std::fread(src->block, 1, SOURCE_BLOCK_SIZE, src->input_file);
  if (count == 0) {
    if (signal_end) reader_error(common_of(ctx), LOAD_STATUS_PREMATURE_END);
    return 0;
  }
  long n = static_cast<long>(count);
  long skip = 0;
  if (src->first_block) {
    // crypt_open gives CRYPT_BAD_KEY, CRYPT_NOT_CONTAINER, or the number of leading bytes that a
    // container's header takes; those bytes are skipped.
    int32_t header = crypt_open(&src->crypt, src->key, src->block, n);
    if (header == CRYPT_BAD_KEY) {
      src->refused = 1;
      reader_error(common_of(ctx), LOAD_STATUS_BAD_KEY);
      return 0;
    }
    src->is_encrypted = header != CRYPT_NOT_CONTAINER;
    skip = src->is_encrypted ? header : 0;
  } else if (src->is_encrypted) {
    // crypt_take_skip gives how many leading bytes of this block are dropped before deciphering.
    skip = crypt_take_skip(&src->crypt, n);
  }
  if (src->is_encrypted) crypt_decode(&src->crypt, src->block + skip, n - skip);
  src->next_byte = src->block + skip;
  src->bytes_left = static_cast<int>(n - skip);
  src->first_block = 0;
  // Only bytes past the skip are counted, so src_tell gives plain offsets; for example, a
  // 4096-byte first block with a 32-byte header adds 4064.
  src->plain_filled += n - skip;
  return 1;
}

// A plain file past its first block: whole blocks can be read straight into the caller's memory.
bool reads_straight(const byte_source* src) {
  return src->input_file && !src->first_block && !src->is_encrypted && !src->refused;
}

}  // namespace

int src_fill_block(byte_source* src, reader_context* ctx) { return fill_block(src, ctx, true); }

int src_more_bytes(byte_source* src, reader_context* ctx) {
  // This loops because a successful fill can leave bytes_left 0 when the block held nothing past a
  // skip.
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

namespace {

// Copies up to n bytes; fewer only at the end of the file, which the fill has signalled.
long read_up_to(byte_source* src, reader_context* ctx, unsigned char* out, long n) {
  long copied = 0;
  while (copied < n) {
    const long wanted = n - copied;
    // Straight reads bypass the block and deciphering, so they need an empty buffer and an
    // unwrapped file. Only whole multiples of the block size go this way: wanting 10000 reads 8192
    // straight and the last 1808 through a fill.
    if (src->bytes_left == 0 && wanted >= SOURCE_BLOCK_SIZE && reads_straight(src)) {
      const size_t whole = size_t(wanted) / SOURCE_BLOCK_SIZE * SOURCE_BLOCK_SIZE;
      const size_t count = std::fread(out + copied, 1, whole, src->input_file);
      src->plain_filled += static_cast<long long>(count);
      copied += static_cast<long>(count);
      if (count == whole) continue;
      // The file ended: the fill below signals it.
    }
    if (src->bytes_left == 0) {
      if (!src_fill_block(src, ctx)) return copied;
      continue;  // a block may hold nothing past a header
    }
    const long chunk = wanted < src->bytes_left ? wanted : src->bytes_left;
    std::memcpy(out + copied, src->next_byte, static_cast<size_t>(chunk));
    src->next_byte += chunk;
    src->bytes_left -= static_cast<int>(chunk);
    copied += chunk;
  }
  return copied;
}

}  // namespace

int src_read_bytes(byte_source* src, reader_context* ctx, void* dest, long n) {
  return n <= 0 || src_read_available(src, ctx, dest, n) == n;
}

long src_read_available(byte_source* src, reader_context* ctx, void* dest, long n) {
  if (n <= 0) return 0;
  const long copied = read_up_to(src, ctx, static_cast<unsigned char*>(dest), n);
  if (copied < n) reader_error(common_of(ctx), LOAD_STATUS_PREMATURE_END);
  return copied;
}

// Straight reads add to plain_filled as well, so this holds whichever path read the bytes.
long long src_tell(const byte_source* src) { return src->plain_filled - src->bytes_left; }

int src_seek(byte_source* src, reader_context* ctx, long long position) {
  if (!src->input_file || src->refused) return 0;
  // On a file that is not a container, plain offsets are file offsets, so one fseek suffices once
  // the first block has been examined.
  if (!src->is_encrypted && !src->first_block) {
    if (std::fseek(src->input_file, static_cast<long>(position), SEEK_SET) != 0) return 0;
    src->plain_filled = position;
    src->bytes_left = 0;
    return 1;
  }
  // From the start, as on the first fill, then on to the position.
  if (std::fseek(src->input_file, 0, SEEK_SET) != 0) return 0;
  // This restores what src_init set, so the first fill examines the container header again and the
  // keystream starts over.
  std::memset(&src->crypt, 0, sizeof src->crypt);
  src->first_block = 1;
  src->is_encrypted = 0;
  src->plain_filled = 0;
  src->bytes_left = 0;
  while (src->plain_filled < position)
    if (!fill_block(src, ctx, false)) return 0;
  // For example, position 5000 on a plain file fills two blocks: plain_filled is 8192 with 4096
  // left, past is 3192, and next_byte moves 904 bytes into the second block.
  const long long past = src->plain_filled - position;
  src->next_byte += src->bytes_left - past;
  src->bytes_left = static_cast<int>(past);
  return 1;
}
