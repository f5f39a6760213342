// convert writes the format its output name (or a batch's --format) asks for; the files read back
// with each format's own library. The output options' usage errors exit 2 and write nothing.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/BmpWriter.h"
#include "image/PixelMemory.h"
#include "readers/loader.h"
#include "tests/support/child_process.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/library_decode.h"
#include "tests/support/pictures.h"

namespace {

// Keeps the exit code together with both output streams, so an expected message is found whichever
// stream it was written to.
struct Command {
  int exit_code = -1;
  std::string output;  // standard error, then standard output
};

Command RunCli(const std::vector<std::string>& arguments) {
  const ChildResult result = RunChild(FLEXSCALE_CLI_PATH, arguments);
  return Command{result.exit_code, result.err + result.out};
}

// The pixels of a BMP the tool wrote, as the decoders give them.
std::vector<uint8_t> BmpRgb(const std::string& path) {
  ImageRecord record{};
  // The read's result is not checked; only a record with a positive width is turned into pixels,
  // otherwise an empty vector is returned.
  read_image_file(path.c_str(), 1 << 16, 1 << 16, record, 0x38 | 0x40, nullptr);
  std::vector<uint8_t> rgb = record.width > 0 ? RecordRgb(record) : std::vector<uint8_t>{};
  FreePixels(record);
  return rgb;
}

// Each test gets its own scratch folder holding a 37x23 gradient BMP as source_; the record is
// freed once the file is written.
class OutputFormat : public testing::Test {
 protected:
  OutputFormat() {
    ImageRecord picture = MakeGradient(37, 23);  // odd width: padded rows
    source_ = scratch_.File("source.bmp");
    WriteBmpFile(source_.c_str(), picture);
    FreePixels(picture);
  }
  ScratchDir scratch_;
  std::string source_;
};

struct OutputCase {
  const char* name;      // the output's name: its extension picks the format
  std::vector<std::string> options;
  double least_psnr;     // infinity: the same pixels
};

// Marks a case whose output must match the reference byte for byte instead of passing a PSNR
// bound.
constexpr double kSame = INFINITY;

TEST_F(OutputFormat, EachExtensionWritesItsFormat) {
  // Lossless outputs must equal the reference, while JPEG and WebP at default quality only need
  // the given PSNR in decibels.
  const OutputCase cases[] = {
      {"out.png", {}, kSame},
      {"out.PNG", {"--png-level", "9"}, kSame},
      {"out.tif", {}, kSame},
      {"out.tiff", {"--size", "20x15"}, kSame},
      {"out.webp", {"--quality", "100"}, kSame},
      {"out.webp", {}, 36.0},
      {"out.jpg", {}, 40.0},
      {"out.jpeg", {"--quality", "75"}, 34.0},
      {"out.jpg", {"--size", "50x30", "--warp", "120,80"}, 40.0},
      {"quantized.png", {"--flags", "0x3a"}, kSame},  // 8-bit: PNG keeps the palette
      {"quantized.tif", {"--flags", "0x3a"}, kSame},
      {"quantized.jpg", {"--flags", "0x3a"}, 40.0},
  };
  // For each case the conversion runs twice: once to the named file and once, with identical
  // options, to reference.bmp. The decoded output is then compared with the BMP.
  for (const OutputCase& c : cases) {
    std::string shown = c.name;
    for (const std::string& word : c.options) shown += " " + word;
    // Failures are labelled with the output name and its options, such as "out.jpeg --quality 75".
    SCOPED_TRACE(shown);
    const std::string out = scratch_.File(c.name), reference = scratch_.File("reference.bmp");
    std::vector<std::string> arguments = {"convert", source_, out};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    Command written = RunCli(arguments);
    ASSERT_EQ(written.exit_code, 0) << written.output;
    // The same conversion as BMP is what the file must hold. (--quality and --png-level do not
    // change a BMP.)
    arguments[2] = reference;
    ASSERT_EQ(RunCli(arguments).exit_code, 0);
    DecodedPicture decoded = DecodeFile(out);
    ASSERT_TRUE(decoded.ok);
    const std::vector<uint8_t> expected = BmpRgb(reference);
    // The sizes are checked first, so a wrong output size fails here before the pixel comparison.
    ASSERT_EQ(decoded.rgb.size(), expected.size());
    if (std::isinf(c.least_psnr))
      EXPECT_TRUE(decoded.rgb == expected);
    else
      EXPECT_GE(Psnr(decoded.rgb, expected), c.least_psnr);
    // out.webp and out.jpg each appear in two cases; removing the file stops a later case from
    // passing on an earlier case's output.
    std::filesystem::remove(out);
  }
}

TEST_F(OutputFormat, EightBitPicturesKeepTheirPaletteInPngAndTiff) {
  ASSERT_EQ(RunCli({"convert", source_, scratch_.File("q.png"), "--flags", "0x3a"}).exit_code, 0);
  ASSERT_EQ(RunCli({"convert", source_, scratch_.File("q.tif"), "--flags", "0x3a"}).exit_code, 0);
  // Colour type 3 in PNG and photometric 3 in TIFF are the palette forms, so the 8-bit picture was
  // not expanded to full colour.
  EXPECT_EQ(DecodePngFile(scratch_.File("q.png")).png_colour_type, 3);
  EXPECT_EQ(DecodeTiffFile(scratch_.File("q.tif")).tiff_photometric, 3);
}

TEST_F(OutputFormat, BatchTakesFormat) {
  const std::string second = scratch_.Write("second.jpg", MakeJpeg({.width = 16, .height = 8, .gradient = true}));
  const std::string out_dir = scratch_.File("out");
  // With --out-dir, each output is named after its source with the new extension; the upper-case
  // WEBP is accepted, and quality 100 gives lossless WebP.
  Command batch = RunCli({"convert", source_, second, "--out-dir", out_dir, "--format", "WEBP", "--quality", "100"});
  ASSERT_EQ(batch.exit_code, 0) << batch.output;
  EXPECT_TRUE(DecodeWebpFile(out_dir + "/source.webp").webp_lossless);
  EXPECT_EQ(DecodeWebpFile(out_dir + "/second.webp").width, 16);
  // Without --format, a batch writes BMP.
  ASSERT_EQ(RunCli({"convert", second, "--out-dir", out_dir}).exit_code, 0);
  EXPECT_TRUE(std::filesystem::exists(out_dir + "/second.bmp"));  // bmp by default
}

TEST_F(OutputFormat, WhatAFormatCannotStoreFailsAndWritesNothing) {
  const std::string out = scratch_.File("tall.webp");
  // A height of 16384 is more than WebP can store. This is a failure with exit code 1, not a usage
  // error with 2, and no partial file may remain.
  Command result = RunCli({"convert", source_, out, "--size", "1x16384"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.output.find("too large for WebP"), std::string::npos) << result.output;
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(OutputFormat, UsageErrors) {
  struct UsageCase {
    std::vector<std::string> arguments;  // after "convert SOURCE"
    std::string message;
  };
  const std::string gif = scratch_.File("out.gif"), bare = scratch_.File("out"), png = scratch_.File("out.png");
  const std::string out_dir = scratch_.File("batch");
  // Several messages are only prefixes, such as "--quality takes", so those cases check just the
  // start of the text.
  const UsageCase cases[] = {
      {{gif}, "cannot tell the output format from " + gif + "; use .bmp, .png, .jpg, .tif or .webp"},
      {{bare}, "cannot tell the output format from " + bare + ";"},
      {{png, "--quality", "0"}, "--quality takes a whole number from 1 to 100"},
      {{png, "--quality", "101"}, "--quality takes"},
      {{png, "--quality", "9x"}, "--quality takes"},
      {{png, "--quality", ""}, "--quality takes"},
      {{png, "--png-level", "10"}, "--png-level takes a whole number from 0 to 9"},
      {{png, "--png-level", "-1"}, "--png-level takes"},
      {{png, "--format", "png"}, "--format goes with --out-dir"},
      {{"--out-dir", out_dir, "--format", "gif"}, "--format takes bmp, png, jpg, tif or webp"},
      {{"--out-dir", out_dir, "--format", ""}, "--format takes"},
  };
  for (const UsageCase& c : cases) {
    std::vector<std::string> arguments = {"convert", source_};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    Command result = RunCli(arguments);
    EXPECT_EQ(result.exit_code, 2) << c.message;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
  }
  // No case may create its output, including the batch folder.
  for (const std::string& path : {gif, bare, png, out_dir}) EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

}  // namespace
