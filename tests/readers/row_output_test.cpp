/*
 * Drives the row output stage directly on a ReaderFixture's decompress object. begin_row_output
 * sizes and allocates the record's pixels from the output format, and start_output, put_pixel_rows
 * and finish_output then store the rows. Format sets the size, colour space and quantize switch
 * before each delivery; NewMap and SetMap prepare the colour map that indexed output reads.
 * Further tests cover refused sizes and memory, colour tables, the quantize decision, grey
 * conversion, the fixed 3-3-2 palette and snapping to it, and convert_row's subsampling with a
 * palette that grows through palette_memo.
 */
#include "readers/row_output.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/PixelMemory.h"
#include "platform/pixel_blocks.h"
#include "platform/screen_palette.h"
#include "readers/reader.h"
#include "tests/support/reader_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
struct Rgb {
  int red, green, blue;
  bool operator==(const Rgb&) const = default;
};

enum class Store { colour, grey, index };

struct RowOutputTest : testing::Test {
  ReaderFixture reader;
  ImageRecord record{};
  j_decompress_ptr dobj = &reader.dobj;

  // Frees whatever block the test left in record, whether the load succeeded or not.
  ~RowOutputTest() override { FreePixels(record); }

  void Format(Store store, JDIMENSION width, JDIMENSION height) {
    // image_width and output_width are equal, so these tests store rows without reduction.
    dobj->output_width = dobj->image_width = width;
    dobj->output_height = height;
    dobj->quantize_colors = store == Store::index;
    dobj->out_color_space = store == Store::grey ? JCS_GRAYSCALE : JCS_RGB;
  }
  // An empty colour map of 256 entries, as the module driver sets it up.
  JSAMPARRAY NewMap(int components = 3) {
    // alloc_sarray with 256 and 3 gives three rows of 256 samples, indexed map[component][entry].
    dobj->colormap = dobj->mem->alloc_sarray(reinterpret_cast<j_common_ptr>(dobj), JPOOL_IMAGE, 256, 3);
    for (int c = 0; c < 3; ++c) std::memset(dobj->colormap[c], 0, 256);
    dobj->actual_number_of_colors = 0;
    // A component count of 1 makes it a grey map, whose first row the colour table repeats into
    // all three channels.
    dobj->out_color_components = components;
    return dobj->colormap;
  }
  void SetMap(const std::vector<Rgb>& colours) {
    JSAMPARRAY map = dobj->colormap ? dobj->colormap : NewMap();
    for (size_t i = 0; i < colours.size(); ++i) {
      map[0][i] = JSAMPLE(colours[i].red);
      map[1][i] = JSAMPLE(colours[i].green);
      map[2][i] = JSAMPLE(colours[i].blue);
    }
    dobj->actual_number_of_colors = int(colours.size());
  }
  Rgb MapEntry(int i) const {
    return {dobj->colormap[0][i], dobj->colormap[1][i], dobj->colormap[2][i]};
  }
  // Delivers rows top first, as both drivers do.
  row_output* Deliver(const std::vector<Bytes>& rows) {
    row_output* out = begin_row_output(dobj, &record);
    // A null result means begin_row_output refused the picture, and no row is delivered.
    if (!out) return nullptr;
    out->start_output(dobj, out);
    for (const Bytes& row : rows) {
      // Each row is copied into the output's one-row buffer and stored before the next one is
      // copied.
      std::memcpy(out->buffer[0], row.data(), row.size());
      out->put_pixel_rows(dobj, out, 1);
    }
    out->finish_output(dobj, out);
    return out;
  }
  Bytes StoredRow(int from_bottom) const {
    // from_bottom counts rows from the start of the block, where the picture's bottom row lies.
    const uint8_t* row = record.pixels + size_t(from_bottom) * record.stride;
    return Bytes(row, row + record.stride);
  }
};

// ---- Layout -----------------------------------------------------------------------------------------

struct LayoutCase {
  const char* name;
  Store store;
  JDIMENSION width;
  int stride;
  int bit_count;
};
class RowLayout : public RowOutputTest, public testing::WithParamInterface<LayoutCase> {};

// What a delivered row becomes in memory: blue-green-red, a grey byte three times, or the index.
Bytes Stored(Store store, const Bytes& row, int stride) {
  Bytes out;
  for (size_t i = 0; i < row.size(); i += store == Store::colour ? 3 : 1) {
    if (store == Store::colour) out.insert(out.end(), {row[i + 2], row[i + 1], row[i]});
    // Grey is widened to three equal bytes, so grey pictures are 24-bit, like colour ones.
    if (store == Store::grey) out.insert(out.end(), {row[i], row[i], row[i]});
    if (store == Store::index) out.push_back(row[i]);
  }
  // Pads with zeros up to the stride.
  out.resize(size_t(stride), 0);
  return out;
}

TEST_P(RowLayout, StoresRowsBottomUpWithZeroPadding) {
  const LayoutCase& c = GetParam();
  Format(c.store, c.width, 2);
  const size_t row_bytes = c.width * (c.store == Store::colour ? 3 : 1);
  Bytes top(row_bytes), bottom(row_bytes);
  for (size_t i = 0; i < row_bytes; ++i) top[i] = uint8_t(10 + i), bottom[i] = uint8_t(100 + i);
  row_output* out = Deliver({top, bottom, top});  // the third row is one too many and is dropped
  ASSERT_NE(out, nullptr);

  EXPECT_EQ(record.stride, c.stride);
  EXPECT_EQ(out->row_width, c.stride);
  // pad_bytes fills each row from data_width up to the stride.
  EXPECT_EQ(out->pad_bytes, c.stride - out->data_width);
  EXPECT_EQ(record.width, int(c.width));
  EXPECT_EQ(record.height, 2);
  EXPECT_EQ(record.info.biSize, 40u);
  EXPECT_EQ(record.info.biWidth, int(c.width));
  EXPECT_EQ(record.info.biHeight, 2);
  EXPECT_EQ(record.info.biPlanes, 1);
  EXPECT_EQ(record.info.biBitCount, c.bit_count);
  EXPECT_EQ(record.info.biClrUsed, c.bit_count == 8 ? 256u : 0u);
  EXPECT_EQ(StoredRow(1), Stored(c.store, top, c.stride));  // the top row lies last in memory
  EXPECT_EQ(StoredRow(0), Stored(c.store, bottom, c.stride));
  // After finish_output the row cursor is back at the start of the block.
  EXPECT_EQ(record.row_cursor, record.pixels);
  EXPECT_EQ(out->rows_stored, 2);
}

// Strides round a row's bytes up to a multiple of 4: one colour pixel's 3 bytes become 4, five
// pixels' 15 become 16, two grey pixels' 6 become 8, three indices become 4 and five become 8.
// Only indexed pictures are 8-bit, with 256 table entries.
INSTANTIATE_TEST_SUITE_P(
    Formats, RowLayout,
    testing::Values(LayoutCase{"ColourWidth1", Store::colour, 1, 4, 24},
                    LayoutCase{"ColourWidth4", Store::colour, 4, 12, 24},
                    LayoutCase{"ColourWidth5", Store::colour, 5, 16, 24},
                    LayoutCase{"GreyWidth2", Store::grey, 2, 8, 24},
                    LayoutCase{"IndexWidth3", Store::index, 3, 4, 8},
                    LayoutCase{"IndexWidth5", Store::index, 5, 8, 8}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// ---- Pixel memory that cannot be had ----------------------------------------------------------------

struct RefusalCase {
  const char* name;
  Store store;
  JDIMENSION width, height;
  uint64_t allocator_limit;  // 0: none
};
class RowRefusal : public RowOutputTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(RowRefusal, LeavesNoPictureAndNoMemory) {
  const RefusalCase& c = GetParam();
  // A 10 by 10 colour picture needs 32-byte rows, 320 bytes in all, against a 16-byte limit. 50000
  // colour pixels make 150000-byte rows and 7.5e9 bytes for 50000 rows; 65536 indices by 32768
  // rows make 2^31 bytes, one over the limit; a width of 0x80000000 by itself exceeds 31 bits.
  Format(c.store, c.width, c.height);
  // The earlier block must be freed on refusal, so that neither a pointer nor a handle is left.
  AllocPixels(record, 64);  // a block from an earlier picture must not survive either
  uint64_t previous = SetBlockSizeLimitForTesting(c.allocator_limit);
  row_output* out = begin_row_output(dobj, &record);
  // The limit is restored right after the call, before any check runs.
  SetBlockSizeLimitForTesting(previous);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(record.pixels, nullptr);
  EXPECT_EQ(record.pixel_handle, nullptr);
  EXPECT_EQ(record.width, 0);
  EXPECT_EQ(record.height, 0);
}

// Sizes over 2^31 - 1 bytes are refused before anything is allocated, whatever the allocator offers.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RowRefusal,
    testing::Values(RefusalCase{"AllocatorRefuses", Store::colour, 10, 10, 16},
                    RefusalCase{"StrideTimesHeightOver2GiB", Store::colour, 50000, 50000, 0},
                    RefusalCase{"IndexStrideTimesHeightOver2GiB", Store::index, 65536, 32768, 0},
                    RefusalCase{"WidthOver31Bits", Store::index, 0x80000000u, 1, 0}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(RowOutputTest, ReplacesASmallerBlockTheRecordHolds) {
  // A 4-byte block is too small for 8 by 8 colour, which needs 24-byte rows and 192 bytes; all
  // eight rows must still read back whole.
  AllocPixels(record, 4);
  Format(Store::colour, 8, 8);
  Bytes row(24, 0x5A);
  ASSERT_NE(Deliver(std::vector<Bytes>(8, row)), nullptr);
  for (int y = 0; y < 8; ++y) EXPECT_EQ(StoredRow(y), Bytes(24, 0x5A)) << y;
}

// ---- Colour table -----------------------------------------------------------------------------------

TEST_F(RowOutputTest, ColourTableTakesTheMapThenZeros) {
  Format(Store::index, 1, 1);
  std::vector<Rgb> colours;
  for (int i = 0; i < 17; ++i) colours.push_back({i * 3, i * 5, 200 - i});
  SetMap(colours);
  // Filling the palette with 0xFF first shows that the entries past the map are cleared, not left
  // as they were.
  std::memset(record.palette, 0xFF, sizeof record.palette);
  ASSERT_NE(Deliver({{0}}), nullptr);
  for (int i = 0; i < 17; ++i) {
    EXPECT_EQ(record.palette[i].rgbRed, colours[i].red);
    EXPECT_EQ(record.palette[i].rgbGreen, colours[i].green);
    EXPECT_EQ(record.palette[i].rgbBlue, colours[i].blue);
    EXPECT_EQ(record.palette[i].rgbReserved, 0);
  }
  const RgbQuad zero{};
  for (int i = 17; i < 256; ++i) ASSERT_EQ(std::memcmp(&record.palette[i], &zero, 4), 0) << i;
  // All 256 entries are declared, although only 17 are in use.
  EXPECT_EQ(record.info.biClrUsed, 256u);
}

TEST_F(RowOutputTest, GreyMapAndMissingMapGiveGreyEntries) {
  Format(Store::index, 1, 1);
  NewMap(1);
  // With a one-component map, each entry's first-row value becomes its red, green and blue.
  SetMap({{7, 0, 0}, {99, 0, 0}});
  row_output* out = Deliver({{0}});
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(record.palette[1].rgbRed, 99);
  EXPECT_EQ(record.palette[1].rgbGreen, 99);
  EXPECT_EQ(record.palette[1].rgbBlue, 99);
  EXPECT_EQ(record.palette[2].rgbRed, 0);

  dobj->colormap = nullptr;
  // With no map at all, write_colour_table fills in a grey ramp where entry i is (i, i, i).
  write_colour_table(dobj, out, 256, 4);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(record.palette[i].rgbRed, i);
    ASSERT_EQ(record.palette[i].rgbGreen, i);
    ASSERT_EQ(record.palette[i].rgbBlue, i);
  }
}

TEST_F(RowOutputTest, TrueColourPicturesKeepTheirColourTable) {
  Format(Store::colour, 1, 1);
  record.palette[0] = RgbQuad{1, 2, 3, 0};
  ASSERT_NE(Deliver({{9, 9, 9}}), nullptr);
  // rgbRed still reads 3 from RgbQuad{1, 2, 3, 0}: a true-colour picture leaves the table as it
  // was and declares no entries.
  EXPECT_EQ(record.palette[0].rgbRed, 3);
  EXPECT_EQ(record.info.biClrUsed, 0u);
}

// ---- Colour decisions -------------------------------------------------------------------------------

struct QuantizeCase {
  bool palette_screen;
  uint32_t flags;
  bool quantize;
  bool grey;
};
class ChooseQuantize : public RowOutputTest, public testing::WithParamInterface<QuantizeCase> {};

TEST_P(ChooseQuantize, ScreenThenFlags) {
  const QuantizeCase& c = GetParam();
  // The screen setting is shared state, so it is reset to false right after the call.
  SetScreenIsPalette(c.palette_screen);
  dobj->out_color_space = JCS_RGB;
  choose_quantize(dobj, c.flags);
  SetScreenIsPalette(false);
  EXPECT_EQ(bool(dobj->quantize_colors), c.quantize);
  EXPECT_EQ(dobj->out_color_space == JCS_GRAYSCALE, c.grey);
}

// A palette screen turns quantizing on unless LOAD_NO_QUANTIZE is given. LOAD_QUANTIZE turns it on
// unless LOAD_NO_QUANTIZE comes with it. LOAD_GREY switches the output to greyscale without
// changing the quantize decision.
INSTANTIATE_TEST_SUITE_P(
    Flags, ChooseQuantize,
    testing::Values(QuantizeCase{false, 0x38, false, false}, QuantizeCase{true, 0x38, true, false},
                    QuantizeCase{false, LOAD_QUANTIZE, true, false},
                    QuantizeCase{true, LOAD_NO_QUANTIZE, false, false},
                    QuantizeCase{false, LOAD_QUANTIZE | LOAD_NO_QUANTIZE, false, false},
                    QuantizeCase{false, LOAD_GREY, false, true},
                    QuantizeCase{true, LOAD_GREY, true, true}));

TEST(GreyFromRgb, IsTheScaledVectorLength) {
  struct Case {
    int red, green, blue, grey;
  };
  // Each pure primary gives 140 and white gives 242, about 140 times the square root of 3. Results
  // are truncated, so mid grey (128) gives 121 and (1, 0, 0) gives 0.
  for (Case c : {Case{255, 0, 0, 140}, Case{0, 255, 0, 140}, Case{0, 0, 255, 140},
                 Case{255, 255, 255, 242}, Case{128, 128, 128, 121}, Case{1, 0, 0, 0},
                 Case{0, 0, 0, 0}})
    EXPECT_EQ(grey_from_rgb(c.red, c.green, c.blue), c.grey) << c.red << "," << c.green << "," << c.blue;
}

// ---- Fixed palettes and snapping --------------------------------------------------------------------

TEST_F(RowOutputTest, FixedPaletteIsThreeThreeTwo) {
  NewMap();
  // Index bits are 3 for red, 3 for green and 2 for blue, with each level multiplied by 32 for red
  // and green and by 64 for blue. So 0b101'011'10 is (5·32, 3·32, 2·64) = (160, 96, 128), and the
  // top levels stop at 224, 224 and 192.
  set_fixed_palette(dobj, LOAD_FIXED_PALETTE);
  EXPECT_EQ(dobj->actual_number_of_colors, 256);
  EXPECT_TRUE(dobj->enable_external_quant);
  EXPECT_EQ(MapEntry(0), (Rgb{0, 0, 0}));
  EXPECT_EQ(MapEntry(0b101'011'10), (Rgb{160, 96, 128}));
  EXPECT_EQ(MapEntry(255), (Rgb{224, 224, 192}));  // no full white

  palette_memo memo{};
  // Red 255 is nearest to level 7, which is 224, giving index 0b111'000'00 = 0xE0. Matching never
  // adds entries to the fixed map, so the count stays 256.
  EXPECT_EQ(palette_index(dobj, 255, 0, 0, &memo), 0xE0);  // nearest: (224, 0, 0)
  EXPECT_EQ(palette_index(dobj, 255, 255, 255, &memo), 255);
  EXPECT_EQ(palette_index(dobj, 160, 96, 128, &memo), 0b101'011'10);
  EXPECT_EQ(dobj->actual_number_of_colors, 256);
}

TEST_F(RowOutputTest, HostPaletteIsCopiedEvenWhenEmpty) {
  NewMap();
  set_fixed_palette(dobj, LOAD_FIXED_PALETTE | LOAD_HOST_PALETTE);  // nothing installed one
  // The map takes its count from host_palette, so an empty host palette gives an empty map.
  EXPECT_EQ(dobj->actual_number_of_colors, 0);
  palette_memo memo{};
  EXPECT_EQ(palette_index(dobj, 255, 255, 255, &memo), 0);  // the empty map grows as colours come
  EXPECT_EQ(palette_index(dobj, 1, 2, 3, &memo), 1);
  EXPECT_EQ(dobj->actual_number_of_colors, 2);

  // The global host_palette is saved before the edit and restored after it, so later tests see it
  // unchanged.
  const host_palette_table saved = host_palette;
  host_palette.red[1] = 10, host_palette.green[1] = 20, host_palette.blue[1] = 30;
  host_palette.count = 2;
  set_fixed_palette(dobj, LOAD_FIXED_PALETTE | LOAD_HOST_PALETTE);
  host_palette = saved;
  EXPECT_EQ(dobj->actual_number_of_colors, 2);
  EXPECT_EQ(MapEntry(1), (Rgb{10, 20, 30}));
  EXPECT_TRUE(dobj->enable_external_quant);
}

TEST_F(RowOutputTest, SnapTurnsEachColourIntoItsNearestThreeThreeTwo) {
  // Red and green snap to the nearest multiple of 32 up to 224, and blue to the nearest of 0, 64,
  // 128 and 192. So 100 becomes 96 for red and green but 128 for blue, and (33, 31, 250) becomes
  // (32, 32, 192).
  SetMap({{255, 0, 0}, {255, 255, 255}, {100, 100, 100}, {0, 0, 0}, {33, 31, 250}});
  dobj->colormap[0][5] = 77;  // beyond the colours in use: left alone
  snap_palette(dobj);
  EXPECT_EQ(MapEntry(0), (Rgb{224, 0, 0}));
  EXPECT_EQ(MapEntry(1), (Rgb{224, 224, 192}));
  EXPECT_EQ(MapEntry(2), (Rgb{96, 96, 128}));
  EXPECT_EQ(MapEntry(3), (Rgb{0, 0, 0}));
  EXPECT_EQ(MapEntry(4), (Rgb{32, 32, 192}));
  EXPECT_EQ(dobj->colormap[0][5], 77);
  // Snapping changes only the values; the count of colours in use stays 5.
  EXPECT_EQ(dobj->actual_number_of_colors, 5);
}

// ---- Row conversion for module formats --------------------------------------------------------------

struct ConvertCase {
  const char* name;
  bool grey, quantize;
  unsigned denom;
  Bytes expected;
};
class ConvertRow : public RowOutputTest, public testing::WithParamInterface<ConvertCase> {};

TEST_P(ConvertRow, SubsamplesAndConverts) {
  const ConvertCase& c = GetParam();
  // Four pixels: red, white, mid grey and (1, 0, 0), whose grey values are 140, 242, 121 and 0.
  const Bytes in = {255, 0, 0, 255, 255, 255, 128, 128, 128, 1, 0, 0};
  dobj->image_width = 4;
  // The output width rounds up: four pixels at 1/3 give 2, taken from pixels 0 and 3.
  dobj->output_width = (4 + c.denom - 1) / c.denom;
  dobj->scale_num = 1;
  dobj->scale_denom = c.denom;
  dobj->out_color_space = c.grey ? JCS_GRAYSCALE : JCS_RGB;
  dobj->quantize_colors = c.quantize;
  NewMap();
  palette_memo memo{};
  // out starts as 0xEE, so only bytes that convert_row writes can match; it is cut to the expected
  // length before the comparison.
  Bytes out(12, 0xEE), input = in;
  convert_row(dobj, out.data(), input.data(), &memo);
  out.resize(c.expected.size());
  EXPECT_EQ(out, c.expected);
}

// At 1/2 pixels 0 and 2 are kept, at 1/3 pixels 0 and 3, and at 1/4 only pixel 0. Grey output
// gives each pixel's grey value, and grey indices equal those values. An empty colour map gives
// indices 0, 1, 2 and 3 in order of first appearance.
INSTANTIATE_TEST_SUITE_P(
    Modes, ConvertRow,
    testing::Values(
        ConvertCase{"Unchanged", false, false, 1, {255, 0, 0, 255, 255, 255, 128, 128, 128, 1, 0, 0}},
        ConvertCase{"Halved", false, false, 2, {255, 0, 0, 128, 128, 128}},
        ConvertCase{"ThirdKeepsTheLastWhole", false, false, 3, {255, 0, 0, 1, 0, 0}},
        ConvertCase{"Grey", true, false, 1, {140, 242, 121, 0}},
        ConvertCase{"GreyIndicesForTheRamp", true, true, 1, {140, 242, 121, 0}},
        ConvertCase{"NewColoursInOrder", false, true, 1, {0, 1, 2, 3}},
        ConvertCase{"QuarteredIndices", false, true, 4, {0}}),
    [](const testing::TestParamInfo<ConvertCase>& info) { return std::string(info.param.name); });

// 300 distinct colours in one row: the first 256 get entries in reading order; the other 44 each
// lie halfway between two entries and take the lower index.
TEST_F(RowOutputTest, AdaptivePaletteKeeps256ColoursAndMapsTheRestToTheNearest) {
  std::vector<Rgb> colours;
  // Entries 0 to 127 become (2k, 0, 0) and entries 128 to 255 become (2k, 255, 0); the 44 odd reds
  // come only after the map is full.
  for (int k = 0; k < 128; ++k) colours.push_back({2 * k, 0, 0});
  for (int k = 0; k < 128; ++k) colours.push_back({2 * k, 255, 0});
  for (int k = 0; k < 44; ++k) colours.push_back({2 * k + 1, 0, 0});
  Bytes in;
  for (const Rgb& c : colours) in.insert(in.end(), {uint8_t(c.red), uint8_t(c.green), uint8_t(c.blue)});

  Format(Store::index, 300, 1);
  dobj->scale_num = dobj->scale_denom = 1;
  NewMap();
  palette_memo memo{};
  Bytes first(300), second(300);
  convert_row(dobj, first.data(), in.data(), &memo);
  // A second pass over the same row, with the same memo, must repeat every index without adding
  // colours.
  convert_row(dobj, second.data(), in.data(), &memo);

  EXPECT_EQ(dobj->actual_number_of_colors, 256);
  EXPECT_EQ(memo.count, 256);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(first[i], i);
    ASSERT_EQ(MapEntry(i), colours[i]);
  }
  // (2k+1, 0, 0) lies equally far from entries k and k+1 and takes k.
  for (int k = 0; k < 44; ++k) ASSERT_EQ(first[256 + k], k) << "colour " << 2 * k + 1;
  EXPECT_EQ(second, first);
}

}  // namespace
