/*
 * Seals a file into the encrypted container in two passes over the input. The first pass sums
 * every byte for the header that crypt_seal_header builds. The second enciphers 1 MiB blocks with
 * crypt_decode and writes them after the header through a SafeFile. The output is committed only
 * when every read and write succeeded; otherwise it is abandoned.
 */
#include "cli/seal_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/same_file.h"
#include "platform/open_file.h"
#include "platform/safe_file.h"
#include "readers/crypt.h"

namespace {

constexpr size_t kBlockSize = 1 << 20;

std::string CannotRead(const std::string& input, int error) {
  return "cannot read " + input + ": " + std::strerror(error ? error : EIO);
}

}  // namespace

std::string SealFile(const std::string& input, const std::string& output, const char* key,
                     int version, const char* file_key) {
  // The clash check runs before the input is opened or the output begun.
  std::string clash = OutputReplacesInput(output, IdentifyInputs({input}));
  if (!clash.empty()) return clash;
  // Cleared so that NotReadableReason sees only the error set by this open.
  errno = 0;
  FILE* in = open_file_for_reading(input.c_str());
  if (!in) return NotReadableReason(input);

  std::vector<unsigned char> block(kBlockSize);
  // The unsigned sum wraps modulo 2^32 on large files.
  uint32_t data_sum = 0;
  size_t count;
  while ((count = std::fread(block.data(), 1, block.size(), in)) > 0)
    for (size_t i = 0; i < count; ++i) data_sum += block[i];
  // The rewind prepares the second pass; a read error or failed seek closes the input and reports
  // it.
  if (std::ferror(in) || std::fseek(in, 0, SEEK_SET) != 0) {
    std::string failure = CannotRead(input, errno);
    std::fclose(in);
    return failure;
  }

  std::vector<unsigned char> header;
  if (!crypt_seal_header(key, version, file_key, data_sum, header)) {
    std::fclose(in);
    return "the key or file key cannot seal a container";
  }
  SafeFile safe;
  if (!safe_file_begin(safe, output.c_str())) {
    std::fclose(in);
    return safe.failure;
  }
  crypt_state state;
  // Version 1 enciphers the data with `key`, any other version with `file_key`.
  crypt_start_data(&state, version == 1 ? key : file_key);
  bool written = std::fwrite(header.data(), 1, header.size(), safe.file) == header.size();
  while (written && (count = std::fread(block.data(), 1, block.size(), in)) > 0) {
    crypt_decode(&state, block.data(), static_cast<long>(count));
    written = std::fwrite(block.data(), 1, count, safe.file) == count;
  }
  // Both errno values are taken before fclose can change them.
  int write_error = errno;
  bool read_failed = std::ferror(in);
  int read_error = errno;
  std::fclose(in);
  // A read failure is reported before a write failure, and either way the partial output is
  // abandoned.
  if (read_failed) {
    safe_file_abandon(safe);
    return CannotRead(input, read_error);
  }
  if (!written) {
    safe_file_abandon(safe);
    return "cannot write " + output + ": " + std::strerror(write_error ? write_error : EIO);
  }
  return safe_file_commit(safe) ? "" : safe.failure;
}
