/*
 * Tests encode_picture for PNG, JPEG, TIFF and WebP. Each test builds a picture with the support
 * makers and hands its memory to a PixelOwner. It then encodes into a file in one shared scratch
 * directory and decodes that file with the helper decoders. Lossless formats must give back
 * identical samples, and lossy ones must reach a PSNR floor. Further tests check format-level
 * fields such as JPEG components and sampling, PNG colour type and level, TIFF compression and
 * photometric, and WebP losslessness. The rest cover refused sizes, write failures on a full
 * device or a pipe, and format lookup by file name.
 */
#include "writers/picture_writer.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "image/PixelMemory.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/pictures.h"
#include "tests/support/library_decode.h"

namespace {

// A folder of this test program's own: ctest runs the tests as separate programs side by side.
std::string TempPath(const std::string& name) {
  // The directory is created on the first call and removed when the program ends. Tests that reuse
  // a name overwrite the same file.
  static ScratchDir scratch;
  return scratch.File(name);
}

// Encodes into a fresh file at `path`; returns the encode's status.
int EncodeToFile(const std::string& path, const ImageRecord& record, int format,
                 const WriteSettings& settings = {}) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return -1;
  int status = encode_picture(out, record, format, settings);
  // A failed close (for example a final flush that does not fit) turns a done encode into
  // WRITE_STREAM_FAILED; -1 means the file could not be opened at all.
  return std::fclose(out) == 0 ? status : WRITE_STREAM_FAILED;
}

// A palette picture whose colours are nothing like grey, using entries 0..5 only.
ImageRecord MakeColourPalette(int width, int height) {
  ImageRecord record = MakeRecord8(width, height);
  // Each entry's three channels differ, so the palette is not grey. Pixels use indices (row +
  // column) % 6, which is why the PNG test expects six entries.
  for (int i = 0; i < 256; ++i) record.palette[i] = RgbQuad{uint8_t(255 - i), uint8_t(i * 7), uint8_t(i * 40), 0};
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) *RowPixel(record, row, column) = uint8_t((row + column) % 6);
  return record;
}

// A palette of smoothly changing colours, its indices changing smoothly too: a lossy format should
// keep such a picture close.
ImageRecord MakeSmoothPalette(int width, int height) {
  ImageRecord record = MakeRecord8(width, height);
  // For 40x30 the largest index is 39 * 2 + 29 * 3 = 165, so indices never wrap and neighbours
  // differ by small steps.
  for (int i = 0; i < 256; ++i) record.palette[i] = RgbQuad{uint8_t(255 - i), uint8_t(i), uint8_t(64 + i / 2), 0};
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) *RowPixel(record, row, column) = uint8_t(column * 2 + row * 3);
  return record;
}

ImageRecord MakeGreyRamp(int width, int height) {
  // The index is also the grey level because MakeRecord8's palette is a grey ramp. For 30x7 the
  // largest index is 93, so nothing wraps.
  ImageRecord record = MakeRecord8(width, height);
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) *RowPixel(record, row, column) = uint8_t(column * 3 + row);
  return record;
}

struct PictureCase {
  const char* name;
  std::function<ImageRecord()> make;
};

const PictureCase kPictures[] = {
    {"Gradient37x23", [] { return MakeGradient(37, 23); }},  // odd width: stored rows are padded
    {"OnePixel", [] { return MakeSolid(1, 1, 10, 200, 30); }},
    {"Noise64x3", [] { return MakeNoise(64, 3, 7); }},
    {"ColourPalette13x9", [] { return MakeColourPalette(13, 9); }},
    {"GreyRamp30x7", [] { return MakeGreyRamp(30, 7); }},
};

// Lossless writers give back every sample; PNG, TIFF and WebP at quality 100.
struct LosslessCase {
  int format;
  int quality;
};

// Combine crosses 3 format settings with the 5 pictures, giving 15 cases.
class LosslessRoundTrip : public testing::TestWithParam<std::tuple<LosslessCase, PictureCase>> {};

TEST_P(LosslessRoundTrip, SamePixels) {
  const auto& [target, picture] = GetParam();
  ImageRecord record = picture.make();
  PixelOwner owner(record);
  // The name is built from the picture and the format, so each case writes its own file.
  const std::string path = TempPath(std::string(picture.name) + "." + format_extension(target.format));
  WriteSettings settings;
  settings.quality = target.quality;
  ASSERT_EQ(EncodeToFile(path, record, target.format, settings), WRITE_DONE);
  DecodedPicture decoded = DecodeFile(path);
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.width, record.info.biWidth);
  EXPECT_EQ(decoded.height, record.info.biHeight);
  EXPECT_TRUE(decoded.rgb == RecordRgb(record));
}

INSTANTIATE_TEST_SUITE_P(
    Writers, LosslessRoundTrip,
    testing::Combine(testing::Values(LosslessCase{FORMAT_PNG, 0}, LosslessCase{FORMAT_TIFF, 0},
                                     LosslessCase{FORMAT_WEBP, 100}),
                     testing::ValuesIn(kPictures)),
    [](const auto& info) {
      // The case name is the format's extension, an underscore, then the picture name.
      return std::string(format_extension(std::get<0>(info.param).format)) + "_" +
             std::get<1>(info.param).name;
    });

// Lossy writers on smooth pictures: the stated floor in dB (quality 0 is the default, 90).
struct LossyCase {
  int format;
  int quality;
  double least_psnr;
};

class LossyRoundTrip : public testing::TestWithParam<LossyCase> {};

TEST_P(LossyRoundTrip, WithinStatedPsnr) {
  const LossyCase& target = GetParam();
  // Only the smooth pictures are used: Gradient37x23 and GreyRamp30x7 from kPictures, plus a
  // smooth colour palette.
  const PictureCase smooth[] = {kPictures[0], kPictures[4],
                                {"SmoothPalette40x30", [] { return MakeSmoothPalette(40, 30); }}};
  for (const PictureCase& picture : smooth) {
    SCOPED_TRACE(picture.name);
    ImageRecord record = picture.make();
    PixelOwner owner(record);
    // One path per format is reused, and each picture overwrites the last.
    const std::string path = TempPath(std::string("lossy.") + format_extension(target.format));
    WriteSettings settings;
    settings.quality = target.quality;
    ASSERT_EQ(EncodeToFile(path, record, target.format, settings), WRITE_DONE);
    DecodedPicture decoded = DecodeFile(path);
    ASSERT_TRUE(decoded.ok);
    ASSERT_EQ(decoded.width, record.info.biWidth);
    ASSERT_EQ(decoded.height, record.info.biHeight);
    EXPECT_GE(Psnr(decoded.rgb, RecordRgb(record)), target.least_psnr);
  }
}

// JPEG at quality 100 must reach the highest floor; quality 0 takes the writer's default.
INSTANTIATE_TEST_SUITE_P(Writers, LossyRoundTrip,
                         testing::Values(LossyCase{FORMAT_JPEG, 0, 40.0}, LossyCase{FORMAT_JPEG, 75, 36.0},
                                         LossyCase{FORMAT_JPEG, 100, 48.0},
                                         LossyCase{FORMAT_WEBP, 0, 38.0}, LossyCase{FORMAT_WEBP, 75, 34.0}));

TEST(JpegWriter, ColourResolutionFollowsQuality) {
  ImageRecord record = MakeGradient(40, 40);
  PixelOwner owner(record);
  // Qualities 90 and above, and 0 (the default), expect 11; qualities 1 to 89 expect 22.
  struct Expectation { int quality; int sampling; } table[] = {{0, 11}, {89, 22}, {90, 11}, {1, 22}, {100, 11}};
  for (const Expectation& expected : table) {
    WriteSettings settings;
    settings.quality = expected.quality;
    const std::string path = TempPath("sampling.jpg");
    ASSERT_EQ(EncodeToFile(path, record, FORMAT_JPEG, settings), WRITE_DONE);
    DecodedPicture decoded = DecodeJpegFile(path);
    EXPECT_EQ(decoded.jpeg_components, 3);
    EXPECT_EQ(decoded.jpeg_luma_sampling, expected.sampling) << "quality " << expected.quality;
  }
}

TEST(JpegWriter, GreyRampIsWrittenGreyAndColourPaletteExpanded) {
  // A palette that is a grey ramp is written with one component; a colour palette is expanded to
  // three.
  ImageRecord grey = MakeGreyRamp(30, 7), colour = MakeColourPalette(13, 9);
  PixelOwner grey_owner(grey), colour_owner(colour);
  ASSERT_EQ(EncodeToFile(TempPath("grey.jpg"), grey, FORMAT_JPEG), WRITE_DONE);
  ASSERT_EQ(EncodeToFile(TempPath("colour.jpg"), colour, FORMAT_JPEG), WRITE_DONE);
  EXPECT_EQ(DecodeJpegFile(TempPath("grey.jpg")).jpeg_components, 1);
  EXPECT_EQ(DecodeJpegFile(TempPath("colour.jpg")).jpeg_components, 3);
}

TEST(PngWriter, KeepsThePaletteEntriesInUseAndWritesTheGreyRampAsGrey) {
  ImageRecord grey = MakeGreyRamp(30, 7), colour = MakeColourPalette(13, 9), rgb = MakeGradient(5, 5);
  PixelOwner grey_owner(grey), colour_owner(colour), rgb_owner(rgb);
  ASSERT_EQ(EncodeToFile(TempPath("grey.png"), grey, FORMAT_PNG), WRITE_DONE);
  ASSERT_EQ(EncodeToFile(TempPath("colour.png"), colour, FORMAT_PNG), WRITE_DONE);
  ASSERT_EQ(EncodeToFile(TempPath("rgb.png"), rgb, FORMAT_PNG), WRITE_DONE);
  EXPECT_EQ(DecodePngFile(TempPath("grey.png")).png_colour_type, PNG_COLOR_TYPE_GRAY);
  DecodedPicture decoded = DecodePngFile(TempPath("colour.png"));
  EXPECT_EQ(decoded.png_colour_type, PNG_COLOR_TYPE_PALETTE);
  // Only indices 0..5 appear in the picture, and PNG keeps just the entries in use.
  EXPECT_EQ(decoded.png_palette_entries, 6);
  EXPECT_EQ(DecodePngFile(TempPath("rgb.png")).png_colour_type, PNG_COLOR_TYPE_RGB);
}

long FileSize(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return -1;
  std::fseek(file, 0, SEEK_END);
  // Seeking to the end and asking for the position gives the size in bytes; -1 means the file
  // could not be opened.
  long size = std::ftell(file);
  std::fclose(file);
  return size;
}

TEST(PngWriter, LevelComesFromPngLevelThenQualityThenSix) {
  ImageRecord record = MakeGradient(200, 100);
  PixelOwner owner(record);
  // png_level -1 leaves the level unset, and quality 0 leaves quality unset.
  auto size_with = [&](int quality, int png_level) {
    WriteSettings settings;
    settings.quality = quality;
    settings.png_level = png_level;
    EXPECT_EQ(EncodeToFile(TempPath("level.png"), record, FORMAT_PNG, settings), WRITE_DONE);
    return FileSize(TempPath("level.png"));
  };
  const long stored = size_with(0, 0);
  // 200 * 100 * 3 is 60000 raw bytes; stored rows plus the format's overhead come to more than
  // that.
  EXPECT_GT(stored, 200L * 100 * 3);  // level 0 stores the rows uncompressed
  EXPECT_EQ(size_with(5, -1), stored);  // quality 5: tens digit 0
  EXPECT_EQ(size_with(90, 0), stored);  // --png-level wins over --quality
  // With both settings unset the level is six, which compresses this gradient to under half the
  // stored size.
  EXPECT_LT(size_with(0, -1), stored / 2);
  // Quality 60 has tens digit 6, which gives the same level and so the same size as the default.
  EXPECT_EQ(size_with(0, -1), size_with(60, -1));
}

TEST(TiffWriter, DeflateWithPaletteGreyOrRgb) {
  struct Expectation { const char* name; ImageRecord record; int photometric; } table[] = {
      {"rgb", MakeGradient(9, 4), PHOTOMETRIC_RGB},
      {"palette", MakeColourPalette(9, 4), PHOTOMETRIC_PALETTE},
      {"grey", MakeGreyRamp(9, 4), PHOTOMETRIC_MINISBLACK}};
  for (Expectation& expected : table) {
    // Each record is taken over only when its loop turn starts.
    PixelOwner owner(expected.record);
    const std::string path = TempPath(std::string(expected.name) + ".tif");
    ASSERT_EQ(EncodeToFile(path, expected.record, FORMAT_TIFF), WRITE_DONE);
    DecodedPicture decoded = DecodeTiffFile(path);
    EXPECT_EQ(decoded.tiff_compression, COMPRESSION_ADOBE_DEFLATE) << expected.name;
    EXPECT_EQ(decoded.tiff_photometric, expected.photometric) << expected.name;
  }
}

// A pipe cannot seek, so the writer must produce the whole file in order. Nothing reads the pipe
// until the encode returns, so the output must fit the pipe's buffer.
TEST(TiffWriter, StreamThatCannotSeekGetsTheWholeFile) {
  ImageRecord record = MakeGradient(50, 40);
  PixelOwner owner(record);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  FILE* out = fdopen(ends[1], "wb");
  ASSERT_EQ(encode_picture(out, record, FORMAT_TIFF, {}), WRITE_DONE);  // fits the pipe's buffer
  // Closing the write end lets the read loop below see end of file.
  std::fclose(out);
  const std::string path = TempPath("from_pipe.tif");
  FILE* copy = std::fopen(path.c_str(), "wb");
  char block[4096];
  ssize_t count;
  while ((count = read(ends[0], block, sizeof block)) > 0) std::fwrite(block, 1, size_t(count), copy);
  std::fclose(copy);
  close(ends[0]);
  DecodedPicture decoded = DecodeTiffFile(path);
  ASSERT_TRUE(decoded.ok);
  EXPECT_TRUE(decoded.rgb == RecordRgb(record));
}

TEST(WebpWriter, QualityHundredIsLosslessBelowIsLossy) {
  ImageRecord record = MakeGradient(20, 20);
  PixelOwner owner(record);
  WriteSettings lossless, lossy;
  lossless.quality = 100;
  // 99 is the highest quality that is still lossy.
  lossy.quality = 99;
  ASSERT_EQ(EncodeToFile(TempPath("lossless.webp"), record, FORMAT_WEBP, lossless), WRITE_DONE);
  ASSERT_EQ(EncodeToFile(TempPath("lossy.webp"), record, FORMAT_WEBP, lossy), WRITE_DONE);
  EXPECT_TRUE(DecodeWebpFile(TempPath("lossless.webp")).webp_lossless);
  EXPECT_FALSE(DecodeWebpFile(TempPath("lossy.webp")).webp_lossless);
}

// What every new format refuses, before a byte is written.
struct RefusalCase {
  const char* name;
  int format;
  int width;
  int height;
  int status;
};

class Refusal : public testing::TestWithParam<RefusalCase> {};

// Each refused size must return its status and leave an empty file. It must also have some status
// text for that format.
TEST_P(Refusal, WritesNothing) {
  const RefusalCase& refusal = GetParam();
  ImageRecord record = MakeRecord24(refusal.width, refusal.height);
  PixelOwner owner(record);
  const std::string path = TempPath(std::string("refused_") + refusal.name);
  EXPECT_EQ(EncodeToFile(path, record, refusal.format), refusal.status);
  EXPECT_EQ(FileSize(path), 0);
  EXPECT_NE(write_status_text(refusal.status, refusal.format), "");
}

// The size limits sit next to the accepted widest sides: JPEG refuses 65501 and WebP refuses
// 16384. Width and height share the same WRITE_TOO_WIDE status.
INSTANTIATE_TEST_SUITE_P(
    Writers, Refusal,
    testing::Values(RefusalCase{"png_empty", FORMAT_PNG, 0, 0, WRITE_NO_PIXELS},
                    RefusalCase{"png_no_rows", FORMAT_PNG, 5, 0, WRITE_NO_PIXELS},
                    RefusalCase{"jpeg_empty", FORMAT_JPEG, 0, 3, WRITE_NO_PIXELS},
                    RefusalCase{"tiff_empty", FORMAT_TIFF, 0, 0, WRITE_NO_PIXELS},
                    RefusalCase{"webp_empty", FORMAT_WEBP, 0, 0, WRITE_NO_PIXELS},
                    RefusalCase{"jpeg_wide", FORMAT_JPEG, 65501, 1, WRITE_TOO_WIDE},
                    RefusalCase{"jpeg_tall", FORMAT_JPEG, 1, 65501, WRITE_TOO_WIDE},
                    RefusalCase{"webp_wide", FORMAT_WEBP, 16384, 1, WRITE_TOO_WIDE},
                    RefusalCase{"webp_tall", FORMAT_WEBP, 1, 16384, WRITE_TOO_WIDE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Writers, WidestJpegAndWebpSidesAreWritten) {
  // These are the largest sides one below each refused limit, so each must still encode.
  for (auto [format, side] : {std::pair{FORMAT_JPEG, 65500}, std::pair{FORMAT_WEBP, 16383}}) {
    ImageRecord record = MakeRecord24(side, 1);
    PixelOwner owner(record);
    EXPECT_EQ(EncodeToFile(TempPath("widest"), record, format), WRITE_DONE) << format_title(format);
  }
}

// A full disk: every format reports that the output did not take its bytes.
TEST(Writers, FullDiskIsAStreamFailure) {
  ImageRecord record = MakeNoise(64, 64, 3);
  PixelOwner owner(record);
  for (int format : {FORMAT_PNG, FORMAT_JPEG, FORMAT_TIFF, FORMAT_WEBP}) {
    // Every write to /dev/full fails for lack of space.
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    // Unbuffered, each write fails during the encode itself rather than being held until fclose,
    // so encode_picture must report it.
    std::setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(encode_picture(full, record, format, {}), WRITE_STREAM_FAILED) << format_title(format);
    std::fclose(full);
  }
}

TEST(Writers, FormatFromName) {
  // Only the extension after the last dot of the final path component counts, in any case. A name
  // without a dot, a bare leading dot, a trailing dot or an unknown extension gives FORMAT_COUNT.
  struct NameCase { const char* name; int format; } table[] = {
      {"a.bmp", FORMAT_BMP},    {"a.BMP", FORMAT_BMP},   {"dir.x/a.png", FORMAT_PNG},
      {"a.jpg", FORMAT_JPEG},   {"a.JPEG", FORMAT_JPEG}, {"a.tif", FORMAT_TIFF},
      {"a.tiff", FORMAT_TIFF},  {"a.webp", FORMAT_WEBP}, {"a.b.webp", FORMAT_WEBP},
      {"a.gif", FORMAT_COUNT},  {"a", FORMAT_COUNT},     {"dir.png/a", FORMAT_COUNT},
      {".png", FORMAT_COUNT},   {"a.", FORMAT_COUNT},    {"a.jpe", FORMAT_COUNT}};
  for (const NameCase& entry : table) EXPECT_EQ(format_for_file_name(entry.name), entry.format) << entry.name;
  // The extension is accepted with or without its dot and in any case; an empty one matches
  // nothing.
  EXPECT_EQ(format_for_extension(".PNG"), FORMAT_PNG);
  EXPECT_EQ(format_for_extension("tiff"), FORMAT_TIFF);
  EXPECT_EQ(format_for_extension(""), FORMAT_COUNT);
}

}  // namespace
