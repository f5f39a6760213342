/*
 * Loads BMP files written to a scratch directory through read_image_file and checks the resulting
 * ImageRecord. The checks cover pixels, bit depth, size, alpha and encryption flag. Parameterised
 * suites cover palette depths, header sizes and top-down rows, then bit-field masks with alpha,
 * then run-length expansion through the module directly, then headers that must be refused with a
 * status code. Other tests cover sealed files read with and without their key, files cut short, an
 * oversized header, and pictures written by WriteBmpFile and read back.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/BmpWriter.h"
#include "image/PixelMemory.h"
#include "readers/crypt.h"
#include "readers/loader.h"
#include "readers/reader.h"
#include "readers/picture_limits.h"
#include "tests/support/bmp_fixtures.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/module_files.h"
#include "tests/support/pictures.h"

namespace {

// record is declared before owner, so it is constructed first and is ready when owner is built on
// it.
struct BmpLoad : testing::Test {
  ScratchDir dir;
  ImageRecord record{};
  PixelOwner owner{record};

  // Every load passes the same 305 and 233 arguments. Flags default to 0x38 and no key is given
  // unless a test supplies one.
  int32_t Load(const std::vector<uint8_t>& bytes, uint32_t flags = 0x38, const char* key = nullptr) {
    std::string path = dir.Write("picture.bmp", bytes);
    return read_image_file(path.c_str(), 305, 233, record, flags, key);
  }

  // Height is compared by absolute value because a negative spec height stores rows top-down but
  // still yields that many rows.
  void ExpectPixels(const BmpSpec& spec) {
    ASSERT_EQ(record.width, spec.width);
    ASSERT_EQ(record.height, std::abs(spec.height));
    for (int y = 0; y < record.height; ++y)
      for (int x = 0; x < record.width; ++x)
        ASSERT_EQ(RecordColour(record, x, y), BmpExpectedColour(spec, x, y))
            << std::hex << "at " << std::dec << x << "," << y;
  }
};

// ---- Layouts the reader accepts ----------------------------------------------------------------

struct LayoutCase {
  const char* name;
  BmpSpec spec;
};

class BmpLayouts : public BmpLoad, public testing::WithParamInterface<LayoutCase> {};

// Whatever the stored depth, a default load must hand back a 24-bit, unencrypted record as wide as
// the file says.
TEST_P(BmpLayouts, DeliverEveryPixel) {
  const BmpSpec& spec = GetParam().spec;
  ASSERT_EQ(Load(MakeBmp(spec)), 0);
  EXPECT_EQ(record.info.biBitCount, 24);
  EXPECT_EQ(record.source_width, spec.width);
  EXPECT_EQ(record.is_encrypted, 0);
  ExpectPixels(spec);
}

// Widths are chosen so that used bytes, unused bits and row padding all occur.
INSTANTIATE_TEST_SUITE_P(
    Files, BmpLayouts,
    testing::Values(
        LayoutCase{"OneBitWidth33", {.width = 33, .height = 3, .bits = 1}},
        LayoutCase{"TwoBits", {.width = 5, .height = 2, .bits = 2}},
        LayoutCase{"FourBitsOddWidth", {.width = 9, .height = 3, .bits = 4}},
        LayoutCase{"FourBitsHighNibbles",
                   {.width = 3, .height = 1, .bits = 4, .pixels = {15, 8, 9}}},
        LayoutCase{"EightBitsFullPalette", {.width = 7, .height = 4, .bits = 8}},
        LayoutCase{"EightBitsSixteenColours",
                   {.width = 6, .height = 3, .bits = 8, .colours_used = 16}},
        LayoutCase{"TwentyFourBits", {.width = 5, .height = 3, .bits = 24}},
        LayoutCase{"TwentyFourBitsIgnoresColoursUsed",
                   {.width = 2, .height = 2, .bits = 24, .colours_used = 5, .extra_offset = 20}},
        LayoutCase{"GapBeforePixels", {.width = 3, .height = 2, .bits = 8, .extra_offset = 7}},
        LayoutCase{"Os2OneBit", {.header_size = 12, .width = 10, .height = 2, .bits = 1}},
        LayoutCase{"Os2FourBits", {.header_size = 12, .width = 5, .height = 2, .bits = 4}},
        LayoutCase{"Os2EightBits", {.header_size = 12, .width = 3, .height = 3, .bits = 8}},
        LayoutCase{"Os2TwentyFourBits", {.header_size = 12, .width = 3, .height = 2}},
        LayoutCase{"Os2Version2", {.header_size = 64, .width = 6, .height = 2, .bits = 8}},
        LayoutCase{"TopDown", {.width = 4, .height = -3, .bits = 24}},
        LayoutCase{"V4EightBits", {.header_size = 108, .width = 5, .height = 3, .bits = 8}},
        LayoutCase{"V5TwentyFourBits", {.header_size = 124, .width = 5, .height = 3, .bits = 24}},
        LayoutCase{"V5TopDownFourBits", {.header_size = 124, .width = 5, .height = -2, .bits = 4}},
        LayoutCase{"TopDownFourBits", {.width = 5, .height = -4, .bits = 4}},
        // Values past the file's 16 palette entries come out black.
        LayoutCase{"PixelPastPalette",
                   {.width = 3, .height = 1, .bits = 8, .colours_used = 16,
                    .pixels = {200, 15, 16}}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

// Index 1 takes the file's second palette entry, so the colours come from the file's palette
// rather than a default one.
TEST_F(BmpLoad, ExplicitPaletteColours) {
  BmpSpec spec{.width = 2, .height = 1, .bits = 1, .palette = {0xFF0000, 0x00FF80}, .pixels = {1, 0}};
  ASSERT_EQ(Load(MakeBmp(spec)), 0);
  EXPECT_EQ(RecordColour(record, 0, 0), 0x00FF80u);
  EXPECT_EQ(RecordColour(record, 1, 0), 0xFF0000u);
}

// Adaptive, and the empty host palette, which starts from no colours as well.
TEST_F(BmpLoad, QuantizedLoadKeepsThePaletteColours) {
  BmpSpec spec{.width = 6, .height = 3, .bits = 8, .colours_used = 16};
  // A quantized load returns an 8-bit record. Both flag sets must still reproduce the 16 palette
  // colours exactly.
  for (uint32_t flags : {uint32_t(LOAD_QUANTIZE), uint32_t(LOAD_QUANTIZE | LOAD_FIXED_PALETTE | LOAD_HOST_PALETTE)}) {
    SCOPED_TRACE(flags);
    ASSERT_EQ(Load(MakeBmp(spec), flags), 0);
    EXPECT_EQ(record.info.biBitCount, 8);
    ExpectPixels(spec);
  }
}

TEST_F(BmpLoad, SealedFileReadsAsPlain) {
  // Rows of 40*3 = 120 bytes times 50 rows give 6000 bytes of pixels, so the sealed data runs past
  // the first block.
  BmpSpec spec{.width = 40, .height = 50, .bits = 24};  // several 4096-byte blocks
  std::vector<unsigned char> sealed;
  ASSERT_EQ(crypt_seal(MakeBmp(spec), "bmp key", 2, "file key", sealed), 1);
  ASSERT_EQ(Load(sealed, 0x38, "bmp key"), 0);
  EXPECT_EQ(record.is_encrypted, 1);
  ExpectPixels(spec);
  // The first load's pixels are released and the record reset. The keyless load then starts empty,
  // must refuse with LOAD_STATUS_BAD_KEY, and must leave width 0.
  FreePixels(record);
  record = ImageRecord{};
  EXPECT_EQ(Load(sealed), LOAD_STATUS_BAD_KEY);
  EXPECT_EQ(record.width, 0);
}

// ---- 16 and 32 bits: masks and alpha -----------------------------------------------------------

struct MaskCase {
  const char* name;
  BmpSpec spec;                     // one row of stored pixels
  std::vector<uint32_t> expected;   // 0xRRGGBB
};

class BmpMasks : public BmpLoad, public testing::WithParamInterface<MaskCase> {};

TEST_P(BmpMasks, ScaleEachChannelToEightBits) {
  BmpSpec spec = GetParam().spec;
  // The row is as wide as the listed pixels and one row high.
  spec.width = int32_t(spec.pixels.size());
  spec.height = 1;
  ASSERT_EQ(Load(MakeBmp(spec)), 0);
  ASSERT_EQ(record.width, spec.width);
  // has_alpha is expected only when a fourth mask is given.
  EXPECT_EQ(record.has_alpha, spec.masks.size() == 4 ? 1 : 0);
  for (int x = 0; x < spec.width; ++x)
    EXPECT_EQ(RecordColour(record, x, 0), GetParam().expected[size_t(x)]) << std::hex << "at " << x;
}

constexpr uint32_t kFields = 3;
// Plain555's 0x4210 holds 16 in each 5-bit field, which becomes 0x84, and the top bit of 0x8000 is
// ignored, giving black. In Fields565 the 6-bit green 32 becomes 0x82, and in Fields332 green 1 of
// 7 becomes 0x24. With alpha 0x80, black over white gives 0x7F per channel and red stays 0xFF. In
// the 4444 case alpha 8 of 15 scales to 0x88, so green over white becomes 0x77.
INSTANTIATE_TEST_SUITE_P(
    Files, BmpMasks,
    testing::Values(
        MaskCase{"Plain555",
                 {.bits = 16, .pixels = {0x7C00, 0x03E0, 0x001F, 0x7FFF, 0x8000, 0x4210}},
                 {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x848484}},
        MaskCase{"Fields565",
                 {.bits = 16, .compression = kFields, .pixels = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x8410},
                  .masks = {0xF800, 0x07E0, 0x001F}},
                 {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x848284}},
        MaskCase{"Fields332InSixteenBits",
                 {.bits = 16, .compression = kFields, .pixels = {0x00E0, 0x0003, 0x0004},
                  .masks = {0xE0, 0x1C, 0x03}},
                 {0xFF0000, 0x0000FF, 0x002400}},
        MaskCase{"Plain32IgnoresThePadByte",
                 {.bits = 32, .pixels = {0xFF123456, 0x00ABCDEF}},
                 {0x123456, 0xABCDEF}},
        MaskCase{"Fields32RedLowest",
                 {.bits = 32, .compression = kFields, .pixels = {0x00563412},
                  .masks = {0x0000FF, 0x00FF00, 0xFF0000}},
                 {0x123456}},
        // Opaque, transparent (the white background), half over black and over red.
        MaskCase{"V5AlphaOverWhite",
                 {.header_size = 124, .bits = 32, .compression = kFields,
                  .pixels = {0xFF102030, 0x00102030, 0x80000000, 0x80FF0000},
                  .masks = {0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000}},
                 {0x102030, 0xFFFFFF, 0x7F7F7F, 0xFF7F7F}},
        MaskCase{"AlphaAllZeroMeansUnused",
                 {.header_size = 124, .bits = 32, .compression = kFields,
                  .pixels = {0x00102030, 0x00405060},
                  .masks = {0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000}},
                 {0x102030, 0x405060}},
        MaskCase{"V4Sixteen4444WithAlpha",
                 {.header_size = 108, .bits = 16, .compression = kFields, .pixels = {0xFF00, 0x0FFF, 0x8F00},
                  .masks = {0x0F00, 0x00F0, 0x000F, 0xF000}},
                 {0xFF0000, 0xFFFFFF, 0xFF7777}}),
    [](const testing::TestParamInfo<MaskCase>& info) { return info.param.name; });

// ---- Run-length data ---------------------------------------------------------------------------

struct RunCase {
  const char* name;
  BmpSpec spec;
  std::vector<int> expected;  // palette indices, top row first; -1: never set (black)
  bool damaged;               // warning 208 once the rows are handed out
};

class BmpRuns : public testing::TestWithParam<RunCase> {};

TEST_P(BmpRuns, ExpandIntoTheRows) {
  const RunCase& c = GetParam();
  // Drives bmp_init directly over the bytes, collecting the rows as they are handed out before
  // Finish. Warnings are only compared after that point.
  ModuleRun run(bmp_init, MakeBmp(c.spec));
  ASSERT_TRUE(run.started());
  std::vector<Bytes> rows = run.Rows();
  run.Finish();
  ASSERT_EQ(int(rows.size()), c.spec.height);
  for (int y = 0; y < c.spec.height; ++y) {
    for (int x = 0; x < c.spec.width; ++x) {
      const int index = c.expected[size_t(y * c.spec.width + x)];
      // The spec gives no palette, so set indices map to BmpDefaultColour and unset pixels must be
      // black.
      const uint32_t colour = index < 0 ? 0 : BmpDefaultColour(index);
      const uint8_t* pixel = &rows[size_t(y)][size_t(x) * 3];
      EXPECT_EQ(uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2], colour)
          << std::hex << "at " << std::dec << x << "," << y;
    }
  }
  // Damaged cases expect exactly one 208 warning and clean ones none. No case may raise an error.
  EXPECT_EQ(run.warnings(), c.damaged ? std::vector<int>{208} : std::vector<int>{});
  EXPECT_TRUE(run.errors().empty());
}

constexpr uint32_t kRle8 = 1, kRle4 = 2;
// In Rle8RunsAndAbsolute, 4,5 fills the bottom row with 5 and 0,0 ends the line. Then 0,3 writes
// 7,8,9 plus one pad byte, 1,10 adds one 10, and 0,1 ends the picture. In the delta case, 0,2,1,1
// moves right one and up one, so the run of 2 lands at x=3 of the middle row. The damaged cases
// show that a run or absolute group overflowing its row writes none of its pixels. Nothing after a
// delta past the picture, or after the last row, is written.
INSTANTIATE_TEST_SUITE_P(
    Files, BmpRuns,
    testing::Values(
        // Bottom row: a run; top row: three absolute pixels (padded to an even count) and a run.
        RunCase{"Rle8RunsAndAbsolute",
                {.width = 4, .height = 2, .bits = 8, .compression = kRle8,
                 .pixel_data = {4, 5, 0, 0, 0, 3, 7, 8, 9, 0, 1, 10, 0, 0, 0, 1}},
                {7, 8, 9, 10, 5, 5, 5, 5}, false},
        // A delta of one right and one up, then the end of the picture with a row never reached.
        RunCase{"Rle8DeltaAndEarlyEnd",
                {.width = 4, .height = 3, .bits = 8, .compression = kRle8,
                 .pixel_data = {2, 1, 0, 2, 1, 1, 1, 2, 0, 1}},
                {-1, -1, -1, -1, -1, -1, -1, 2, 1, 1, -1, -1}, false},
        RunCase{"Rle4AlternatingRunAndOddAbsolute",
                {.width = 5, .height = 2, .bits = 4, .compression = kRle4,
                 .pixel_data = {5, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 0, 1}},
                {3, 4, 5, 6, 7, 1, 2, 1, 2, 1}, false},
        RunCase{"Rle8RunPastTheRow",
                {.width = 4, .height = 2, .bits = 8, .compression = kRle8,
                 .pixel_data = {4, 3, 0, 0, 5, 4, 0, 1}},
                {-1, -1, -1, -1, 3, 3, 3, 3}, true},
        // Some writers run on into the padding of a 4-byte row: dropped, not damage.
        RunCase{"Rle8RunIntoThePadding",
                {.width = 3, .height = 1, .bits = 8, .compression = kRle8,
                 .pixel_data = {4, 9, 0, 0, 0, 1}},
                {9, 9, 9}, false},
        RunCase{"Rle8AbsolutePastTheRow",
                {.width = 4, .height = 1, .bits = 8, .compression = kRle8,
                 .pixel_data = {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}},
                {-1, -1, -1, -1}, true},
        RunCase{"Rle8DeltaPastThePicture",
                {.width = 2, .height = 2, .bits = 8, .compression = kRle8,
                 .pixel_data = {1, 6, 0, 2, 0, 5, 1, 7, 0, 1}},
                {-1, -1, 6, -1}, true},
        RunCase{"Rle4PixelsAfterTheLastRow",
                {.width = 2, .height = 1, .bits = 4, .compression = kRle4,
                 .pixel_data = {2, 0x11, 0, 0, 2, 0x22, 0, 1}},
                {1, 1}, true}),
    [](const testing::TestParamInfo<RunCase>& info) { return info.param.name; });

// A file cut inside its run-length data ends the load as a cut uncompressed file does.
TEST_F(BmpLoad, RunLengthDataCutShortGivesAnEmptyPicture) {
  // The data stops after one complete run pair and the first byte of the next code.
  BmpSpec spec{.width = 4, .height = 2, .bits = 8, .compression = kRle8, .pixel_data = {4, 5, 0}};
  ASSERT_EQ(Load(MakeBmp(spec)), 0);
  ASSERT_EQ(record.width, 4);
  // Status is still 0, but every byte is zero: even the complete 4,5 run read before the cut
  // leaves no trace.
  for (uint8_t byte : PixelBytes(record)) ASSERT_EQ(byte, 0);
}

// ---- Refusals ----------------------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  std::vector<uint8_t> bytes;
  int32_t status;
};

// A 4x2, 8-bit baseline that the refusal helpers below alter.
BmpSpec Good() { return BmpSpec{.width = 4, .height = 2, .bits = 8}; }

// Bytes 14..17 hold the info-header size, written low byte first. The rest of the file keeps the
// 40-byte layout, so only the declared size disagrees.
std::vector<uint8_t> WithHeaderSize(uint32_t size) {
  std::vector<uint8_t> bytes = MakeBmp(Good());
  for (int i = 0; i < 4; ++i) bytes[size_t(14 + i)] = uint8_t(size >> (8 * i));
  return bytes;
}

// The vector is taken by value, so each case cuts its own copy.
std::vector<uint8_t> CutTo(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

class BmpRefusals : public BmpLoad, public testing::WithParamInterface<RefusalCase> {};

// A refused file must return its code and leave neither a width nor a pixel buffer behind.
TEST_P(BmpRefusals, ReportTheirCodeAndNoPicture) {
  EXPECT_EQ(Load(GetParam().bytes), GetParam().status);
  EXPECT_EQ(record.width, 0);
  EXPECT_EQ(record.pixels, nullptr);
}

// An empty file and files cut in either header or in the palette give 40. Here 54+100 falls inside
// the palette after the 14-byte file header and 40-byte info header. Header sizes 12, 40, 64, 108
// and 124 load above, while 11, 52, 65 and 120 give 203. extra_offset -1 points the pixel data one
// byte back into the palette, which also gives 203.
INSTANTIATE_TEST_SUITE_P(
    Files, BmpRefusals,
    testing::Values(
        RefusalCase{"Empty", {}, 40},
        RefusalCase{"CutInFileHeader", CutTo(MakeBmp(Good()), 10), 40},
        RefusalCase{"CutInInfoHeader", CutTo(MakeBmp(Good()), 30), 40},
        RefusalCase{"CutInPalette", CutTo(MakeBmp(Good()), 54 + 100), 40},
        RefusalCase{"PaletteCountAbove256", MakeBmp({.bits = 8, .colours_used = 257,
                                                     .palette_entries = 0}), 201},
        RefusalCase{"TwelveBits", MakeBmp({.bits = 12}), 202},
        RefusalCase{"Os2Version2SixteenBits", MakeBmp({.header_size = 64, .bits = 16}), 202},
        RefusalCase{"Os2ThreeBits", MakeBmp({.header_size = 12, .bits = 3,
                                             .palette_entries = 0}), 202},
        RefusalCase{"HeaderTooShort", WithHeaderSize(11), 203},
        RefusalCase{"HeaderTooLong", WithHeaderSize(65), 203},
        RefusalCase{"HeaderOfOddLength", WithHeaderSize(52), 203},
        RefusalCase{"HeaderBetweenV4AndV5", WithHeaderSize(120), 203},
        RefusalCase{"PixelsInsidePalette", MakeBmp({.bits = 8, .extra_offset = -1}), 203},
        RefusalCase{"TwoPlanes", MakeBmp({.planes = 2}), 204},
        RefusalCase{"Os2TwoPlanes", MakeBmp({.header_size = 12, .planes = 2}), 204},
        RefusalCase{"ZeroWidth", MakeBmp({.width = 0}), 205},
        RefusalCase{"NegativeWidth", MakeBmp({.width = -4}), 205},
        RefusalCase{"ZeroHeight", MakeBmp({.height = 0}), 205},
        RefusalCase{"RunLengthTopDown", MakeBmp({.height = -2, .bits = 8, .compression = 1}), 206},
        RefusalCase{"Rle8AtFourBits", MakeBmp({.bits = 4, .compression = 1}), 206},
        RefusalCase{"Rle4AtEightBits", MakeBmp({.bits = 8, .compression = 2}), 206},
        RefusalCase{"BitFieldsAtTwentyFourBits", MakeBmp({.bits = 24, .compression = 3}), 206},
        RefusalCase{"MaskWiderThanEightBits",
                    MakeBmp({.bits = 32, .compression = 3, .masks = {0x3FF00000, 0xFF00, 0xFF}}), 206},
        RefusalCase{"MaskWithAGap",
                    MakeBmp({.bits = 16, .compression = 3, .masks = {0xF000, 0x0500, 0x00FF}}), 206},
        RefusalCase{"MaskOutsideSixteenBits",
                    MakeBmp({.bits = 16, .compression = 3, .masks = {0xF0000, 0xF0, 0x0F}}), 206},
        RefusalCase{"AlphaBitFields", MakeBmp({.bits = 32, .compression = 6}), 206},
        RefusalCase{"Jpeg", MakeBmp({.bits = 24, .compression = 4}), 206},
        RefusalCase{"NotBm", MakeBmp({.magic = 0x4142}), 207}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(BmpLoad, HugeSizeIsRefusedBeforeAllocating) {
  // 40000 x 40000 at 24 bits: 4.8 GB of rows; the header alone must not make anyone allocate them.
  std::vector<uint8_t> bytes = MakeBmp({.width = 1, .height = 1});
  // Width sits at bytes 18..21 and height at 22..25, both little-endian. Both become 40000 while
  // the file holds one pixel.
  for (int i = 0; i < 4; ++i) {
    bytes[size_t(18 + i)] = uint8_t(40000u >> (8 * i));
    bytes[size_t(22 + i)] = uint8_t(40000u >> (8 * i));
  }
  // The refusal has to come from the header values alone, so no pixel buffer may appear.
  EXPECT_EQ(Load(bytes), LOAD_STATUS_TOO_LARGE);
  EXPECT_EQ(record.pixels, nullptr);
}

TEST_F(BmpLoad, FileEndingInsideThePixelsGivesAnEmptyPicture) {
  BmpSpec spec{.width = 8, .height = 6, .bits = 24};
  std::vector<uint8_t> bytes = MakeBmp(spec);
  // Dropping the last 10 bytes cuts into the stored rows. Status stays 0 and the size is kept, but
  // every pixel byte must be zero.
  bytes.resize(bytes.size() - 10);
  ASSERT_EQ(Load(bytes), 0);
  ASSERT_EQ(record.width, 8);
  ASSERT_EQ(record.height, 6);
  for (uint8_t byte : PixelBytes(record)) ASSERT_EQ(byte, 0);
}

// ---- Written by the BMP writer, read back ------------------------------------------------------

TEST_F(BmpLoad, WrittenPicturesReadBackUnchanged) {
  // These widths give rows of 3, 6, 9, 12 and 21 bytes, which take 1, 2, 3, 0 and 3 bytes of
  // padding to reach a multiple of 4.
  for (int width : {1, 2, 3, 4, 7}) {
    ImageRecord written = MakeGradient(width, 5);
    PixelOwner written_owner(written);
    std::string path = dir.File("written.bmp");
    ASSERT_EQ(WriteBmpFile(path.c_str(), written), 1);
    // The shared record is reset before each read, and its pixels are passed to FreePixels at the
    // end of each pass.
    record = ImageRecord{};
    ASSERT_EQ(read_image_file(path.c_str(), 305, 233, record, 0x38, nullptr), 0);
    EXPECT_EQ(record.width, width);
    EXPECT_EQ(PixelBytes(record), PixelBytes(written)) << "width " << width;
    FreePixels(record);
  }
}

TEST_F(BmpLoad, Written8BitPictureReadsBackTheSameColours) {
  ImageRecord written = MakeRecord8(5, 3);
  PixelOwner written_owner(written);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) *RowPixel(written, y, x) = uint8_t(40 * x + y);
  std::string path = dir.File("written8.bmp");
  ASSERT_EQ(WriteBmpFile(path.c_str(), written), 1);
  // A default 24-bit read and a quantized 8-bit read must both resolve to the colours of the
  // written record.
  for (uint32_t flags : {0x38u, uint32_t(LOAD_QUANTIZE)}) {
    record = ImageRecord{};
    ASSERT_EQ(read_image_file(path.c_str(), 305, 233, record, flags, nullptr), 0);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        EXPECT_EQ(RecordColour(record, x, y), RecordColour(written, x, y)) << x << "," << y;
    FreePixels(record);
  }
}

}  // namespace
