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
#include "tests/support/pictures.h"

namespace {

struct BmpLoad : testing::Test {
  ScratchDir dir;
  ImageRecord record{};
  PixelOwner owner{record};

  int32_t Load(const std::vector<uint8_t>& bytes, uint32_t flags = 0x38, const char* key = nullptr) {
    std::string path = dir.Write("picture.bmp", bytes);
    return read_image_file(path.c_str(), 305, 233, record, flags, key);
  }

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
        LayoutCase{"TopDownFourBits", {.width = 5, .height = -4, .bits = 4}},
        // Values past the file's 16 palette entries come out black.
        LayoutCase{"PixelPastPalette",
                   {.width = 3, .height = 1, .bits = 8, .colours_used = 16,
                    .pixels = {200, 15, 16}}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST_F(BmpLoad, ExplicitPaletteColours) {
  BmpSpec spec{.width = 2, .height = 1, .bits = 1, .palette = {0xFF0000, 0x00FF80}, .pixels = {1, 0}};
  ASSERT_EQ(Load(MakeBmp(spec)), 0);
  EXPECT_EQ(RecordColour(record, 0, 0), 0x00FF80u);
  EXPECT_EQ(RecordColour(record, 1, 0), 0xFF0000u);
}

// Adaptive, and the empty host palette, which starts from no colours as well.
TEST_F(BmpLoad, QuantizedLoadKeepsThePaletteColours) {
  BmpSpec spec{.width = 6, .height = 3, .bits = 8, .colours_used = 16};
  for (uint32_t flags : {uint32_t(LOAD_QUANTIZE), uint32_t(LOAD_QUANTIZE | LOAD_FIXED_PALETTE | LOAD_HOST_PALETTE)}) {
    SCOPED_TRACE(flags);
    ASSERT_EQ(Load(MakeBmp(spec), flags), 0);
    EXPECT_EQ(record.info.biBitCount, 8);
    ExpectPixels(spec);
  }
}

TEST_F(BmpLoad, SealedFileReadsAsPlain) {
  BmpSpec spec{.width = 40, .height = 50, .bits = 24};  // several 4096-byte blocks
  std::vector<unsigned char> sealed;
  ASSERT_EQ(crypt_seal(MakeBmp(spec), "bmp key", 2, "file key", sealed), 1);
  ASSERT_EQ(Load(sealed, 0x38, "bmp key"), 0);
  EXPECT_EQ(record.is_encrypted, 1);
  ExpectPixels(spec);
  FreePixels(record);
  record = ImageRecord{};
  EXPECT_EQ(Load(sealed), LOAD_STATUS_BAD_KEY);
  EXPECT_EQ(record.width, 0);
}

// ---- Refusals ----------------------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  std::vector<uint8_t> bytes;
  int32_t status;
};

BmpSpec Good() { return BmpSpec{.width = 4, .height = 2, .bits = 8}; }

std::vector<uint8_t> WithHeaderSize(uint32_t size) {
  std::vector<uint8_t> bytes = MakeBmp(Good());
  for (int i = 0; i < 4; ++i) bytes[size_t(14 + i)] = uint8_t(size >> (8 * i));
  return bytes;
}

std::vector<uint8_t> CutTo(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

class BmpRefusals : public BmpLoad, public testing::WithParamInterface<RefusalCase> {};

TEST_P(BmpRefusals, ReportTheirCodeAndNoPicture) {
  EXPECT_EQ(Load(GetParam().bytes), GetParam().status);
  EXPECT_EQ(record.width, 0);
  EXPECT_EQ(record.pixels, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BmpRefusals,
    testing::Values(
        RefusalCase{"Empty", {}, 40},
        RefusalCase{"CutInFileHeader", CutTo(MakeBmp(Good()), 10), 40},
        RefusalCase{"CutInInfoHeader", CutTo(MakeBmp(Good()), 30), 40},
        RefusalCase{"CutInPalette", CutTo(MakeBmp(Good()), 54 + 100), 40},
        RefusalCase{"PaletteCountAbove256", MakeBmp({.bits = 8, .colours_used = 257,
                                                     .palette_entries = 0}), 201},
        RefusalCase{"SixteenBits", MakeBmp({.bits = 16}), 202},
        RefusalCase{"ThirtyTwoBits", MakeBmp({.bits = 32}), 202},
        RefusalCase{"Os2ThreeBits", MakeBmp({.header_size = 12, .bits = 3,
                                             .palette_entries = 0}), 202},
        RefusalCase{"HeaderTooShort", WithHeaderSize(11), 203},
        RefusalCase{"HeaderTooLong", WithHeaderSize(65), 203},
        RefusalCase{"HeaderOfOddLength", WithHeaderSize(52), 203},
        RefusalCase{"PixelsInsidePalette", MakeBmp({.bits = 8, .extra_offset = -1}), 203},
        RefusalCase{"TwoPlanes", MakeBmp({.planes = 2}), 204},
        RefusalCase{"Os2TwoPlanes", MakeBmp({.header_size = 12, .planes = 2}), 204},
        RefusalCase{"ZeroWidth", MakeBmp({.width = 0}), 205},
        RefusalCase{"NegativeWidth", MakeBmp({.width = -4}), 205},
        RefusalCase{"ZeroHeight", MakeBmp({.height = 0}), 205},
        RefusalCase{"RunLengthEncoded", MakeBmp({.bits = 8, .compression = 1}), 206},
        RefusalCase{"BitFields", MakeBmp({.bits = 24, .compression = 3}), 206},
        RefusalCase{"NotBm", MakeBmp({.magic = 0x4142}), 207}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(BmpLoad, HugeSizeIsRefusedBeforeAllocating) {
  // 40000 x 40000 at 24 bits: 4.8 GB of rows; the header alone must not make anyone allocate them.
  std::vector<uint8_t> bytes = MakeBmp({.width = 1, .height = 1});
  for (int i = 0; i < 4; ++i) {
    bytes[size_t(18 + i)] = uint8_t(40000u >> (8 * i));
    bytes[size_t(22 + i)] = uint8_t(40000u >> (8 * i));
  }
  EXPECT_EQ(Load(bytes), LOAD_STATUS_TOO_LARGE);
  EXPECT_EQ(record.pixels, nullptr);
}

TEST_F(BmpLoad, FileEndingInsideThePixelsGivesAnEmptyPicture) {
  BmpSpec spec{.width = 8, .height = 6, .bits = 24};
  std::vector<uint8_t> bytes = MakeBmp(spec);
  bytes.resize(bytes.size() - 10);
  ASSERT_EQ(Load(bytes), 0);
  ASSERT_EQ(record.width, 8);
  ASSERT_EQ(record.height, 6);
  for (uint8_t byte : PixelBytes(record)) ASSERT_EQ(byte, 0);
}

// ---- Written by the BMP writer, read back ------------------------------------------------------

TEST_F(BmpLoad, WrittenPicturesReadBackUnchanged) {
  for (int width : {1, 2, 3, 4, 7}) {
    ImageRecord written = MakeGradient(width, 5);
    PixelOwner written_owner(written);
    std::string path = dir.File("written.bmp");
    ASSERT_EQ(WriteBmpFile(path.c_str(), written), 1);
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
