/*
 * Drives read_jpeg_file directly on pictures built by MakeJpeg and written to a scratch file, then
 * checks the ImageRecord it fills. The checks cover the size, the reduction chosen, the row
 * layout, the grey and palette forms, the statuses for broken or oversized files, and sealed files
 * that open only with their key. Each test uses the JpegLoad fixture, whose PixelOwner holds the
 * record's pixels. A test that loads twice into one record frees the pixels and resets the record
 * between loads.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <jerror.h>

#include "image/PixelMemory.h"
#include "readers/crypt.h"
#include "readers/jpeg_reader.h"
#include "readers/loader.h"
#include "readers/reader.h"
#include "readers/picture_limits.h"
#include "tests/support/bmp_fixtures.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/pictures.h"

namespace {

struct JpegLoad : testing::Test {
  ScratchDir dir;
  ImageRecord record{};
  PixelOwner owner{record};

  // Every call writes the same file name, so the record's file_name can be compared with dir.File.
  // The record is not reset here.
  int32_t Load(const std::vector<uint8_t>& bytes, uint32_t flags = 0x38, uint32_t max_width = 305,
               uint32_t max_height = 233, const char* key = nullptr) {
    std::string path = dir.Write("picture.jpg", bytes);
    return read_jpeg_file(path.c_str(), max_width, max_height, record, flags, key);
  }
};

// Compares the red, green and blue bytes of two 0xRRGGBB values one at a time, ignoring the top
// byte. A failure reports both values in hex.
void ExpectNear(uint32_t actual, uint32_t expected, int tolerance) {
  for (int shift : {16, 8, 0}) {
    int a = int(actual >> shift & 0xFF), e = int(expected >> shift & 0xFF);
    EXPECT_NEAR(a, e, tolerance) << std::hex << "actual " << actual << " expected " << expected;
  }
}

// ---- Scaling -----------------------------------------------------------------------------------

struct ScaleCase {
  int width, height;
  uint32_t flags, max_width, max_height;
  int out_width, out_height;
  uint32_t denom;
};

class JpegScale : public JpegLoad, public testing::WithParamInterface<ScaleCase> {};

// Source size, scale numerator and BMP width must agree, and the stride must match StrideFor at 24
// bits.
TEST_P(JpegScale, PicksTheReductionAndRoundsUp) {
  const ScaleCase& c = GetParam();
  ASSERT_EQ(Load(MakeJpeg({.width = c.width, .height = c.height}), c.flags, c.max_width,
                 c.max_height),
            0);
  EXPECT_EQ(record.width, c.out_width);
  EXPECT_EQ(record.height, c.out_height);
  EXPECT_EQ(record.source_width, c.width);
  EXPECT_EQ(record.source_height, c.height);
  EXPECT_EQ(record.scale_num, 1u);
  EXPECT_EQ(record.scale_denom, c.denom);
  EXPECT_EQ(record.info.biWidth, c.out_width);
  EXPECT_EQ(record.stride, StrideFor(c.out_width, 24));
  // The fixture's plain colour (200, 100, 50) must survive the reduction at the centre pixel.
  ExpectNear(RecordColour(record, c.out_width / 2, c.out_height / 2), 0xC86432, 3);
}

// Take 1000 x 601 fitted into 300 x 300. At 1/2 it is 500 x 301, still too large, and at 1/4 it is
// 250 x 151, with 601 / 4 rounded up. With LOAD_FIT_LARGER the case expects 1/2, since 1/4 would
// fall short of the box. For 4000 x 3000, even 1/8 gives 500 x 375 and no further reduction is
// tried.
INSTANTIATE_TEST_SUITE_P(
    Limits, JpegScale,
    testing::Values(ScaleCase{1000, 601, LOAD_FIT, 300, 300, 250, 151, 4},
                    ScaleCase{1000, 601, LOAD_FIT | LOAD_FIT_LARGER, 300, 300, 500, 301, 2},
                    ScaleCase{4000, 3000, LOAD_FIT, 100, 100, 500, 375, 8},  // stops at 1/8
                    ScaleCase{1000, 601, 0x38, 305, 233, 1000, 601, 1},      // the window's flags
                    ScaleCase{200, 100, LOAD_FIT, 200, 100, 200, 100, 1}));   // fits already

// ---- Colour forms ------------------------------------------------------------------------------

class JpegScans : public JpegLoad, public testing::WithParamInterface<bool> {};

// Runs once for baseline and once for progressive coding.
TEST_P(JpegScans, ColourPictureIsStoredBottomUpAsBlueGreenRed) {
  // 17 columns: 51 bytes of pixels and one pad byte per row.
  ASSERT_EQ(Load(MakeJpeg({.width = 17, .height = 9, .progressive = GetParam(), .gradient = true})),
            0);
  ASSERT_EQ(record.width, 17);
  ASSERT_EQ(record.height, 9);
  EXPECT_EQ(record.info.biBitCount, 24);
  // A positive biHeight is the BMP mark of bottom-up rows.
  EXPECT_EQ(record.info.biHeight, 9);
  // 17 x 3 = 51 bytes, rounded up to a multiple of 4.
  EXPECT_EQ(record.stride, 52);
  EXPECT_EQ(record.is_encrypted, 0);
  EXPECT_STREQ(record.file_name, dir.File("picture.jpg").c_str());
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 17; ++x)
      ExpectNear(RecordColour(record, x, y),
                 uint32_t(x * 255 / 16) << 16 | uint32_t(y * 255 / 8) << 8 | 50, 24);
    // Bytes are read directly from the buffer, so the pad byte ends each stored row.
    EXPECT_EQ(record.pixels[size_t(y) * 52 + 51], 0) << "pad byte of stored row " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(BaselineAndProgressive, JpegScans, testing::Bool());

TEST_F(JpegLoad, GreyPictureIsStoredAsEqualChannelsOr8BitWithGreyTable) {
  std::vector<uint8_t> grey = MakeJpeg({.kind = JpegKind::Grey, .colour = {90, 0, 0}});
  ASSERT_EQ(Load(grey), 0);
  EXPECT_EQ(record.info.biBitCount, 24);
  const uint8_t* pixel = RowPixel(record, 3, 5);
  EXPECT_NEAR(pixel[0], 90, 2);
  EXPECT_EQ(pixel[0], pixel[1]);
  EXPECT_EQ(pixel[1], pixel[2]);
  // Freed and reset so the quantized load starts from an empty record.
  FreePixels(record);

  record = ImageRecord{};
  ASSERT_EQ(Load(grey, LOAD_QUANTIZE), 0);
  EXPECT_EQ(record.info.biBitCount, 8);
  EXPECT_EQ(record.info.biClrUsed, 256u);
  // Sixteen one-byte pixels already fill a multiple of 4.
  EXPECT_EQ(record.stride, 16);
  for (const RgbQuad& entry : record.palette) {
    EXPECT_EQ(entry.rgbRed, entry.rgbGreen);
    EXPECT_EQ(entry.rgbGreen, entry.rgbBlue);
  }
  // 90 is 0x5A, looked up through the grey table.
  ExpectNear(RecordColour(record, 5, 3), 0x5A5A5A, 3);
}

TEST_F(JpegLoad, GreyFlagDecodesColourToGrey) {
  ASSERT_EQ(Load(MakeJpeg({.colour = {200, 100, 50}}), LOAD_GREY), 0);
  EXPECT_EQ(record.info.biBitCount, 24);
  const uint8_t* pixel = RowPixel(record, 0, 0);
  EXPECT_EQ(pixel[0], pixel[1]);
  EXPECT_EQ(pixel[1], pixel[2]);
  // Tolerance 3 allows for rounding in the library's conversion.
  EXPECT_NEAR(pixel[0], 124, 3);  // the library's luminance of (200, 100, 50)
}

struct QuantizeCase {
  const char* name;
  uint32_t flags;
  bool fixed_palette;  // the table is the 3-3-2 palette
};

class JpegQuantize : public JpegLoad, public testing::WithParamInterface<QuantizeCase> {};

TEST_P(JpegQuantize, ColourPictureBecomes8Bit) {
  ASSERT_EQ(Load(MakeJpeg({.width = 24, .height = 8, .colour = {192, 64, 128}}), GetParam().flags),
            0);
  EXPECT_EQ(record.info.biBitCount, 8);
  EXPECT_EQ(record.info.biClrUsed, 256u);
  // Twenty-four one-byte pixels need no padding.
  EXPECT_EQ(record.stride, 24);
  // (192, 64, 128) is a 3-3-2 colour, and an adaptive table holds it closely too.
  ExpectNear(RecordColour(record, 12, 4), 0xC04080, 4);
  // The last 3-3-2 entry has every bit set: red and green are 7 × 32 = 224, and blue is 3 × 64 =
  // 192.
  if (GetParam().fixed_palette) {
    EXPECT_EQ(record.palette[255].rgbRed, 224);
    EXPECT_EQ(record.palette[255].rgbGreen, 224);
    EXPECT_EQ(record.palette[255].rgbBlue, 192);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Palettes, JpegQuantize,
    testing::Values(QuantizeCase{"Adaptive", LOAD_QUANTIZE, false},
                    QuantizeCase{"Fixed", LOAD_QUANTIZE | LOAD_FIXED_PALETTE, true},
                    // No host palette is installed: the library needs colours, so 3-3-2.
                    QuantizeCase{"EmptyHost",
                                 LOAD_QUANTIZE | LOAD_FIXED_PALETTE | LOAD_HOST_PALETTE, true}),
    [](const testing::TestParamInfo<QuantizeCase>& info) { return info.param.name; });

// Restart markers numbered wrongly give a warning each. With the two-pass quantizer they all come
// while the library reads the picture for its palette: the decode fails, but only errors leave the
// library early, so the palette made by then is still written.
TEST_F(JpegLoad, ManyWarningsWhileChoosingThePaletteKeepIt) {
  std::vector<uint8_t> bytes = MakeJpeg({.width = 64, .height = 160, .gradient = true, .restart_rows = 1});
  int renumbered = 0;
  // Starts past the start-of-image marker. Each restart marker D0 to D7 is moved on by three, so
  // D6 becomes D1.
  for (size_t i = 2; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] >= 0xD0 && bytes[i + 1] <= 0xD7) {
      bytes[i + 1] = static_cast<uint8_t>(0xD0 + (bytes[i + 1] - 0xD0 + 3) % 8);
      ++renumbered;
    }
  // More than five are needed so the warnings are many.
  ASSERT_GT(renumbered, 5);
  ASSERT_EQ(Load(bytes, LOAD_QUANTIZE), 0);
  EXPECT_EQ(record.info.biBitCount, 8);
  // More than ten non-black entries shows the palette was chosen from the picture.
  int coloured_entries = 0;
  for (const RgbQuad& entry : record.palette)
    coloured_entries += entry.rgbRed != 0 || entry.rgbGreen != 0 || entry.rgbBlue != 0;
  EXPECT_GT(coloured_entries, 10);
}

TEST_F(JpegLoad, NoQuantizeBeatsQuantize) {
  // When both flags are given, the 24-bit form must win.
  ASSERT_EQ(Load(MakeJpeg({}), LOAD_QUANTIZE | LOAD_NO_QUANTIZE), 0);
  EXPECT_EQ(record.info.biBitCount, 24);
}

// ---- Refusals and damaged files ----------------------------------------------------------------

// The library cannot reduce CMYK to a palette: a quantized load still refuses such pictures.
TEST_F(JpegLoad, QuantizedCmykIsRefusedWithoutAPicture) {
  // Both four-channel kinds must fail with no size set and no pixels allocated.
  for (JpegKind kind : {JpegKind::Cmyk, JpegKind::Ycck}) {
    EXPECT_NE(Load(MakeJpeg({.kind = kind}), LOAD_QUANTIZE), 0);
    EXPECT_EQ(record.width, 0);
    EXPECT_EQ(record.pixels, nullptr);
  }
}

struct BrokenCase {
  const char* name;
  std::vector<uint8_t> bytes;
  int32_t status;
};

class JpegBroken : public JpegLoad, public testing::WithParamInterface<BrokenCase> {};

// Even on failure the record keeps the file name, limit and flags it was asked with.
TEST_P(JpegBroken, ReportTheStatusAndNoPicture) {
  EXPECT_EQ(Load(GetParam().bytes, 0x38, 305, 233), GetParam().status);
  EXPECT_EQ(record.width, 0);
  EXPECT_EQ(record.pixels, nullptr);
  EXPECT_STREQ(record.file_name, dir.File("picture.jpg").c_str());
  EXPECT_EQ(record.max_width, 305u);
  EXPECT_EQ(record.load_flags, 0x38u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, JpegBroken,
    testing::Values(BrokenCase{"Empty", {}, LOAD_STATUS_EMPTY},
                    BrokenCase{"NotJpeg", {'B', 'M', 1, 2, 3, 4, 5, 6}, JERR_NO_SOI},
                    BrokenCase{"OnlyStartMarker", {0xFF, 0xD8}, JERR_NO_IMAGE}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

TEST_F(JpegLoad, MissingFileIs119) {
  std::string path = dir.File("absent.jpg");
  EXPECT_EQ(read_jpeg_file(path.c_str(), 305, 233, record, 0x38, nullptr), LOAD_STATUS_CANNOT_OPEN);
  EXPECT_EQ(record.width, 0);
  EXPECT_STREQ(record.file_name, path.c_str());
}

TEST_F(JpegLoad, TruncatedFileKeepsItsFullSize) {
  std::vector<uint8_t> bytes = MakeJpeg({.width = 64, .height = 64, .gradient = true});
  // Cutting to two thirds keeps the top rows, which decode first.
  bytes.resize(bytes.size() * 2 / 3);
  ASSERT_EQ(Load(bytes), 0);
  EXPECT_EQ(record.width, 64);
  EXPECT_EQ(record.height, 64);
  ASSERT_NE(record.pixels, nullptr);
  // Row 1 of 64 gives green 1 × 255 / 63 = 4. Column 32 gives red 32 × 255 / 63 = 129.
  ExpectNear(RecordColour(record, 32, 1), uint32_t(32 * 255 / 63) << 16 | 4 << 8 | 50, 12);
}

TEST_F(JpegLoad, LibraryErrorAfterSetUpKeepsTheEmptyPicture) {
  // A progressive file whose second scan asks for coefficients past 63: the library gives up inside
  // jpeg_start_decompress, after the picture was set up.
  std::vector<uint8_t> bytes = MakeJpeg({.width = 32, .height = 16, .progressive = true});
  size_t sos = 0;
  // The increment runs after the match, so sos ends on the 0xDA of the second scan header.
  for (int seen = 0; seen < 2; ++sos)
    if (bytes[sos] == 0xFF && bytes[sos + 1] == 0xDA) ++seen;
  // Past 0xDA come two length bytes, then the component count.
  size_t components = bytes[sos + 3];
  // Each component takes two bytes, and Ss then Se follow. With one component, Se sits at sos + 7.
  // A value of 0x50 is 80, past the last coefficient index 63.
  bytes[sos + 4 + 2 * components + 1] = 0x50;  // Se of the second scan
  ASSERT_EQ(Load(bytes), 0);
  EXPECT_EQ(record.width, 32);
  ASSERT_NE(record.pixels, nullptr);
  // The pixels were allocated before the library stopped, and they stay zero.
  EXPECT_EQ(RecordColour(record, 10, 10), 0u);
}

class JpegHugeClaim : public JpegLoad, public testing::WithParamInterface<bool> {};

// A small file whose frame header claims 60000 x 60000: a progressive file would need the library to
// hold every coefficient, a quantized one the whole picture for the palette choice.
TEST_P(JpegHugeClaim, IsRefusedBeforeTheLibraryAllocates) {
  const bool progressive = GetParam();
  std::vector<uint8_t> bytes = MakeJpeg({.width = 16, .height = 16, .progressive = progressive});
  const uint8_t frame_marker = progressive ? 0xC2 : 0xC0;
  size_t sof = 0;
  while (!(bytes[sof] == 0xFF && bytes[sof + 1] == frame_marker)) ++sof;
  // Height sits at sof + 5 and width at sof + 7, each big-endian after the length and precision
  // bytes.
  for (size_t at : {sof + 5, sof + 7}) {
    bytes[at] = 60000 >> 8;
    bytes[at + 1] = 60000 & 0xFF;
  }
  // The progressive file loads with the default flags. The baseline file must be quantized to
  // reach the refusal.
  EXPECT_EQ(Load(bytes, progressive ? 0x38 : uint32_t(LOAD_QUANTIZE)), LOAD_STATUS_TOO_LARGE);
  EXPECT_EQ(record.width, 0);
  EXPECT_EQ(record.pixels, nullptr);
}

INSTANTIATE_TEST_SUITE_P(ProgressiveAndQuantized, JpegHugeClaim, testing::Bool());

// ---- The container -----------------------------------------------------------------------------

struct SealCase {
  int version;
  const char* file_key;
};

class JpegSealed : public JpegLoad, public testing::WithParamInterface<SealCase> {};

TEST_P(JpegSealed, OpensWithItsKeyOnly) {
  // Large enough to span several source blocks, so the keystream must run on across them.
  std::vector<uint8_t> plain = MakeJpeg({.width = 200, .height = 150, .noise = true});
  // More than two 16384-byte blocks, as the test's comment requires.
  ASSERT_GT(plain.size(), 2u * 16384);
  std::vector<unsigned char> sealed;
  // crypt_seal returns 1 once the sealed bytes are written.
  ASSERT_EQ(crypt_seal(plain, "secret", GetParam().version, GetParam().file_key, sealed), 1);

  ImageRecord expected{};
  PixelOwner expected_owner(expected);
  std::string plain_path = dir.Write("plain.jpg", plain);
  ASSERT_EQ(read_jpeg_file(plain_path.c_str(), 305, 233, expected, 0x38, nullptr), 0);

  ASSERT_EQ(Load(sealed, 0x38, 305, 233, "secret"), 0);
  EXPECT_EQ(record.is_encrypted, 1);
  // The unsealed load must give exactly the plain file's pixels.
  EXPECT_EQ(PixelBytes(record), PixelBytes(expected));
  FreePixels(record);

  // Both a missing key and a wrong one must give LOAD_STATUS_BAD_KEY with no picture, and the
  // record is reset each time.
  for (const char* key : {static_cast<const char*>(nullptr), "wrong"}) {
    record = ImageRecord{};
    EXPECT_EQ(Load(sealed, 0x38, 305, 233, key), LOAD_STATUS_BAD_KEY);
    EXPECT_EQ(record.width, 0);
    EXPECT_EQ(record.pixels, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, JpegSealed,
                         testing::Values(SealCase{1, nullptr}, SealCase{2, "inner file key"}));

}  // namespace
