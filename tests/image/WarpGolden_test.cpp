// The warp's bytes as recorded before its code was reorganised: pictures made in code, warped with
// every mode at sizes that take every path (shrinking, enlarging with shared rows and converted rows,
// an equal-size bend, bands on several threads), compared by hash. A change to any byte fails here.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "image/Warp.h"
#include "tests/support/pictures.h"

namespace {

struct GoldenCase {
  int source_width, source_height, target_width, target_height;
  double factor_x, factor_y;
  uint64_t hash[3];  // nearest, bilinear, B-spline
};

constexpr GoldenCase kCases[] = {
    {640, 480, 203, 150, 1.3, 0.7, {0xb626c8535d8be735ull, 0x5b5900136d1332adull, 0xcec963bbafb1b87full}},
    {157, 93, 411, 277, 0.6, 1.45, {0x2dfb49898ac4a027ull, 0x4e5e44a672e2369dull, 0x4c32f620b7bd5801ull}},
    {640, 480, 640, 480, 1.5, 1.5, {0x391cde99a5cf9f2dull, 0x6d95d114c609702dull, 0x5dde7720ac849eb2ull}},
    {300, 200, 1000, 37, 1.0, 1.0, {0xe27821eab7982760ull, 0xa876c28aa08c2335ull, 0x15400878fd142ddaull}},
    {33, 1000, 17, 601, 0.0, 1.2, {0x97190d9dae572346ull, 0x8695b4559b51d865ull, 0xc3ea3bd494632cadull}},
};

ImageRecord SourceFor(const GoldenCase& c, int index) {
  return index % 2 ? MakeNoise(c.source_width, c.source_height, 1234u + index)
                   : MakeGradient(c.source_width, c.source_height);
}

TEST(WarpGolden, EveryModeKeepsItsRecordedBytes) {
  int index = 0;
  for (const GoldenCase& c : kCases) {
    ImageRecord src = SourceFor(c, index);
    PixelOwner own_src(src);
    for (int mode : {WARP_NEAREST, WARP_BILINEAR, WARP_BSPLINE}) {
      for (int threads : {1, 0, 3}) {
        for (int wide : {0, 1}) {
          int previous_threads = SetWarpThreadCount(threads);
          int previous_wide = SetWarpWideVectors(wide);
          ImageRecord dst{};
          PixelOwner own_dst(dst);
          int result = WarpImage(src, dst, c.target_width, c.target_height, c.factor_x, c.factor_y, mode);
          SetWarpWideVectors(previous_wide);
          SetWarpThreadCount(previous_threads);
          ASSERT_EQ(result, 1);
          uint64_t hash = Fnv1a(PixelBytes(dst));
          EXPECT_EQ(hash, c.hash[mode]) << "case " << index << " mode " << mode << " threads " << threads
                                        << " wide " << wide << ": 0x" << std::hex << hash << "ull";
        }
      }
    }
    ++index;
  }
}

}  // namespace
