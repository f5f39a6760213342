// Warp: resizes a 24-bit picture with a centre-symmetric cubic bend per axis.
// Factor 1.0 is a linear resize; above it the centre is squeezed, below it stretched. Every result is
// fixed by double-precision arithmetic with truncation toward zero, so it is the same on every machine
// and for every number of threads.
#pragma once
#include <cstdint>

#include "image/ImageRecord.h"

// Kernel selectors for WarpImage.
enum WarpMode : int {
  WARP_NEAREST = 0,   // nearest sample through index tables: the fast preview
  WARP_BILINEAR = 1,  // 2 x 2 neighbourhood: used for saving
  WARP_BSPLINE = 2,   // 4 x 4 cubic B-spline: slow and smoothing
  WARP_AREA = 3,      // the mean of the source area each result pixel covers: shrinking without aliasing
};

// Fills dst from src (src may be dst). The destination becomes a copy of the source's record with the
// target size, its pixel memory and the matching stride (row padding zero). A destination that already
// holds a 24-bit picture of the target size in a block of its own keeps that block, written over in
// place: the quick path for repeated warps to one size. Otherwise the result gets a new block; a
// destination that is the source has its old block released after sampling, and any other's previous
// block is not released: the caller releases it beforehand.
// A target height of 0 or below with a positive width is accepted: the result has that height, no rows
// and no pixel memory.
// Returns 1, or 0 and leaves dst untouched when the source is not a 24-bit picture with pixel memory,
// the mode is unknown, a factor is not finite, the target width is below 1, or the target's pixel
// memory cannot be represented or allocated.
// Factors between 0 and 1.5 keep every sample inside the picture; outside that range the nearest mode
// clamps its indices like the others rather than read beyond the picture.
int WarpImage(ImageRecord& src, ImageRecord& dst, int width, int height,
              double factor_x, double factor_y, int mode);

// The inverse warp: fills dst from a picture that was warped with factors factor_x and factor_y (by
// this tool or any using the same curve), bringing it back to linear geometry at the target size with
// the chosen kernel. Result position u samples the source where WarpPosition maps u, so factors of
// 1.0 give WarpImage's bytes. Destination, block and failures as for WarpImage.
int UnwarpImage(ImageRecord& src, ImageRecord& dst, int width, int height, double factor_x,
                double factor_y, int mode);

// Maps a normalised destination position u to a normalised source position for factor k.
// WarpPosition(0, k) = 0, WarpPosition(0.5, k) = 0.5, and it is symmetric about the centre; k = 1
// gives u, and for 0 <= k <= 1.5 the result rises from 0 to below 1.
double WarpPosition(double u, double k);

// The inverse of WarpPosition for 0 <= k <= 1.5: the u with WarpPosition(u, k) = t, solved to double
// precision (k = 1 gives t exactly). Positions beyond the curve's ends give 0 or 1.
double UnwarpPosition(double t, double k);

// The inverse warp's table for one axis: positions[i] = source_size x UnwarpPosition(i / count, k),
// the source position (in source pixels) that destination index i samples, for i from 0 to count - 1.
void UnwarpPositions(int count, int source_size, double k, double* positions);

// The uniform cubic B-spline weight at distance t from a sample: 4/6 at 0, 1/6 at +-1, 0 from +-2.
double BSplineWeight(double t);

// The kernels behind WarpImage, one per mode. Source and destination blocks hold bottom-up rows of
// blue-green-red triples with the given strides; a kernel reads only the source block and writes only
// the destination block. Each returns 1 when the destination was filled, or 0 and writes nothing when
// a width is below 1, the source height is below 1, a factor is not finite or its tables cannot be
// allocated. A target height of 0 or below writes nothing and returns 1. Each makes a WarpPlan (see
// WarpPlan.h) for one use.
int WarpNearest(const uint8_t* src, int src_width, int src_height, int src_stride, uint8_t* dst,
                int dst_width, int dst_height, int dst_stride, double factor_x, double factor_y);
int WarpBilinear(const uint8_t* src, int src_width, int src_height, int src_stride, uint8_t* dst,
                 int dst_width, int dst_height, int dst_stride, double factor_x, double factor_y);
int WarpBSpline(const uint8_t* src, int src_width, int src_height, int src_stride, uint8_t* dst,
                int dst_width, int dst_height, int dst_stride, double factor_x, double factor_y);
int WarpArea(const uint8_t* src, int src_width, int src_height, int src_stride, uint8_t* dst,
             int dst_width, int dst_height, int dst_stride, double factor_x, double factor_y);

// How many threads share the rows of one warp. 0 (the default) chooses by itself: the machine's cores,
// and only for pictures large enough to gain. A positive count is used for every picture, however
// small, so tests can compare splits and benchmarks can pin one thread. Returns the previous setting.
int SetWarpThreadCount(int threads);

// The same for the warps the calling thread runs, over the setting above; 0 lifts it. A program that
// runs one picture per core on its own threads gives each of them 1, so that threads never outnumber
// the cores. Returns the thread's previous limit.
int SetWarpThreadLimitForThisThread(int threads);

// Whether the kernels may use the widest vector instructions the processor has (1, the default) or
// only those every processor of the architecture has (0). Both give the same bytes; tests compare
// them. Returns the previous setting.
int SetWarpWideVectors(int allowed);
