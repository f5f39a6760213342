// GIF, Targa, FITS, PNG, TIFF and WebP files open through the built flexscale-cli: info reports the
// picture, and convert writes a BMP that loads back with the same pixels.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "image/PixelMemory.h"
#include "readers/loader.h"
#include "tests/support/child_process.h"
#include "tests/support/library_files.h"
#include "tests/support/module_files.h"

namespace {

// Runs the built tool with the given arguments and waits for it; only the exit code and standard
// output are checked in this file.
ChildResult RunCli(const std::vector<std::string>& args) { return RunChild(FLEXSCALE_CLI_PATH, args); }

// Builds one expected row of grey pixels by repeating each level for red, green and blue, so {0,
// 51} gives {0, 0, 0, 51, 51, 51}.
Bytes Grey(std::initializer_list<uint8_t> levels) {
  Bytes row;
  for (uint8_t level : levels) row.insert(row.end(), 3, level);
  return row;
}

// A 3x10 picture whose rows hold the indices 0, row % 4 and 3. The left column is black, the right
// one is blue and the middle cycles through all four table colours. The plain and interlaced files
// hold the same picture, so both cases expect GifRows.
GifSpec Gif(bool interlaced) {
  GifSpec spec;
  spec.width = 3;
  spec.height = 10;
  for (int row = 0; row < 10; ++row) spec.indices.insert(spec.indices.end(), {0, uint8_t(row % 4), 3});
  spec.global_table = {{0, 0, 0}, {250, 0, 0}, {0, 250, 0}, {0, 0, 250}};
  spec.interlaced = interlaced;
  return spec;
}

// The GIF picture as top-first red, green, blue rows: the same table as Gif, with the middle pixel
// taken from colours[row % 4].
std::vector<Bytes> GifRows() {
  const uint8_t colours[4][3] = {{0, 0, 0}, {250, 0, 0}, {0, 250, 0}, {0, 0, 250}};
  std::vector<Bytes> rows;
  for (int row = 0; row < 10; ++row) {
    const uint8_t* middle = colours[row % 4];
    rows.push_back({0, 0, 0, middle[0], middle[1], middle[2], 0, 0, 250});
  }
  return rows;
}

// A 2x2 picture of four three-byte pixels, the first two of them equal; image type 10 with the
// bytes packed by TargaRunLength, otherwise type 2 with them stored as they are.
TargaSpec Targa(bool run_length) {
  TargaSpec spec;
  spec.width = 2;
  spec.height = 2;
  spec.image_type = run_length ? 10 : 2;
  spec.descriptor = 0;  // bottom-up: the second stored row is the top
  Bytes stored = {10, 20, 30, 10, 20, 30, 40, 50, 60, 70, 80, 90};
  spec.pixels = run_length ? TargaRunLength(stored, 3) : stored;
  return spec;
}

// The Targa picture shown top first: the second stored row comes first, and each stored triple
// appears reversed, so 40, 50, 60 reads back as 60, 50, 40.
const std::vector<Bytes> kTargaRows = {{60, 50, 40, 90, 80, 70}, {30, 20, 10, 30, 20, 10}};

struct FormatCase {
  const char* name;
  const char* file_name;
  Bytes bytes;
  std::vector<Bytes> rows;  // top row first, red, green, blue
};

class ModuleFormatsCli : public testing::TestWithParam<FormatCase> {};

TEST_P(ModuleFormatsCli, InfoAndConvert) {
  const FormatCase& c = GetParam();
  // Width is the first row's byte count over three and height is the row count; these are the
  // sizes info must report.
  const int width = static_cast<int>(c.rows[0].size() / 3), height = static_cast<int>(c.rows.size());
  std::string path = WriteTempFile(c.file_name, c.bytes);

  ChildResult info = RunCli({"info", path});
  EXPECT_EQ(info.exit_code, 0);
  EXPECT_THAT(info.out, testing::HasSubstr("\"status\":0"));
  // The trailing comma keeps a width of 3 from matching a reported "width":30.
  EXPECT_THAT(info.out, testing::HasSubstr("\"width\":" + std::to_string(width) + ","));
  EXPECT_THAT(info.out, testing::HasSubstr("\"height\":" + std::to_string(height) + ","));

  std::string bmp = path + ".bmp";
  ASSERT_EQ(RunCli({"convert", path, bmp}).exit_code, 0);
  ImageRecord record{};
  // A zero result means the BMP loaded; the assertion stops the test before DisplayRows reads an
  // unfilled record.
  ASSERT_EQ(read_image_file(bmp.c_str(), 0, 0, record, 0, nullptr), 0);
  EXPECT_EQ(DisplayRows(record), c.rows);
  FreePixels(record);
}

// The lambda at the end turns each case's name into its test name. The FITS rows show the samples
// stretched over 0 to 255: 16-bit samples step by 1000 from 0 to 5000, giving 0, 51, 102 up to
// 255, and the floats -1, 0 and 1 give 0, 127 and 255. The PNG, TIFF and WebP expectations come
// from the same RampPicture the file is made from.
INSTANTIATE_TEST_SUITE_P(
    Files, ModuleFormatsCli,
    testing::Values(
        FormatCase{"Gif", "plain.gif", MakeGif(Gif(false)), GifRows()},
        FormatCase{"InterlacedGif", "interlaced.gif", MakeGif(Gif(true)), GifRows()},
        FormatCase{"Targa", "plain.tga", MakeTarga(Targa(false)), kTargaRows},
        FormatCase{"RunLengthTarga", "packed.tga", MakeTarga(Targa(true)), kTargaRows},
        FormatCase{"Fits16", "sky.fts", MakeFits(16, 3, 2, BigEndian({0, 1000, 2000, 3000, 4000, 5000}, 2)),
                   {Grey({0, 51, 102}), Grey({153, 204, 255})}},
        FormatCase{"FitsFloat", "float.fts", MakeFits(-32, 3, 1, BigEndianReal({-1.0, 0.0, 1.0}, 4)),
                   {Grey({0, 127, 255})}},
        FormatCase{"Png16Alpha", "alpha.png", MakePng(RampPicture(5, 3, 4, 16)),
                   ExpectedRows(RampPicture(5, 3, 4, 16))},
        FormatCase{"TiffGrey", "grey.tif", MakeTiff({RampPicture(5, 3, 1, 8)}),
                   ExpectedRows(RampPicture(5, 3, 1, 8))},
        FormatCase{"WebpAlpha", "alpha.webp", MakeWebp(RampPicture(5, 3, 4, 8)),
                   ExpectedRows(RampPicture(5, 3, 4, 8))}),
    [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

TEST(ModuleFormatsCliBackground, InfoNamesTheFormatAndConvertUsesTheBackground) {
  const LibraryPicture picture = RampPicture(6, 2, 4, 8);
  // A PNG under a JPEG name: read as what it holds.
  std::string path = WriteTempFile("alpha-png.jpg", MakePng(picture));
  ChildResult info = RunCli({"info", path});
  EXPECT_EQ(info.exit_code, 0);
  // The format and alpha come from the file's content, not from its .jpg name.
  EXPECT_THAT(info.out, testing::HasSubstr("\"format\":\"png\",\"alpha\":1,"));

  std::string bmp = path + ".bmp";
  // With a six-digit hex colour, convert puts the picture on that background; ExpectedRows with
  // the same colour gives the pixels to compare.
  ASSERT_EQ(RunCli({"convert", path, bmp, "--background", "3366cc"}).exit_code, 0);
  ImageRecord record{};
  ASSERT_EQ(read_image_file(bmp.c_str(), 0, 0, record, 0, nullptr), 0);
  EXPECT_EQ(DisplayRows(record), ExpectedRows(picture, 0x3366CC));
  FreePixels(record);

  // A five-digit colour and a colour name are both refused with exit code 2.
  EXPECT_EQ(RunCli({"info", path, "--background", "12345"}).exit_code, 2);
  EXPECT_EQ(RunCli({"info", path, "--background", "white"}).exit_code, 2);
}

TEST(ModuleFormatsCliErrors, RefusedFileExitsWithItsStatus) {
  // The first bytes are not a GIF signature, so info must fail with exit code 1 and report the
  // reader's refusal status in its output.
  Bytes not_a_gif = {'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
  ChildResult info = RunCli({"info", WriteTempFile("broken.gif", not_a_gif)});
  EXPECT_EQ(info.exit_code, 1);
  EXPECT_THAT(info.out, testing::HasSubstr("\"status\":216"));
}

}  // namespace
