/*
 * Checks the process-wide alpha background and the blending that uses it. The stored colour keeps
 * only its low 24 bits, and composite_over blends one channel over a background byte.
 * composite_row flattens RGBA pixels to RGB. parse_background accepts six hex digits with an
 * optional leading '#'.
 */
#include "readers/alpha_background.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Restores the process-wide background after each test.
class AlphaBackground : public testing::Test {
 protected:
  void TearDown() override { set_alpha_background(DEFAULT_ALPHA_BACKGROUND); }
};

TEST_F(AlphaBackground, DefaultIsWhiteAndSetterKeepsTwentyFourBits) {
  EXPECT_EQ(alpha_background(), 0xFFFFFFu);
  set_alpha_background(0xFF123456);
  EXPECT_EQ(alpha_background(), 0x123456u);
  background_channels c = alpha_background_channels();
  EXPECT_EQ(c.red, 0x12);
  EXPECT_EQ(c.green, 0x34);
  EXPECT_EQ(c.blue, 0x56);
}

TEST_F(AlphaBackground, CompositeIsExactAtTheEndsAndRoundsBetween) {
  for (int v = 0; v < 256; v += 15)
    for (int b = 0; b < 256; b += 17) {
      // Alpha 255 must give the value itself and alpha 0 the background, with no rounding drift at
      // either end.
      EXPECT_EQ(composite_over(uint8_t(v), 255, uint8_t(b)), v);
      EXPECT_EQ(composite_over(uint8_t(v), 0, uint8_t(b)), b);
    }
  // Every value, alpha and background against the rounded real quotient.
  for (int v = 0; v < 256; v += 5)
    for (int a = 0; a < 256; ++a)
      for (int b = 0; b < 256; b += 51) {
        // For example v=255, a=128, b=0 gives 128*255/255 = 128, and v=0, a=128, b=255 gives 127.
        double exact = (v * a + b * (255.0 - a)) / 255.0;
        int got = composite_over(uint8_t(v), uint8_t(a), uint8_t(b));
        ASSERT_LE(std::abs(got - exact), 0.5) << v << " " << a << " " << b;
      }
}

TEST_F(AlphaBackground, RowInPlace) {
  std::vector<uint8_t> row = {10, 20, 30, 255, 200, 100, 0, 0, 0, 0, 255, 128};
  // Input and output share one buffer, and each 4-byte pixel becomes 3 bytes over black, so
  // (0,0,255,128) ends as 0,0,128 and only the first 9 bytes are compared.
  composite_row(row.data(), row.data(), 3, {0, 0, 0});
  EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + 9),
            (std::vector<uint8_t>{10, 20, 30, 0, 0, 0, 0, 0, 128}));
}

TEST_F(AlphaBackground, ParsesSixHexDigits) {
  uint32_t rgb = 0;
  EXPECT_EQ(parse_background("00ff80", &rgb), 1);
  EXPECT_EQ(rgb, 0x00FF80u);
  EXPECT_EQ(parse_background("#ABCDEF", &rgb), 1);
  EXPECT_EQ(rgb, 0xABCDEFu);
  for (const char* bad : {"", "#", "12345", "1234567", "12345g", "0x1234"})
    EXPECT_EQ(parse_background(bad, &rgb), 0) << bad;
  EXPECT_EQ(parse_background(nullptr, &rgb), 0);
}

}  // namespace
