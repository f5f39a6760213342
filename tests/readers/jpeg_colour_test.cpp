// JPEG pictures in CMYK, with an EXIF orientation and with an embedded colour profile, loaded through
// the loader as the window and the command line load them.
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/PixelMemory.h"
#include "readers/colour_profile.h"
#include "readers/loader.h"
#include "tests/support/bmp_fixtures.h"
#include "tests/support/colour_profiles.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/pictures.h"

namespace {

struct JpegColourLoad : testing::Test {
  ScratchDir dir;
  ImageRecord record{};
  PixelOwner owner{record};

  int32_t Load(const std::vector<uint8_t>& bytes, uint32_t flags, uint32_t max = 305) {
    FreePixels(record);
    record = ImageRecord{};
    std::string path = dir.Write("picture.jpg", bytes);
    return read_image_file(path.c_str(), max, max, record, flags, nullptr);
  }
};

// Each channel within `tolerance` of the expected colour (the compression loses a little).
testing::AssertionResult Near(uint32_t actual, uint32_t expected, int tolerance = 3) {
  for (int shift : {16, 8, 0}) {
    const int a = int(actual >> shift & 0xFF), e = int(expected >> shift & 0xFF);
    if (std::abs(a - e) > tolerance)
      return testing::AssertionFailure() << std::hex << actual << " is not near " << expected;
  }
  return testing::AssertionSuccess();
}

// ---- CMYK ----------------------------------------------------------------------------------------

struct CmykCase {
  const char* name;
  JpegSpec spec;  // 16 x 16 of one colour
  uint32_t flags;
  uint32_t expected;
};

class JpegCmyk : public JpegColourLoad, public testing::WithParamInterface<CmykCase> {};

TEST_P(JpegCmyk, BecomesRgb) {
  ASSERT_EQ(Load(MakeJpeg(GetParam().spec), GetParam().flags), 0);
  ASSERT_EQ(record.width, 16);
  EXPECT_EQ(record.info.biBitCount, 24);
  EXPECT_TRUE(Near(RecordColour(record, 5, 7), GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Files, JpegCmyk,
    testing::Values(
        // With the Adobe marker the samples are inverted: 255 is no ink.
        CmykCase{"AdobeNoBlack", {.kind = JpegKind::Cmyk, .colour = {200, 100, 50}, .black = 255}, 0x38,
                 0xC86432},
        CmykCase{"AdobeHalfBlack", {.kind = JpegKind::Cmyk, .colour = {200, 100, 50}, .black = 128}, 0x38,
                 0x643219},
        CmykCase{"PlainInk", {.kind = JpegKind::Cmyk, .colour = {55, 155, 205}, .adobe_marker = false}, 0x38,
                 0xC86432},
        CmykCase{"Ycck", {.kind = JpegKind::Ycck, .colour = {200, 100, 50}, .black = 255}, 0x38, 0xC86432},
        // Grey by the usual luminance weights: 0.299 x 200 + 0.587 x 100 + 0.114 x 50 = 124.
        CmykCase{"AdobeAsGrey", {.kind = JpegKind::Cmyk, .colour = {200, 100, 50}, .black = 255},
                 LOAD_GREY, 0x7C7C7C}),
    [](const testing::TestParamInfo<CmykCase>& info) { return info.param.name; });

// ---- Orientation ---------------------------------------------------------------------------------

// An APP1 segment holding one IFD with the orientation tag, in either byte order.
std::vector<uint8_t> ExifWithOrientation(int orientation, bool big_endian = true) {
  std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0};
  auto put16 = [&](int value) {
    if (big_endian) exif.insert(exif.end(), {uint8_t(value >> 8), uint8_t(value)});
    else exif.insert(exif.end(), {uint8_t(value), uint8_t(value >> 8)});
  };
  auto put32 = [&](uint32_t value) {
    if (big_endian) { put16(int(value >> 16)); put16(int(value & 0xFFFF)); }
    else { put16(int(value & 0xFFFF)); put16(int(value >> 16)); }
  };
  exif.insert(exif.end(), big_endian ? std::initializer_list<uint8_t>{'M', 'M'} : std::initializer_list<uint8_t>{'I', 'I'});
  put16(42);
  put32(8);
  put16(2);  // entries: a resolution tag first, then the orientation
  put16(0x011A), put16(5), put32(1), put32(38);
  put16(0x0112), put16(3), put32(1), put16(orientation), put16(0);
  put32(0);
  put32(72), put32(1);
  return exif;
}

// A 3 x 2 grey picture whose pixels a..f are told apart by their levels:
//   a b c
//   d e f
constexpr uint8_t a = 10, b = 60, c = 110, d = 160, e = 210, f = 250;

struct OrientationCase {
  int orientation;
  int width, height;
  std::vector<uint8_t> shown;  // top row first
};

class JpegOrientation : public JpegColourLoad, public testing::WithParamInterface<OrientationCase> {};

TEST_P(JpegOrientation, TurnsThePicture) {
  const OrientationCase& turn = GetParam();
  JpegSpec spec{.width = 3, .height = 2, .kind = JpegKind::Grey, .quality = 100,
                .levels = {a, b, c, d, e, f}, .app1 = ExifWithOrientation(turn.orientation)};
  ASSERT_EQ(Load(MakeJpeg(spec), 0x38 | LOAD_ORIENT), 0);
  EXPECT_EQ(record.orientation, turn.orientation);
  ASSERT_EQ(record.width, turn.width);
  ASSERT_EQ(record.height, turn.height);
  EXPECT_EQ(record.source_width, turn.width);
  for (int y = 0; y < turn.height; ++y)
    for (int x = 0; x < turn.width; ++x) {
      const uint32_t level = turn.shown[size_t(y * turn.width + x)];
      EXPECT_TRUE(Near(RecordColour(record, x, y), level * 0x010101u)) << x << "," << y;
    }
  // Without the flag the picture stays as stored, and the orientation is still reported.
  ASSERT_EQ(Load(MakeJpeg(spec), 0x38), 0);
  EXPECT_EQ(record.orientation, turn.orientation);
  EXPECT_EQ(record.width, 3);
  EXPECT_TRUE(Near(RecordColour(record, 2, 0), c * 0x010101u));
}

INSTANTIATE_TEST_SUITE_P(
    AllEight, JpegOrientation,
    testing::Values(OrientationCase{1, 3, 2, {a, b, c, d, e, f}}, OrientationCase{2, 3, 2, {c, b, a, f, e, d}},
                    OrientationCase{3, 3, 2, {f, e, d, c, b, a}}, OrientationCase{4, 3, 2, {d, e, f, a, b, c}},
                    OrientationCase{5, 2, 3, {a, d, b, e, c, f}}, OrientationCase{6, 2, 3, {d, a, e, b, f, c}},
                    OrientationCase{7, 2, 3, {f, c, e, b, d, a}}, OrientationCase{8, 2, 3, {c, f, b, e, a, d}}),
    [](const testing::TestParamInfo<OrientationCase>& info) {
      return "Orientation" + std::to_string(info.param.orientation);
    });

TEST_F(JpegColourLoad, ReducedLoadsAreTurnedToo) {
  JpegSpec spec{.width = 64, .height = 32, .gradient = true, .app1 = ExifWithOrientation(6, false)};
  ASSERT_EQ(Load(MakeJpeg(spec), LOAD_FIT | LOAD_ORIENT, 16), 0);
  EXPECT_EQ(record.scale_denom, 4u);
  EXPECT_EQ(record.width, 8);
  EXPECT_EQ(record.height, 16);
  EXPECT_EQ(record.source_width, 32);
  EXPECT_EQ(record.source_height, 64);
  // Red rises along the stored rows, which now run downwards.
  EXPECT_LT(RecordColour(record, 4, 1) >> 16, RecordColour(record, 4, 14) >> 16);
}

TEST_F(JpegColourLoad, DamagedExifNeverFailsTheLoad) {
  std::vector<uint8_t> whole = ExifWithOrientation(6);
  std::vector<std::vector<uint8_t>> damaged = {
      std::vector<uint8_t>(whole.begin(), whole.begin() + 20),    // cut inside the directory
      {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xF0},  // directory far away
      {'E', 'x', 'i', 'f', 0, 0, 'X', 'X', 0, 42, 0, 0, 0, 8},    // no byte order
      {'h', 't', 't', 'p'},                                       // another kind of APP1
  };
  std::vector<uint8_t> nine = whole;
  nine[whole.size() - 16] = 0, nine[whole.size() - 15] = 9;       // orientation 9
  damaged.push_back(nine);
  for (const std::vector<uint8_t>& app1 : damaged) {
    JpegSpec spec{.width = 8, .height = 4, .app1 = app1};
    ASSERT_EQ(Load(MakeJpeg(spec), LOAD_ORIENT), 0);
    EXPECT_EQ(record.orientation, 0);
    EXPECT_EQ(record.width, 8);
  }
}

// ---- Colour profiles -----------------------------------------------------------------------------

TEST_F(JpegColourLoad, ProfileIsConvertedToSrgb) {
  JpegSpec spec{.colour = {128, 128, 128}, .icc_profile = LinearProfile()};
  ASSERT_EQ(Load(MakeJpeg(spec), 0x38 | LOAD_TO_SRGB), 0);
  EXPECT_TRUE(Near(RecordColour(record, 8, 8), 0xBCBCBC));
  ASSERT_EQ(Load(MakeJpeg(spec), 0x38), 0);
  EXPECT_TRUE(Near(RecordColour(record, 8, 8), 0x808080));
}

// Rows with alpha, as other readers hand them over: colour converted, alpha kept; an sRGB profile and
// a blob that is no profile leave the rows alone.
TEST(ColourProfile, ConvertsRowsGivenAProfile) {
  const std::vector<uint8_t> profile = LinearProfile();
  std::vector<uint8_t> rows = {128, 128, 128, 77, 0, 0, 0, 200, 255, 255, 255, 255, 0, 0, 0, 0};
  ASSERT_EQ(convert_rows_to_srgb(profile.data(), profile.size(), PIXELS_RGBA, rows.data(), 2, 2, 8), 1);
  EXPECT_NEAR(rows[0], 188, 1);
  EXPECT_EQ(rows[3], 77);
  EXPECT_EQ(rows[7], 200);
  EXPECT_NEAR(rows[8], 255, 1);

  const std::vector<uint8_t> srgb_bytes = SrgbProfile();
  std::vector<uint8_t> before = rows;
  EXPECT_EQ(convert_rows_to_srgb(srgb_bytes.data(), srgb_bytes.size(), PIXELS_RGBA, rows.data(), 2, 2, 8), 0);
  std::vector<uint8_t> garbage(500, 0x41);
  EXPECT_EQ(convert_rows_to_srgb(garbage.data(), garbage.size(), PIXELS_RGBA, rows.data(), 2, 2, 8), 0);
  EXPECT_EQ(rows, before);
}

}  // namespace
