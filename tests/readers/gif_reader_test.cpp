/*
 * Tests the GIF reader module directly, by running gif_init through ModuleRun, and also through
 * read_image_file. Pictures are described by a GifSpec and built by MakeGif from random palette
 * indices. The delivered RGB rows are compared with ColourRows, which expands the same indices
 * through the table in effect. Cases cover LZW decoding at each minimum code size, interlaced row
 * order, header and block errors with their warning and trace codes, local and global tables, and
 * the transparent colour. Code streams that end early or hold bad codes must still fill every row
 * of the picture.
 */
#include <algorithm>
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

// Four different colours, and index 0 is not black, so a row filled with index 0 can be told apart
// from zeros left by the reader.
const std::vector<PaletteColour> kPalette4 = {{9, 9, 9}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// A palette of n colours that are all different.
std::vector<PaletteColour> DistinctPalette(int n) {
  // Red rises and green falls with i, so up to 256 entries are all different; blue is i * 7 cut to
  // a byte and does not affect that.
  std::vector<PaletteColour> palette;
  for (int i = 0; i < n; ++i) {
    palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                       static_cast<uint8_t>(i * 7)});
  }
  return palette;
}

// Rows of the colours the indices name, top row first.
std::vector<Bytes> ColourRows(const Bytes& indices, int width,
                              const std::vector<PaletteColour>& palette) {
  std::vector<Bytes> rows;
  // Each step takes one row of `width` indices, so the count of indices is expected to be a
  // multiple of the width.
  for (size_t at = 0; at < indices.size(); at += width) {
    Bytes row;
    for (int x = 0; x < width; ++x) {
      // Every index must be below the palette's size, because the palette is indexed without a
      // check.
      const PaletteColour& c = palette[indices[at + x]];
      row.insert(row.end(), {c.red, c.green, c.blue});
    }
    rows.push_back(row);
  }
  return rows;
}

// Random indices below `colours`; with `runs`, in runs of up to 40 equal indices, which give the
// decoder long dictionary codes and codes used as soon as they are defined.
Bytes Indices(int count, int colours, bool runs, uint32_t seed) {
  // A fixed seed makes equal arguments give equal indices, so failures repeat from run to run.
  std::mt19937 random(seed);
  Bytes indices;
  while (static_cast<int>(indices.size()) < count) {
    // The modulo keeps each value below `colours`, and a run is cut at `count`: with count 5 and a
    // drawn run of 40, exactly five equal indices come out.
    int value = static_cast<int>(random() % colours);
    int length = runs ? 1 + static_cast<int>(random() % 40) : 1;
    for (int i = 0; i < length && static_cast<int>(indices.size()) < count; ++i) {
      indices.push_back(static_cast<uint8_t>(value));
    }
  }
  return indices;
}

// The global table is kPalette4, so indices must stay below 4 unless the caller replaces the
// table, as the decode cases do.
GifSpec Picture(int width, int height, const Bytes& indices) {
  GifSpec spec;
  spec.width = width;
  spec.height = height;
  spec.indices = indices;
  spec.global_table = kPalette4;
  return spec;
}

// ---- Decoding -------------------------------------------------------------------------------------

struct DecodeCase {
  const char* name;
  // `colours` is both the size of the palette and the bound for the random indices.
  int width, height, min_code_size, colours;
  bool runs;
  bool interlaced;
};

class GifDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(GifDecode, DeliversTheEncodedIndicesTopRowFirst) {
  const DecodeCase& c = GetParam();
  // Every case uses seed 7, and the global table is then replaced by one of exactly `colours`
  // entries, so the expected rows use the same table.
  GifSpec spec = Picture(c.width, c.height, Indices(c.width * c.height, c.colours, c.runs, 7));
  spec.min_code_size = c.min_code_size;
  spec.global_table = DistinctPalette(c.colours);
  spec.interlaced = c.interlaced;

  ModuleRun run(gif_init, MakeGif(spec));
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.width(), c.width);
  EXPECT_EQ(run.height(), c.height);
  EXPECT_EQ(run.Rows(), ColourRows(spec.indices, c.width, spec.global_table));
  EXPECT_EQ(run.warning_count(), 0);
}

// Each code size gets a palette no larger than 2 to the power of that size: size 2 with 4 colours,
// size 11 and size 8 with 256, and size 8 with only 3 colours for the long runs.
INSTANTIATE_TEST_SUITE_P(
    Pictures, GifDecode,
    testing::Values(DecodeCase{"smallest_code_size", 5, 3, 2, 4, false, false},
                    DecodeCase{"largest_code_size", 40, 30, 11, 256, false, false},
                    DecodeCase{"table_fills_and_is_cleared", 256, 64, 8, 256, false, false},
                    DecodeCase{"long_runs_widen_codes_to_12_bits", 300, 80, 8, 3, true, false},
                    DecodeCase{"few_colours_small_codes", 64, 64, 2, 2, true, false},
                    DecodeCase{"interlaced", 33, 29, 8, 16, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Row r holds index r in every pixel, so each delivered row shows which stored row it came from.
TEST(GifInterlace, RowsComeInDisplayOrderForEveryHeight) {
  // Heights 1, 2 and 3 leave passes empty: row 4, the first row of the second pass, exists only
  // from height 5. Heights 9, 10 and 17 put a second row (8, or 8 and 16) into the first pass.
  for (int height : {1, 2, 3, 4, 5, 8, 9, 10, 17}) {
    SCOPED_TRACE(height);
    Bytes indices;
    // Each row holds three pixels of index `row`, and DistinctPalette(32) gives each of up to 17
    // rows its own colour.
    for (int row = 0; row < height; ++row) indices.insert(indices.end(), 3, static_cast<uint8_t>(row));
    GifSpec spec = Picture(3, height, indices);
    spec.global_table = DistinctPalette(32);
    spec.interlaced = true;
    ModuleRun run(gif_init, MakeGif(spec));
    ASSERT_TRUE(run.started());
    // ColourRows lists rows in display order, so a reader that handed out rows in stored order
    // would fail here.
    EXPECT_EQ(run.Rows(), ColourRows(indices, 3, spec.global_table));
  }
}

// ---- Header and block scan ------------------------------------------------------------------------

GifSpec Small() { return Picture(2, 2, {0, 1, 2, 3}); }

Bytes WithCodeSize(int size) {
  GifSpec spec = Small();
  spec.min_code_size = size;
  return MakeGif(spec);
}

Bytes ScreenOnly(Bytes tail) {
  // The signature and a 1 x 1 screen descriptor whose packed byte is 0, meaning no global table,
  // so `tail` is read as the first block.
  Bytes file = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
  file.insert(file.end(), tail.begin(), tail.end());
  return file;
}

Bytes Truncated(Bytes file, size_t size) {
  file.resize(size);
  return file;
}

// Ends right after the image descriptor, where the minimum code size belongs.
Bytes EndBeforeCodeSize() {
  Bytes file = MakeGif(Small());
  // Byte 10 is the screen's packed field. When its top bit is set, the table holds 2 << size
  // entries of three bytes each, where size is the low three bits; a 4-entry table has size 1,
  // which gives 12 bytes.
  const size_t table = (file[10] & 0x80) ? 3 * (size_t{2} << (file[10] & 7)) : 0;
  // The 13 bytes of signature and screen descriptor come first, and the image descriptor with its
  // 0x2C separator follows right after the table.
  const size_t descriptor = 13 + table;
  EXPECT_EQ(file[descriptor], 0x2C);
  // The image descriptor is 10 bytes long including its separator, so the cut falls exactly before
  // the minimum code size byte.
  return Truncated(file, descriptor + 10);
}

Bytes WithStrayByte() {
  GifSpec spec = Small();
  // A zero byte sits where a block introducer belongs.
  spec.before_image = {0x00};
  return MakeGif(spec);
}

struct HeaderCase {
  const char* name;
  Bytes file;
  int error;  // the module's own error (the byte source may signal 40 before it), 0 for none
  std::vector<int> warnings;
  // The code recorded last; GifLoad shows that a load returns it as its status.
  int last_code;
};

class GifHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(GifHeader, ReportsItsCodes) {
  const HeaderCase& c = GetParam();
  ModuleRun run(gif_init, c.file);
  if (c.error == 0) {
    EXPECT_THAT(run.errors(), testing::IsEmpty());
  } else {
    ASSERT_THAT(run.errors(), testing::Not(testing::IsEmpty()));
    EXPECT_EQ(run.errors().back(), c.error);
  }
  EXPECT_EQ(run.warnings(), c.warnings);
  EXPECT_EQ(run.last_code(), c.last_code);
}

// Code sizes 1 and 12 are rejected with 213, while 2 and 11 are accepted and end on the image
// descriptor's trace, 217.
INSTANTIATE_TEST_SUITE_P(
    Files, GifHeader,
    testing::Values(
        HeaderCase{"code_size_1", WithCodeSize(1), 213, {}, 213},
        HeaderCase{"code_size_12", WithCodeSize(12), 213, {}, 213},
        HeaderCase{"code_size_2", WithCodeSize(2), 0, {}, 217},
        HeaderCase{"code_size_11", WithCodeSize(11), 0, {}, 217},
        // The missing byte reads as -1: out of range like any other size.
        HeaderCase{"end_before_the_code_size", EndBeforeCodeSize(), 213, {}, 213},
        HeaderCase{"empty_file", Bytes{}, 40, {}, 40},
        HeaderCase{"trailer_before_any_image", ScreenOnly({';'}), 215, {}, 215},
        HeaderCase{"wrong_signature", Bytes{'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, 216, {}, 216},
        HeaderCase{"shorter_than_a_signature", Bytes{'G', 'I', 'F', '8'}, 216, {}, 216},
        HeaderCase{"end_in_screen_descriptor", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0}, 40, {}, 40},
        HeaderCase{"end_before_the_image", ScreenOnly({'!', 0xFE, 1, 'x', 0}), 40, {}, 40},
        HeaderCase{"end_in_global_table", Truncated(MakeGif(Small()), 16), 40, {}, 40},
        // The image descriptor's trace note comes after the warning, so a load reports 217.
        HeaderCase{"stray_byte_between_blocks", WithStrayByte(), 0, {222}, 217}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GifHeaderNotes, TracesCarryTheirParameters) {
  GifSpec spec = Picture(2, 3, {0, 1, 2, 3, 0, 1});
  spec.version = "87b";
  spec.aspect = 7;
  spec.before_image = {'!', 0xFE, 2, 'h', 'i', 0};
  ModuleRun run(gif_init, MakeGif(spec));
  ASSERT_TRUE(run.started());  // an unknown version is only noted
  // The notes come in file order: the unknown version (218), the aspect byte (220), the extension
  // labelled 0xFE (219) and the image descriptor (217).
  EXPECT_THAT(run.traces(), ElementsAre(218, 220, 219, 217));
  EXPECT_THAT(run.parameters(218), testing::IsSupersetOf({'8', '7', 'b'}));
  EXPECT_EQ(run.parameters(219)[0], 0xFE);
  // The descriptor's note carries the width 2, the height 3 and the length of the table in effect.
  EXPECT_EQ(run.parameters(217)[0], 2);
  EXPECT_EQ(run.parameters(217)[1], 3);
  EXPECT_EQ(run.parameters(217)[2], 4);  // table length

  // Aspect 0 gives no ratio, and 49 is square pixels under the GIF rule (49 + 15) / 64, so neither
  // raises trace 220.
  for (uint8_t aspect : {0, 49}) {
    spec.version = "89a";
    spec.aspect = aspect;
    spec.before_image.clear();
    ModuleRun plain(gif_init, MakeGif(spec));
    EXPECT_THAT(plain.traces(), ElementsAre(217)) << int{aspect};
  }
}

// ---- Colour tables and the transparent colour -----------------------------------------------------

TEST(GifColourTable, LocalTableOverwritesOnlyItsEntries) {
  GifSpec spec = Picture(4, 1, {0, 1, 2, 3});
  spec.local_table = {{10, 20, 30}, {40, 50, 60}};
  ModuleRun run(gif_init, MakeGif(spec));
  ASSERT_TRUE(run.started());
  // The local table's two entries replace indices 0 and 1, while indices 2 and 3 keep the global
  // green and blue.
  EXPECT_THAT(run.Rows(), ElementsAre(Bytes{10, 20, 30, 40, 50, 60, 0, 255, 0, 0, 0, 255}));
}

TEST(GifColourTable, WithoutAnyTableEveryIndexIsBlack) {
  GifSpec spec = Picture(4, 1, {0, 1, 2, 3});
  spec.global_table.clear();
  ModuleRun run(gif_init, MakeGif(spec));
  ASSERT_TRUE(run.started());
  // With neither table present the indices are still decoded, but every colour reads as 0.
  EXPECT_THAT(run.Rows(), ElementsAre(Bytes(12, 0)));
}

// A graphic control extension: '!', label 0xF9, block size 4, a flags byte whose bit 0 marks a
// transparent index, two delay bytes, the index, and the terminator.
Bytes ControlExtension(uint8_t flags, uint8_t index) { return {'!', 0xF9, 4, flags, 0, 0, index, 0}; }

Bytes Joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

struct TransparentCase {
  const char* name;
  Bytes extensions;
  bool local_table;
  int expected;  // palette entry reported, -1 for none
};

class GifTransparent : public testing::TestWithParam<TransparentCase> {};

TEST_P(GifTransparent, ReportsTheColourOfTheTableInEffect) {
  const TransparentCase& c = GetParam();
  GifSpec spec = Small();
  spec.before_image = c.extensions;
  // The colour is looked up in the local table when there is one, so the same index 2 gives a
  // different colour.
  std::vector<PaletteColour> in_effect = kPalette4;
  if (c.local_table) {
    spec.local_table = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    in_effect = spec.local_table;
  }
  ModuleRun run(gif_init, MakeGif(spec));
  ASSERT_TRUE(run.started());
  uint8_t rgb[3] = {};
  if (c.expected < 0) {
    EXPECT_EQ(gif_transparent_colour(run.source(), rgb), 0);
  } else {
    ASSERT_NE(gif_transparent_colour(run.source(), rgb), 0);
    const PaletteColour& colour = in_effect[c.expected];
    EXPECT_THAT(rgb, ElementsAre(colour.red, colour.green, colour.blue));
  }
}

// A later control extension replaces the index only when its flag is set. A block of size 1 ends
// before the index byte, so no colour is reported for it.
INSTANTIATE_TEST_SUITE_P(
    Extensions, GifTransparent,
    testing::Values(
        TransparentCase{"none", {}, false, -1},
        TransparentCase{"flag_clear", ControlExtension(0, 2), false, -1},
        TransparentCase{"global_table", ControlExtension(1, 2), false, 2},
        TransparentCase{"local_table", ControlExtension(1, 2), true, 2},
        TransparentCase{"later_extension_overrides",
                        Joined(ControlExtension(1, 1), ControlExtension(1, 3)), false, 3},
        TransparentCase{"later_extension_without_flag_keeps",
                        Joined(ControlExtension(1, 1), ControlExtension(0, 3)), false, 1},
        TransparentCase{"block_too_short_to_name_an_index", {'!', 0xF9, 1, 1, 0}, false, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Damaged data ---------------------------------------------------------------------------------

struct EarlyEndCase {
  const char* name;
  bool interlaced;
  bool end_code;
  std::vector<int> warnings;
};

class GifEarlyEnd : public testing::TestWithParam<EarlyEndCase> {};

// Ten of 24 pixels are encoded: the rest of the picture is palette index 0.
TEST_P(GifEarlyEnd, CompletesThePictureWithIndexZero) {
  const EarlyEndCase& c = GetParam();
  Bytes indices = Indices(24, 3, false, 3);
  // Indices 0 to 2 become 1 to 3, so any index 0 in the output can only come from the completion.
  for (uint8_t& index : indices) index += 1;  // none of the encoded pixels is index 0
  GifSpec spec = Picture(6, 4, indices);
  spec.interlaced = c.interlaced;
  // Ten of 24 pixels means the first stored row of six plus four pixels of the second stored row.
  spec.encoded_pixels = 10;
  spec.end_code = c.end_code;

  Bytes expected_indices = indices;
  auto zero_from = [&](int display_row, int from) {
    std::fill(expected_indices.begin() + display_row * 6 + from,
              expected_indices.begin() + display_row * 6 + 6, 0);
  };
  if (c.interlaced) {
    // Rows are stored as display rows 0, 2, 1, 3: row 0 is whole, row 2 has four pixels.
    zero_from(2, 4);
    zero_from(1, 0);
    zero_from(3, 0);
  } else {
    // Without interlacing, stored and display rows match: row 1 keeps four pixels, and rows 2 and
    // 3 are index 0.
    zero_from(1, 4);
    zero_from(2, 0);
    zero_from(3, 0);
  }

  ModuleRun run(gif_init, MakeGif(spec));
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.Rows(), ColourRows(expected_indices, 6, kPalette4));
  EXPECT_EQ(run.warnings(), c.warnings);
  // 223 is recorded last in both endings; when the data run out, 224 comes before it.
  EXPECT_EQ(run.last_code(), 223);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, GifEarlyEnd,
    testing::Values(EarlyEndCase{"end_code", false, true, {223}},
                    EarlyEndCase{"data_runs_out", false, false, {224, 223}},
                    EarlyEndCase{"interlaced_end_code", true, true, {223}},
                    EarlyEndCase{"interlaced_data_runs_out", true, false, {224, 223}}),
    [](const auto& info) { return std::string(info.param.name); });

// A one-row picture whose LZW stream is given as code and bit-width pairs, together with the
// indices that stream is expected to give.
struct CorruptCase {
  const char* name;
  int width;
  std::vector<std::pair<int, int>> codes;  // minimum code size 2: clear 4, end 5, 3-bit codes
  Bytes indices;
};

class GifCorruptCodes : public testing::TestWithParam<CorruptCase> {};

TEST_P(GifCorruptCodes, WarnAndStayInTheTable) {
  const CorruptCase& c = GetParam();
  // code_stream takes the place of the encoding of spec.indices, so the expected rows come from
  // the case's own indices.
  GifSpec spec = Picture(c.width, 1, Bytes(c.width, 0));
  spec.min_code_size = 2;
  spec.code_stream = PackCodes(c.codes);
  ModuleRun run(gif_init, MakeGif(spec));
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.Rows(), ColourRows(c.indices, c.width, kPalette4));
  EXPECT_EQ(run.warnings(), std::vector<int>{221});
}

// Each case holds exactly one bad code, and exactly one 221 warning is expected.
INSTANTIATE_TEST_SUITE_P(
    Codes, GifCorruptCodes,
    testing::Values(
        // 7 lies beyond the next free code (6): read as the previous code's string plus its first
        // byte, the previous code taken as 0.
        CorruptCase{"code_beyond_next_free", 3, {{4, 3}, {1, 3}, {7, 3}, {5, 3}}, {1, 1, 1}},
        // A clear code must be followed by a raw byte: 6 becomes 0.
        CorruptCase{"dictionary_code_after_clear", 2, {{4, 3}, {6, 3}, {2, 3}, {5, 3}}, {0, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// Random bytes as LZW data, and valid code streams with bytes flipped (which reach full tables and
// long chains before going wrong), with every code size: the decoder must always complete the
// picture without leaving its tables (under the sanitizers this checks every access).
TEST(GifRobustness, DamagedCodeStreamsAlwaysCompleteThePicture) {
  std::mt19937 random(11);
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE(trial);
    // Code sizes run from 2 to 11 in turn. Trials whose remainder by 4 is 2 or 3 are interlaced.
    // Even trials get 1 to 900 random bytes, and odd trials a real encoding with three bytes
    // changed.
    const int code_size = 2 + trial % 10;
    GifSpec spec = Picture(61, 47, Bytes(61 * 47, 0));
    spec.min_code_size = code_size;
    spec.interlaced = trial % 4 >= 2;
    if (trial % 2 == 0) {
      spec.code_stream.resize(random() % 900 + 1);
      for (uint8_t& byte : spec.code_stream) byte = static_cast<uint8_t>(random());
    } else {
      // Index values are bytes, so sizes above 8 still use at most 256 colours.
      int colours = 1 << std::min(code_size, 8);
      spec.code_stream = LzwEncode(Indices(61 * 47, colours, trial % 3 == 0, trial), code_size);
      for (int flip = 0; flip < 3; ++flip) {
        // An XOR with 1 to 255 always changes the chosen byte, though the same byte may be picked
        // more than once.
        spec.code_stream[random() % spec.code_stream.size()] ^= static_cast<uint8_t>(1 + random() % 255);
      }
    }
    ModuleRun run(gif_init, MakeGif(spec));
    ASSERT_TRUE(run.started());
    std::vector<Bytes> rows = run.Rows();
    ASSERT_EQ(rows.size(), 47u);
    // Every one of the 47 rows must hold 61 pixels of three bytes.
    for (const Bytes& row : rows) ASSERT_EQ(row.size(), 61u * 3);
  }
}

// ---- Through the loader ---------------------------------------------------------------------------

int Load(const std::string& name, const Bytes& bytes, ImageRecord& record) {
  // Resets the record so that fields from an earlier load in the same test do not carry over.
  record = ImageRecord{};
  return read_image_file(WriteTempFile(name, bytes).c_str(), 0, 0, record, 0, nullptr);
}

TEST(GifLoad, PlainAndInterlacedFilesLoadWithTheirTransparentColour) {
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced);
    Bytes indices = Indices(5 * 9, 4, false, 5);
    GifSpec spec = Picture(5, 9, indices);
    spec.interlaced = interlaced;
    spec.transparent_index = 3;
    spec.local_table = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    ImageRecord record{};
    ASSERT_EQ(Load("picture.GIF", MakeGif(spec), record), 0);
    PixelOwner owner(record);
    EXPECT_EQ(DisplayRows(record), ColourRows(indices, 5, spec.local_table));
    // Index 3 of the local table is {10, 11, 12}, stored in the record's blue, green and red
    // fields with the reserved byte at 0.
    EXPECT_EQ(record.has_transparent, 1);
    EXPECT_EQ(record.transparent_colour.rgbBlue, 12);
    EXPECT_EQ(record.transparent_colour.rgbGreen, 11);
    EXPECT_EQ(record.transparent_colour.rgbRed, 10);
    EXPECT_EQ(record.transparent_colour.rgbReserved, 0);
  }
}

TEST(GifLoad, StatusIsTheCodeRecordedLast) {
  ImageRecord record{};
  // Here the module raised no error (see the header cases), but its last code 217 becomes the
  // status, and the record is left without a picture.
  EXPECT_EQ(Load("stray.gif", WithStrayByte(), record), 217);
  EXPECT_EQ(record.width, 0);
  EXPECT_EQ(Load("size.gif", WithCodeSize(12), record), 213);
  EXPECT_EQ(Load("trailer.gif", ScreenOnly({';'}), record), 215);
  // A container without its key stops at the first block.
  Bytes sealed;
  ASSERT_EQ(crypt_seal(MakeGif(Small()), "secret", 1, nullptr, sealed), 1);
  EXPECT_EQ(Load("sealed.gif", sealed, record), 118);

  // Damaged data is met while rows are read: the load finishes with an all-zero picture.
  GifSpec spec = Small();
  spec.encoded_pixels = 1;
  // Only one pixel is encoded, yet the status is 0 and both rows of two pixels read as black
  // rather than as palette colours.
  EXPECT_EQ(Load("short.gif", MakeGif(spec), record), 0);
  PixelOwner owner(record);
  EXPECT_EQ(record.width, 2);
  EXPECT_EQ(DisplayRows(record), std::vector<Bytes>(2, Bytes(6, 0)));
}

}  // namespace
