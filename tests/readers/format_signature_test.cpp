/*
 * Checks that a file is read as the format its bytes show, not as its name's extension suggests.
 * PNG, JPEG, TIFF, WebP and BMP data saved under another format's extension are expected to load
 * with status 0, the right width and their own format name. A sealed container is opened with its
 * key before its content is told, and a damaged PNG keeps its PNG status. format_from_signature is
 * also called directly on each maker's output, on input too short for a signature and on zeros.
 */
#include "readers/format_signature.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/PixelMemory.h"
#include "readers/crypt.h"
#include "readers/loader.h"
#include "tests/support/bmp_fixtures.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/library_files.h"
#include "tests/support/pictures.h"

namespace {

// One file under a misleading name, the format name the record must show afterwards, and the width
// of the picture the maker builds.
struct WrongNameCase {
  const char* name;  // the file's name: another format's extension
  Bytes file;
  const char* format;  // what it is read as
  int width;
};

// A 12 x 7 picture with three 8-bit channels, which is why the cases built from it expect width
// 12.
const LibraryPicture kPicture = RampPicture(12, 7, 3, 8);

class WrongName : public testing::TestWithParam<WrongNameCase> {};

TEST_P(WrongName, FileIsReadAsWhatItHolds) {
  const WrongNameCase& c = GetParam();
  std::string path = WriteTempFile(c.name, c.file);
  ImageRecord record{};
  PixelOwner owner(record);
  // Status 0 together with the recorded format shows that the content, not the extension, chose
  // the reader.
  EXPECT_EQ(read_image_file(path.c_str(), 0, 0, record, 0x38, nullptr), 0);
  EXPECT_EQ(record.width, c.width);
  EXPECT_STREQ(record.format, c.format);
}

INSTANTIATE_TEST_SUITE_P(
    Files, WrongName,
    testing::Values(WrongNameCase{"png.jpg", MakePng(kPicture), "png", 12},
                    WrongNameCase{"jpeg.bmp", MakeJpeg({.width = 9, .height = 5}), "jpeg", 9},
                    WrongNameCase{"jpeg.png", MakeJpeg({.width = 9, .height = 5}), "jpeg", 9},
                    WrongNameCase{"tiff.webp", MakeTiff({kPicture}), "tiff", 12},
                    WrongNameCase{"webp.png", MakeWebp(kPicture), "webp", 12},
                    WrongNameCase{"bmp.gif", MakeBmp({.width = 6, .height = 2}), "bmp", 6},
                    WrongNameCase{"png.tiff", MakePng(kPicture), "png", 12}),
    [](const testing::TestParamInfo<WrongNameCase>& info) {
      // Test names allow only letters, digits and underscores, so "png.jpg" becomes png_jpg.
      std::string name = info.param.name;
      for (char& c : name)
        if (c == '.') c = '_';
      return name;
    });

TEST(WrongName, SealedFileIsToldByItsContent) {
  Bytes sealed;
  ASSERT_EQ(crypt_seal(MakePng(kPicture), "key", 1, nullptr, sealed), 1);
  // The name suggests JPEG, so the PNG format can only come from the content once "key" opens the
  // container.
  std::string path = WriteTempFile("sealed-png.jpg", sealed);
  ImageRecord record{};
  PixelOwner owner(record);
  EXPECT_EQ(read_image_file(path.c_str(), 0, 0, record, 0x38, "key"), 0);
  EXPECT_STREQ(record.format, "png");
  // The pixels are compared too, so the unsealed bytes must be decoded and not just recognised.
  EXPECT_EQ(RecordRows(record), ExpectedRows(kPicture));
}

TEST(WrongName, DamagedFileOfItsOwnFormatKeepsItsStatus) {
  Bytes png = MakePng(kPicture);
  png[20] ^= 0x55;  // the IHDR CRC no longer matches
  std::string path = WriteTempFile("damaged.png", png);
  ImageRecord record{};
  PixelOwner owner(record);
  // The format stays png, so the bad header is reported by the PNG reader itself rather than by
  // falling back to another reader.
  EXPECT_EQ(read_image_file(path.c_str(), 0, 0, record, 0x38, nullptr), 261);
  EXPECT_STREQ(record.format, "png");
}

TEST(Signature, TellsEachFormatByItsFirstBytes) {
  auto of = [](const Bytes& bytes) { return format_from_signature(bytes.data(), bytes.size()); };
  EXPECT_EQ(of(MakePng(kPicture)), signature_format::png);
  EXPECT_EQ(of(MakeJpeg({})), signature_format::jpeg);
  EXPECT_EQ(of(MakeTiff({kPicture})), signature_format::tiff);
  EXPECT_EQ(of(MakeWebp(kPicture)), signature_format::webp);
  EXPECT_EQ(of(MakeBmp({})), signature_format::bmp);
  EXPECT_EQ(of(MakeGif({.width = 1, .height = 1, .indices = {0}})), signature_format::gif);
  EXPECT_EQ(of(MakeFits(8, 1, 1, {0})), signature_format::fits);
  // MakeHeif can return an empty file, and then the HEIF check is skipped.
  Bytes heic = MakeHeif(kPicture, false, 50);
  if (!heic.empty()) {
    EXPECT_EQ(of(heic), signature_format::heif);
  }
  // "BM" followed by one byte is expected to be unknown, as are empty input and 40 zero bytes.
  EXPECT_EQ(of(Bytes{'B', 'M', 'x'}), signature_format::unknown);
  EXPECT_EQ(of(Bytes{}), signature_format::unknown);
  EXPECT_EQ(of(Bytes(40, 0)), signature_format::unknown);
}

}  // namespace
