#include "readers/exif_orientation.h"

#include <algorithm>
#include <cstring>

#include "image/PixelMemory.h"
#include "image/WarpThreads.h"

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;

// Reads the TIFF structure's integers in its own byte order.
struct tiff_reader {
  const uint8_t* data;
  size_t size;
  bool big_endian;

  bool u16(size_t at, uint16_t* value) const {
    if (at > size || size - at < 2) return false;
    *value = big_endian ? uint16_t(data[at] << 8 | data[at + 1]) : uint16_t(data[at + 1] << 8 | data[at]);
    return true;
  }
  bool u32(size_t at, uint32_t* value) const {
    uint16_t first, second;
    if (!u16(at, &first) || !u16(at + 2, &second)) return false;
    *value = big_endian ? uint32_t(first) << 16 | second : uint32_t(second) << 16 | first;
    return true;
  }
};

}  // namespace

int exif_orientation(const uint8_t* data, size_t size) {
  static const uint8_t kSignature[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (!data || size < sizeof kSignature + 8 || std::memcmp(data, kSignature, sizeof kSignature) != 0)
    return 0;
  tiff_reader tiff{data + sizeof kSignature, size - sizeof kSignature, false};
  if (tiff.data[0] == 'M' && tiff.data[1] == 'M') {
    tiff.big_endian = true;
  } else if (tiff.data[0] != 'I' || tiff.data[1] != 'I') {
    return 0;
  }
  uint16_t magic, entries;
  uint32_t directory;
  if (!tiff.u16(2, &magic) || magic != 42 || !tiff.u32(4, &directory) ||
      !tiff.u16(directory, &entries))
    return 0;
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t entry = size_t(directory) + 2 + size_t(i) * 12;
    uint16_t tag, type, value;
    uint32_t count;
    if (!tiff.u16(entry, &tag) || !tiff.u16(entry + 2, &type) || !tiff.u32(entry + 4, &count) ||
        !tiff.u16(entry + 8, &value))
      return 0;
    if (tag != kOrientationTag) continue;
    if (type != kShortType || count != 1 || value < 1 || value > 8) return 0;
    return value;
  }
  return 0;
}

namespace {

// Fills the turned picture tile by tile, so that the rows the source is read from stay in the cache
// when a quarter turn reads it down its columns. Every byte of each row is written, its padding too.
template <int Bytes>
void turn_pixels(const ImageRecord& from, ImageRecord& to, int orientation) {
  constexpr int64_t kTile = 64;
  const int64_t width = to.width, height = to.height;
  const bool swap = orientation >= 5;
  const bool mirror_x = orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7;
  const bool mirror_y = orientation == 3 || orientation == 4 || orientation == 7 || orientation == 8;
  // Coordinates count from the top left corner of the shown picture; rows are stored bottom-up.
  // Target pixel (x, y) takes the source pixel the orientation maps there: (u, v) are its
  // coordinates before the mirroring, swapped for 5 to 8.
  auto source_at = [&](int64_t x, int64_t y) {
    const int64_t u = mirror_x ? width - 1 - x : x;
    const int64_t v = mirror_y ? height - 1 - y : y;
    const int64_t source_x = swap ? v : u;
    const int64_t source_y = swap ? u : v;
    return (from.height - 1 - source_y) * int64_t(from.stride) + source_x * Bytes;
  };
  // One step to the right in the target is one step along a source row, or one row up or down it
  // for a quarter turn.
  const int64_t along = swap ? -int64_t(from.stride) : Bytes;
  const int64_t step = mirror_x ? -along : along;
  const int64_t padding = to.stride - width * Bytes;
  // Bands of tiles are shared between the cores as the warp shares its rows.
  const int bands = int((height + kTile - 1) / kTile);
  auto turn_bands = [&](int first_band, int end_band, int) {
    const int64_t bottom = std::min(end_band * kTile, height);
    for (int64_t top = first_band * kTile; top < bottom; top += kTile) {
      for (int64_t left = 0; left < width; left += kTile) {
        const int64_t right = std::min(left + kTile, width);
        for (int64_t y = top; y < top + kTile && y < height; ++y) {
          uint8_t* out = to.pixels + (height - 1 - y) * int64_t(to.stride) + left * Bytes;
          // An offset, not a pointer: after the last pixel it may point outside the source.
          int64_t in = source_at(left, y);
          for (int64_t x = left; x < right; ++x, out += Bytes, in += step)
            std::memcpy(out, from.pixels + in, Bytes);
          if (right == width && padding > 0) std::memset(out, 0, size_t(padding));
        }
      }
    }
  };
  warp::RunRowChunks(bands, warp::ThreadsFor(bands, width * kTile), turn_bands);
}

}  // namespace

int apply_orientation(ImageRecord& record, int orientation) {
  if (orientation < 2 || orientation > 8 || !record.pixels || record.width < 1 || record.height < 1)
    return 1;
  const int bytes = record.info.biBitCount == 8 ? 1 : 3;
  const bool swap = orientation >= 5;
  ImageRecord turned = record;
  turned.width = swap ? record.height : record.width;
  turned.height = swap ? record.width : record.height;
  turned.stride = int32_t(StrideFor(turned.width, bytes * 8));
  // Every byte is written below, the row padding as zeros.
  AllocUnfilledPixels(turned, uint64_t(turned.stride) * uint64_t(turned.height));
  if (!turned.pixels) return 0;
  if (bytes == 1) {
    turn_pixels<1>(record, turned, orientation);
  } else {
    turn_pixels<3>(record, turned, orientation);
  }
  FreePixels(record);
  turned.info.biWidth = turned.width;
  turned.info.biHeight = turned.height;
  turned.info.biSizeImage = uint32_t(turned.stride) * uint32_t(turned.height);
  turned.row_cursor = nullptr;
  record = turned;
  return 1;
}
