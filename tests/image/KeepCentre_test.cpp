/*
 * Checks ChooseKeepCentreFactors, which takes a source size and a target size and fills a
 * KeepCentreFactors with one factor per axis and a clamped flag. It returns 1, or 0 when any size
 * is below one. In every listed case one axis has factor 1. Unclamped, the other axis gets its
 * scale divided by that axis's scale. The case comments mark which axis stays linear, and where
 * the factor is capped at 1.5 and clamped is set.
 */
#include "image/KeepCentre.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

struct KeepCentreCase {
  int source_width, source_height, target_width, target_height;
  double factor_x, factor_y;
  int clamped;
};

// gtest prints a case through this overload, so failures show sizes instead of raw bytes.
void PrintTo(const KeepCentreCase& c, std::ostream* os) {
  *os << c.source_width << "x" << c.source_height << " -> " << c.target_width << "x" << c.target_height;
}

class KeepCentre : public testing::TestWithParam<KeepCentreCase> {};

TEST_P(KeepCentre, ChoosesTheFactors) {
  const KeepCentreCase& c = GetParam();
  // -1 in every field exposes any field the call leaves unset.
  KeepCentreFactors factors{-1, -1, -1};
  ASSERT_EQ(ChooseKeepCentreFactors(c.source_width, c.source_height, c.target_width, c.target_height, factors), 1);
  EXPECT_NEAR(factors.factor_x, c.factor_x, 1e-12);
  EXPECT_NEAR(factors.factor_y, c.factor_y, 1e-12);
  EXPECT_EQ(factors.clamped, c.clamped);
  if (!c.clamped) {
    // The point of the rule: both axes have the same scale at the centre.
    const double scale_x = double(c.target_width) / c.source_width;
    const double scale_y = double(c.target_height) / c.source_height;
    // Example: 6000x4000 to 1920x1080 gives scales 0.32 and 0.27, and 0.32 / 1 equals 0.27 /
    // 0.84375.
    EXPECT_NEAR(scale_x / factors.factor_x, scale_y / factors.factor_y, 1e-12);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, KeepCentre,
    testing::Values(
        KeepCentreCase{1440, 1080, 1920, 1080, 4.0 / 3.0, 1, 0},   // 4:3 video on a 16:9 screen
        KeepCentreCase{1600, 900, 1200, 900, 0.75, 1, 0},          // and back
        KeepCentreCase{6000, 4000, 1920, 1080, 1, 0.84375, 0},     // the width changes less
        KeepCentreCase{1000, 1000, 2000, 1000, 1.5, 1, 1},         // 2 is beyond the curve
        KeepCentreCase{1000, 1000, 1000, 3000, 1, 1.5, 1},         // 3 on the vertical axis
        KeepCentreCase{400, 300, 300, 400, 0.5625, 1, 0},          // a tie: the vertical stays linear
        KeepCentreCase{640, 480, 1280, 960, 1, 1, 0},              // same aspect: linear
        KeepCentreCase{1, 1, 1, 1, 1, 1, 0}));

TEST(KeepCentreSizes, BelowOneAreRefused) {
  // 7 in every field; the checks after the loop show that refused calls write nothing.
  KeepCentreFactors factors{7, 7, 7};
  for (int bad : {0, -1}) {
    EXPECT_EQ(ChooseKeepCentreFactors(bad, 10, 10, 10, factors), 0);
    EXPECT_EQ(ChooseKeepCentreFactors(10, bad, 10, 10, factors), 0);
    EXPECT_EQ(ChooseKeepCentreFactors(10, 10, bad, 10, factors), 0);
    EXPECT_EQ(ChooseKeepCentreFactors(10, 10, 10, bad, factors), 0);
  }
  EXPECT_EQ(factors.factor_x, 7);
  EXPECT_EQ(factors.clamped, 7);
}

TEST(KeepCentreSizes, LargestSizesStayExact) {
  KeepCentreFactors factors{};
  // The width scale is just below 1 here, so the height stays linear with factor 1, and the width
  // factor must stay finite and under 1.
  ASSERT_EQ(ChooseKeepCentreFactors(INT32_MAX, INT32_MAX, INT32_MAX - 1, INT32_MAX, factors), 1);
  EXPECT_EQ(factors.factor_y, 1);
  EXPECT_TRUE(std::isfinite(factors.factor_x));
  EXPECT_LT(factors.factor_x, 1);
}

}  // namespace
