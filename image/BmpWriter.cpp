/*
 * Writes an image record as an uncompressed BMP. The record is checked first, then its layout is
 * sized and held under the 2 GiB limit. A 14-byte file header, a 40-byte info header, the palette
 * for 8-bit records and each row then go through a SafeFile. That file is committed on success and
 * abandoned on any write failure. Returns 1 or 0, with the reason in `failure` when one is given.
 */
#include "image/BmpWriter.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/safe_file.h"

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int64_t kLargestFile = INT32_MAX;

struct Layout {
  int32_t colour_count;
  int64_t stride;
  int32_t pixel_offset;
  int64_t file_size;
};

// An 8-bit record always gets all 256 palette entries, so its pixels start at 14 + 40 + 1024 =
// 1078. A 24-bit record has none and starts at 54.
Layout LayoutOf(const ImageRecord& record) {
  bool has_palette = record.info.biBitCount == 8;
  Layout layout;
  layout.colour_count = has_palette ? 256 : 0;
  layout.stride = StrideFor(record.info.biWidth, has_palette ? 8 : 24);
  layout.pixel_offset = kFileHeaderSize + kInfoHeaderSize + 4 * layout.colour_count;
  layout.file_size = layout.stride * record.info.biHeight + layout.pixel_offset;
  return layout;
}

// Little-endian whatever the host's byte order.
void Put16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
  Put16(at, value);
  Put16(at + 2, value >> 16);
}

bool WriteBlock(FILE* file, const void* data, size_t size) {
  return size == 0 || std::fwrite(data, 1, size, file) == size;
}

bool WriteContents(FILE* file, const ImageRecord& record, const Layout& layout) {
  // Header bytes not set stay zero, the compression field at offset 16 among them.
  uint8_t file_header[kFileHeaderSize] = {'B', 'M'};
  Put32(file_header + 2, static_cast<uint32_t>(layout.file_size));
  Put32(file_header + 10, static_cast<uint32_t>(layout.pixel_offset));

  uint8_t info_header[kInfoHeaderSize] = {};
  Put32(info_header + 0, kInfoHeaderSize);
  Put32(info_header + 4, static_cast<uint32_t>(record.info.biWidth));
  Put32(info_header + 8, static_cast<uint32_t>(record.info.biHeight));
  Put16(info_header + 12, 1);
  Put16(info_header + 14, record.info.biBitCount);
  Put32(info_header + 32, static_cast<uint32_t>(layout.colour_count));

  if (!WriteBlock(file, file_header, sizeof file_header)) return false;
  if (!WriteBlock(file, info_header, sizeof info_header)) return false;
  if (!WriteBlock(file, record.palette, static_cast<size_t>(layout.colour_count) * sizeof(RgbQuad)))
    return false;
  const uint8_t* row = record.pixels;
  // A height of 0 writes no rows, which is why a null pixel block is accepted for it.
  for (int32_t i = 0; i < record.info.biHeight; ++i, row += layout.stride)
    if (!WriteBlock(file, row, static_cast<size_t>(layout.stride))) return false;
  return true;
}

}  // namespace

int WriteBmpFile(const char* file_name, const ImageRecord& record, std::string* failure) {
  if (failure) failure->clear();
  std::string unusable = "cannot write " + std::string(file_name ? file_name : "") + ": ";
  if (record.info.biWidth < 0 || record.info.biHeight < 0 ||
      (record.info.biHeight > 0 && !record.pixels)) {
    if (failure) *failure = unusable + "the picture is not a usable record";
    return 0;
  }
  Layout layout = LayoutOf(record);
  // The size goes into a 4-byte header field, so it is held at INT32_MAX.
  if (layout.file_size > kLargestFile) {
    if (failure) *failure = unusable + "a BMP file holds at most 2 GiB";
    return 0;
  }
  SafeFile safe;
  if (!safe_file_begin(safe, file_name)) {
    if (failure) *failure = safe.failure;
    return 0;
  }
  // errno is cleared so that a write failing without setting it reports EIO instead of a stale
  // error.
  errno = 0;
  if (!WriteContents(safe.file, record, layout)) {
    int error = errno;
    safe_file_abandon(safe);
    if (failure) *failure = unusable + std::strerror(error ? error : EIO);
    return 0;
  }
  if (safe_file_commit(safe)) return 1;
  if (failure) *failure = safe.failure;
  return 0;
}
