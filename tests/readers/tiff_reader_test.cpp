/*
 * Writes TIFF files through a support library in several layouts and reads them back with
 * read_image_file, comparing the delivered rows with the picture each file was made from. Each
 * case checks the format name and the alpha flag. It also checks that the largest sample
 * difference stays within the case's tolerance, which is nonzero only for the tiled 16-bit alpha
 * and JPEG cases. For a multi-page file, only the first page is compared. Separate tests cover
 * premultiplied alpha and a file sealed in a container.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/PixelMemory.h"
#include "readers/crypt.h"
#include "readers/loader.h"
#include "tests/support/library_files.h"
#include "tests/support/pictures.h"

namespace {

struct TiffCase {
  const char* name;
  std::vector<LibraryPicture> pages;
  TiffLayout layout;
  int tolerance;  // JPEG compression is lossy
};

// A one-channel 8-bit ramp used as palette indices, with a 256-entry palette so that every index
// has a colour.
LibraryPicture Palette8() {
  LibraryPicture p = RampPicture(9, 4, 1, 8);
  for (int i = 0; i < 256; ++i) p.palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
  return p;
}

// Sets every sample to one level; the JPEG case uses this flat picture and compares it with
// tolerance 2.
LibraryPicture Solid(int width, int height, uint16_t value) {
  LibraryPicture p = RampPicture(width, height, 3, 8);
  for (uint16_t& s : p.samples) s = value;
  return p;
}

class TiffReading : public testing::TestWithParam<TiffCase> {};

TEST_P(TiffReading, DeliversTheFirstPage) {
  const TiffCase& c = GetParam();
  std::string path = WriteTempFile(std::string(c.name) + ".tif", MakeTiff(c.pages, c.layout));
  ImageRecord record{};
  PixelOwner owner(record);
  EXPECT_EQ(read_image_file(path.c_str(), 0, 0, record, 0x38, nullptr), 0);
  EXPECT_STREQ(record.format, "tiff");
  const LibraryPicture& first = c.pages[0];
  // Two or four channels carry alpha: grey with alpha, or red, green, blue with alpha.
  EXPECT_EQ(record.has_alpha, first.channels == 2 || first.channels == 4 ? 1 : 0);
  EXPECT_LE(LargestDifference(RecordRows(record), ExpectedRows(first)), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, TiffReading,
    testing::Values(TiffCase{"rgb8", {RampPicture(7, 5, 3, 8)}, TiffLayout::Strips, 0},
                    TiffCase{"rgb16", {RampPicture(7, 5, 3, 16)}, TiffLayout::Strips, 0},
                    TiffCase{"rgba8", {RampPicture(7, 5, 4, 8)}, TiffLayout::Strips, 0},
                    TiffCase{"rgba16", {RampPicture(7, 5, 4, 16)}, TiffLayout::Strips, 0},
                    TiffCase{"grey8", {RampPicture(7, 5, 1, 8)}, TiffLayout::Strips, 0},
                    TiffCase{"grey16", {RampPicture(7, 5, 1, 16)}, TiffLayout::Strips, 0},
                    TiffCase{"grey_alpha8", {RampPicture(7, 5, 2, 8)}, TiffLayout::Strips, 0},
                    TiffCase{"grey1", {RampPicture(11, 3, 1, 1)}, TiffLayout::Strips, 0},
                    TiffCase{"palette8", {Palette8()}, TiffLayout::Strips, 0},
                    // Rows are taken from whole decoded strips, the last one shorter.
                    TiffCase{"short_strips_rgb16", {RampPicture(7, 8, 3, 16)}, TiffLayout::ShortStrips, 0},
                    TiffCase{"short_strips_grey_alpha8", {RampPicture(5, 7, 2, 8)}, TiffLayout::ShortStrips, 0},
                    TiffCase{"tiled_rgb8", {RampPicture(40, 20, 3, 8)}, TiffLayout::Tiles, 0},
                    TiffCase{"tiled_rgba16", {RampPicture(40, 20, 4, 16)}, TiffLayout::Tiles, 1},
                    TiffCase{"planes_rgb16", {RampPicture(7, 5, 3, 16)}, TiffLayout::Planes, 0},
                    TiffCase{"jpeg_rgb8", {Solid(32, 16, 90)}, TiffLayout::Jpeg, 2},
                    TiffCase{"pages",
                             {RampPicture(7, 5, 3, 8), RampPicture(30, 30, 1, 16), Palette8()},
                             TiffLayout::Strips, 0}),
    [](const testing::TestParamInfo<TiffCase>& info) { return std::string(info.param.name); });

TEST(TiffAlpha, PremultipliedAlphaIsLaidOverTheBackground) {
  // Premultiplied samples: colour already scaled by alpha. Half-covered 100 over white: 100 + 127.
  LibraryPicture p = RampPicture(2, 1, 4, 8);
  // The first pixel, 100 at alpha 128, lies over white as 100 + 255 * (255 - 128) / 255 = 227. The
  // second pixel, at alpha 0, shows the background 255.
  p.samples = {100, 100, 100, 128, 0, 0, 0, 0};
  std::string path = WriteTempFile("premultiplied.tif", MakeTiff({p}, TiffLayout::Strips, true));
  ImageRecord record{};
  PixelOwner owner(record);
  ASSERT_EQ(read_image_file(path.c_str(), 0, 0, record, 0x38, nullptr), 0);
  EXPECT_EQ(RecordRows(record), (std::vector<Bytes>{{227, 227, 227, 255, 255, 255}}));
}

TEST(TiffContainer, SealedFileReadsTheSame) {
  LibraryPicture picture = RampPicture(300, 20, 3, 8);
  Bytes sealed;
  ASSERT_EQ(crypt_seal(MakeTiff({picture}), "key", 2, "inner", sealed), 1);
  std::string path = WriteTempFile("sealed.tif", sealed);
  ImageRecord record{};
  PixelOwner owner(record);
  // The key given to crypt_seal opens the container, and the rows must then match the picture
  // exactly.
  ASSERT_EQ(read_image_file(path.c_str(), 0, 0, record, 0x38, "key"), 0);
  EXPECT_EQ(RecordRows(record), ExpectedRows(picture));
}

}  // namespace
