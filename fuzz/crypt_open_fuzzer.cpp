// Fuzzes the container decoder and the byte source. The input's first byte gives the key length
// (0: no key), the key follows, and the rest is the file. The file is examined by crypt_open as a
// first block and then read whole through the byte source, whose bytes must be the file itself for
// a plain file, or the file deciphered after its header for a container, and nothing more.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "readers/reader.h"

namespace {

// The bytes a reader should see, worked out on the whole file at once: the file itself, or for a
// container whose header lies in the first block the rest deciphered in one run of the keystream.
// Returns false when the file is refused (bad key).
bool ExpectedBytes(const std::vector<uint8_t>& file, const char* key,
                   std::vector<uint8_t>& expected, bool& is_container) {
  long first = static_cast<long>(std::min<size_t>(file.size(), SOURCE_BLOCK_SIZE));
  crypt_state state{};
  int32_t header = crypt_open(&state, key, file.data(), first);
  if (header == CRYPT_BAD_KEY) return false;
  if (header != CRYPT_NOT_CONTAINER && (header < 0 || header > first)) std::abort();
  is_container = header >= 0;
  if (!is_container) {
    expected = file;
    return true;
  }
  uint64_t skip = static_cast<uint64_t>(header) + state.skip_after_block;
  expected.assign(file.begin() + static_cast<long>(std::min<uint64_t>(skip, file.size())),
                  file.end());
  // Bytes skipped beyond the first block are not deciphered, so the keystream starts after them.
  crypt_decode(&state, expected.data(), static_cast<long>(expected.size()));
  return true;
}

// Reads `length` bytes through a byte source in steps of varied size, as the readers do, then
// checks that reading on past them fails cleanly.
std::vector<uint8_t> ReadThroughByteSource(const std::vector<uint8_t>& file, const char* key,
                                           size_t length, int& is_encrypted, bool& refused) {
  std::vector<uint8_t> delivered;
  FILE* input = file.empty() ? std::tmpfile()
                             : fmemopen(const_cast<uint8_t*>(file.data()), file.size(), "rb");
  if (!input) std::abort();

  error_sink sink;
  jpeg_decompress_struct dobj{};
  dobj.err = std_error_sink(&sink);
  jpeg_create_decompress(&dobj);
  reader_context ctx{};
  ctx.err = dobj.err;
  ctx.mem = dobj.mem;
  byte_source src{};
  src_init(&src, &ctx);
  src.input_file = input;
  src.key = key;

  refused = !src_fill_block(&src, &ctx) && sink.pub.msg_code == LOAD_STATUS_BAD_KEY;
  if (!refused) {
    std::vector<uint8_t> chunk;
    for (unsigned step = 0; delivered.size() < length; ++step) {
      if (step % 3 == 0) {
        int byte = src_read_byte(&src, &ctx);
        if (byte < 0 || byte > 255) std::abort();
        delivered.push_back(static_cast<uint8_t>(byte));
        continue;
      }
      size_t want = std::min<size_t>(step * 977 % 6000, length - delivered.size());
      chunk.assign(want, 0);
      if (!src_read_bytes(&src, &ctx, chunk.data(), static_cast<long>(want))) std::abort();
      delivered.insert(delivered.end(), chunk.begin(), chunk.end());
    }
    if (!file.empty() && sink.error_count != 0) std::abort();
    if (src_read_byte(&src, &ctx) != -1) std::abort();
    unsigned char spare[2];
    if (src_read_bytes(&src, &ctx, spare, 2) != 0) std::abort();
    if (sink.pub.msg_code != LOAD_STATUS_PREMATURE_END) std::abort();
  }
  is_encrypted = src.is_encrypted;
  jpeg_destroy_decompress(&dobj);
  std::fclose(input);
  return delivered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t key_length = std::min<size_t>(data[0] % 24, size - 1);
  std::string key_bytes(reinterpret_cast<const char*>(data + 1), key_length);
  const char* key = data[0] % 24 == 0 ? nullptr : key_bytes.c_str();
  std::vector<uint8_t> file(data + 1 + key_length, data + size);

  std::vector<uint8_t> expected;
  bool is_container = false;
  bool accepted = ExpectedBytes(file, key, expected, is_container);

  int is_encrypted = 0;
  bool refused = false;
  std::vector<uint8_t> delivered =
      ReadThroughByteSource(file, key, expected.size(), is_encrypted, refused);
  if (refused != !accepted) std::abort();
  if (accepted && (is_encrypted != static_cast<int>(is_container) || delivered != expected))
    std::abort();
  return 0;
}
