/*
 * Turns a warp's sizes, factors and mode into per-row and per-column sampling tables once, then
 * samples any number of pictures with them. CreatePlan checks the arguments, has BuildTables fill
 * only the table pair of the chosen kernel, and decides whether tap loops convert whole source
 * rows to doubles. ApplyWarpPlan checks the strides, prepares the source block, clears each
 * worker's band memory and hands a job of table pointers to FillRows. FillRows splits the
 * destination rows among threads, and each worker uses the BandMemory at its worker number.
 */
#include "image/WarpPlan.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "image/Warp.h"
#include "image/WarpLanes.h"
#include "image/WarpTables.h"
#include "image/WarpThreads.h"

using warp::kBytesPerPixel;

// Only the table pair matching `mode` is ever filled, and none is when the destination height is
// below 1. `memory` outlives each apply, so a worker keeps its converted-row and term buffers from
// one picture to the next.
struct WarpPlan {
  int mode = 0;
  int src_width = 0, src_height = 0, dst_width = 0, dst_height = 0;
  std::unique_ptr<int32_t[]> nearest_rows, nearest_columns;
  std::unique_ptr<warp::BilinearTap[]> bilinear_rows, bilinear_columns;
  std::unique_ptr<warp::BSplineTap[]> bspline_rows, bspline_columns;
  warp::AreaTable area_rows, area_columns;
  bool convert_rows = false;
  int64_t work_per_row = 0;  // destination pixels times source taps
  warp::SourceBlock source;
  warp::BandMemory memory[warp::kMostThreads];
};

namespace {

// Builds the table of one axis: make(position, size, scale) per destination index.
template <typename Entry, typename Make>
std::unique_ptr<Entry[]> AxisTable(const warp::Axis& axis, int scale, Make make) {
  // A failed allocation leaves the table null; BuildTables checks each pointer. Positions are
  // taken at whole destination indices 0 .. count - 1.
  std::unique_ptr<Entry[]> table = warp::NewTable<Entry>(axis.count);
  if (table)
    for (int i = 0; i < axis.count; ++i) table[i] = make(axis.Position(i), axis.source_size, scale);
  return table;
}

// Columns use scale kBytesPerPixel, so their entries are byte offsets into a row; rows use scale 1
// and stay storage row numbers. Returns false on any failed allocation, and the caller then
// discards the whole plan.
bool BuildTables(WarpPlan& plan, const warp::Axis& across, const warp::Axis& down) {
  using namespace warp;
  const int width = plan.dst_width;
  switch (plan.mode) {
    case WARP_NEAREST:
      plan.nearest_rows = AxisTable<int32_t>(down, 1, MakeNearestIndex);
      plan.nearest_columns = AxisTable<int32_t>(across, kBytesPerPixel, MakeNearestIndex);
      plan.work_per_row = width;
      return plan.nearest_rows && plan.nearest_columns;
    case WARP_BILINEAR:
      plan.bilinear_rows = AxisTable<BilinearTap>(down, 1, MakeBilinearTap);
      plan.bilinear_columns = AxisTable<BilinearTap>(across, kBytesPerPixel, MakeBilinearTap);
      // Bilinear reads 2 x 2 source pixels per destination pixel and B-spline reads 4 x 4, hence
      // the factors 4 and 16.
      plan.work_per_row = int64_t{width} * 4;
      return plan.bilinear_rows && plan.bilinear_columns;
    case WARP_BSPLINE:
      plan.bspline_rows = AxisTable<BSplineTap>(down, 1, [](double position, int size, int scale) {
        return MakeBSplineTap(position, size, scale, true);
      });
      plan.bspline_columns = AxisTable<BSplineTap>(
          across, kBytesPerPixel,
          [](double position, int size, int scale) { return MakeBSplineTap(position, size, scale, false); });
      plan.work_per_row = int64_t{width} * 16;
      return plan.bspline_rows && plan.bspline_columns;
    // CreatePlan has already limited the mode to at most WARP_AREA, so any mode past the three
    // above is built as an area warp.
    default:
      if (!plan.area_rows.Build(down, 1) || !plan.area_columns.Build(across, kBytesPerPixel)) return false;
      // Each destination row sums its source rows down, then takes its column taps across.
      plan.work_per_row =
          int64_t{std::max(1, plan.area_rows.most_taps)} * across.source_size + plan.area_columns.start[width];
      return true;
  }
}

WarpPlan* CreatePlan(int src_width, int src_height, int dst_width, int dst_height, double factor_x,
                     double factor_y, int mode, bool inverse) {
  // dst_height is not checked here: a height below 1 gives a plan with no tables, and applying it
  // writes nothing.
  if (dst_width < 1 || src_width < 1 || src_height < 1) return nullptr;
  if (mode < WARP_NEAREST || mode > WARP_AREA) return nullptr;
  if (!std::isfinite(factor_x) || !std::isfinite(factor_y)) return nullptr;
  std::unique_ptr<WarpPlan> plan(new (std::nothrow) WarpPlan);
  if (!plan) return nullptr;
  plan->mode = mode;
  plan->src_width = src_width;
  plan->src_height = src_height;
  plan->dst_width = dst_width;
  plan->dst_height = dst_height;
  if (dst_height < 1) return plan.release();
  warp::Axis across{dst_width, src_width, factor_x, inverse};
  warp::Axis down{dst_height, src_height, factor_y, inverse};
  // Returning here lets the unique_ptr free the plan and any tables already made.
  if (!BuildTables(*plan, across, down)) return nullptr;
  // Converting a source value to double costs about the same whether done once per row or per tap
  // read; converting whole rows pays when the taps outnumber the values of the rows they touch
  // (enlarging, same size), not when shrinking skips most of every row.
  if (mode == WARP_BILINEAR || mode == WARP_BSPLINE) {
    int64_t taps_per_axis = mode == WARP_BILINEAR ? 2 : 4;
    // At most taps_per_axis source rows are read per destination row, and never more rows than the
    // source has.
    int64_t rows_read = std::min<int64_t>(src_height, int64_t{dst_height} * taps_per_axis);
    // Example, bilinear enlarging 100 x 100 to 200 x 200: 100 * 100 = 10000 < 200 * 200 * 4 =
    // 160000, so rows are converted. Shrinking 1000 x 1000 to 100 x 100: 200 * 1000 = 200000 is
    // not below 40000, so taps read the bytes directly.
    plan->convert_rows =
        rows_read * src_width < int64_t{dst_width} * dst_height * taps_per_axis * taps_per_axis;
  }
  return plan.release();
}

template <typename Job, typename Loop>
void FillRows(WarpPlan& plan, const Job& job, Loop loop) {
  // ThreadsFor weighs the row count against the work per row. Each chunk [first, end) runs the
  // loop with the BandMemory at its worker number.
  int threads = warp::ThreadsFor(plan.dst_height, plan.work_per_row);
  warp::RunRowChunks(plan.dst_height, threads, [&plan, &job, loop](int first, int end, int worker) {
    loop(job, plan.memory[worker], first, end);
  });
}

}  // namespace

WarpPlan* CreateWarpPlan(int src_width, int src_height, int dst_width, int dst_height, double factor_x,
                         double factor_y, int mode) {
  return CreatePlan(src_width, src_height, dst_width, dst_height, factor_x, factor_y, mode, false);
}

WarpPlan* CreateUnwarpPlan(int src_width, int src_height, int dst_width, int dst_height, double factor_x,
                           double factor_y, int mode) {
  return CreatePlan(src_width, src_height, dst_width, dst_height, factor_x, factor_y, mode, true);
}

int ApplyWarpPlan(WarpPlan* plan, const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride) {
  // src is checked even for a plan with no rows, but dst may then be null: such a plan succeeds
  // without writing.
  if (!plan || !src) return 0;
  if (plan->dst_height < 1) return 1;
  // abs() admits negative, top-first strides. Widening to int64 keeps width * 3 and the magnitude
  // of INT_MIN from overflowing. Example: width 10 needs |stride| of at least 30.
  auto too_small = [](int stride, int width) {
    return std::abs(int64_t{stride}) < int64_t{width} * kBytesPerPixel;
  };
  if (!dst || too_small(src_stride, plan->src_width) || too_small(dst_stride, plan->dst_width)) return 0;
  // Prepare may have to copy the block's last row into a buffer with a spare byte; if it fails,
  // the call returns 0.
  if (!plan->source.Prepare(src, plan->src_width, plan->src_height, src_stride)) return 0;
  // The tags of converted rows refer to the previous picture's source, so they must be cleared
  // before any loop runs. This also clears the failure flags that the area branch reads below.
  for (warp::BandMemory& memory : plan->memory) memory.Forget();

  // The loops are chosen on every apply, so a change made through SetWarpWideVectors between calls
  // takes effect.
  const warp::RowLoops& loops = warp::ChooseRowLoops();
  const warp::SourceBlock* source = &plan->source;
  const int width = plan->dst_width;
  switch (plan->mode) {
    case WARP_NEAREST:
      FillRows(*plan,
               warp::NearestJob{source, plan->nearest_rows.get(), plan->nearest_columns.get(), dst, width,
                                dst_stride},
               loops.nearest);
      return 1;
    case WARP_BILINEAR:
      FillRows(
          *plan,
          warp::TapJob<warp::BilinearTap>{source, plan->bilinear_rows.get(), plan->bilinear_columns.get(),
                                          dst, width, dst_stride, plan->convert_rows},
          loops.bilinear);
      return 1;
    case WARP_BSPLINE:
      FillRows(*plan,
               warp::TapJob<warp::BSplineTap>{source, plan->bspline_rows.get(), plan->bspline_columns.get(),
                                              dst, width, dst_stride, plan->convert_rows},
               loops.bspline);
      return 1;
    default:
      FillRows(*plan, warp::AreaJob{source, &plan->area_rows, &plan->area_columns, dst, width, dst_stride},
               loops.area);
      // Only this branch reads the failure flags. One worker that found no memory makes the call
      // return 0, even though other rows were written.
      return std::none_of(std::begin(plan->memory), std::end(plan->memory),
                          [](const warp::BandMemory& memory) { return memory.failed; });
  }
}

// Deleting null does nothing, so a null plan is ignored.
void DestroyWarpPlan(WarpPlan* plan) { delete plan; }
