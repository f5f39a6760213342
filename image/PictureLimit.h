// The one limit on the memory a picture may claim, shared by the loader (which refuses a file's
// header beyond it) and by whoever chooses a target size for the warp (which refuses the size before
// anything is allocated, so a typed 100000 x 100000 never starts a gigabyte allocation).
#pragma once
#include <cstdint>

#include "image/ImageRecord.h"

// The most one picture may take as pixel memory, and separately the most a decoder's picture-sized
// working buffers may take together: 1 GiB. A 100-megapixel photo (300 MB at 24 bits) fits with
// room to spare; so does a 24-bit picture of 16384 x 16384 (805 MB).
constexpr uint64_t PICTURE_MEMORY_LIMIT = uint64_t{1} << 30;

// 1 when a 24-bit picture of width x height (both at least 1) stays within the limit, rows padded.
inline int TargetFitsPictureLimit(int64_t width, int64_t height) {
  if (width < 1 || height < 1) return 1;
  return static_cast<uint64_t>(StrideFor(width, 24)) <= PICTURE_MEMORY_LIMIT / static_cast<uint64_t>(height);
}
