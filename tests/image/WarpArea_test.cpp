// The area kernel: each result pixel is the mean of the source area the warp maps onto it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "image/Warp.h"
#include "tests/support/pictures.h"

namespace {

// The source interval of result pixel i of `count` along one axis, in source pixels (pixel s covers
// [s, s + 1)), widened to one pixel about its middle when shorter.
struct Interval {
  double low, high;
};
Interval Footprint(int i, int count, int source_size, double factor) {
  auto edge = [&](int index) {
    double position = source_size * WarpPosition(static_cast<double>(index) / count, factor);
    return std::clamp(position, 0.0, static_cast<double>(source_size));
  };
  double low = edge(i), high = edge(i + 1);
  if (high - low < 1) {
    double middle = (low + high) / 2;
    return {middle - 0.5, middle + 0.5};
  }
  return {low, high};
}

// The rule written out: the covered fraction of every source pixel in two dimensions at once, the
// part beyond the picture counted for its edge pixel, rounded to nearest.
std::vector<uint8_t> ReferenceArea(const ImageRecord& src, int width, int height, double factor_x,
                                   double factor_y) {
  int stride = static_cast<int>(StrideFor(width, 24));
  std::vector<uint8_t> out(static_cast<size_t>(stride) * height, 0);
  for (int i = 0; i < height; ++i) {
    Interval down = Footprint(i, height, src.height, factor_y);
    for (int j = 0; j < width; ++j) {
      Interval across = Footprint(j, width, src.width, factor_x);
      double sum[3] = {0, 0, 0};
      for (int row = static_cast<int>(std::floor(down.low)); row < std::ceil(down.high); ++row) {
        double cover_y = std::min(down.high, row + 1.0) - std::max(down.low, static_cast<double>(row));
        for (int column = static_cast<int>(std::floor(across.low)); column < std::ceil(across.high); ++column) {
          double cover_x =
              std::min(across.high, column + 1.0) - std::max(across.low, static_cast<double>(column));
          const uint8_t* pixel = RowPixel(src, std::clamp(row, 0, src.height - 1), std::clamp(column, 0, src.width - 1));
          for (int channel = 0; channel < 3; ++channel) sum[channel] += pixel[channel] * cover_x * cover_y;
        }
      }
      double area = (across.high - across.low) * (down.high - down.low);
      for (int channel = 0; channel < 3; ++channel)
        out[static_cast<size_t>(i) * stride + j * 3 + channel] =
            static_cast<uint8_t>(std::min(255.0, sum[channel] / area + 0.5));
    }
  }
  return out;
}

// Shrinking, enlarging (where the footprint is below one pixel and the kernel interpolates) and bent
// edges, with and without wide vectors: within one level of the rule (sums run in another order).
TEST(WarpArea, FollowsTheCoverageRule) {
  struct Case { int source_width, source_height, target_width, target_height; double factor_x, factor_y; };
  for (Case c : {Case{64, 48, 17, 9, 1.0, 1.0}, Case{64, 48, 17, 9, 1.5, 0.3}, Case{13, 9, 40, 31, 0.7, 1.2},
                 Case{30, 30, 30, 30, 1.5, 0.0}, Case{1, 1, 4, 3, 1, 1}}) {
    ImageRecord src = MakeNoise(c.source_width, c.source_height, 77);
    PixelOwner own_src(src);
    std::vector<uint8_t> expected =
        ReferenceArea(src, c.target_width, c.target_height, c.factor_x, c.factor_y);
    for (int wide : {0, 1}) {
      int previous = SetWarpWideVectors(wide);
      ImageRecord dst{};
      PixelOwner own_dst(dst);
      int result = WarpImage(src, dst, c.target_width, c.target_height, c.factor_x, c.factor_y, WARP_AREA);
      SetWarpWideVectors(previous);
      ASSERT_EQ(result, 1);
      std::vector<uint8_t> bytes = PixelBytes(dst);
      ASSERT_EQ(bytes.size(), expected.size());
      int worst = 0;
      for (size_t k = 0; k < bytes.size(); ++k) worst = std::max(worst, std::abs(bytes[k] - expected[k]));
      EXPECT_LE(worst, 1) << c.source_width << "x" << c.source_height << " -> " << c.target_width << "x"
                          << c.target_height << (wide ? " wide" : " plain");
    }
  }
}

// A linear reduction by a whole factor is the plain block average, rounded to nearest (halves up).
TEST(WarpArea, WholeFactorReductionIsTheBlockAverage) {
  for (int factor : {2, 3, 4}) {
    ImageRecord src = MakeNoise(5 * factor, 3 * factor, 9), dst{};
    PixelOwner own_src(src), own_dst(dst);
    ASSERT_EQ(WarpImage(src, dst, 5, 3, 1.0, 1.0, WARP_AREA), 1);
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 5; ++column)
        for (int channel = 0; channel < 3; ++channel) {
          int sum = 0;
          for (int y = 0; y < factor; ++y)
            for (int x = 0; x < factor; ++x)
              sum += RowPixel(src, row * factor + y, column * factor + x)[channel];
          int count = factor * factor;
          EXPECT_EQ(RowPixel(dst, row, column)[channel], (2 * sum + count) / (2 * count))
              << "factor " << factor << " at " << row << "," << column;
        }
  }
}

// Rings up to the source's Nyquist frequency at the corners: cos(a r^2) from the centre. Written as
// cos(a x^2) cos(a y^2) - sin(a x^2) sin(a y^2), so the mean over a grid of sample points is a product
// of means along each axis.
struct ZonePlate {
  int width, height;
  double a;
  ZonePlate(int w, int h) : width(w), height(h) {
    double corner = std::hypot(w / 2.0, h / 2.0);
    a = M_PI * 0.5 / corner;  // the local frequency a r / pi reaches 0.5 cycles per pixel there
  }
  double Phase(double position, int size) const {
    double d = position - size / 2.0;
    return a * d * d;
  }
  ImageRecord Picture() const {
    ImageRecord picture = MakeRecord24(width, height);
    for (int row = 0; row < height; ++row) {
      double py = Phase(row + 0.5, height);
      for (int column = 0; column < width; ++column) {
        double px = Phase(column + 0.5, width);
        double value = 127.5 + 127.5 * std::cos(px + py);
        uint8_t* pixel = RowPixel(picture, row, column);
        pixel[0] = pixel[1] = pixel[2] = static_cast<uint8_t>(std::lround(value));
      }
    }
    return picture;
  }
};

// Per result index along one axis: the means of cos and sin of the phase over 16 sample points
// spread evenly across the pixel, mapped by the warp. `shift` places the pixel: 0 for the area kernel
// (pixel i spans i .. i + 1 in result units, the source pixel s spanning s .. s + 1), -0.5 for the
// bilinear kernel (pixel i centred on the position i maps to, which it samples as the centre of
// source pixel floor(position)).
void AxisMeans(const ZonePlate& plate, int count, int source_size, double factor, double shift,
               std::vector<double>& cosines, std::vector<double>& sines) {
  cosines.assign(count, 0);
  sines.assign(count, 0);
  for (int i = 0; i < count; ++i) {
    for (int sample = 0; sample < 16; ++sample) {
      double u = (i + shift + (sample + 0.5) / 16) / count;
      double position = source_size * WarpPosition(u, factor) + (shift < 0 ? 0.5 : 0);
      double phase = plate.Phase(position, source_size);
      cosines[i] += std::cos(phase) / 16;
      sines[i] += std::sin(phase) / 16;
    }
  }
}

double PsnrAgainstSupersampled(const ZonePlate& plate, const ImageRecord& result, double factor_x,
                               double factor_y, double shift) {
  std::vector<double> cos_x, sin_x, cos_y, sin_y;
  AxisMeans(plate, result.width, plate.width, factor_x, shift, cos_x, sin_x);
  AxisMeans(plate, result.height, plate.height, factor_y, shift, cos_y, sin_y);
  double squares = 0;
  for (int row = 0; row < result.height; ++row)
    for (int column = 0; column < result.width; ++column) {
      double reference = 127.5 + 127.5 * (cos_x[column] * cos_y[row] - sin_x[column] * sin_y[row]);
      double error = RowPixel(result, row, column)[1] - reference;
      squares += error * error;
    }
  double mean = squares / (double(result.width) * result.height);
  return 10 * std::log10(255.0 * 255.0 / mean);
}

// A zone plate of 3000x2000 reduced to 512x384 with warp 130,80, each kernel against a reference that
// averages 16x16 points of the same mapping over the area of each of its result pixels: the area
// kernel keeps the rings that exist at the result's size and turns the finer ones to grey, where the
// bilinear kernel makes false rings of full contrast.
TEST(WarpArea, ZonePlateIsFarCloserToTheSupersampledReferenceThanBilinear) {
  ZonePlate plate(3000, 2000);
  ImageRecord src = plate.Picture(), area{}, bilinear{};
  PixelOwner own_src(src), own_area(area), own_bilinear(bilinear);
  ASSERT_EQ(WarpImage(src, area, 512, 384, 1.3, 0.8, WARP_AREA), 1);
  ASSERT_EQ(WarpImage(src, bilinear, 512, 384, 1.3, 0.8, WARP_BILINEAR), 1);
  double area_psnr = PsnrAgainstSupersampled(plate, area, 1.3, 0.8, 0);
  double bilinear_psnr = PsnrAgainstSupersampled(plate, bilinear, 1.3, 0.8, -0.5);
  RecordProperty("area_psnr", std::to_string(area_psnr));
  RecordProperty("bilinear_psnr", std::to_string(bilinear_psnr));
  std::printf("zone plate PSNR: area %.2f dB, bilinear %.2f dB\n", area_psnr, bilinear_psnr);
  EXPECT_GE(area_psnr, bilinear_psnr + 6);
}

}  // namespace
