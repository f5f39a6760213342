// The inverse warp: a picture warped with some factors brought back to linear geometry.
#include <cmath>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "image/Warp.h"
#include "tests/support/pictures.h"

namespace {

TEST(UnwarpPosition, InvertsWarpPositionToDoublePrecision) {
  for (double k : {0.0, 0.3, 0.8, 1.0, 1.3, 1.5}) {
    for (int step = 0; step <= 1000; ++step) {
      double t = step / 1000.0;
      double u = UnwarpPosition(t, k);
      EXPECT_NEAR(WarpPosition(u, k), t, 1e-15) << "t=" << t << " k=" << k;
      if (k == 1.0) {
        EXPECT_EQ(u, WarpPosition(t, 1.0)) << "t=" << t;
      }
    }
  }
  EXPECT_EQ(UnwarpPosition(0.5, 0.0), 0.5);
  EXPECT_EQ(UnwarpPosition(0.0, 1.5), 0.0);
}

TEST(UnwarpPositions, FillsTheSourcePositionOfEveryIndex) {
  std::vector<double> linear(8), bent(8);
  UnwarpPositions(8, 16, 1.0, linear.data());
  EXPECT_EQ(linear, (std::vector<double>{0, 2, 4, 6, 8, 10, 12, 14}));
  UnwarpPositions(8, 16, 1.5, bent.data());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bent[i], 16 * UnwarpPosition(i / 8.0, 1.5)) << i;
  // The warp squeezed the centre by reading the source faster there; the inverse reads it slower.
  EXPECT_LT(bent[5] - bent[4], linear[5] - linear[4]);
}

class UnwarpModes : public testing::TestWithParam<int> {};

// With factors 100,100 there is nothing to undo: the bytes of the linear resize.
TEST_P(UnwarpModes, LinearFactorsGiveTheLinearResize) {
  struct Size { int source_width, source_height, target_width, target_height; };
  for (Size size : {Size{37, 23, 61, 44}, Size{64, 48, 17, 9}, Size{8, 6, 8, 6}}) {
    ImageRecord src = MakeNoise(size.source_width, size.source_height, 3), linear{}, unwarped{};
    PixelOwner own_src(src), own_linear(linear), own_unwarped(unwarped);
    ASSERT_EQ(WarpImage(src, linear, size.target_width, size.target_height, 1.0, 1.0, GetParam()), 1);
    ASSERT_EQ(UnwarpImage(src, unwarped, size.target_width, size.target_height, 1.0, 1.0, GetParam()), 1);
    EXPECT_EQ(PixelBytes(unwarped), PixelBytes(linear));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, UnwarpModes,
                         testing::Values(WARP_NEAREST, WARP_BILINEAR, WARP_BSPLINE, WARP_AREA));

// A smooth picture warped with 130,80 to 1.5 times its size and brought back with the bilinear kernel
// is the original again but for interpolation error.
TEST(UnwarpImage, RoundTripOfASmoothPictureKeepsItsDetail) {
  const int width = 240, height = 160;
  ImageRecord original = MakeRecord24(width, height), warped{}, restored{};
  PixelOwner own_original(original), own_warped(warped), own_restored(restored);
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) {
      uint8_t* pixel = RowPixel(original, row, column);
      pixel[0] = static_cast<uint8_t>(128 + 100 * std::sin(column / 11.0) * std::cos(row / 17.0));
      pixel[1] = static_cast<uint8_t>(128 + 90 * std::sin((column + row) / 23.0));
      pixel[2] = static_cast<uint8_t>(column * 255 / (width - 1));
    }
  ASSERT_EQ(WarpImage(original, warped, width * 3 / 2, height * 3 / 2, 1.3, 0.8, WARP_BILINEAR), 1);
  ASSERT_EQ(UnwarpImage(warped, restored, width, height, 1.3, 0.8, WARP_BILINEAR), 1);
  double squares = 0;
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column)
      for (int channel = 0; channel < 3; ++channel) {
        double error = RowPixel(restored, row, column)[channel] - RowPixel(original, row, column)[channel];
        squares += error * error;
      }
  double psnr = 10 * std::log10(255.0 * 255.0 / (squares / (3.0 * width * height)));
  RecordProperty("psnr", std::to_string(psnr));
  std::printf("unwarp round trip PSNR %.2f dB\n", psnr);
  EXPECT_GE(psnr, 35);
}

}  // namespace
