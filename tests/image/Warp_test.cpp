/*
 * Checks WarpImage, WarpPosition and BSplineWeight against resampling rules written out pixel by
 * pixel in this file, across modes, factors, sizes, thread counts and wide vectors on and off.
 * ReferenceWarp maps each target pixel through WarpPosition to a source position, then samples
 * with clamped edges; the parameterized suites compare its bytes with WarpImage's byte for byte.
 * Other tests fix how the destination record is built, reused or replaced, and which inputs make
 * WarpImage return 0 while leaving the destination as it was. Tests that change thread count, wide
 * vectors or the block size limit restore the previous value so later tests see the defaults.
 */
#include "image/Warp.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/PixelMemory.h"
#include "platform/pixel_blocks.h"
#include "tests/support/pictures.h"

namespace {

// Restores automatic threading after a test pins a thread count.
struct ThreadCountGuard {
  // SetWarpThreadCount returns the setting it replaces; keeping it lets the destructor restore it
  // even when an ASSERT ends the test early.
  explicit ThreadCountGuard(int threads) : previous(SetWarpThreadCount(threads)) {}
  ~ThreadCountGuard() { SetWarpThreadCount(previous); }
  int previous;
};

// The resampling rules written out pixel by pixel, with no tables, no shortcuts and no threads. The
// unit's kernels precompute and split their work; they must agree with this byte for byte.
uint8_t ReferenceByte(double value) {
  // Out-of-range values are clamped before truncation toward zero: 133.3 becomes 133, -4 becomes 0
  // and 300 becomes 255.
  if (value < 0) value = 0;
  if (value > 255) value = 255;
  return static_cast<uint8_t>(static_cast<int>(value));
}

// Indices past either edge repeat the edge pixel: -1 reads 0 and size reads size - 1.
int ReferenceClamp(int index, int size) {
  if (index > size - 1) index = size - 1;
  if (index < 0) index = 0;
  return index;
}

std::vector<uint8_t> ReferenceWarp(const ImageRecord& src, int width, int height, double factor_x,
                                   double factor_y, int mode) {
  // Rows use the padded stride StrideFor gives for 24-bit pixels, and the block starts zeroed, so
  // padding bytes must also be zero in WarpImage's result; a width of 5 gives 15 bytes and a
  // stride of 16.
  int stride = static_cast<int>(StrideFor(width, 24));
  std::vector<uint8_t> out(static_cast<size_t>(stride) * height, 0);
  // Every read goes through the clamps, so taps beyond the picture reuse its edge rows and
  // columns.
  auto sample = [&](int column, int row, int channel) -> int {
    return RowPixel(src, ReferenceClamp(row, src.height), ReferenceClamp(column, src.width))[channel];
  };
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < width; ++j) {
      // The target fraction j/width is bent by WarpPosition and scaled to the source width; at
      // factor 1 with 8 source columns and 4 target columns, j = 1 gives 8 * 0.25 = 2.
      double x = src.width * WarpPosition(static_cast<double>(j) / width, factor_x);
      double y = src.height * WarpPosition(static_cast<double>(i) / height, factor_y);
      // Casting truncates toward zero, which is the floor for the non-negative positions that
      // factors 0 to 1.5 produce.
      int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
      double fx = x - x0, fy = y - y0;
      for (int channel = 0; channel < 3; ++channel) {
        uint8_t value;
        if (mode == WARP_NEAREST) {
          value = static_cast<uint8_t>(sample(x0, y0, channel));
        } else if (mode == WARP_BILINEAR) {
          int a = sample(x0, y0, channel), b = sample(x0 + 1, y0, channel);
          int c = sample(x0, y0 + 1, channel), d = sample(x0 + 1, y0 + 1, channel);
          // The terms are summed in this order on purpose, since another order can tip a result
          // across a whole number; with samples 100 and 200 and fx = 1/3 the sum is 133.3, stored
          // as 133.
          value = ReferenceByte(a + (b - a) * fx + (c - a) * fy + (a - b - c + d) * fx * fy);
        } else {
          // The B-spline sums a 4 by 4 neighbourhood, offsets -1 to 2 on each axis, weighted
          // separately along x and y, and truncates the total.
          double sum = 0;
          for (int m = -1; m <= 2; ++m)
            for (int n = -1; n <= 2; ++n)
              sum += sample(x0 + m, y0 + n, channel) * BSplineWeight(m - fx) * BSplineWeight(fy - n);
          value = ReferenceByte(sum);
        }
        // Channel bytes sit at row times stride plus three bytes per column.
        out[static_cast<size_t>(i) * stride + j * 3 + channel] = value;
      }
    }
  }
  return out;
}

// Exact values at quarter points; 0.75 maps to 1 - 0.15625 = 0.84375, matching the mirror image of
// 0.25 at the same factor.
TEST(WarpPosition, WorkedValuesAreExact) {
  struct Case { double u, k, expected; };
  for (Case c : {Case{0.25, 1.5, 0.15625}, Case{0.75, 1.5, 0.84375}, Case{0.25, 0.5, 0.34375},
                 Case{0.75, 0.5, 0.65625}, Case{0, 1.5, 0}, Case{0, 0.5, 0}, Case{0.5, 1.5, 0.5},
                 Case{0.5, 0, 0.5}, Case{0.375, 1.0, 0.375}}) {
    EXPECT_EQ(WarpPosition(c.u, c.k), c.expected) << "u=" << c.u << " k=" << c.k;
  }
}

// For factors 0 to 1.5 the mapping never falls, stays within [0, 1), mirrors about the centre and
// is the identity at factor 1.
TEST(WarpPosition, RisesSymmetricallyInsideTheUnitForUsableFactors) {
  for (double k : {0.0, 0.5, 1.0, 1.5}) {
    double previous = -1;
    for (int step = 0; step < 1000; ++step) {
      double u = step / 1000.0;
      double position = WarpPosition(u, k);
      EXPECT_GE(position, previous) << "u=" << u << " k=" << k;
      EXPECT_GE(position, 0.0);
      EXPECT_LT(position, 1.0);
      EXPECT_NEAR(WarpPosition(1 - u, k), 1 - position, 1e-15);
      if (k == 1.0) {
        EXPECT_NEAR(position, u, 1e-15);
      }
      previous = position;
    }
  }
}

// Four taps at m - offset for m from -1 to 2 must sum to one within 1e-15 for any offset, and
// weights are zero from a distance of 2 on.
TEST(BSplineWeight, FallsFromTwoThirdsToZeroAndSumsToOne) {
  EXPECT_DOUBLE_EQ(BSplineWeight(0), 4.0 / 6);
  EXPECT_DOUBLE_EQ(BSplineWeight(1), 1.0 / 6);
  EXPECT_DOUBLE_EQ(BSplineWeight(-1), 1.0 / 6);
  EXPECT_EQ(BSplineWeight(2), 0.0);
  EXPECT_EQ(BSplineWeight(-2.5), 0.0);
  for (double offset : {0.0, 0.125, 0.5, 0.9}) {
    double sum = 0;
    for (int m = -1; m <= 2; ++m) sum += BSplineWeight(m - offset);
    EXPECT_NEAR(sum, 1.0, 1e-15) << "offset " << offset;
  }
}

// The length of the expected column list sets the target width.
struct IndexCase { int source_width; double factor; std::vector<int> columns; };
class NearestColumns : public testing::TestWithParam<IndexCase> {};

TEST_P(NearestColumns, SampleTheMappedSourceColumn) {
  const IndexCase& c = GetParam();
  int target_width = static_cast<int>(c.columns.size());
  // Two rows at vertical factor 1 must both show the same columns.
  ImageRecord src = MakeColumnRamp(c.source_width, 2), dst{};
  PixelOwner own_src(src), own_dst(dst);
  ASSERT_EQ(WarpImage(src, dst, target_width, 2, c.factor, 1.0, WARP_NEAREST), 1);
  EXPECT_EQ(ColumnValues(dst, 0), c.columns);
  EXPECT_EQ(ColumnValues(dst, 1), c.columns);
}

// At equal widths 1.5 repeats the border columns and skips central ones; 0.5 does the opposite.
INSTANTIATE_TEST_SUITE_P(Factors, NearestColumns, testing::Values(
    IndexCase{8, 1.5, {0, 1, 4, 6}}, IndexCase{8, 1.0, {0, 2, 4, 6}}, IndexCase{8, 0.5, {0, 2, 4, 5}},
    IndexCase{16, 1.5, {0, 0, 0, 1, 2, 3, 5, 6, 8, 9, 10, 12, 13, 14, 15, 15}},
    IndexCase{16, 0.5, {0, 1, 3, 4, 5, 6, 6, 7, 8, 8, 9, 9, 10, 11, 12, 14}},
    IndexCase{3, 1.0, {0, 0, 1, 1, 2, 2}}));

// Eight storage rows reduced to four at factor 1.5 pick rows by WarpPosition, not evenly.
TEST(WarpImage, VerticalFactorBendsStorageRows) {
  ImageRecord src = MakeGradient(3, 8), dst{};  // green of storage row r is 11 r + 2
  PixelOwner own_src(src), own_dst(dst);
  ASSERT_EQ(WarpImage(src, dst, 3, 4, 1.0, 1.5, WARP_NEAREST), 1);
  std::vector<int> greens;
  for (int row = 0; row < 4; ++row) greens.push_back(RowPixel(dst, row, 1)[1]);
  // Target row 1 is at 0.25, bent to 0.15625, times 8 = 1.25, so row 1; row 2 maps to 4; row 3 is
  // at 0.75, bent to 0.84375, times 8 = 6.75, so row 6.
  EXPECT_EQ(greens, (std::vector<int>{0 * 11 + 2, 1 * 11 + 2, 4 * 11 + 2, 6 * 11 + 2}));
}

// Target pixel (0, 0) maps to position 0 at every factor, and both fractions are 0, so bilinear
// also returns just that sample, which is the bottom-left pixel of a bottom-up record.
TEST(WarpImage, OneByOneTargetIsTheBottomLeftPixel) {
  ImageRecord src = MakeGradient(9, 7);
  PixelOwner own_src(src);
  for (int mode : {WARP_NEAREST, WARP_BILINEAR}) {
    for (double factor : {0.5, 1.0, 1.5}) {
      ImageRecord dst{};
      PixelOwner own_dst(dst);
      ASSERT_EQ(WarpImage(src, dst, 1, 1, factor, factor, mode), 1);
      EXPECT_EQ(0, std::memcmp(RowPixel(dst, 0, 0), RowPixel(src, 0, 0), 3)) << "mode " << mode;
    }
  }
}

struct ValuesCase { std::string name; int source_width, source_height; std::vector<int> source;
                    int target_width, target_height; std::vector<int> expected; };
class BilinearValues : public testing::TestWithParam<ValuesCase> {};

// Values run along the single row or column; all three channels carry them.
TEST_P(BilinearValues, InterpolateAndTruncate) {
  const ValuesCase& c = GetParam();
  ImageRecord src = MakeRecord24(c.source_width, c.source_height), dst{};
  PixelOwner own_src(src), own_dst(dst);
  // A one-row source carries its values along row 0; otherwise they run up column 0.
  bool along_row = c.source_height == 1;
  for (size_t k = 0; k < c.source.size(); ++k) {
    uint8_t* pixel = along_row ? RowPixel(src, 0, static_cast<int>(k)) : RowPixel(src, static_cast<int>(k), 0);
    pixel[0] = pixel[1] = pixel[2] = static_cast<uint8_t>(c.source[k]);
  }
  ASSERT_EQ(WarpImage(src, dst, c.target_width, c.target_height, 1.0, 1.0, WARP_BILINEAR), 1);
  for (size_t k = 0; k < c.expected.size(); ++k) {
    const uint8_t* pixel =
        along_row ? RowPixel(dst, 0, static_cast<int>(k)) : RowPixel(dst, static_cast<int>(k), 0);
    for (int channel = 0; channel < 3; ++channel) EXPECT_EQ(pixel[channel], c.expected[k]) << k;
  }
}

// In LastColumnRepeats target column 3 maps to x = 1.5, and the clamped right tap is again 200, so
// the result stays 200.
INSTANTIATE_TEST_SUITE_P(Cases, BilinearValues, testing::Values(
    ValuesCase{"ThreeFromFour", 4, 1, {0, 100, 200, 250}, 3, 1, {0, 133, 233}},
    ValuesCase{"LastColumnRepeats", 2, 1, {0, 200}, 4, 1, {0, 100, 200, 200}},
    ValuesCase{"LastRowRepeats", 1, 2, {0, 200}, 1, 4, {0, 100, 200, 200}}),
    [](const testing::TestParamInfo<ValuesCase>& info) { return info.param.name; });

// A single 255 at (4, 4) with offsets of zero spreads by weights 1/6, 4/6 and 1/6 on each axis.
TEST(WarpImage, BSplineBlursEvenAtEqualSize) {
  ImageRecord src = MakeSolid(8, 8, 0, 0, 0), dst{};
  PixelOwner own_src(src), own_dst(dst);
  RowPixel(src, 4, 4)[2] = 255;
  ASSERT_EQ(WarpImage(src, dst, 8, 8, 1.0, 1.0, WARP_BSPLINE), 1);
  // 255 * 16/36 = 113.3 gives 113 at the centre, 255 * 4/36 = 28.3 gives 28 on the sides, and
  // 255/36 = 7.08 gives 7 at the corners.
  const int expected[3][3] = {{7, 28, 7}, {28, 113, 28}, {7, 28, 7}};
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 8; ++column) {
      bool near = std::abs(row - 4) <= 1 && std::abs(column - 4) <= 1;
      int red = near ? expected[row - 3][column - 3] : 0;
      EXPECT_EQ(RowPixel(dst, row, column)[2], red) << row << "," << column;
      EXPECT_EQ(RowPixel(dst, row, column)[0], 0);
    }
  }
}

class EveryMode : public testing::TestWithParam<int> {};

// A constant picture stays constant; the B-spline's weights sum to one only up to rounding, so its
// truncated result may fall one short, never more and never above.
TEST_P(EveryMode, ConstantPictureStaysConstant) {
  // The colour holds both ends of the byte range and a middle value.
  const uint8_t colour[3] = {0, 128, 255};
  ImageRecord src = MakeSolid(9, 7, colour[0], colour[1], colour[2]);
  PixelOwner own_src(src);
  for (double factor : {0.5, 1.0, 1.23, 1.5}) {
    ImageRecord dst{};
    PixelOwner own_dst(dst);
    // The vertical factor is the mirror of the horizontal one, so it runs from 1.5 down to 0.5.
    ASSERT_EQ(WarpImage(src, dst, 13, 5, factor, 2.0 - factor, GetParam()), 1);
    int slack = GetParam() == WARP_BSPLINE ? 1 : 0;
    for (int row = 0; row < 5; ++row)
      for (int column = 0; column < 13; ++column)
        for (int channel = 0; channel < 3; ++channel) {
          int value = RowPixel(dst, row, column)[channel];
          EXPECT_LE(value, colour[channel]);
          EXPECT_GE(value, colour[channel] - slack);
        }
  }
}

// Enlarging, shrinking, equal sizes and a one-pixel source; sources with and without row padding;
// with the widest vectors the processor has and without. Noise sources leave no structure to hide a
// misplaced sample.
TEST_P(EveryMode, MatchesThePixelByPixelRules) {
  // WARP_AREA has no rule in ReferenceWarp.
  if (GetParam() == WARP_AREA) GTEST_SKIP() << "its rule is checked in WarpArea_test.cpp";
  struct Size { int source_width, source_height, target_width, target_height; };
  // 7x5 -> 11x13 at factor 1 holds a bilinear value that lands just below 40 only when the sum is taken
  // in its own order.
  for (Size size : {Size{37, 23, 61, 44}, Size{64, 48, 17, 9}, Size{5, 5, 5, 5}, Size{8, 6, 8, 6},
                    Size{1, 1, 4, 3}, Size{7, 5, 11, 13}}) {
    // The target width seeds the noise, so each size gets different pixels.
    ImageRecord src = MakeNoise(size.source_width, size.source_height, size.target_width);
    PixelOwner own_src(src);
    for (double factor_x : {0.0, 0.5, 1.0, 1.37, 1.5}) {
      // factor_y runs from 1.5 at factor_x 0 down to 0.75 at factor_x 1.5, so both axes vary
      // together.
      double factor_y = 1.5 - factor_x / 2;
      std::vector<uint8_t> expected =
          ReferenceWarp(src, size.target_width, size.target_height, factor_x, factor_y, GetParam());
      for (int wide : {0, 1}) {
        // SetWarpWideVectors returns the setting it replaces.
        int previous = SetWarpWideVectors(wide);
        ImageRecord dst{};
        PixelOwner own_dst(dst);
        int result = WarpImage(src, dst, size.target_width, size.target_height, factor_x, factor_y,
                               GetParam());
        // The setting is restored before the ASSERT, so a failure cannot leave it changed for
        // later tests.
        SetWarpWideVectors(previous);
        ASSERT_EQ(result, 1);
        EXPECT_EQ(PixelBytes(dst), expected)
            << size.source_width << "x" << size.source_height << " -> " << size.target_width << "x"
            << size.target_height << " factor " << factor_x << (wide ? " wide" : " plain");
      }
    }
  }
}

// Targets of two rows and one row leave threads with no rows to take.
TEST_P(EveryMode, SameBytesWhateverTheThreadCount) {
  ImageRecord src = MakeGrid(41, 29, 3);
  PixelOwner own_src(src);
  struct Target { int width, height; };
  for (Target target : {Target{97, 63}, Target{20, 2}, Target{7, 1}}) {
    std::vector<uint8_t> single;
    for (int threads : {1, 2, 3, 8}) {
      ThreadCountGuard guard(threads);
      ImageRecord dst{};
      PixelOwner own_dst(dst);
      ASSERT_EQ(WarpImage(src, dst, target.width, target.height, 1.3, 0.7, GetParam()), 1);
      // One thread comes first in the list, so the single-thread bytes exist before any
      // comparison.
      if (threads == 1) single = PixelBytes(dst);
      else EXPECT_EQ(PixelBytes(dst), single) << threads << " threads, " << target.width << "x" << target.height;
    }
  }
}

// Everything but the size and the pixels comes over from the source record.
TEST_P(EveryMode, DestinationBecomesTheSourceRecordWithTheTargetSize) {
  ImageRecord src = MakeSolid(6, 4, 255, 255, 255), dst{};
  PixelOwner own_src(src), own_dst(dst);
  std::strcpy(src.file_name, "/pictures/white.jpg");
  src.max_width = 305;
  src.load_flags = 0x38;
  src.palette[7] = RgbQuad{1, 2, 3, 0};
  src.has_transparent = 1;
  src.transparent_colour = RgbQuad{9, 8, 7, 0};
  src.is_encrypted = 1;
  ASSERT_EQ(WarpImage(src, dst, 5, 3, 1.2, 0.8, GetParam()), 1);
  EXPECT_STREQ(dst.file_name, "/pictures/white.jpg");
  EXPECT_EQ(dst.max_width, 305u);
  EXPECT_EQ(dst.load_flags, 0x38u);
  EXPECT_EQ(dst.palette[7].rgbGreen, 2);
  EXPECT_EQ(dst.has_transparent, 1);
  EXPECT_EQ(dst.transparent_colour.rgbBlue, 9);
  EXPECT_EQ(dst.is_encrypted, 1);
  EXPECT_EQ(dst.info.biBitCount, 24);
  for (int value : {dst.width, dst.source_width, dst.info.biWidth}) EXPECT_EQ(value, 5);
  for (int value : {dst.height, dst.source_height, dst.info.biHeight}) EXPECT_EQ(value, 3);
  // Five pixels take 15 bytes, padded to 16; the byte at 15 in each row is fill and must be 0.
  EXPECT_EQ(dst.stride, 16);
  ASSERT_NE(dst.pixels, nullptr);
  EXPECT_NE(dst.pixels, src.pixels);
  EXPECT_EQ(dst.pixel_handle != nullptr, true);
  for (int row = 0; row < 3; ++row) EXPECT_EQ(dst.pixels[row * 16 + 15], 0) << "fill byte, row " << row;
  // The source record keeps its own width and block.
  EXPECT_EQ(src.width, 6);  // the source keeps its own picture
}

TEST_P(EveryMode, WarpingARecordIntoItselfReplacesItsPixels) {
  ImageRecord separate{}, self = MakeGradient(11, 7), src = MakeGradient(11, 7);
  PixelOwner own_separate(separate), own_self(self), own_src(src);
  ASSERT_EQ(WarpImage(src, separate, 15, 4, 1.4, 0.6, GetParam()), 1);
  // Passing one record as both source and destination must give the same bytes as warping into a
  // separate record.
  ASSERT_EQ(WarpImage(self, self, 15, 4, 1.4, 0.6, GetParam()), 1);
  EXPECT_EQ(self.width, 15);
  EXPECT_EQ(self.height, 4);
  EXPECT_EQ(PixelBytes(self), PixelBytes(separate));
}

// A destination holding a picture of the target size is written over in place with the bytes a new
// block gets; one of another size, or one sharing the source's block, gets a block of its own.
TEST_P(EveryMode, ADestinationOfTheTargetSizeKeepsItsBlock) {
  // fresh is the baseline every later destination must match byte for byte.
  ImageRecord src = MakeNoise(23, 17, 5), fresh{};
  PixelOwner own_src(src), own_fresh(fresh);
  const std::vector<uint8_t> source_bytes = PixelBytes(src);
  ASSERT_EQ(WarpImage(src, fresh, 30, 11, 1.2, 0.9, GetParam()), 1);

  ImageRecord same = MakeSolid(30, 11, 9, 9, 9);
  PixelOwner own_same(same);
  const uint8_t* block = same.pixels;
  ASSERT_EQ(WarpImage(src, same, 30, 11, 1.2, 0.9, GetParam()), 1);
  // A destination already of the target size keeps its pixel block.
  EXPECT_EQ(same.pixels, block);
  EXPECT_EQ(PixelBytes(same), PixelBytes(fresh));

  // previous copies other before the warp, keeping the old block pointer for the comparison below.
  ImageRecord other = MakeSolid(29, 11, 9, 9, 9), previous = other;
  PixelOwner own_other(other), own_previous(previous);
  ASSERT_EQ(WarpImage(src, other, 30, 11, 1.2, 0.9, GetParam()), 1);
  EXPECT_NE(other.pixels, previous.pixels);
  EXPECT_EQ(PixelBytes(other), PixelBytes(fresh));

  ImageRecord shared = src;
  ASSERT_EQ(WarpImage(src, shared, 23, 17, 1.2, 0.9, GetParam()), 1);
  // The owner is made only after the warp, once shared has a block separate from src's.
  PixelOwner own_shared(shared);
  EXPECT_NE(shared.pixels, src.pixels);
  EXPECT_EQ(PixelBytes(src), source_bytes);
}

// A target height of 0 or below is not refused: the result has that height and nothing else.
TEST_P(EveryMode, NonPositiveHeightGivesARecordWithoutRows) {
  ImageRecord src = MakeGradient(4, 4);
  PixelOwner own_src(src);
  for (int height : {0, -3}) {
    // No owner is needed, since no block is allocated.
    ImageRecord dst{};
    ASSERT_EQ(WarpImage(src, dst, 6, height, 1.0, 1.0, GetParam()), 1);
    EXPECT_EQ(dst.height, height);
    EXPECT_EQ(dst.info.biHeight, height);
    EXPECT_EQ(dst.width, 6);
    EXPECT_EQ(dst.stride, 20);
    EXPECT_EQ(dst.pixels, nullptr);
    EXPECT_EQ(dst.pixel_handle, nullptr);
  }
}

// Factors outside 0..1.5 reach positions outside the picture and values far beyond 0 .. 255, even
// infinite or undefined ones; every mode must still read only the picture (the nearest mode's values
// show it; sanitizer builds check the others), and wide vectors must clamp exactly as plain code does.
TEST_P(EveryMode, FarFactorsSampleOnlyThePicture) {
  ImageRecord src = MakeColumnRamp(10, 6);
  PixelOwner own_src(src);
  // These factors push positions far outside the picture, up to values no byte can hold.
  for (double factor : {-3.0, 2.5, 1e300, -1e300}) {
    std::vector<uint8_t> plain;
    for (int wide : {0, 1}) {
      int previous = SetWarpWideVectors(wide);
      ImageRecord dst{};
      PixelOwner own_dst(dst);
      int result = WarpImage(src, dst, 12, 9, factor, factor, GetParam());
      SetWarpWideVectors(previous);
      ASSERT_EQ(result, 1);
      if (wide == 0) plain = PixelBytes(dst);
      else EXPECT_EQ(PixelBytes(dst), plain) << "factor " << factor;
      if (GetParam() != WARP_NEAREST) continue;
      // The ramp's columns hold 0 to 9, so any value above 9 would mean a read outside the
      // picture.
      for (int row = 0; row < 9; ++row)
        for (int value : ColumnValues(dst, row)) EXPECT_LE(value, 9) << "factor " << factor;
    }
  }
}

// Names are indexed by mode value, so this relies on the four modes being 0 to 3 in this order, as
// the raw modes in the refusal cases also do.
std::string ModeName(const testing::TestParamInfo<int>& info) {
  const char* names[] = {"Nearest", "Bilinear", "BSpline", "Area"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Modes, EveryMode,
                         testing::Values(WARP_NEAREST, WARP_BILINEAR, WARP_BSPLINE, WARP_AREA), ModeName);

enum class SourceKind { Picture24, Picture8, NoPixels, NoWidth };
struct RefusalCase { std::string name; SourceKind source; int mode, width, height; double factor; };
class WarpRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(WarpRefusal, ReturnsZeroAndLeavesTheDestinationAlone) {
  const RefusalCase& c = GetParam();
  ImageRecord src = c.source == SourceKind::Picture8 ? MakeRecord8(4, 4) : MakeGradient(4, 4);
  ImageRecord dst = MakeGrid(3, 3, 2);
  PixelOwner own_src(src), own_dst(dst);
  std::strcpy(dst.file_name, "previous");
  // Keeps the source as made, so its pointers can be restored before the owner frees them.
  ImageRecord source_pixels = src;
  if (c.source == SourceKind::NoPixels) src.pixels = nullptr, src.pixel_handle = nullptr;
  if (c.source == SourceKind::NoWidth) src.width = 0;
  // A raw copy of the whole destination record, to show the refused call changed no byte of it.
  unsigned char before[sizeof(ImageRecord)];
  std::memcpy(before, &dst, sizeof dst);
  std::vector<uint8_t> pixels_before = PixelBytes(dst);

  EXPECT_EQ(WarpImage(src, dst, c.width, c.height, c.factor, 1.0, c.mode), 0);
  EXPECT_EQ(std::memcmp(before, &dst, sizeof dst), 0);
  EXPECT_EQ(PixelBytes(dst), pixels_before);
  src = source_pixels;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// StrideBeyond32Bits asks for a row of 2^30 * 3 bytes, over 3e9, more than a signed 32-bit value
// holds; MemoryBeyondReach asks for 300000-byte rows times 2e9 rows.
INSTANTIATE_TEST_SUITE_P(Cases, WarpRefusal, testing::Values(
    RefusalCase{"EightBitSource", SourceKind::Picture8, 0, 8, 8, 1.0},
    RefusalCase{"ModeFour", SourceKind::Picture24, 4, 8, 8, 1.0},
    RefusalCase{"ModeMinusOne", SourceKind::Picture24, -1, 8, 8, 1.0},
    RefusalCase{"NearestZeroWidth", SourceKind::Picture24, 0, 0, 8, 1.0},
    RefusalCase{"BilinearNegativeWidth", SourceKind::Picture24, 1, -2, 8, 1.0},
    RefusalCase{"BSplineZeroWidth", SourceKind::Picture24, 2, 0, 8, 1.0},
    RefusalCase{"BSplineNegativeWidthNoHeight", SourceKind::Picture24, 2, -5, 0, 1.0},
    RefusalCase{"SourceWithoutPixels", SourceKind::NoPixels, 1, 8, 8, 1.0},
    RefusalCase{"SourceWithoutWidth", SourceKind::NoWidth, 0, 8, 8, 1.0},
    RefusalCase{"NotANumberFactor", SourceKind::Picture24, 0, 8, 8, kNaN},
    RefusalCase{"InfiniteFactor", SourceKind::Picture24, 2, 8, 8, kInfinity},
    RefusalCase{"StrideBeyond32Bits", SourceKind::Picture24, 0, 1 << 30, 1, 1.0},
    RefusalCase{"MemoryBeyondReach", SourceKind::Picture24, 0, 100000, 2000000000, 1.0}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(WarpImage, FailedAllocationReturnsZero) {
  ImageRecord src = MakeGradient(10, 10), dst{};
  PixelOwner own_src(src), own_dst(dst);
  // A 10 by 10 target needs 32-byte rows, 320 bytes in all, more than the 100-byte limit, so its
  // allocation fails.
  uint64_t previous = SetBlockSizeLimitForTesting(100);
  int result = WarpImage(src, dst, 10, 10, 1.0, 1.0, WARP_BILINEAR);
  SetBlockSizeLimitForTesting(previous);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(dst.pixels, nullptr);
  // A failed allocation leaves the destination empty.
  EXPECT_EQ(dst.width, 0);
}

}  // namespace
