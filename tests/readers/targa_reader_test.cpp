/*
 * Builds Targa files in memory from TargaSpec descriptions with MakeTarga, runs the Targa reader
 * module on them through ModuleRun, and checks the red-green-blue rows it delivers along with its
 * warnings, error codes and trace notes. Each small helper changes one header field of a spec and
 * returns the copy, so cases are built as nested calls. Parametrised suites cover pixel formats,
 * row and column order, run-length packets that cross rows and source blocks, and header values
 * the reader refuses. Further tests cover files that end early and loading through
 * read_image_file, including a sealed container that needs a key.
 */
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "readers/crypt.h"
#include "readers/loader.h"
#include "readers/reader.h"
#include "tests/support/module_files.h"
#include "tests/support/pictures.h"

namespace {

using testing::ElementsAre;

// Sets the TGA image type, bits per pixel and size; every other field keeps its TargaSpec default.
TargaSpec Targa(int image_type, int depth, int width, int height, Bytes pixels) {
  TargaSpec spec;
  spec.image_type = image_type;
  spec.depth = depth;
  spec.width = width;
  spec.height = height;
  spec.pixels = std::move(pixels);
  return spec;
}

// One-row 8-bit colour-mapped spec with three map entries, so pixel values 0 to 2 pick (10,20,30),
// (40,50,60) or (70,80,90), and any larger value falls outside the map.
TargaSpec Mapped(int image_type, int width, Bytes pixels) {
  TargaSpec spec = Targa(image_type, 8, width, 1, std::move(pixels));
  spec.map_type = 1;
  spec.map = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
  return spec;
}

// Fills the image ID field with id_length bytes of 0xEE, which the reader must skip before it
// reaches the map and the pixels.
TargaSpec WithId(TargaSpec spec, size_t id_length) {
  spec.id.assign(id_length, 0xEE);
  return spec;
}

// Replaces the map type and the entries written, so a map can be placed in front of a true-colour
// image.
TargaSpec WithMap(TargaSpec spec, int map_type, std::vector<PaletteColour> map) {
  spec.map_type = map_type;
  spec.map = std::move(map);
  return spec;
}

// Sets the image descriptor byte, which carries the alpha bit count and the order of stored rows
// and columns.
TargaSpec WithDescriptor(TargaSpec spec, uint8_t descriptor) {
  spec.descriptor = descriptor;
  return spec;
}

// A colour map of `length` entries of `entry_size` bits, written as the bytes given.
TargaSpec WithMapBytes(TargaSpec spec, int entry_size, int length, Bytes bytes) {
  spec.map_type = 1;
  spec.map_entry_size = entry_size;
  spec.map_length = length;
  spec.map_bytes = std::move(bytes);
  return spec;
}

// Grey levels as red-green-blue triples.
Bytes Grey(std::initializer_list<uint8_t> levels) {
  Bytes row;
  // Each level becomes three equal bytes, so Grey({7, 9}) is {7, 7, 7, 9, 9, 9}.
  for (uint8_t level : levels) row.insert(row.end(), 3, level);
  return row;
}

// ---- Pixel formats --------------------------------------------------------------------------------

struct PixelCase {
  const char* name;
  TargaSpec spec;  // one row
  Bytes row;       // red, green, blue per pixel
};

class TargaPixels : public testing::TestWithParam<PixelCase> {};

// Each case must decode to exactly one row equal to the expected bytes and raise no warnings.
TEST_P(TargaPixels, ConvertToRedGreenBlue) {
  ModuleRun run(targa_init, MakeTarga(GetParam().spec));
  ASSERT_TRUE(run.started());
  EXPECT_THAT(run.Rows(), ElementsAre(GetParam().row));
  EXPECT_EQ(run.warning_count(), 0);
}

// Pixel bytes are stored blue, green, red, so {1, 2, 3} reads back as {3, 2, 1}. Image types are
// the TGA codes 1 mapped, 2 true colour and 3 grey, with 9, 10 and 11 as their run-length forms. A
// packet byte with bit 7 set repeats the next pixel (low bits + 1) times; otherwise (low bits + 1)
// literal pixels follow, so {0x81, 7, 0x01, 8, 9} gives 7, 7, 8, 9. With descriptor 0x28 the last
// byte of each pixel is alpha laid over white: grey 0 at alpha 128 gives 255 * (255 - 128) / 255 =
// 127.
INSTANTIATE_TEST_SUITE_P(
    Formats, TargaPixels,
    testing::Values(
        // Little-endian words: 0x7FFF white, 0x001F blue, 0x03E0 green, 0x7C00 red; bit 15 is not
        // colour.
        PixelCase{"depth_15",
                  Targa(2, 15, 5, 1, {0xFF, 0x7F, 0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0x00, 0x80}),
                  {255, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0}},
        PixelCase{"depth_16", Targa(2, 16, 2, 1, {0xFF, 0x7F, 0x1F, 0x00}), {255, 255, 255, 0, 0, 255}},
        PixelCase{"depth_24", Targa(2, 24, 2, 1, {1, 2, 3, 4, 5, 6}), {3, 2, 1, 6, 5, 4}},
        PixelCase{"depth_32_ignores_attribute", Targa(2, 32, 2, 1, {1, 2, 3, 0xFF, 4, 5, 6, 0x00}),
                  {3, 2, 1, 6, 5, 4}},
        PixelCase{"grey", Targa(3, 8, 3, 1, {0, 128, 255}), Grey({0, 128, 255})},
        // Grey and alpha: opaque, transparent (over the white background), half over black.
        PixelCase{"grey_with_alpha", WithDescriptor(Targa(3, 16, 3, 1, {200, 255, 200, 0, 0, 128}), 0x28),
                  Grey({200, 255, 127})},
        PixelCase{"run_length_grey_with_alpha",
                  WithDescriptor(Targa(11, 16, 3, 1, {0x81, 10, 255, 0x00, 0, 0}), 0x28), Grey({10, 10, 255})},
        PixelCase{"grey_16_without_alpha_bits", Targa(3, 16, 2, 1, {50, 0, 60, 0}), Grey({50, 60})},
        PixelCase{"depth_32_with_alpha_bits",
                  WithDescriptor(Targa(2, 32, 2, 1, {1, 2, 3, 0xFF, 4, 5, 6, 0x00}), 0x28),
                  {3, 2, 1, 255, 255, 255}},
        // 0x7C00 red, 0x03E0 green, 0x801F blue (bit 15 is not colour).
        PixelCase{"map_of_16_bit_entries", WithMapBytes(Targa(1, 8, 3, 1, {0, 1, 2}), 16, 3,
                                                        {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x80}),
                  {255, 0, 0, 0, 255, 0, 0, 0, 255}},
        PixelCase{"map_of_15_bit_entries", WithMapBytes(Targa(9, 8, 3, 1, {0x82, 1}), 15, 2,
                                                        {0x00, 0x7C, 0xE0, 0x03}),
                  {0, 255, 0, 0, 255, 0, 0, 255, 0}},
        PixelCase{"map_of_32_bit_entries", WithMapBytes(Targa(1, 8, 2, 1, {1, 0}), 32, 2,
                                                        {1, 2, 3, 0x00, 4, 5, 6, 0xFF}),
                  {6, 5, 4, 3, 2, 1}},
        PixelCase{"map_of_32_bit_entries_with_alpha",
                  WithDescriptor(WithMapBytes(Targa(1, 8, 2, 1, {1, 0}), 32, 2,
                                              {1, 2, 3, 0x00, 4, 5, 6, 0xFF}), 0x28),
                  {6, 5, 4, 255, 255, 255}},
        // Values at or past the map's length are black.
        PixelCase{"mapped", Mapped(1, 4, {2, 0, 3, 255}), {70, 80, 90, 10, 20, 30, 0, 0, 0, 0, 0, 0}},
        PixelCase{"image_id_of_255_bytes", WithId(Mapped(1, 2, {1, 2}), 255), {40, 50, 60, 70, 80, 90}},
        PixelCase{"true_colour_map_read_and_ignored",
                  WithMap(Targa(2, 24, 1, 1, {1, 2, 3}), 1, {{7, 7, 7}, {8, 8, 8}}), {3, 2, 1}},
        // 0x85: the next pixel six times; 0x02: three literal pixels.
        PixelCase{"run_length_true_colour",
                  Targa(10, 24, 9, 1, {0x85, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
                  {3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
        PixelCase{"run_length_32", Targa(10, 32, 3, 1, {0x82, 1, 2, 3, 99}), {3, 2, 1, 3, 2, 1, 3, 2, 1}},
        PixelCase{"run_length_16", Targa(10, 16, 3, 1, {0x01, 0x1F, 0x00, 0xFF, 0x7F, 0x80, 0x00, 0x7C}),
                  {0, 0, 255, 255, 255, 255, 255, 0, 0}},
        PixelCase{"run_length_grey", Targa(11, 8, 4, 1, {0x81, 7, 0x01, 8, 9}), Grey({7, 7, 8, 9})},
        PixelCase{"run_length_mapped", Mapped(9, 4, {0x82, 1, 0x00, 2}),
                  {40, 50, 60, 40, 50, 60, 40, 50, 60, 70, 80, 90}}),
    [](const auto& info) { return std::string(info.param.name); });

// Five-bit levels must scale to 0-255 as round(level * 255 / 31). The bytes {0, level << 2} form
// the little-endian word level << 10, which is the red field, so red sits at byte 3 * level. For
// example, level 3 gives 24.68, rounded to 25.
TEST(TargaFiveBits, ExpandsEveryLevelToTheNearest) {
  Bytes pixels;
  for (int level = 0; level < 32; ++level) pixels.insert(pixels.end(), {0, static_cast<uint8_t>(level << 2)});
  ModuleRun run(targa_init, MakeTarga(Targa(2, 16, 32, 1, pixels)));
  std::vector<Bytes> rows = run.Rows();
  ASSERT_EQ(rows.size(), 1u);
  for (int level = 0; level < 32; ++level) {
    EXPECT_EQ(rows[0][3 * level], std::lround(level * 255 / 31.0)) << level;
  }
  // Spot values for levels 1 to 4 and for level 30 (byte 90) pin the expected rounding as literal
  // numbers.
  EXPECT_THAT((Bytes{rows[0][3], rows[0][6], rows[0][9], rows[0][12], rows[0][90]}),
              ElementsAre(8, 16, 25, 33, 247));
}

// ---- Row order and packets across rows ------------------------------------------------------------

struct LayoutCase {
  const char* name;
  int image_type;  // 3 grey or 11 run-length grey; 3 x 2 pixels
  uint8_t descriptor;
  Bytes stored;
  std::vector<Bytes> rows;  // top row first
};

class TargaLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(TargaLayout, RowsComeTopFirst) {
  const LayoutCase& c = GetParam();
  TargaSpec spec = Targa(c.image_type, 8, 3, 2, c.stored);
  spec.descriptor = c.descriptor;
  ModuleRun run(targa_init, MakeTarga(spec));
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.Rows(), c.rows);
  EXPECT_EQ(run.warning_count(), 0);
}

// Descriptor 0x20 marks rows stored top-down and 0x10 marks columns stored right to left; without
// 0x20 the first stored row is the bottom one. Run-length packets continue across row ends. In the
// mirrored case, {0x83, 7, 0x01, 8, 9} is four 7s followed by 8 and 9, so stored row two is 7, 8,
// 9 and comes back reversed as 9, 8, 7. In the bottom-up case, a raw packet of five pixels spans
// both stored rows and the run packet 0x80 adds the last pixel, 6.
INSTANTIATE_TEST_SUITE_P(
    Orientation, TargaLayout,
    testing::Values(
        LayoutCase{"top_down", 3, 0x20, {1, 2, 3, 4, 5, 6}, {Grey({1, 2, 3}), Grey({4, 5, 6})}},
        LayoutCase{"bottom_up", 3, 0x00, {1, 2, 3, 4, 5, 6}, {Grey({4, 5, 6}), Grey({1, 2, 3})}},
        LayoutCase{"top_right_corner_first", 3, 0x30, {1, 2, 3, 4, 5, 6},
                   {Grey({3, 2, 1}), Grey({6, 5, 4})}},
        LayoutCase{"bottom_right_corner_first", 3, 0x10, {1, 2, 3, 4, 5, 6},
                   {Grey({6, 5, 4}), Grey({3, 2, 1})}},
        LayoutCase{"run_packet_crosses_mirrored_rows", 11, 0x30, {0x83, 7, 0x01, 8, 9},
                   {Grey({7, 7, 7}), Grey({9, 8, 7})}},
        LayoutCase{"run_packet_crosses_rows", 11, 0x20, {0x83, 7, 0x01, 8, 9},
                   {Grey({7, 7, 7}), Grey({7, 8, 9})}},
        LayoutCase{"raw_packet_crosses_rows_bottom_up", 11, 0x00, {0x04, 1, 2, 3, 4, 5, 0x80, 6},
                   {Grey({4, 5, 6}), Grey({1, 2, 3})}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Larger files ---------------------------------------------------------------------------------

struct LargeCase {
  const char* name;
  int image_type;  // the plain type; the run-length file is image_type + 8
  int depth;
};

class TargaLarge : public testing::TestWithParam<LargeCase> {};

// Pictures spanning many blocks of the byte source, with runs from one pixel to several rows, so that
// packets and pixels cross block and row boundaries: the run-length file gives the same rows as the
// plain one, and the plain one the stored pixels, in both orientations.
TEST_P(TargaLarge, RunLengthMatchesPlainAcrossBlocks) {
  const LargeCase& c = GetParam();
  // Bytes per pixel: depth 15 is packed into two bytes, and every other depth uses depth / 8, so
  // 32 gives 4.
  const int width = 401, height = 97, size = c.depth == 15 ? 2 : c.depth / 8;
  // Seeding from depth and type fixes each case's picture from one run to the next while keeping
  // the cases different.
  std::mt19937 random(static_cast<uint32_t>(c.depth * 10 + c.image_type));
  Bytes pixels;
  while (pixels.size() < size_t{width} * height * size) {
    Bytes pixel(size);
    for (uint8_t& byte : pixel) byte = static_cast<uint8_t>(random());
    // About one pixel in a hundred starts a long run of 1 to 900 copies, which at width 401 can
    // span two rows. The rest repeat 1 to 3 times, giving short runs and literal stretches.
    int length = random() % 100 == 0 ? 1 + static_cast<int>(random() % 900) : 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < length; ++i) pixels.insert(pixels.end(), pixel.begin(), pixel.end());
  }
  // The last run usually overshoots, so the buffer is cut to exactly width * height pixels.
  pixels.resize(size_t{width} * height * size);

  // 0x00 stores rows bottom-up and 0x20 stores them top-down; plain and run-length files must
  // agree in both orders.
  for (uint8_t descriptor : {0x00, 0x20}) {
    SCOPED_TRACE(int{descriptor});
    TargaSpec plain = Targa(c.image_type, c.depth, width, height, pixels);
    plain.descriptor = descriptor;
    // A full 256-entry map makes every random byte a valid index, so no mapped pixel turns black
    // for falling outside the map.
    if (c.image_type == 1) {
      plain.map_type = 1;
      for (int i = 0; i < 256; ++i) plain.map.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
    }
    TargaSpec packed = plain;
    packed.image_type = c.image_type + 8;
    // The same pixels are packed with the same pixel size, so only the encoding differs from the
    // plain file.
    packed.pixels = TargaRunLength(pixels, size);
    // The packed file must span more than two source blocks, so that its packets cross block
    // boundaries.
    ASSERT_GT(MakeTarga(packed).size(), 2u * SOURCE_BLOCK_SIZE);

    ModuleRun plain_run(targa_init, MakeTarga(plain));
    ModuleRun packed_run(targa_init, MakeTarga(packed));
    std::vector<Bytes> rows = plain_run.Rows();
    ASSERT_EQ(rows.size(), size_t(height));
    EXPECT_EQ(packed_run.Rows(), rows);
    EXPECT_EQ(plain_run.warning_count() + packed_run.warning_count(), 0);
    // Only 24-bit pixels are checked against the stored bytes directly, since each maps one to one
    // onto blue, green, red.
    if (c.depth == 24) {
      for (int y : {0, height / 2, height - 1}) {
        // Display row y comes from stored row y when rows are stored top-down, and from height - 1
        // - y otherwise; for y = 0 stored bottom-up, that is stored row 96.
        int stored = descriptor ? y : height - 1 - y;
        for (int x : {0, 200, width - 1}) {
          const uint8_t* bgr = &pixels[(size_t(stored) * width + x) * 3];
          EXPECT_THAT(Bytes(rows[y].begin() + 3 * x, rows[y].begin() + 3 * x + 3),
                      ElementsAre(bgr[2], bgr[1], bgr[0]));
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TargaLarge,
    testing::Values(LargeCase{"mapped", 1, 8}, LargeCase{"grey", 3, 8}, LargeCase{"depth_15", 2, 15},
                    LargeCase{"depth_24", 2, 24}, LargeCase{"depth_32", 2, 32}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Header codes ---------------------------------------------------------------------------------

TargaSpec WithDepth(TargaSpec spec, int depth) {
  spec.depth = depth;
  return spec;
}

// Sets the four colour-map header fields directly, so they can disagree with the map entries the
// spec holds.
TargaSpec WithMapFields(TargaSpec spec, int map_type, int first, int length, int entry_size) {
  spec.map_type = map_type;
  spec.map_first = first;
  spec.map_length = length;
  spec.map_entry_size = entry_size;
  return spec;
}

struct CodeCase {
  const char* name;
  TargaSpec spec;
  int error;
};

class TargaCodes : public testing::TestWithParam<CodeCase> {};

// The reader must refuse the header, never start, and leave the case's code as its last.
TEST_P(TargaCodes, RefusesTheHeader) {
  ModuleRun run(targa_init, MakeTarga(GetParam().spec));
  EXPECT_FALSE(run.started());
  EXPECT_EQ(run.last_code(), GetParam().error);
}

// A valid one-pixel 24-bit true-colour spec; each header case below changes one field of it.
const TargaSpec kPlain = Targa(2, 24, 1, 1, {1, 2, 3});

// Depths that do not fit the image type, descriptor bits 6 and 7, map type 2, image types 0, 4, 8
// and 12, and a mapped image without a map type or without entries are all expected to give 226.
// Maps of 257 entries, maps not starting at index 0, and 8- or 12-bit map entries give 225, even
// when the image itself is true colour.
INSTANTIATE_TEST_SUITE_P(
    Headers, TargaCodes,
    testing::Values(
        CodeCase{"mapped_depth_16", WithDepth(Mapped(1, 1, {0, 0}), 16), 226},
        CodeCase{"grey_depth_24", Targa(3, 24, 1, 1, {0, 0, 0}), 226},
        CodeCase{"true_colour_depth_8", Targa(2, 8, 1, 1, {0}), 226},
        CodeCase{"depth_not_whole_bytes", Targa(2, 12, 1, 1, {0, 0}), 226},
        CodeCase{"depth_of_five_bytes", Targa(2, 40, 1, 1, {}), 226},
        CodeCase{"depth_0", Targa(2, 0, 1, 1, {}), 226},
        CodeCase{"interleave_bit_6", WithDescriptor(kPlain, 0x40), 226},
        CodeCase{"interleave_bit_7", WithDescriptor(kPlain, 0x80), 226},
        CodeCase{"colour_map_type_2", WithMapFields(kPlain, 2, 0, 0, 24), 226},
        CodeCase{"image_type_0", Targa(0, 24, 1, 1, {1, 2, 3}), 226},
        CodeCase{"image_type_4", Targa(4, 24, 1, 1, {1, 2, 3}), 226},
        CodeCase{"image_type_8", Targa(8, 24, 1, 1, {1, 2, 3}), 226},
        CodeCase{"image_type_12", Targa(12, 24, 1, 1, {1, 2, 3}), 226},
        CodeCase{"mapped_without_map_type", WithMapFields(Mapped(1, 1, {0}), 0, 0, 3, 24), 226},
        CodeCase{"mapped_without_entries", WithMapFields(Mapped(1, 1, {0}), 1, 0, 0, 24), 226},
        CodeCase{"map_of_257_entries", WithMapFields(Mapped(1, 1, {0}), 1, 0, 257, 24), 225},
        CodeCase{"map_not_starting_at_0", WithMapFields(Mapped(1, 1, {0}), 1, 1, 3, 24), 225},
        CodeCase{"map_of_8_bit_entries", WithMapFields(kPlain, 1, 0, 2, 8), 225},
        CodeCase{"map_of_12_bit_entries", WithMapFields(kPlain, 1, 0, 2, 12), 225}),
    [](const auto& info) { return std::string(info.param.name); });

// Ten bytes leave the header incomplete. The reader must not start and must report 40, the same
// code as running out of pixel data below.
TEST(TargaCodes, HeaderCutShortRecords40) {
  Bytes file = MakeTarga(kPlain);
  file.resize(10);
  ModuleRun run(targa_init, file);
  EXPECT_FALSE(run.started());
  EXPECT_EQ(run.last_code(), 40);
}

// Each file kind leaves exactly one trace note: 228 for true colour, 229 for run-length grey and
// 230 for run-length mapped. The note's first two parameters are the width, which is 3 in every
// case, and the height.
TEST(TargaCodes, TraceNotesNameTheKindAndSize) {
  const std::pair<TargaSpec, int> cases[] = {
      {Targa(2, 24, 3, 2, {}), 228}, {Targa(11, 8, 3, 2, {}), 229}, {Mapped(9, 3, {}), 230}};
  for (const auto& [spec, code] : cases) {
    ModuleRun run(targa_init, MakeTarga(spec));
    EXPECT_THAT(run.traces(), ElementsAre(code));
    EXPECT_EQ(run.parameters(code)[0], 3);
    EXPECT_EQ(run.parameters(code)[1], spec.height);
  }
}

// ---- End of the file ------------------------------------------------------------------------------

TEST(TargaEndOfFile, MissingBytesReadAsFF) {
  // Twelve bytes are claimed but only four are stored, so past byte 4 the reader supplies 0xFF.
  // The second pixel's blue, green and red are therefore 4, 0xFF, 0xFF, and it reads back as 255,
  // 255, 4.
  TargaSpec spec = Targa(2, 24, 2, 2, {1, 2, 3, 4});
  ModuleRun run(targa_init, MakeTarga(spec));
  ASSERT_TRUE(run.started());
  Bytes row;
  // One row is still reported as delivered, even though the data ran out inside it.
  ASSERT_EQ(run.NextRow(&row), 1u);
  EXPECT_EQ(row, (Bytes{3, 2, 1, 255, 255, 4}));
  EXPECT_EQ(run.last_code(), 40);
}

// A header that claims far more pixels than the file holds: the end is signalled once, the rest of
// the picture is black, and nothing reads on byte by byte to the claimed size.
TEST(TargaEndOfFile, ClaimedSizeBeyondTheFileEndsAtOnce) {
  // 8000 x 8000 x 3 claims 192,000,000 bytes against only seven stored.
  TargaSpec spec = Targa(2, 24, 8000, 8000, {1, 2, 3, 4, 5, 6, 7});
  spec.descriptor = 0;
  ModuleRun run(targa_init, MakeTarga(spec));
  ASSERT_TRUE(run.started());
  Bytes row;
  ASSERT_EQ(run.NextRow(&row), 1u);
  EXPECT_EQ(row, Bytes(8000 * 3, 0));  // the top row was never stored
  // At most two errors may be recorded, the last being 40, so the end is not reported once per
  // missing byte or row.
  EXPECT_LE(run.errors().size(), 2u);
  EXPECT_EQ(run.errors().back(), 40);
}

// ---- Through the loader ---------------------------------------------------------------------------

int Load(const std::string& name, const Bytes& bytes, ImageRecord& record, const char* key = nullptr) {
  // Resets the record, writes the bytes to a temporary file of the given name and returns
  // read_image_file's status; a null key means no key is given.
  record = ImageRecord{};
  return read_image_file(WriteTempFile(name, bytes).c_str(), 0, 0, record, 0, key);
}

TEST(TargaLoad, PlainAndRunLengthFilesLoadUpright) {
  // Stored bottom-up: stored row s holds level 10 * s + column.
  const int width = 7, height = 5;
  Bytes stored;
  std::vector<Bytes> expected(height);
  for (int s = 0; s < height; ++s) {
    for (int x = 0; x < width; ++x) {
      // Columns 0 to 3 share one level, so the run-length encoder forms a run, while columns 4 to
      // 6 differ. For example, stored row 2, column 5 holds 25, stored as 25, 26, 27 and expected
      // as 27, 26, 25.
      uint8_t level = static_cast<uint8_t>(10 * s + (x < 4 ? 0 : x));
      stored.insert(stored.end(), {level, static_cast<uint8_t>(level + 1), static_cast<uint8_t>(level + 2)});
      // Descriptor 0 means bottom-up storage, so stored row s becomes display row height - 1 - s.
      expected[height - 1 - s].insert(expected[height - 1 - s].end(),
                                      {static_cast<uint8_t>(level + 2), static_cast<uint8_t>(level + 1), level});
    }
  }
  for (bool run_length : {false, true}) {
    SCOPED_TRACE(run_length);
    TargaSpec spec = Targa(run_length ? 10 : 2, 24, width, height,
                           run_length ? TargaRunLength(stored, 3) : stored);
    spec.descriptor = 0;
    ImageRecord record{};
    ASSERT_EQ(Load("picture.TGA", MakeTarga(spec), record), 0);
    PixelOwner owner(record);
    EXPECT_EQ(DisplayRows(record), expected);
  }
}

TEST(TargaLoad, StatusRules) {
  ImageRecord record{};
  // A container without its key: 118, not the failed header read that follows it.
  Bytes sealed;
  // Wraps the plain file in a container sealed with the key "secret"; the test requires crypt_seal
  // to return 1.
  ASSERT_EQ(crypt_seal(MakeTarga(kPlain), "secret", 1, nullptr, sealed), 1);
  EXPECT_EQ(Load("sealed.tga", sealed, record), 118);
  // The failed load must leave the reset record with width 0.
  EXPECT_EQ(record.width, 0);
  // With the key, the same bytes load and the record is marked encrypted; the stored pixel {1, 2,
  // 3} shows as 3, 2, 1.
  EXPECT_EQ(Load("sealed.tga", sealed, record, "secret"), 0);
  PixelOwner owner(record);
  EXPECT_EQ(record.is_encrypted, 1);
  EXPECT_THAT(DisplayRows(record), ElementsAre(Bytes{3, 2, 1}));

  ImageRecord empty{};
  // A width of 0 must be refused with 39.
  EXPECT_EQ(Load("empty.tga", MakeTarga(Targa(2, 24, 0, 4, {})), empty), 39);
}

}  // namespace
