// The warp's mathematics and the per-column and per-row tables its kernels read: positions mapped to
// the source (forward or inverse), indices clamped to the picture, fractions and weights. Private to
// image/: the public entry points are in Warp.h and WarpPlan.h.
#pragma once
#include <cstdint>
#include <memory>
#include <new>

namespace warp {

constexpr int kBytesPerPixel = 3;

template <typename T>
std::unique_ptr<T[]> NewTable(int64_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(count)]);
}

// Truncation toward zero that stays defined for positions far outside the picture (factors beyond
// 0..1.5 reach them); every such index is clamped afterwards, so saturating changes no result.
int64_t Truncate(double value);

// At most size - 1, then at least 0: the edge sample repeats beyond the picture.
int32_t ClampIndex(int64_t index, int size);

// 0 .. 255, truncated toward zero; 0 for NaN, which only absurd positions produce.
uint8_t ToByte(double value);

// One axis of the mapping: destination index i of `count` (a fraction for pixel edges) maps to a
// source position in source pixels, through the warp curve or its inverse.
struct Axis {
  int count;
  int source_size;
  double factor;
  bool inverse;
  double Position(double index) const;
};

struct BilinearTap {
  int32_t near;     // clamped x0 or y0: byte offset of the column, or storage row
  int32_t far;      // clamped x0 + 1 or y0 + 1
  double fraction;  // position minus its truncation
};

struct BSplineTap {
  int32_t index[4];  // clamped x0 - 1 .. x0 + 2 (byte offsets) or y0 - 1 .. y0 + 2 (storage rows)
  double weight[4];  // BSplineWeight(m - dx) for columns, BSplineWeight(dy - n) for rows
};

// `scale` turns a column index into a byte offset (3) or leaves a row index as it is (1).
int32_t MakeNearestIndex(double position, int size, int scale);
BilinearTap MakeBilinearTap(double position, int size, int scale);
BSplineTap MakeBSplineTap(double position, int size, int scale, bool is_row);

// The area kernel's weights along one axis. Destination pixel i covers the source interval between
// the mapped positions of its edges i and i + 1, source pixel s covering [s, s + 1). An interval
// shorter than one pixel is widened to one pixel about its middle, which is linear interpolation
// there; the two meet without a step at length 1. Weights are the covered fractions divided by the
// interval's length; coverage beyond the picture counts for the edge pixel.
struct AreaTable {
  std::unique_ptr<int32_t[]> start;  // per destination pixel: its first tap; start[count] ends the last
  std::unique_ptr<int32_t[]> index;  // per tap: clamped source index times the scale
  std::unique_ptr<double[]> weight;  // per tap
  int most_taps = 0;                 // the largest tap count of one destination pixel
  bool Build(const Axis& axis, int scale);
};

}  // namespace warp
