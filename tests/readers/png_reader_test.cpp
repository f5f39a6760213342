/*
 * Reads PNG files written by MakePng through read_image_file and compares the stored rows with
 * ExpectedRows across bit depths, channel counts, palettes with and without transparency, and
 * interlacing. Alpha is laid over the colour given to set_alpha_background; PngBackground restores
 * the default after its test, so the other tests see the default. Further tests read PNGs sealed
 * with crypt_seal and loads that are both reduced and quantized.
 */
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/PixelMemory.h"
#include "readers/alpha_background.h"
#include "readers/crypt.h"
#include "readers/loader.h"
#include "tests/support/library_files.h"
#include "tests/support/pictures.h"

namespace {

struct PngCase {
  const char* name;
  LibraryPicture picture;
  bool interlaced;
};

// Builds a 9 by 4 one-channel ramp with 2^bits palette entries. With alpha, the values fall from
// 255 at entry 0 to 0 at the last entry, for example 255, 170, 85 and 0 for 2 bits.
LibraryPicture Palette(int bits, bool with_alpha) {
  LibraryPicture p = RampPicture(9, 4, 1, bits);
  const int entries = 1 << bits;
  for (int i = 0; i < entries; ++i) p.palette.push_back({uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3)});
  if (with_alpha)
    for (int i = 0; i < entries; ++i) p.palette_alpha.push_back(uint8_t(255 - i * 255 / (entries - 1)));
  return p;
}

class PngReading : public testing::TestWithParam<PngCase> {};

TEST_P(PngReading, DeliversRoundedColourOverTheBackground) {
  const PngCase& c = GetParam();
  std::string path = WriteTempFile(std::string(c.name) + ".png", MakePng(c.picture, c.interlaced));
  ImageRecord record{};
  PixelOwner owner(record);
  EXPECT_EQ(read_image_file(path.c_str(), 0, 0, record, 0x38, nullptr), 0);
  // Every case, whatever its depth or channel count, is stored as 24 bits.
  EXPECT_EQ(record.info.biBitCount, 24);
  EXPECT_STREQ(record.format, "png");
  // has_alpha must be set for grey with alpha, for RGBA, and for palettes with transparency
  // entries, and for nothing else.
  const bool alpha = c.picture.channels == 2 || c.picture.channels == 4 || !c.picture.palette_alpha.empty();
  EXPECT_EQ(record.has_alpha, alpha ? 1 : 0);
  EXPECT_EQ(RecordRows(record), ExpectedRows(c.picture));
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PngReading,
    testing::Values(PngCase{"rgb8", RampPicture(7, 5, 3, 8), false},
                    PngCase{"rgb16", RampPicture(7, 5, 3, 16), false},
                    PngCase{"rgba8", RampPicture(7, 5, 4, 8), false},
                    PngCase{"rgba16", RampPicture(7, 5, 4, 16), false},
                    PngCase{"grey1", RampPicture(11, 3, 1, 1), false},
                    PngCase{"grey4", RampPicture(11, 3, 1, 4), false},
                    PngCase{"grey8", RampPicture(7, 5, 1, 8), false},
                    PngCase{"grey16", RampPicture(7, 5, 1, 16), false},
                    PngCase{"grey_alpha8", RampPicture(7, 5, 2, 8), false},
                    PngCase{"grey_alpha16", RampPicture(7, 5, 2, 16), false},
                    PngCase{"palette2", Palette(2, false), false},
                    PngCase{"palette8_trns", Palette(8, true), false},
                    PngCase{"interlaced_rgb8", RampPicture(13, 11, 3, 8), true},
                    PngCase{"interlaced_rgba16", RampPicture(13, 11, 4, 16), true},
                    PngCase{"interlaced_palette4", Palette(4, true), true}),
    [](const testing::TestParamInfo<PngCase>& info) { return std::string(info.param.name); });

class PngBackground : public testing::Test {
 protected:
  // Restores the default background, so the colour set in the test does not leak into later reads.
  void TearDown() override { set_alpha_background(DEFAULT_ALPHA_BACKGROUND); }
};

TEST_F(PngBackground, AlphaIsLaidOverTheChosenColour) {
  LibraryPicture picture = RampPicture(6, 2, 4, 8);
  std::string path = WriteTempFile("background.png", MakePng(picture));
  set_alpha_background(0x204060);
  ImageRecord record{};
  PixelOwner owner(record);
  ASSERT_EQ(read_image_file(path.c_str(), 0, 0, record, 0x38, nullptr), 0);
  EXPECT_EQ(RecordRows(record), ExpectedRows(picture, 0x204060));
  // The last column is transparent: the background itself.
  EXPECT_EQ(RecordRows(record)[0][15], 0x20);
}

TEST(PngContainer, SealedFileReadsTheSame) {
  LibraryPicture picture = RampPicture(300, 20, 4, 16);  // several blocks of the byte source
  Bytes sealed;
  ASSERT_EQ(crypt_seal(MakePng(picture), "key", 1, nullptr, sealed), 1);
  std::string path = WriteTempFile("sealed.png", sealed);
  ImageRecord record{};
  PixelOwner owner(record);
  ASSERT_EQ(read_image_file(path.c_str(), 0, 0, record, 0x38, "key"), 0);
  // is_encrypted reports that the file was sealed.
  EXPECT_EQ(record.is_encrypted, 1);
  EXPECT_EQ(RecordRows(record), ExpectedRows(picture));
  ImageRecord refused{};
  PixelOwner refused_owner(refused);
  // The same sealed file must be refused with the wrong key.
  EXPECT_EQ(read_image_file(path.c_str(), 0, 0, refused, 0x38, "wrong"), 118);
}

TEST(PngRowOutput, ReducedAndQuantizedLoadsWork) {
  std::string path = WriteTempFile("reduce.png", MakePng(RampPicture(64, 48, 3, 8)));
  ImageRecord record{};
  PixelOwner owner(record);
  // LOAD_FIT to 40 x 40 takes 1/2; LOAD_QUANTIZE makes it 8-bit.
  ASSERT_EQ(read_image_file(path.c_str(), 40, 40, record, 0x4 | 0x2, nullptr), 0);
  EXPECT_EQ(record.width, 32);
  EXPECT_EQ(record.height, 24);
  // 64 by 48 halves to 32 by 24, which fits in 40 by 40, whereas full size would be 64 wide.
  EXPECT_EQ(record.scale_denom, 2u);
  EXPECT_EQ(record.info.biBitCount, 8);
}

}  // namespace
