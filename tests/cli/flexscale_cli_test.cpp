// Runs the built flexscale-cli on files the tests make.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "image/BmpWriter.h"
#include "image/PixelMemory.h"
#include "image/Warp.h"
#include "readers/crypt.h"
#include "readers/loader.h"
#include "tests/support/bmp_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/module_files.h"
#include "tests/support/pictures.h"

namespace {

using CliResult = ChildResult;

// Each test gets its own ScratchDir for inputs and outputs. FLEXSCALE_CLI_PATH names the built
// program.
struct Cli : testing::Test {
  ScratchDir dir;

  CliResult Run(const std::vector<std::string>& args) { return RunProgram(FLEXSCALE_CLI_PATH, args); }

  // Standard output goes to `stdout_path` when given (e.g. a device that refuses writes).
  CliResult RunProgram(const char* program, const std::vector<std::string>& args,
                       const std::string& stdout_path = "") {
    // The result carries exit_code, out and err as the tests read them. A non-empty stdout_path
    // takes the place of the captured standard output.
    return RunChild(program, args, stdout_path);
  }

  std::string Jpeg(const std::string& name, int width = 40, int height = 30) {
    // Returns the full path of the written file, ready to pass as an argument.
    return dir.Write(name, MakeJpeg({.width = width, .height = height, .gradient = true}));
  }
};

// The header of a written BMP: width, height and bit count.
struct BmpHeader {
  int32_t width = 0, height = 0;
  int bits = 0;
};
BmpHeader ReadBmpHeader(const std::string& path) {
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  BmpHeader header;
  // Fewer than 54 bytes (the 14-byte file header plus the 40-byte info header) or no BM mark gives
  // an all-zero header, which fails any size check.
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return header;
  auto u32 = [&](size_t at) {
    // The fields are little-endian. The top byte is widened to uint32_t first, so shifting a value
    // of 128 or more left by 24 cannot overflow an int.
    return int32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24);
  };
  // Width at offset 18 and height at 22 are 32-bit fields; the bit count at 28 is 16-bit.
  header.width = u32(18);
  header.height = u32(22);
  header.bits = bytes[28] | bytes[29] << 8;
  return header;
}

// ---- info --------------------------------------------------------------------------------------

TEST_F(Cli, InfoPrintsOneJsonLine) {
  std::string path = Jpeg("a.jpg");
  CliResult result = Run({"info", path});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The whole line is compared, so key order, the absence of spaces and the trailing newline are
  // all part of the expected output.
  EXPECT_EQ(result.out, "{\"file\":\"" + path +
                            "\",\"status\":0,\"width\":40,\"height\":30,\"source_width\":40,"
                            "\"source_height\":30,\"bits\":24,\"scale_denom\":1,\"encrypted\":0,"
                            "\"transparent\":null,\"warnings\":0,\"format\":\"jpeg\",\"alpha\":0,\"orientation\":0}\n");
}

TEST_F(Cli, InfoPrintsOneLinePerFileAndFailsIfAnyFails) {
  const std::string a = Jpeg("a.jpg", 40, 30), b = Jpeg("b.jpg", 8, 6), missing = dir.File("gone.jpg");
  CliResult result = Run({"info", a, missing, b});
  EXPECT_EQ(result.exit_code, 1);
  std::vector<std::string> lines;
  // Splits stdout at each newline. A last line without a newline would be dropped, and the size
  // check would then fail.
  for (size_t start = 0, end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(result.out.substr(start, end - start));
  ASSERT_EQ(lines.size(), 3u) << result.out;
  EXPECT_EQ(lines[0].rfind("{\"file\":\"" + a + "\",\"status\":0,\"width\":40,", 0), 0u) << lines[0];
  // A missing file still gets its line, in argument order, with status 119 and zero size. Only
  // that file is named on stderr.
  EXPECT_EQ(lines[1].rfind("{\"file\":\"" + missing + "\",\"status\":119,\"width\":0,", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("{\"file\":\"" + b + "\",\"status\":0,\"width\":8,", 0), 0u) << lines[2];
  EXPECT_NE(result.err.find(missing + ": no picture loaded (status 119"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find(a), std::string::npos) << result.err;

  // With no failing file the exit code is 0.
  EXPECT_EQ(Run({"info", a, b}).exit_code, 0);
}

TEST_F(Cli, InfoNamesTheTransparentColourRedFirst) {
  GifSpec gif{.width = 2, .height = 1, .indices = {0, 1}, .transparent_index = 1};
  // The colour at the transparent index is the one the report must print.
  gif.global_table = {{0, 0, 0}, {200, 100, 50}};
  CliResult result = Run({"info", dir.Write("t.gif", MakeGif(gif))});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("\"transparent\":[200,100,50],"), std::string::npos) << result.out;
}

TEST_F(Cli, InfoTakesFlagsAndLimits) {
  std::string path = Jpeg("a.jpg");
  // LOAD_FIT | LOAD_FIT_LARGER: 1/4 fits 10 x 10, one step larger is 1/2.
  for (const char* flags : {"0xC", "12"}) {
    CliResult result = Run({"info", path, "--flags", flags, "--max", "10x10"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("\"width\":20,\"height\":15,\"source_width\":40"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("\"scale_denom\":2"), std::string::npos) << result.out;
  }
}

TEST_F(Cli, InfoWithoutAPictureStillPrintsTheObject) {
  std::string missing = dir.File("missing.jpg");
  CliResult result = Run({"info", missing});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.out.find("\"status\":119,\"width\":0"), std::string::npos) << result.out;
  EXPECT_NE(result.err.find("119"), std::string::npos);
  EXPECT_NE(result.err.find("cannot open"), std::string::npos) << result.err;
}

TEST_F(Cli, InfoEscapesTheFileName) {
  std::string path = Jpeg("we\"ird\\name\t.jpg");
  CliResult result = Run({"info", path});
  EXPECT_EQ(result.exit_code, 0);
  // In the JSON string the quote and backslash each gain a backslash, and the tab becomes \t.
  EXPECT_NE(result.out.find("we\\\"ird\\\\name\\t.jpg\""), std::string::npos) << result.out;

  // Well-formed UTF-8 passes; a byte outside it becomes the character of its number.
  result = Run({"info", Jpeg("caf\xC3\xA9-\xFF.jpg")});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.out.find("caf\xC3\xA9-\\u00ff.jpg\""), std::string::npos) << result.out;
}

// Whatever bytes a file name holds, its line parses as JSON and gives the name back: well-formed UTF-8
// as it is, any other byte as the character with the byte's number.
TEST_F(Cli, InfoLinesParseWhateverTheFileName) {
  struct NameCase {
    std::string name, parsed;
  };
  // Worked cases: a lone C3 at the end becomes U+00C3, encoded C3 83. An overlong C0 AF and an
  // encoded surrogate ED A0 80 are refused as UTF-8, so each of their bytes maps on its own. FF
  // followed by a valid C3 BF gives two ÿ. Control characters, quotes, backslashes and U+2028 come
  // back unchanged once parsed.
  for (const NameCase& c : std::vector<NameCase>{
           {"caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80"},
           {"ctl\x01\x1f\x7f\n\"q\\", "ctl\x01\x1f\x7f\n\"q\\"},
           {"cut\xC3", "cut\xC3\x83"},
           {"overlong\xC0\xAF", "overlong\xC3\x80\xC2\xAF"},
           {"surrogate\xED\xA0\x80", "surrogate\xC3\xAD\xC2\xA0\xC2\x80"},
           {"\xFF\xC3\xBF", "\xC3\xBF\xC3\xBF"},
       }) {
    CliResult result = Run({"info", Jpeg(c.name + ".jpg")});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // With no callback and exceptions turned off, bad input yields a discarded value instead of a
    // throw.
    const nlohmann::json line = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_FALSE(line.is_discarded()) << result.out;
    EXPECT_EQ(line["file"], dir.File(c.parsed + ".jpg")) << result.out;
    EXPECT_EQ(line["width"], 40);
  }
}

TEST_F(Cli, StatusesAreExplained) {
  struct Case {
    std::string file;
    const char* meaning;
  };
  std::vector<uint8_t> huge = MakeBmp({.width = 1, .height = 1});
  // Bytes 18 to 21 are the width and 22 to 25 the height. Both get FF FF 00 00, read
  // little-endian.
  for (int i = 0; i < 4; ++i) huge[18 + i] = huge[22 + i] = i < 2 ? 0xFF : 0;  // 65535 x 65535
  const Case cases[] = {
      {dir.Write("huge.bmp", huge), "status 251: picture too large to load"},
      {dir.Write("text.jpg", {'h', 'e', 'l', 'l', 'o'}), "(status 53: JPEG decoder: Not a JPEG file)"},
      {dir.Write("text.gif", {'h', 'e', 'l', 'l', 'o', '!', 0, 0, 0, 0, 0, 0, 0}), "not a GIF file"},
      {dir.path(), "a folder"},
  };
  for (const Case& c : cases) {
    CliResult result = Run({"info", c.file});
    EXPECT_EQ(result.exit_code, 1) << c.file;
    EXPECT_NE(result.err.find(c.meaning), std::string::npos) << result.err;
  }
  // CMYK loads as colour, but cannot be reduced to a palette.
  std::string cmyk = dir.Write("cmyk.jpg", MakeJpeg({.kind = JpegKind::Cmyk}));
  EXPECT_EQ(Run({"info", cmyk}).exit_code, 0);
  // Flag 2 asks for a palette picture, as ConvertKeepsAn8BitPicture shows, and CMYK input cannot
  // give one.
  CliResult quantized = Run({"info", cmyk, "--flags", "2"});
  EXPECT_EQ(quantized.exit_code, 1);
  EXPECT_NE(quantized.err.find("JPEG decoder: a colour space it does not convert (CMYK or YCCK)"),
            std::string::npos)
      << quantized.err;
}

TEST_F(Cli, InfoFailsWhenItsReportCannotBeWritten) {
  // /dev/full opens for writing but fails every write for lack of space, so the report cannot be
  // written and the exit code must be 1.
  CliResult result = RunProgram(FLEXSCALE_CLI_PATH, {"info", Jpeg("a.jpg")}, "/dev/full");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("cannot write"), std::string::npos) << result.err;
}

TEST_F(Cli, SealedFileOpensWithItsKey) {
  std::string plain = Jpeg("a.jpg");
  struct Case { std::vector<std::string> options; };
  // Seals with the default options, with --version 2, and with --version 2 plus a file key. Each
  // variant overwrites the same sealed file.
  const Case cases[] = {{{}}, {{"--version", "2"}}, {{"--version", "2", "--file-key", "inner"}}};
  for (const Case& c : cases) {
    std::string sealed = dir.File("sealed.jpg");
    std::vector<std::string> args = {"seal", plain, sealed, "--key", "open sesame"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(Run(args).exit_code, 0);
    // The sealed bytes must differ from the plain ones.
    EXPECT_NE(ReadWholeFile(sealed), ReadWholeFile(plain));

    CliResult opened = Run({"info", sealed, "--key", "open sesame"});
    EXPECT_EQ(opened.exit_code, 0);
    EXPECT_NE(opened.out.find("\"width\":40"), std::string::npos) << opened.out;
    EXPECT_NE(opened.out.find("\"encrypted\":1"), std::string::npos) << opened.out;

    CliResult refused = Run({"info", sealed});
    EXPECT_EQ(refused.exit_code, 1);
    // Without the key the file is refused with status 118, and the message mentions the key.
    EXPECT_NE(refused.out.find("\"status\":118"), std::string::npos) << refused.out;
    EXPECT_NE(refused.err.find("key"), std::string::npos) << refused.err;
  }
}

TEST_F(Cli, SealRefusesWhatItCannotRead) {
  std::string out = dir.File("sealed.jpg");
  // A folder and a missing file both fail before any output is created.
  for (const std::string& unreadable : {dir.path(), dir.File("missing.jpg")}) {
    CliResult result = Run({"seal", unreadable, out, "--key", "k"});
    EXPECT_EQ(result.exit_code, 1) << unreadable;
    EXPECT_NE(result.err.find("cannot read"), std::string::npos) << result.err;
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

// ---- convert -----------------------------------------------------------------------------------

TEST_F(Cli, ConvertWithoutSizeWritesTheLoadedPicture) {
  ImageRecord written = MakeGradient(9, 7);
  PixelOwner owner(written);
  std::string source = dir.File("source.bmp");
  ASSERT_EQ(WriteBmpFile(source.c_str(), written), 1);
  std::string out = dir.File("out.bmp");
  // A BMP written by WriteBmpFile must come back byte for byte when converted without --size.
  ASSERT_EQ(Run({"convert", source, out}).exit_code, 0);
  EXPECT_EQ(ReadWholeFile(out), ReadWholeFile(source));
}

TEST_F(Cli, ConvertKeepsAn8BitPicture) {
  std::string out = dir.File("out.bmp");
  // Flag 0x2 keeps the picture at 8 bits through to the written BMP.
  ASSERT_EQ(Run({"convert", Jpeg("a.jpg"), out, "--flags", "0x2"}).exit_code, 0);
  BmpHeader header = ReadBmpHeader(out);
  EXPECT_EQ(header.width, 40);
  EXPECT_EQ(header.bits, 8);
}

TEST_F(Cli, ConvertResizesWithTheWarp) {
  std::string source = Jpeg("a.jpg");
  // Every mode must give exactly the --size dimensions at 24 bits. The warp factors may carry
  // decimals.
  for (const char* mode : {"nearest", "bilinear", "bspline", "area"}) {
    std::string out = dir.File(std::string(mode) + ".bmp");
    CliResult result =
        Run({"convert", source, out, "--size", "25x12", "--warp", "120,80.5", "--mode", mode});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    BmpHeader header = ReadBmpHeader(out);
    EXPECT_EQ(header.width, 25);
    EXPECT_EQ(header.height, 12);
    EXPECT_EQ(header.bits, 24);
  }
  // The ends of the factor range are accepted.
  EXPECT_EQ(Run({"convert", source, dir.File("ends.bmp"), "--size", "5x5", "--warp", "0,150"}).exit_code, 0);
}

// --unwarp brings a warped picture back, at its own size unless --size says otherwise; with 100,100
// it is the linear resize.
TEST_F(Cli, ConvertUnwarps) {
  ImageRecord picture = MakeGradient(48, 36);
  PixelOwner owner(picture);
  std::string source = dir.File("source.bmp"), warped = dir.File("warped.bmp");
  ASSERT_EQ(WriteBmpFile(source.c_str(), picture), 1);
  // 48 x 36 is warped to 72 x 54. Unwarping without --size keeps 72 x 54; with --size 48x36 it
  // returns to the source size.
  ASSERT_EQ(Run({"convert", source, warped, "--size", "72x54", "--warp", "130,80"}).exit_code, 0);
  CliResult own = Run({"convert", warped, dir.File("own.bmp"), "--unwarp", "130,80"});
  ASSERT_EQ(own.exit_code, 0) << own.err;
  EXPECT_EQ(ReadBmpHeader(dir.File("own.bmp")).width, 72);
  ASSERT_EQ(Run({"convert", warped, dir.File("back.bmp"), "--unwarp", "130,80", "--size", "48x36"}).exit_code, 0);
  EXPECT_EQ(ReadBmpHeader(dir.File("back.bmp")).height, 36);

  ASSERT_EQ(Run({"convert", source, dir.File("linear.bmp"), "--size", "30x20"}).exit_code, 0);
  ASSERT_EQ(Run({"convert", source, dir.File("unwarp.bmp"), "--size", "30x20", "--unwarp", "100,100"}).exit_code, 0);
  // Byte-for-byte equality shows that unwarping with 100,100 adds nothing beyond the plain resize.
  EXPECT_EQ(ReadWholeFile(dir.File("unwarp.bmp")), ReadWholeFile(dir.File("linear.bmp")));

  // --unwarp cannot be combined with --warp or --keep-centre, and its factors share the warp
  // range, so 151 is refused. Each case must exit with 2.
  for (std::vector<std::string> wrong : {std::vector<std::string>{"--unwarp", "130,80", "--warp", "120,100"},
                                         {"--unwarp", "130,80", "--keep-centre", "--size", "9x9"},
                                         {"--unwarp", "151,80"}}) {
    wrong.insert(wrong.begin(), {"convert", source, dir.File("wrong.bmp")});
    // wrong[3] is the first word after convert, source and output, which names the failing case.
    EXPECT_EQ(Run(wrong).exit_code, 2) << wrong[3];
  }
}

// --keep-centre warps with the factors chosen from the loaded picture's size and the target.
TEST_F(Cli, ConvertKeepsTheCentre) {
  ImageRecord picture = MakeGradient(48, 36);
  PixelOwner owner(picture);
  std::string source = dir.File("source.bmp"), out = dir.File("out.bmp");
  ASSERT_EQ(WriteBmpFile(source.c_str(), picture), 1);
  for (const char* spelling : {"--keep-centre", "--keep-center"}) {
    CliResult result = Run({"convert", source, out, "--size", "64x36", spelling, "-v"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // 48 x 36 to 64 x 36 needs 64 / 48 = 1.3333 across and 36 / 36 = 1 down, printed as the
    // percentages 133.33 and 100 because -v is given.
    EXPECT_EQ(result.err, "flexscale-cli: " + out + ": keep-centre factors 133.33,100\n");
    ImageRecord expected{};
    // The written output must match WarpImage with the same factors in bilinear mode, byte for
    // byte.
    ASSERT_EQ(WarpImage(picture, expected, 64, 36, 4.0 / 3.0, 1.0, WARP_BILINEAR), 1);
    PixelOwner expected_owner(expected);
    ImageRecord written{};
    // A return of 0 from load_image is taken as success. Its flag value is passed as it stands.
    ASSERT_EQ(load_image(out.c_str(), 0, 0, written, 0x38, nullptr), 0);
    PixelOwner written_owner(written);
    EXPECT_EQ(PixelBytes(written), PixelBytes(expected));
  }
  // Quiet without -v; a factor beyond the curve is held at its limit and said so either way.
  EXPECT_EQ(Run({"convert", source, out, "--size", "48x27", "--keep-centre"}).err, "");
  // 48 x 27 needs 100 and 75, both within range, so nothing is printed. 96 / 48 = 2, or 200, which
  // is beyond 150, so the horizontal factor is held at 150 and stderr says so even without -v.
  CliResult clamped = Run({"convert", source, out, "--size", "96x36", "--keep-centre"});
  EXPECT_EQ(clamped.exit_code, 0);
  EXPECT_NE(clamped.err.find("the centre is kept only in part: the horizontal factor is held at 150"),
            std::string::npos)
      << clamped.err;
}

// A sealed file converts with its key; flag 4 reduces it to fit --max first.
TEST_F(Cli, ConvertTakesTheLoadOptions) {
  std::string plain = Jpeg("a.jpg", 64, 48), sealed = dir.File("sealed.jpg");
  ASSERT_EQ(Run({"seal", plain, sealed, "--key", "k"}).exit_code, 0);
  std::string out = dir.File("reduced.bmp");
  // Flag 4 with --max 32x32 halves 64 x 48 to 32 x 24 before writing. The key opens the sealed
  // input.
  CliResult result = Run({"convert", sealed, out, "--key", "k", "--flags", "4", "--max", "32x32"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ReadBmpHeader(out).width, 32);
  EXPECT_EQ(ReadBmpHeader(out).height, 24);
  // The same command without the key fails with exit code 1.
  EXPECT_EQ(Run({"convert", sealed, out, "--flags", "4", "--max", "32x32"}).exit_code, 1);
}

TEST_F(Cli, ConvertFailures) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  std::string source = Jpeg("a.jpg");
  // The messages checked are the missing file's status 119, the refusal to warp an 8-bit picture,
  // and the failed write into a folder that does not exist. o.bmp must not appear for any of them.
  const Case cases[] = {
      {"no picture", {"convert", dir.File("missing.jpg"), dir.File("o.bmp")}, "119"},
      {"8-bit warp", {"convert", source, dir.File("o.bmp"), "--flags", "2", "--size", "5x5"}, "warp"},
      {"unwritable", {"convert", source, dir.File("no/such/dir/o.bmp")}, "write"},
  };
  for (const Case& c : cases) {
    CliResult result = Run(c.args);
    EXPECT_EQ(result.exit_code, 1) << c.name;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.bmp")));
}

// "p<i>.<extension>", built step by step (GCC 12 warns falsely on a chain of + here).
std::string Numbered(int i, const char* extension) {
  std::string name = "p";
  name += std::to_string(i);
  name += '.';
  name += extension;
  return name;
}

TEST_F(Cli, BatchConvertsEveryGoodFileAndListsTheBadOnes) {
  std::vector<std::string> args = {"convert"};
  // Widths 20 to 24 make each input distinct; all of them are written at 8 x 8.
  for (int i = 0; i < 5; ++i) args.push_back(Jpeg(Numbered(i, "jpg"), 20 + i, 10));
  args.push_back(dir.Write("broken.jpg", {0xFF, 0xD8, 0xFF}));
  args.push_back(dir.Write("p0.bmp", MakeBmp({})));  // its output name is taken by p0.jpg
  std::string out_dir = dir.File("out");
  args.insert(args.end(), {"--out-dir", out_dir, "--size", "8x8"});
  CliResult result = Run(args);
  EXPECT_EQ(result.exit_code, 1);
  for (int i = 0; i < 5; ++i) {
    BmpHeader header = ReadBmpHeader(out_dir + "/" + Numbered(i, "bmp"));
    EXPECT_EQ(header.width, 8) << i;
  }
  EXPECT_FALSE(std::filesystem::exists(out_dir + "/broken.bmp"));
  // The five good files are still converted while two fail, the broken JPEG and p0.bmp, giving 2
  // of 7.
  EXPECT_NE(result.err.find("2 of 7 files failed"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("broken.jpg"), std::string::npos);
  EXPECT_NE(result.err.find("p0.bmp"), std::string::npos);
}

// An output that would land on one of the batch's own files is refused, whichever input claims it.
TEST_F(Cli, BatchNeverReplacesAFileItConverts) {
  const std::string jpeg = Jpeg("a.jpg");
  const std::string bmp = dir.Write("a.bmp", MakeBmp({}));
  const std::string other = dir.Write("b.bmp", MakeBmp({.width = 3, .height = 2}));
  const std::vector<uint8_t> bmp_bytes = ReadWholeFile(bmp), other_bytes = ReadWholeFile(other);
  // First, a.jpg's output a.bmp would overwrite the input a.bmp. Then b.bmp alone would be written
  // over itself. Either way the batch writes nothing and exits with 1.
  for (const std::vector<std::string>& files :
       std::vector<std::vector<std::string>>{{jpeg, bmp}, {other}}) {
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), files.begin(), files.end());
    args.insert(args.end(), {"--out-dir", dir.path(), "--size", "5x5"});
    CliResult result = Run(args);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("(nothing was written)"), std::string::npos) << result.err;
  }
  // Both inputs keep their exact bytes.
  EXPECT_EQ(ReadWholeFile(bmp), bmp_bytes);
  EXPECT_EQ(ReadWholeFile(other), other_bytes);
}

// ---- usage -------------------------------------------------------------------------------------

TEST_F(Cli, HelpOnEveryCommand) {
  // The top level and each command must print usage on stdout for --help and exit with 0.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--help"}, {"info", "--help"}, {"convert", "--help"}, {"seal", "--help"}}) {
    CliResult result = Run(args);
    EXPECT_EQ(result.exit_code, 0) << args[0];
    EXPECT_EQ(result.out.rfind("usage: flexscale-cli", 0), 0u) << result.out;
  }
}

TEST_F(Cli, UsageErrorsExitWith2) {
  std::string a = Jpeg("a.jpg"), out = dir.File("o.bmp");
  // Among the cases: 4294967296 is 2^32, beyond a 32-bit flags value. --max needs WxH. --warp
  // needs two factors from 0 to 150 and a --size. --keep-centre needs --size, excludes --warp and
  // takes no value. --file-key is refused without --version 2. An empty key or out-dir is refused.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"info"},
      {"info", a, "--flags", "0xZZ"},
      {"info", a, "--flags", "4294967296"},
      {"info", a, "--max", "10"},
      {"info", a, "--bogus", "1"},
      {"info", a, "--key"},
      {"convert", a},
      {"convert", a, out, "--size", "0x5"},
      {"convert", a, out, "--size", "5x5", "--warp", "151,100"},
      {"convert", a, out, "--size", "5x5", "--warp", "-1,100"},
      {"convert", a, out, "--size", "5x5", "--warp", "100"},
      {"convert", a, out, "--size", "5x5", "--mode", "cubic"},
      {"convert", a, out, "--warp", "100,100"},
      {"convert", a, out, "--keep-centre"},
      {"convert", a, out, "--size", "5x5", "--keep-centre", "--warp", "100,100"},
      {"convert", a, out, "--size", "5x5", "--keep-centre=1"},
      {"convert", "--out-dir", dir.path()},
      {"convert", a, "--out-dir", ""},
      {"seal", a, out},
      {"seal", a, out, "--key", ""},
      {"seal", a, out, "--key", "k", "--version", "3"},
      {"seal", a, out, "--key", "k", "--file-key", "fk"},
  };
  for (const std::vector<std::string>& args : cases) {
    CliResult result = Run(args);
    std::string shown;
    for (const std::string& word : args) shown += word + " ";
    // shown joins the words so that a failure names its case.
    EXPECT_EQ(result.exit_code, 2) << shown;
    EXPECT_NE(result.err.find("usage: flexscale-cli"), std::string::npos) << shown;
  }
  // No usage error writes the output file.
  EXPECT_FALSE(std::filesystem::exists(out));
}

// "--name=value" is "--name value" and "--" ends the options; before it, a word that starts with a
// dash is an option, never a file to write.
TEST_F(Cli, OptionWords) {
  std::string a = Jpeg("a.jpg");
  // Options that take a value also accept the inline --name=value form.
  ASSERT_EQ(Run({"convert", a, dir.File("inline.bmp"), "--size=24x12", "--mode=area"}).exit_code, 0);
  EXPECT_EQ(ReadBmpHeader(dir.File("inline.bmp")).width, 24);
  // The word after an option that takes a value is its value, whatever it looks like.
  for (const std::string key : {"--", "--a=b"}) {
    // Each key looks like an option word, yet after --key, and after --key=, it is taken as the
    // value, and the same key must open the file.
    const std::string sealed = dir.File("sealed.jpg");
    ASSERT_EQ(Run({"seal", a, sealed, "--key", key}).exit_code, 0) << key;
    EXPECT_EQ(Run({"info", sealed, "--key=" + key}).exit_code, 0) << key;
  }

  const std::filesystem::path previous = std::filesystem::current_path();
  // The working directory moves into the scratch folder so that -5.bmp is a relative name there.
  // It is restored before any expectation is checked.
  std::filesystem::current_path(dir.path());
  CliResult refused = Run({"convert", a, "-5.bmp"});
  // Checked before leaving the folder, because the name is relative.
  const bool refused_wrote = std::filesystem::exists("-5.bmp");
  // After --, -5.bmp is a file name and gets written.
  CliResult written = Run({"convert", a, "--", "-5.bmp"});
  std::filesystem::current_path(previous);
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("unknown option -5.bmp"), std::string::npos) << refused.err;
  EXPECT_FALSE(refused_wrote);
  EXPECT_EQ(written.exit_code, 0) << written.err;
  EXPECT_EQ(ReadBmpHeader(dir.File("-5.bmp")).width, 40);

  struct WordsCase {
    std::vector<std::string> words;
    std::string message;
  };
  const std::string out = dir.File("never.bmp");
  // Given twice counts across spellings: inline or separate, --keep-center for --keep-centre, and
  // -v for --verbose.
  for (const WordsCase& c : std::vector<WordsCase>{
           {{"--size", "5x5", "--size=6x6"}, "--size given twice"},
           {{"--size", "5x5", "--keep-centre", "--keep-center"}, "--keep-centre given twice"},
           {{"--size", "5x5", "--keep-centre", "-v", "--verbose"}, "--verbose given twice"},
           {{"--keep-profile=no"}, "--keep-profile takes no value"},
           {{"---size", "5x5"}, "unknown option ---size"},
           {{"--size"}, "--size needs a value"},
       }) {
    std::vector<std::string> args = {"convert", a, out};
    args.insert(args.end(), c.words.begin(), c.words.end());
    CliResult result = Run(args);
    EXPECT_EQ(result.exit_code, 2) << c.message;
    // rfind at position 0 tests for a prefix: the message, a blank line, then the convert usage.
    EXPECT_EQ(result.err.rfind("flexscale-cli: " + c.message + "\n\nusage: flexscale-cli convert", 0), 0u)
        << result.err;
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

// The chart maker takes its first word as the file to write: an option must never become one.
TEST_F(Cli, SampleMakerTakesNoOptionForItsOutput) {
  // The relative check afterwards shows that no file named --help appeared in the working
  // directory.
  CliResult help = RunProgram(FLEXSCALE_SAMPLE_PATH, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("usage: flexscale-sample"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("--help"));
  // -o alone, and later --zone-plate without a usable output, are usage errors with exit code 2.
  EXPECT_EQ(RunProgram(FLEXSCALE_SAMPLE_PATH, {"-o"}).exit_code, 2);
  EXPECT_FALSE(std::filesystem::exists("-o"));
  const std::string chart = dir.File("chart.bmp");
  // The chart takes the file path followed by width and height.
  ASSERT_EQ(RunProgram(FLEXSCALE_SAMPLE_PATH, {chart, "64", "48"}).exit_code, 0);
  EXPECT_EQ(ReadBmpHeader(chart).width, 64);
  EXPECT_EQ(RunProgram(FLEXSCALE_SAMPLE_PATH, {"--zone-plate"}).exit_code, 2);
  EXPECT_EQ(RunProgram(FLEXSCALE_SAMPLE_PATH, {"--zone-plate", "-o"}).exit_code, 2);
  const std::string plate = dir.File("plate.bmp");
  // --zone-plate comes before the output path and the size.
  ASSERT_EQ(RunProgram(FLEXSCALE_SAMPLE_PATH, {"--zone-plate", plate, "40", "30"}).exit_code, 0);
  EXPECT_EQ(ReadBmpHeader(plate).height, 30);
}

}  // namespace
