/*
 * Encodes pictures as WebP files, lossless, lossy at quality 95, or as a two-frame animation. Each
 * file must load through read_image_file with format "webp" and set the alpha flag only for four
 * channels. Rows must match the source exactly for lossless files and within 6 for lossy ones; an
 * animation must yield its first frame.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/PixelMemory.h"
#include "readers/loader.h"
#include "tests/support/library_files.h"
#include "tests/support/pictures.h"

namespace {

struct WebpCase {
  const char* name;
  Bytes file;
  LibraryPicture picture;  // what the file shows
  int tolerance;           // lossy coding at quality 95
};

WebpCase Case(const char* name, const LibraryPicture& picture, bool lossless) {
  return {name, MakeWebp(picture, lossless, 95), picture, lossless ? 0 : 6};
}

// Colour channels rise as 40 + 2x + 3y + 20c, reaching at most 211 (x 31, y 23, c 2) in a 32 x 24
// picture, so every value fits in 8 bits. A fourth channel keeps the alpha that RampPicture gave
// it.
LibraryPicture Smooth(int width, int height, int channels) {
  LibraryPicture p = RampPicture(width, height, channels, 8);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c)
        if (c < 3) p.samples[(size_t(y) * width + x) * channels + c] = uint16_t(40 + 2 * x + 3 * y + 20 * c);
  return p;
}

class WebpReading : public testing::TestWithParam<WebpCase> {};

TEST_P(WebpReading, DeliversColourOverTheBackground) {
  const WebpCase& c = GetParam();
  std::string path = WriteTempFile(std::string(c.name) + ".webp", c.file);
  ImageRecord record{};
  PixelOwner owner(record);
  EXPECT_EQ(read_image_file(path.c_str(), 0, 0, record, 0x38, nullptr), 0);
  EXPECT_STREQ(record.format, "webp");
  EXPECT_EQ(record.has_alpha, c.picture.channels == 4 ? 1 : 0);
  EXPECT_LE(LargestDifference(RecordRows(record), ExpectedRows(c.picture)), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, WebpReading,
    testing::Values(Case("lossless_rgb", RampPicture(17, 9, 3, 8), true),
                    Case("lossless_rgba", RampPicture(17, 9, 4, 8), true),
                    Case("lossy_rgb", Smooth(32, 24, 3), false),
                    Case("lossy_rgba", Smooth(32, 24, 4), false),
                    WebpCase{"animation_first_frame",
                             MakeAnimatedWebp({RampPicture(12, 8, 3, 8), Smooth(12, 8, 3)}),
                             RampPicture(12, 8, 3, 8), 0}),
    [](const testing::TestParamInfo<WebpCase>& info) { return std::string(info.param.name); });

}  // namespace
