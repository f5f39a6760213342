/*
 * Encodes a smooth picture as HEIC or AVIF through libheif, writes it to a temporary file and
 * reads it back through read_image_file, once for each of four codings. Each run checks the
 * reported format name, the size, the alpha flag, and that no sample moved more than a few levels.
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

// Smooth colour, as a camera picture is: lossy codings keep it within a few levels.
LibraryPicture Smooth(int width, int height, int channels) {
  LibraryPicture p = RampPicture(width, height, channels, 8);
  // Only the three colour channels are overwritten. A fourth channel keeps RampPicture's values.
  // The largest sample, at x 63, y 47, blue, is 20 + 63 + 94 + 40 = 217, so every value fits in 8
  // bits.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) p.samples[(size_t(y) * width + x) * channels + c] = uint16_t(20 + x + 2 * y + 20 * c);
  return p;
}

struct HeifCase {
  const char* name;
  bool avif;
  int channels;
};

class HeifReading : public testing::TestWithParam<HeifCase> {};

TEST_P(HeifReading, DeliversThePrimaryPicture) {
  const HeifCase& c = GetParam();
  LibraryPicture picture = Smooth(64, 48, c.channels);
  Bytes file = MakeHeif(picture, c.avif, 95);
  // An empty result means the encoder is absent, so the case is skipped rather than failed.
  if (file.empty()) GTEST_SKIP() << "libheif has no encoder for this coding";
  std::string path = WriteTempFile(std::string(c.name) + (c.avif ? ".avif" : ".heic"), file);
  ImageRecord record{};
  PixelOwner owner(record);
  EXPECT_EQ(read_image_file(path.c_str(), 0, 0, record, 0x38, nullptr), 0);
  EXPECT_STREQ(record.format, c.avif ? "avif" : "heic");
  EXPECT_EQ(record.width, 64);
  EXPECT_EQ(record.height, 48);
  EXPECT_EQ(record.has_alpha, c.channels == 4 ? 1 : 0);

  // Lossy coding at quality 95 is allowed up to 6 levels on any sample.
  EXPECT_LE(LargestDifference(RecordRows(record), ExpectedRows(picture)), 6);
}

INSTANTIATE_TEST_SUITE_P(Codings, HeifReading,
                         testing::Values(HeifCase{"heic_rgb", false, 3}, HeifCase{"heic_rgba", false, 4},
                                         HeifCase{"avif_rgb", true, 3}, HeifCase{"avif_rgba", true, 4}),
                         [](const testing::TestParamInfo<HeifCase>& info) {
                           // Each instance is named after its case, for example heic_rgba.
                           return std::string(info.param.name);
                         });

}  // namespace
