#include "image/Warp.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "image/PixelMemory.h"
#include "image/WarpPlan.h"

// The warp in its parts: WarpTables (the mathematics and the per-column and per-row tables),
// WarpLanes (the row loops over vector lanes), WarpThreads (rows shared between threads) and
// WarpPlan (all of them made ready for one size); this file holds the entry points of Warp.h.

namespace {

int RunOnce(int mode, const uint8_t* src, int src_width, int src_height, int src_stride, uint8_t* dst,
            int dst_width, int dst_height, int dst_stride, double factor_x, double factor_y) {
  WarpPlan* plan = CreateWarpPlan(src_width, src_height, dst_width, dst_height, factor_x, factor_y, mode);
  if (!plan) return 0;
  int done = ApplyWarpPlan(plan, src, src_stride, dst, dst_stride);
  DestroyWarpPlan(plan);
  return done;
}

}  // namespace

int WarpNearest(const uint8_t* src, int src_width, int src_height, int src_stride, uint8_t* dst,
                int dst_width, int dst_height, int dst_stride, double factor_x, double factor_y) {
  return RunOnce(WARP_NEAREST, src, src_width, src_height, src_stride, dst, dst_width, dst_height, dst_stride,
                 factor_x, factor_y);
}

int WarpBilinear(const uint8_t* src, int src_width, int src_height, int src_stride, uint8_t* dst,
                 int dst_width, int dst_height, int dst_stride, double factor_x, double factor_y) {
  return RunOnce(WARP_BILINEAR, src, src_width, src_height, src_stride, dst, dst_width, dst_height,
                 dst_stride, factor_x, factor_y);
}

int WarpBSpline(const uint8_t* src, int src_width, int src_height, int src_stride, uint8_t* dst,
                int dst_width, int dst_height, int dst_stride, double factor_x, double factor_y) {
  return RunOnce(WARP_BSPLINE, src, src_width, src_height, src_stride, dst, dst_width, dst_height, dst_stride,
                 factor_x, factor_y);
}

int WarpArea(const uint8_t* src, int src_width, int src_height, int src_stride, uint8_t* dst, int dst_width,
             int dst_height, int dst_stride, double factor_x, double factor_y) {
  return RunOnce(WARP_AREA, src, src_width, src_height, src_stride, dst, dst_width, dst_height, dst_stride,
                 factor_x, factor_y);
}

namespace {

int ResampleImage(ImageRecord& src, ImageRecord& dst, int width, int height, double factor_x, double factor_y,
                  int mode, bool inverse) {
  if (src.info.biBitCount != 24 || !src.pixels || width < 1) return 0;
  int64_t src_stride = StrideFor(src.width, 24);
  int64_t dst_stride = StrideFor(width, 24);
  if (src_stride > INT32_MAX || dst_stride > INT32_MAX) return 0;

  // The kernels write every pixel byte, so a block of the result's size that the destination already
  // holds (and that is not the source's) is written over in place, and a new block is not cleared
  // first; only the padding after each row's pixels is set to zero.
  const bool in_place = &dst != &src && height > 0 && dst.pixels && dst.pixels != src.pixels &&
                        dst.info.biBitCount == 24 && dst.width == width && dst.height == height &&
                        dst.stride == dst_stride;
  ImageRecord target{};
  if (in_place) {
    target.pixel_handle = dst.pixel_handle;
    target.pixels = dst.pixels;
  } else if (height > 0) {
    // The block before the tables: a size it cannot hold is refused before tables for it are built.
    // Stride and height are both below 2^31, so the product fits; the allocator refuses what it cannot hold.
    AllocUnfilledPixels(target, static_cast<uint64_t>(dst_stride) * static_cast<uint64_t>(height));
    if (!target.pixels) return 0;
  }
  WarpPlan* plan = (inverse ? CreateUnwarpPlan : CreateWarpPlan)(src.width, src.height, width, height,
                                                                  factor_x, factor_y, mode);
  int done = plan && ApplyWarpPlan(plan, src.pixels, static_cast<int>(src_stride), target.pixels,
                                   static_cast<int>(dst_stride));
  DestroyWarpPlan(plan);
  if (!done) {
    if (!in_place) FreePixels(target);
    return 0;
  }
  const int64_t used = int64_t{width} * 3;
  for (int row = 0; row < height; ++row)
    std::memset(target.pixels + row * dst_stride + used, 0, static_cast<size_t>(dst_stride - used));

  if (&dst == &src) {
    FreePixels(dst);
  } else {
    dst = src;
  }
  dst.pixel_handle = target.pixel_handle;
  dst.pixels = target.pixels;
  dst.row_cursor = nullptr;
  dst.width = dst.source_width = dst.info.biWidth = width;
  dst.height = dst.source_height = dst.info.biHeight = height;
  dst.stride = static_cast<int32_t>(dst_stride);
  return 1;
}

}  // namespace

int WarpImage(ImageRecord& src, ImageRecord& dst, int width, int height, double factor_x, double factor_y,
              int mode) {
  return ResampleImage(src, dst, width, height, factor_x, factor_y, mode, false);
}

int UnwarpImage(ImageRecord& src, ImageRecord& dst, int width, int height, double factor_x,
                double factor_y, int mode) {
  return ResampleImage(src, dst, width, height, factor_x, factor_y, mode, true);
}
