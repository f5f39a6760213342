// Damaged, cut short, oversized and foreign files for the readers built on decoding libraries: each
// ends with its status and never with a crash or a message of the library.
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/PixelMemory.h"
#include "readers/loader.h"
#include "tests/support/library_files.h"
#include "tests/support/pictures.h"

namespace {

Bytes Cut(Bytes bytes, size_t keep) {
  bytes.resize(keep);
  return bytes;
}

// The multiplication comes before the division, and the result is truncated: 50 percent of a
// 1001-byte file keeps 500 bytes.
Bytes CutPercent(Bytes bytes, int percent) { return Cut(bytes, bytes.size() * size_t(percent) / 100); }

// Every seventh byte from `from` on changed.
Bytes Scramble(Bytes bytes, size_t from) {
  // The XOR changes every byte it touches, and bytes before `from`, such as the signature, stay as
  // they were.
  for (size_t i = from; i < bytes.size(); i += 7) bytes[i] ^= 0x5A;
  return bytes;
}

Bytes Png(bool interlaced = false) { return MakePng(RampPicture(64, 64, 3, 8), interlaced); }

// The IHDR chunk's width and height replaced, its CRC made right again.
Bytes PngOfSize(uint32_t width, uint32_t height) {
  Bytes png = Png();
  // The IHDR data start at byte 16, after the 8-byte signature and the chunk's length and type.
  // Width and height are big-endian, so step i writes bits 31 - 8i down to 24 - 8i.
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = uint8_t(width >> (24 - 8 * i));
    png[20 + i] = uint8_t(height >> (24 - 8 * i));
  }
  // zlib's CRC-32, started from 0, over the chunk type and its 13 data bytes (17 bytes from offset
  // 12), stored big-endian right after them at byte 29.
  const uint32_t crc = uint32_t(crc32(0, png.data() + 12, 17));
  for (int i = 0; i < 4; ++i) png[29 + i] = uint8_t(crc >> (24 - 8 * i));
  return png;
}

Bytes Tiff() { return MakeTiff({RampPicture(64, 64, 3, 8)}); }

// A little-endian TIFF of one uncompressed 8-bit grey strip whose directory names `sample_format`.
Bytes TinyTiff(uint16_t sample_format, uint32_t width = 2, uint32_t height = 1) {
  // The "II" byte order, the number 42, and the offset 8 of the first directory, which follows at
  // once.
  Bytes f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  struct Entry { uint16_t tag, type; uint32_t count, value; };
  // Entries are in rising tag order, as TIFF requires, and each value fits in the entry's own
  // 4-byte field. The strip starts at offset 200 and holds width * height bytes as one strip.
  const std::vector<Entry> entries = {{256, 4, 1, width},  {257, 4, 1, height}, {258, 3, 1, 8},
                                      {259, 3, 1, 1},      {262, 3, 1, 1},      {273, 4, 1, 200},
                                      {277, 3, 1, 1},      {278, 4, 1, height}, {279, 4, 1, width * height},
                                      {339, 3, 1, sample_format}};
  // The entry count is 2 bytes little-endian, and the ten entries fit in the low byte.
  f.push_back(uint8_t(entries.size()));
  f.push_back(0);
  // Writes `value` low byte first; a 2-byte value written into a 4-byte field is padded to its
  // full length with zeros further down.
  auto put = [&f](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) f.push_back(uint8_t(value >> (8 * i)));
  };
  for (const Entry& e : entries) {
    put(e.tag, 2);
    put(e.type, 2);
    put(e.count, 4);
    put(e.value, 4);
  }
  // The directory ends at offset 130, so these zeros give the next-directory offset 0, ending the
  // chain, and fill up to the strip at offset 200.
  f.resize(200, 0);
  // Two samples cover the default 2 x 1 picture; the 100000 x 100000 case names a strip far longer
  // than the file.
  f.insert(f.end(), {10, 250});
  return f;
}

Bytes Webp() { return MakeWebp(RampPicture(64, 64, 3, 8)); }
Bytes Heic() { return MakeHeif(RampPicture(64, 48, 3, 8), false, 80); }

struct DamageCase {
  const char* name;  // with the extension that routes it
  // Built while the test runs, so a maker that returns an empty file can lead to a skip instead of
  // a failure.
  std::function<Bytes()> file;
  // The value read_image_file must return.
  int32_t status;
  bool picture;  // a partial picture is kept
};

class DamagedFile : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFile, EndsWithItsStatus) {
  const Bytes file = GetParam().file();
  if (file.empty()) GTEST_SKIP() << "libheif has no encoder to make the file";
  std::string path = WriteTempFile(GetParam().name, file);
  ImageRecord record{};
  PixelOwner owner(record);
  EXPECT_EQ(read_image_file(path.c_str(), 0, 0, record, 0x38, nullptr), GetParam().status);
  // The record starts zeroed, so a nonzero width can only have been set by the reader.
  EXPECT_EQ(record.width > 0, GetParam().picture);
}

// 100 bytes of 'x' match no format, so the extension alone decides which reader rejects them.
const Bytes kText(100, 'x');

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFile,
    testing::Values(
        DamageCase{"text.png", [] { return kText; }, 260, false},
        DamageCase{"signature_only.png", [] { return Cut(Png(), 8); }, 40, false},
        DamageCase{"header_crc.png", [] {
                     Bytes png = Png();
                     png[20] ^= 0x55;  // the header's CRC no longer matches
                     return png;
                   }, 261, false},
        // Rows read before the cut are kept, as with the other formats.
        DamageCase{"cut_in_data.png", [] { return CutPercent(Png(), 50); }, 0, true},
        DamageCase{"cut_interlaced.png", [] { return CutPercent(Png(true), 50); }, 40, false},
        DamageCase{"huge.png", [] { return PngOfSize(100000, 100000); }, 251, false},
        DamageCase{"zero_width.png", [] { return PngOfSize(0, 64); }, 261, false},
        DamageCase{"text.tif", [] { return kText; }, 262, false},
        DamageCase{"header_only.tif", [] { return Cut(Tiff(), 8); }, 263, false},
        DamageCase{"cut_in_data.tif", [] { return CutPercent(Tiff(), 50); }, 263, false},
        DamageCase{"scrambled.tif", [] { return Scramble(Tiff(), 8); }, 263, false},
        DamageCase{"plain.tif", [] { return TinyTiff(1); }, 0, true},
        DamageCase{"float_samples.tif", [] { return TinyTiff(3); }, 264, false},
        DamageCase{"huge.tif", [] { return TinyTiff(1, 100000, 100000); }, 251, false},
        DamageCase{"text.webp", [] { return kText; }, 265, false},
        DamageCase{"header_only.webp", [] { return Cut(Webp(), 12); }, 266, false},
        DamageCase{"cut_in_data.webp", [] { return CutPercent(Webp(), 50); }, 266, false},
        DamageCase{"scrambled.webp", [] { return Scramble(Webp(), 30); }, 266, false},
        DamageCase{"text.heic", [] { return kText; }, 268, false},
        DamageCase{"cut_in_boxes.heic", [] { return CutPercent(Heic(), 5); }, 269, false},
        DamageCase{"cut_in_data.heic", [] { return CutPercent(Heic(), 70); }, 269, false}),
    [](const testing::TestParamInfo<DamageCase>& info) {
      // Test names allow only letters, digits and underscores, so "cut_in_data.png" becomes
      // cut_in_data_png.
      std::string name = info.param.name;
      for (char& c : name)
        if (c == '.') c = '_';
      return name;
    });

}  // namespace
