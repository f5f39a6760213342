// The picture size limit: where it lies, that every format refuses a header claiming more before
// anything is allocated, that a 100-megapixel photo still opens, and that a damaged stream behind a
// huge header ends at once instead of being read on to the claimed size.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "image/PixelMemory.h"
#include "readers/loader.h"
#include "readers/reader.h"
#include "readers/picture_limits.h"
#include "tests/support/bmp_fixtures.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/module_files.h"
#include "tests/support/reader_fixture.h"

namespace {

constexpr uint64_t GiB = uint64_t{1} << 30;

struct FitCase {
  const char* name;
  uint64_t row_bytes;
  uint64_t rows;
  bool fits;
};

class PictureMemoryFits : public testing::TestWithParam<FitCase> {};

TEST_P(PictureMemoryFits, RefusesOnlyPastTheLimitAndSaysSo) {
  const FitCase& c = GetParam();
  ReaderFixture reader;
  EXPECT_EQ(picture_memory_fits(reader.common(), c.row_bytes, c.rows), c.fits ? 1 : 0);
  EXPECT_EQ(reader.sink.error_count, c.fits ? 0 : 1);
  if (!c.fits) {
    EXPECT_EQ(reader.sink.pub.msg_code, LOAD_STATUS_TOO_LARGE);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PictureMemoryFits,
    testing::Values(FitCase{"HundredMegapixelPhoto", 12000 * 3, 8400, true},
                    FitCase{"Square16384At24Bits", 16384 * 3, 16384, true},
                    FitCase{"ExactlyTheLimit", uint64_t{1} << 15, uint64_t{1} << 15, true},
                    FitCase{"OneRowOverTheLimit", GiB + 1, 1, false},
                    FitCase{"Square65535At24Bits", 65536 * 3, 65535, false},
                    FitCase{"ProductPast64Bits", uint64_t{1} << 40, uint64_t{1} << 40, false},
                    FitCase{"NoRows", UINT64_MAX, 0, true}),
    [](const testing::TestParamInfo<FitCase>& info) { return info.param.name; });

// A virtual array keeps a pointer per row: a one-byte-wide picture of 2^28 rows takes 256 MB of
// samples but 2 GB of row pointers.
TEST(VirtualArrayFits, CountsTheRowPointers) {
  ReaderFixture reader;
  EXPECT_EQ(picture_memory_fits(reader.common(), 1, uint64_t{1} << 28), 1);
  EXPECT_EQ(virtual_array_fits(reader.common(), 1, uint64_t{1} << 28), 0);
  EXPECT_EQ(reader.sink.pub.msg_code, LOAD_STATUS_TOO_LARGE);
}

// ---- Whole loads ------------------------------------------------------------------------------

void PutBig16(Bytes& bytes, size_t at, int value) {
  bytes[at] = static_cast<uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<uint8_t>(value);
}

void PutLittle32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A small JPEG whose frame header is made to claim width x height.
Bytes JpegClaiming(int width, int height, bool progressive) {
  JpegSpec spec;
  spec.progressive = progressive;
  Bytes bytes = MakeJpeg(spec);
  const uint8_t frame = progressive ? 0xC2 : 0xC0;
  for (size_t i = 0; i + 9 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == frame) {
      PutBig16(bytes, i + 5, height);
      PutBig16(bytes, i + 7, width);
      return bytes;
    }
  ADD_FAILURE() << "no frame header";
  return bytes;
}

Bytes BmpClaiming(int32_t width, int32_t height, int bits = 24) {
  Bytes bytes = MakeBmp({.width = 1, .height = 1, .bits = bits});
  PutLittle32(bytes, 18, static_cast<uint32_t>(width));
  PutLittle32(bytes, 22, static_cast<uint32_t>(height));
  return bytes;
}

Bytes GifClaiming(int width, int height, bool interlaced) {
  GifSpec spec{.width = 1, .height = 1, .indices = {1}};
  spec.global_table = {{0, 0, 0}, {255, 255, 255}};
  spec.interlaced = interlaced;
  Bytes bytes = MakeGif(spec);
  // Signature 6, screen descriptor 7, a table of two entries 6: the image descriptor follows.
  const size_t descriptor = 19;
  EXPECT_EQ(bytes[descriptor], 0x2C);
  bytes[descriptor + 5] = static_cast<uint8_t>(width);
  bytes[descriptor + 6] = static_cast<uint8_t>(width >> 8);
  bytes[descriptor + 7] = static_cast<uint8_t>(height);
  bytes[descriptor + 8] = static_cast<uint8_t>(height >> 8);
  return bytes;
}

Bytes TargaClaiming(int width, int height, int image_type, uint8_t descriptor) {
  TargaSpec spec{.image_type = image_type, .width = width, .height = height, .depth = 24};
  spec.descriptor = descriptor;
  spec.pixels = {0x85, 1, 2, 3, 0x02, 4, 5, 6};
  return MakeTarga(spec);
}

struct LoadCase {
  const char* name;
  const char* file_name;
  Bytes bytes;
  uint32_t flags;
};

class HugeHeader : public testing::TestWithParam<LoadCase> {};

// The refusal comes from the limit, before pixel memory or a working buffer is asked for: an
// attempted allocation of that size would have ended in LOAD_STATUS_NO_MEMORY instead.
TEST_P(HugeHeader, IsRefusedBeforeAnythingIsAllocated) {
  const LoadCase& c = GetParam();
  std::string path = WriteTempFile(c.file_name, c.bytes);
  ImageRecord record{};
  EXPECT_EQ(read_image_file(path.c_str(), 64, 64, record, c.flags, nullptr), LOAD_STATUS_TOO_LARGE);
  EXPECT_LT(record.width, 1);
  EXPECT_EQ(record.pixels, nullptr);
  FreePixels(record);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, HugeHeader,
    testing::Values(
        LoadCase{"Bmp", "huge.bmp", BmpClaiming(65535, 65535), 0},
        // 800 MB of rows, but twice that again in the row pointers of the whole-picture buffer.
        LoadCase{"BmpOnePixelWide", "tall.bmp", BmpClaiming(1, 200000000), 0},
        // 179 MB of 1-bit rows, but each delivered row takes 4 GiB: 3 bytes a pixel, whose count
        // overflowed 32 bits before the whole working memory was counted.
        LoadCase{"OneBitBmpReduced", "wide.bmp", BmpClaiming(1431655766, 1, 1), LOAD_FIT},
        LoadCase{"Gif", "huge.gif", GifClaiming(65535, 65535, false), 0},
        LoadCase{"InterlacedGifReduced", "huge-interlaced.gif", GifClaiming(65535, 65535, true),
                 LOAD_FIT},
        LoadCase{"Targa", "huge.tga", TargaClaiming(65535, 65535, 2, 0x20), 0},
        LoadCase{"BottomUpTargaReduced", "huge-bottom-up.tga", TargaClaiming(65535, 65535, 10, 0),
                 LOAD_FIT},
        LoadCase{"Fits", "huge.fts", MakeFits(16, 65535, 65535, BigEndian({1, 2, 3}, 2)), 0},
        // 900 MB of stored values pass alone; the raw row and the delivered row come on top.
        LoadCase{"FitsOneWideRow", "wide.fts", MakeFits(32, 225000000, 1, BigEndian({1, 2, 3}, 4)), 0},
        LoadCase{"Jpeg", "huge.jpg", JpegClaiming(65500, 65500, false), 0},
        // At 1/8 the pixels fit, but the library would keep every coefficient of the whole file.
        LoadCase{"ProgressiveJpegReduced", "progressive.jpg", JpegClaiming(20000, 20000, true),
                 LOAD_FIT},
        // The 8-bit pixels fit, but the two-pass quantizer would hold the whole colour picture.
        LoadCase{"QuantizedJpeg", "quantized.jpg", JpegClaiming(20000, 20000, false),
                 LOAD_QUANTIZE}),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

// 12000 x 8400 at 24 bits: the header alone is enough to see that the limit lets it through (the
// file then ends before its rows, which leaves the picture black).
TEST(HundredMegapixels, StillOpen) {
  std::string path = WriteTempFile("photo.bmp", BmpClaiming(12000, 8400));
  ImageRecord record{};
  EXPECT_EQ(read_image_file(path.c_str(), 0, 0, record, 0, nullptr), LOAD_STATUS_OK);
  EXPECT_EQ(record.width, 12000);
  EXPECT_EQ(record.height, 8400);
  EXPECT_NE(record.pixels, nullptr);
  FreePixels(record);
}

// ---- Damaged streams behind big headers -------------------------------------------------------

struct DamagedCase {
  const char* name;
  ModuleRun::Init init;
  Bytes bytes;
};

class DamagedStream : public testing::TestWithParam<DamagedCase> {};

// The first row call of a reader that buffers the whole picture meets the end of the data after a
// few bytes: it must stop there, with a report or two, not go on pixel by pixel to the claimed size.
TEST_P(DamagedStream, EndsAtTheEndOfTheData) {
  ModuleRun run(GetParam().init, GetParam().bytes);
  ASSERT_TRUE(run.started());
  Bytes row;
  run.NextRow(&row);
  EXPECT_LE(run.errors().size() + run.warnings().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DamagedStream,
    testing::Values(DamagedCase{"InterlacedGif", gif_init, GifClaiming(9000, 9000, true)},
                    DamagedCase{"RunLengthTarga", targa_init, TargaClaiming(9000, 9000, 10, 0)},
                    DamagedCase{"Bmp", bmp_init, BmpClaiming(9000, 9000)},
                    DamagedCase{"Fits", fits_init, MakeFits(8, 9000, 9000, Bytes(10, 7))}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return info.param.name; });

// Every scan of a progressive file visits every block: a few kilobytes of scan headers over a frame
// of 16000 x 12000 would keep the library busy for minutes. The decode is given up instead; the load
// ends as after any failure once the picture is set up, with status 0 and nothing stored.
// A few hundred bytes claiming 64 megapixels: once the file is read whole, the library would make the
// rest of the picture from nothing (grey), for seconds. The load keeps its full size, rows stay black.
TEST(TinyFileHugeFrame, IsNotCompletedFromNothing) {
  for (uint32_t flags : {0x38u, uint32_t(LOAD_QUANTIZE)}) {
    SCOPED_TRACE(flags);
    std::string path = WriteTempFile("tiny-huge.jpg", JpegClaiming(8000, 8000, false));
    ImageRecord record{};
    EXPECT_EQ(read_image_file(path.c_str(), 64, 64, record, flags, nullptr), LOAD_STATUS_OK);
    EXPECT_EQ(record.width, 8000);
    EXPECT_EQ(record.height, 8000);
    ASSERT_NE(record.pixels, nullptr);
    EXPECT_EQ(record.pixels[0], 0);  // bottom row: never decoded
    FreePixels(record);
  }
  // A real picture cut short is still completed by the library: its missing rows come out grey.
  Bytes cut = MakeJpeg({.width = 256, .height = 256, .noise = true});
  cut.resize(cut.size() / 2);
  std::string path = WriteTempFile("cut.jpg", cut);
  ImageRecord record{};
  EXPECT_EQ(read_image_file(path.c_str(), 64, 64, record, 0x38, nullptr), LOAD_STATUS_OK);
  ASSERT_NE(record.pixels, nullptr);
  EXPECT_NEAR(record.pixels[0], 128, 8);
  FreePixels(record);
}

TEST(ManyScans, OverAHugeFrameAreGivenUp) {
  Bytes bytes = JpegClaiming(16000, 12000, true);
  size_t first_scan = 0;
  while (!(bytes[first_scan] == 0xFF && bytes[first_scan + 1] == 0xDA)) ++first_scan;
  const size_t header_length = 2 + (size_t{bytes[first_scan + 2]} << 8 | bytes[first_scan + 3]);
  const Bytes scan_header(bytes.begin() + first_scan, bytes.begin() + first_scan + header_length);
  Bytes scans;
  for (int i = 0; i < 2000; ++i) scans.insert(scans.end(), scan_header.begin(), scan_header.end());
  bytes.insert(bytes.end() - 2, scans.begin(), scans.end());  // before the end-of-image marker

  std::string path = WriteTempFile("many-scans.jpg", bytes);
  ImageRecord record{};
  EXPECT_EQ(read_image_file(path.c_str(), 64, 64, record, LOAD_FIT, nullptr), LOAD_STATUS_OK);
  EXPECT_EQ(record.width, 2000);
  EXPECT_EQ(record.height, 1500);
  FreePixels(record);
}

}  // namespace
