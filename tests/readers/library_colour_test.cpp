// Embedded colour profiles in PNG, TIFF, WebP, HEIC and AVIF files converted to sRGB on load, as the
// JPEG path converts them: the colour a profile defines lands on its sRGB value under LOAD_TO_SRGB,
// and stays as stored without it; transparent parts show the background asked for.
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "image/PixelOwner.h"
#include "readers/alpha_background.h"
#include "readers/loader.h"
#include "tests/support/bmp_fixtures.h"
#include "tests/support/colour_profiles.h"
#include "tests/support/library_files.h"

namespace {

struct ProfileCase {
  const char* name;
  const char* extension;
  std::function<Bytes(const LibraryPicture&)> make;
  int tolerance;  // lossy codings move the colour a little
};

// 16 x 8 of (128, 64, 32) under the linear profile: sRGB (188, 137, 99).
LibraryPicture ProfiledPicture(int channels) {
  LibraryPicture picture;
  picture.width = 16;
  picture.height = 8;
  picture.channels = channels;
  for (int i = 0; i < 16 * 8; ++i) {
    picture.samples.insert(picture.samples.end(), {128, 64, 32});
    if (channels == 4) picture.samples.push_back(255);
  }
  picture.icc_profile = LinearProfile();
  return picture;
}

// The same picture described by code points instead of a profile: BT.709 primaries (sRGB's) with a
// linear transfer, which the linear profile describes too.
LibraryPicture CodePoints(LibraryPicture picture) {
  picture.icc_profile.clear();
  picture.nclx_primaries = 1;
  picture.nclx_transfer = 8;
  return picture;
}

testing::AssertionResult Near(uint32_t actual, uint32_t expected, int tolerance) {
  for (int shift : {16, 8, 0}) {
    const int a = int(actual >> shift & 0xFF), e = int(expected >> shift & 0xFF);
    if (std::abs(a - e) > tolerance)
      return testing::AssertionFailure() << std::hex << actual << " is not near " << expected;
  }
  return testing::AssertionSuccess();
}

class LibraryColourProfile : public testing::TestWithParam<ProfileCase> {};

TEST_P(LibraryColourProfile, ConvertsToSrgbOnlyWhenAsked) {
  const ProfileCase& c = GetParam();
  const Bytes file = c.make(ProfiledPicture(3));
  if (file.empty()) GTEST_SKIP() << "libheif has no encoder for this coding";
  const std::string path = WriteTempFile(std::string("profiled-") + c.name + c.extension, file);
  struct Load {
    uint32_t flags;
    uint32_t max;
    uint32_t expected;
  };
  // Reduced and palette loads convert the rows they keep as well.
  for (const Load& load : {Load{0x38 | LOAD_TO_SRGB, 0, 0xBC8963},
                           Load{0x38 | LOAD_TO_SRGB | LOAD_FIT, 4, 0xBC8963},
                           Load{0x38 | LOAD_TO_SRGB | LOAD_QUANTIZE, 0, 0xBC8963},
                           Load{0x38, 0, 0x804020}}) {
    SCOPED_TRACE(testing::Message() << "flags " << std::hex << load.flags);
    ImageRecord record{};
    PixelOwner owner(record);
    ASSERT_EQ(read_image_file(path.c_str(), load.max, load.max, record, load.flags, nullptr), 0);
    EXPECT_TRUE(Near(RecordColour(record, 1, 1), load.expected, c.tolerance));
  }
}

// Transparent pixels are laid over the background in the profile's colours, so the background comes
// out as asked once the rows are converted; opaque ones are converted as ever.
TEST_P(LibraryColourProfile, TransparentPartsShowTheBackgroundAsAsked) {
  const ProfileCase& c = GetParam();
  LibraryPicture picture = ProfiledPicture(4);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width / 2; ++x) picture.samples[(size_t(y) * picture.width + x) * 4 + 3] = 0;
  const Bytes file = c.make(picture);
  if (file.empty()) GTEST_SKIP() << "libheif has no encoder for this coding";
  const std::string path = WriteTempFile(std::string("profiled-alpha-") + c.name + c.extension, file);
  set_alpha_background(0x336699);
  ImageRecord record{};
  PixelOwner owner(record);
  const int32_t status = read_image_file(path.c_str(), 0, 0, record, 0x38 | LOAD_TO_SRGB, nullptr);
  set_alpha_background(DEFAULT_ALPHA_BACKGROUND);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(Near(RecordColour(record, 1, 1), 0x336699, c.tolerance + 2));
  EXPECT_TRUE(Near(RecordColour(record, 13, 1), 0xBC8963, c.tolerance));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LibraryColourProfile,
    testing::Values(
        ProfileCase{"png", ".png", [](const LibraryPicture& p) { return MakePng(p); }, 1},
        ProfileCase{"png_interlaced", ".png", [](const LibraryPicture& p) { return MakePng(p, true); }, 1},
        ProfileCase{"tiff", ".tif", [](const LibraryPicture& p) { return MakeTiff({p}); }, 1},
        ProfileCase{"tiff_tiled", ".tif",
                    [](const LibraryPicture& p) { return MakeTiff({p}, TiffLayout::Tiles); }, 1},
        ProfileCase{"webp", ".webp", [](const LibraryPicture& p) { return MakeWebp(p); }, 1},
        ProfileCase{"webp_lossy", ".webp", [](const LibraryPicture& p) { return MakeWebp(p, false, 95); }, 3},
        ProfileCase{"heic", ".heic", [](const LibraryPicture& p) { return MakeHeif(p, false, 95); }, 4},
        ProfileCase{"avif", ".avif", [](const LibraryPicture& p) { return MakeHeif(p, true, 95); }, 4},
        ProfileCase{"heic_code_points", ".heic",
                    [](const LibraryPicture& p) { return MakeHeif(CodePoints(p), false, 95); }, 4},
        ProfileCase{"avif_code_points", ".avif",
                    [](const LibraryPicture& p) { return MakeHeif(CodePoints(p), true, 95); }, 4}),
    [](const testing::TestParamInfo<ProfileCase>& info) { return info.param.name; });

}  // namespace
