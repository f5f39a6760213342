/*
 * Tests that a plan built once by CreateWarpPlan for fixed sizes, factors and mode, then run by
 * ApplyWarpPlan on byte blocks the caller owns, gives the same bytes as WarpImage, and that both
 * calls refuse the same bad input. The main test reuses one plan over several frames, so any state
 * the plan keeps between calls would show up as a mismatch. It applies each plan twice per frame:
 * once to bottom-up records with their own strides, and once to top-first buffers reached through
 * a pointer to the last row and a negative stride. Plans are released with DestroyWarpPlan, which
 * must also accept null.
 */
#include "image/WarpPlan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "image/Warp.h"
#include "tests/support/pictures.h"

namespace {

// The rows of a record top first and without padding, as raw video frames hold them.
std::vector<uint8_t> TopFirstFrame(const ImageRecord& record) {
  // Rows are packed with no padding, at three bytes a pixel; a width of 57 gives 171 bytes a row.
  const size_t row_bytes = static_cast<size_t>(record.width) * 3;
  std::vector<uint8_t> frame(row_bytes * record.height);
  for (int row = 0; row < record.height; ++row)
    std::memcpy(&frame[(record.height - 1 - row) * row_bytes], RowPixel(record, row, 0), row_bytes);
  return frame;
}

class PlanModes : public testing::TestWithParam<int> {};

// One plan serves frame after frame with the bytes WarpImage gives for each, in bottom-up records and in
// top-first frames without padding; every frame is new content, so nothing kept from the one before
// may leak into it.
TEST_P(PlanModes, EveryFrameGetsTheBytesOfWarpImage) {
  struct Size {
    int source_width, source_height, target_width, target_height;
  };
  // Three cases: an enlargement, a reduction and equal sizes.
  for (Size size : {Size{57, 41, 130, 90}, Size{200, 150, 61, 37}, Size{64, 48, 64, 48}}) {
    // One plan per size serves all three seeds below, so it must keep nothing from one frame that
    // alters the next.
    WarpPlan* plan = CreateWarpPlan(size.source_width, size.source_height, size.target_width,
                                    size.target_height, 1.3, 0.8, GetParam());
    ASSERT_NE(plan, nullptr);
    for (uint32_t seed : {1u, 2u, 3u}) {
      ImageRecord src = MakeNoise(size.source_width, size.source_height, seed), expected{};
      PixelOwner own_src(src), own_expected(expected);
      ASSERT_EQ(WarpImage(src, expected, size.target_width, size.target_height, 1.3, 0.8, GetParam()), 1);

      // The buffer starts zeroed and is written at expected's stride, so the whole block is
      // compared with WarpImage's.
      std::vector<uint8_t> record_bytes(PixelBytes(expected).size(), 0);
      ASSERT_EQ(ApplyWarpPlan(plan, src.pixels, src.stride, record_bytes.data(), expected.stride), 1);
      EXPECT_EQ(record_bytes, PixelBytes(expected)) << "seed " << seed;

      std::vector<uint8_t> frame = TopFirstFrame(src);
      const int in_row = size.source_width * 3, out_row = size.target_width * 3;
      std::vector<uint8_t> out(static_cast<size_t>(out_row) * size.target_height);
      // Each buffer is entered at its last row and walked with a negative stride, so plan row 0
      // meets the bottom picture row just as in a record; with source height 41 and in_row 171 the
      // source pointer starts 6840 bytes in.
      ASSERT_EQ(ApplyWarpPlan(plan, frame.data() + (size.source_height - 1) * in_row, -in_row,
                              out.data() + (size.target_height - 1) * out_row, -out_row),
                1);
      // The expected record is reordered top first, so both sides hold the same row order.
      EXPECT_EQ(out, TopFirstFrame(expected)) << "seed " << seed << ", top first";
    }
    DestroyWarpPlan(plan);
  }
}

// WARP_AREA is not among the modes a plan is checked with here.
INSTANTIATE_TEST_SUITE_P(Modes, PlanModes, testing::Values(WARP_NEAREST, WARP_BILINEAR, WARP_BSPLINE));

// A zero size, a NaN factor and each mode out of range must give a null plan.
TEST(WarpPlan, RefusesWhatWarpImageRefuses) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(CreateWarpPlan(0, 5, 5, 5, 1, 1, WARP_NEAREST), nullptr);
  EXPECT_EQ(CreateWarpPlan(5, 0, 5, 5, 1, 1, WARP_NEAREST), nullptr);
  EXPECT_EQ(CreateWarpPlan(5, 5, 0, 5, 1, 1, WARP_NEAREST), nullptr);
  EXPECT_EQ(CreateWarpPlan(5, 5, 5, 5, nan, 1, WARP_BILINEAR), nullptr);
  EXPECT_EQ(CreateWarpPlan(5, 5, 5, 5, 1, 1, -1), nullptr);
  EXPECT_EQ(CreateWarpPlan(5, 5, 5, 5, 1, 1, 99), nullptr);
  DestroyWarpPlan(nullptr);
}

// Strides below a packed row are refused: the 8-pixel source needs 24 bytes, so 23 fails, and the
// 10-pixel target needs 30, so 29 fails; 32 passes.
TEST(WarpPlan, ApplyRefusesShortStridesAndMissingBlocks) {
  ImageRecord src = MakeGradient(8, 6);
  PixelOwner own_src(src);
  WarpPlan* plan = CreateWarpPlan(8, 6, 10, 4, 1, 1, WARP_BILINEAR);
  ASSERT_NE(plan, nullptr);
  std::vector<uint8_t> out(32 * 4, 7);
  EXPECT_EQ(ApplyWarpPlan(plan, src.pixels, 23, out.data(), 32), 0);
  EXPECT_EQ(ApplyWarpPlan(plan, src.pixels, src.stride, out.data(), 29), 0);
  EXPECT_EQ(ApplyWarpPlan(plan, nullptr, src.stride, out.data(), 32), 0);
  EXPECT_EQ(ApplyWarpPlan(plan, src.pixels, src.stride, nullptr, 32), 0);
  EXPECT_EQ(ApplyWarpPlan(nullptr, src.pixels, src.stride, out.data(), 32), 0);
  // None of the refused calls wrote anything: every byte is still 7.
  EXPECT_EQ(out, std::vector<uint8_t>(32 * 4, 7));
  EXPECT_EQ(ApplyWarpPlan(plan, src.pixels, src.stride, out.data(), 32), 1);
  DestroyWarpPlan(plan);

  // A target height of 0 is accepted, and with no rows to write even a null destination returns 1.
  WarpPlan* empty = CreateWarpPlan(8, 6, 10, 0, 1, 1, WARP_NEAREST);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(ApplyWarpPlan(empty, src.pixels, src.stride, nullptr, 32), 1);
  DestroyWarpPlan(empty);
}

}  // namespace
