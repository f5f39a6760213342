// The warp's row loops over the vector lanes: one routine per kernel that fills a range of destination
// rows from ready tables, in a portable form and, where the processor has them, with wide vectors.
// Both forms give the same bytes: per pixel the same double operations run in the same order as the
// plain formulas, the three channels side by side in the lanes of one vector. Private to image/.
#pragma once
#include <cstdint>
#include <memory>

#include "image/WarpTables.h"

namespace warp {

// The source block. Pixels are read four bytes at a time (the fourth belongs to the next pixel or to
// the row's padding and is ignored); only the row that ends the block, when rows have no padding,
// lacks that byte after its last pixel, so that one row is read from a copy with a spare byte.
// The stride may be negative (rows stored top first, `pixels` at the bottom row).
class SourceBlock {
 public:
  bool Prepare(const uint8_t* pixels, int width, int height, int stride);
  // `row` is a clamped storage row.
  const uint8_t* Row(int row) const {
    return row == spare_row_ ? spare_.get() : pixels_ + int64_t{row} * stride_;
  }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  const uint8_t* pixels_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int64_t stride_ = 0;
  int spare_row_ = -1;
  std::unique_ptr<uint8_t[]> spare_;
  int64_t spare_size_ = 0;
};

// Working memory of one thread's row loops, kept from one range of rows to the next and from one
// picture to the next: source rows converted to doubles (tagged with their row number) and the
// terms a kernel keeps between rows. Allocated on first use; a loop that cannot have it reads the
// source bytes directly, with the same results.
struct BandMemory {
  // Clears the tags and the failure: the source block changes between pictures.
  void Forget();
  // `count` doubles aligned to a cache line in the given store (0: converted rows, 1: kept terms), or
  // null when they cannot be had.
  double* Doubles(int store, int64_t count);
  static constexpr int kMostSlots = 64;
  int tags[kMostSlots];
  int slots = 0;
  bool failed = false;  // a loop that cannot work without memory found none

 private:
  struct Store {
    std::unique_ptr<double[]> block;
    int64_t count = 0;
  };
  Store stores_[2];
};

// Everything a range of rows needs; the tables hold one entry per destination row and column.
struct NearestJob {
  const SourceBlock* source;
  const int32_t* rows;     // source storage row per destination row
  const int32_t* columns;  // source byte offset per destination column
  uint8_t* dst;
  int dst_width;
  int64_t dst_stride;
};

template <typename Tap>
struct TapJob {
  const SourceBlock* source;
  const Tap* rows;
  const Tap* columns;
  uint8_t* dst;
  int dst_width;
  int64_t dst_stride;
  bool convert_rows;  // convert each source row to doubles once (pays when rows are read many times)
};

struct AreaJob {
  const SourceBlock* source;
  const AreaTable* rows;     // storage rows
  const AreaTable* columns;  // byte offsets
  uint8_t* dst;
  int dst_width;
  int64_t dst_stride;
};

// The lanes' one interface: a row loop per kernel, each filling destination rows [first, end).
struct RowLoops {
  void (*nearest)(const NearestJob& job, BandMemory& memory, int first, int end);
  void (*bilinear)(const TapJob<BilinearTap>& job, BandMemory& memory, int first, int end);
  void (*bspline)(const TapJob<BSplineTap>& job, BandMemory& memory, int first, int end);
  void (*area)(const AreaJob& job, BandMemory& memory, int first, int end);
};

// The widest loops the processor has when SetWarpWideVectors allows them, else the portable ones.
const RowLoops& ChooseRowLoops();

}  // namespace warp
