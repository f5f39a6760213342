// WarpPlan: one warp made ready for any number of pictures of one size. Everything that depends only
// on the sizes, the factors and the mode (the per-column and per-row tables, the rows converted to
// doubles, the working memory of each thread) is made once; applying the plan to a picture only
// samples. WarpImage makes a plan for every call, so a plan gives the same bytes as WarpImage.
#pragma once
#include <cstdint>

struct WarpPlan;

// A plan from a source of src_width x src_height pixels to dst_width x dst_height with the factors
// and the mode of WarpImage (see Warp.h). A destination height of 0 or below makes a plan that writes
// nothing. Returns null when a width or the source height is below 1, the mode is unknown, a factor is
// not finite or the tables cannot be allocated.
WarpPlan* CreateWarpPlan(int src_width, int src_height, int dst_width, int dst_height, double factor_x,
                         double factor_y, int mode);

// The same for the inverse warp: it brings a picture warped with these factors back to linear
// geometry (see UnwarpPosition in Warp.h).
WarpPlan* CreateUnwarpPlan(int src_width, int src_height, int dst_width, int dst_height, double factor_x,
                           double factor_y, int mode);

// Fills dst from src, both blocks of blue-green-red triples (red-green-blue works alike: channels
// are kept apart) with the plan's sizes. `src` and `dst` point at row 0, the picture's bottom row as
// in ImageRecord; a stride is the signed distance in bytes from one row to the row above it, at least
// 3 x width in size. Rows held top first (raw video frames) are passed as the address of the last row
// in memory with the negated row length: the result is then the bytes WarpImage gives for the same
// picture. Each destination row's 3 x width pixel bytes are written; padding after them is not.
// Returns 1, or 0 when a pointer is null, a stride is too small or working memory cannot be had.
// One plan is applied by one thread at a time; different plans may be applied at once.
int ApplyWarpPlan(WarpPlan* plan, const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride);

// Releases the plan; null is ignored.
void DestroyWarpPlan(WarpPlan* plan);
