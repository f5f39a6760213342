#include <cmath>
#include <cstdint>
#include <limits>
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
using testing::ElementsAreArray;

// The level of every pixel of the delivered rows (red; the three channels must be equal).
std::vector<int> Levels(ModuleRun& run) {
  std::vector<int> levels;
  for (const Bytes& row : run.Rows()) {
    for (size_t at = 0; at < row.size(); at += 3) {
      EXPECT_TRUE(row[at] == row[at + 1] && row[at] == row[at + 2]) << "grey pixels only";
      levels.push_back(row[at]);
    }
  }
  return levels;
}

// ---- Values and the stretch -----------------------------------------------------------------------

struct StretchCase {
  const char* name;
  int bitpix;
  Bytes data;  // one row
  std::vector<std::string> extra_cards;
  std::vector<int> levels;
};

class FitsStretch : public testing::TestWithParam<StretchCase> {};

TEST_P(FitsStretch, GivesTheLevels) {
  const StretchCase& c = GetParam();
  const int width = static_cast<int>(c.levels.size());
  ModuleRun run(fits_init, MakeFits(c.bitpix, width, 1, c.data, c.extra_cards));
  ASSERT_TRUE(run.started());
  EXPECT_EQ(Levels(run), c.levels);
  EXPECT_EQ(run.warning_count(), 0);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Values, FitsStretch,
    testing::Values(
        StretchCase{"bitpix_8", 8, {0, 100, 255}, {}, {0, 100, 255}},
        // Two's complement: 0xFFFF is -1 and 0x8000 the lowest value.
        StretchCase{"bitpix_16_is_signed", 16, BigEndian({0, 0xFFFF, 0x8000}, 2), {}, {255, 254, 0}},
        StretchCase{"negative_signed_16", 16, BigEndian({-1000, 0, 1000}, 2), {}, {0, 127, 255}},
        StretchCase{"bitpix_32_is_signed", 32, BigEndian({-1000, 0, 1000}, 4), {}, {0, 127, 255}},
        StretchCase{"bzero_added", 16, BigEndian({0, 5, 10}, 2), {FitsCard("BZERO", "1000")}, {0, 127, 255}},
        // A positive scale leaves the stretch as it is; a negative one turns it over.
        StretchCase{"bscale_2", 16, BigEndian({0, 5, 10}, 2), {FitsCard("BSCALE", "2")}, {0, 127, 255}},
        StretchCase{"bscale_minus_1", 16, BigEndian({0, 5, 10}, 2), {FitsCard("BSCALE", "-1.0D0")}, {255, 127, 0}},
        // Values near +-2^63 are computed without overflow and keep their order.
        StretchCase{"bzero_near_2_63", 64, BigEndian({-(int64_t{1} << 40), 0, int64_t{1} << 40}, 8),
                    {FitsCard("BZERO", "9223372036854775807")}, {0, 127, 255}},
        StretchCase{"bzero_near_minus_2_63", 32, BigEndian({-1000000, 0, 1000000}, 4),
                    {FitsCard("BZERO", "-9223372036854775808")}, {0, 127, 255}},
        StretchCase{"unsigned_64_convention", 64, BigEndian({std::numeric_limits<int64_t>::min(), 0}, 8),
                    {FitsCard("BZERO", "9223372036854775808")}, {0, 255}},
        StretchCase{"all_values_equal", 16, BigEndian({7, 7, 7}, 2), {}, {0, 0, 0}},
        StretchCase{"all_values_zero", 8, {0, 0}, {}, {0, 0}},
        // The real formats: NaN is left out and shown as 0, infinities saturate.
        StretchCase{"bitpix_minus_32", -32, BigEndianReal({1.5, kNaN, 2.5, 3.5}, 4), {}, {0, 0, 127, 255}},
        StretchCase{"bitpix_minus_64", -64, BigEndianReal({-2e300, 0, 2e300, kInfinity, -kInfinity}, 8), {},
                    {0, 127, 255, 255, 0}},
        StretchCase{"bitpix_64", 64, BigEndian({-(int64_t{1} << 40), 0, int64_t{1} << 40}, 8), {}, {0, 127, 255}},
        StretchCase{"real_without_any_number", -32, BigEndianReal({kNaN, kNaN}, 4), {}, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// 1000 x 1000 pixels, T = 997999: `bright` pixels at 10000 and the rest at value % 100.
std::vector<int> LargeLevels(int bright) {
  std::vector<int64_t> values(1000 * 1000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int>(i) < bright ? 10000 : i % 100;
  ModuleRun run(fits_init, MakeFits(16, 1000, 1000, BigEndian(values, 2)));
  EXPECT_TRUE(run.started());
  return Levels(run);
}

// Unsigned 16-bit camera data: signed samples with BZERO 32768. Samples -32768 + 257 i are the
// values 257 i, which the stretch takes to level i over the whole range, with no wrap at 32768.
TEST(FitsValues, UnsignedSixteenBitsWithBzeroCoverTheWholeRange) {
  std::vector<int64_t> samples;
  for (int i = 0; i < 256; ++i) samples.push_back(-32768 + 257 * i);
  ModuleRun run(fits_init, MakeFits(16, 256, 1, BigEndian(samples, 2), {FitsCard("BZERO", "32768")}));
  ASSERT_TRUE(run.started());
  std::vector<int> expected(256);
  for (int i = 0; i < 256; ++i) expected[i] = i;
  EXPECT_EQ(Levels(run), expected);
}

TEST(FitsClip, TheBrightestTwoTenthsOfAPercentSaturate) {
  // 1000 bright pixels: the running total passes T among the others (at level 2 of the first
  // scale), so the top drops to 78 and everything from 78 up is 255.
  std::vector<int> levels = LargeLevels(1000);
  EXPECT_EQ(levels[0], 255);
  EXPECT_EQ(levels[999], 255);
  EXPECT_EQ(levels[1000], 0);        // value 0
  EXPECT_EQ(levels[1039], 127);      // value 39: 39 x 255 / 78
  EXPECT_EQ(levels[1099], 255);      // value 99
  // 3000 bright pixels are more than 0.2 %: the clip level is their own and nothing saturates early.
  levels = LargeLevels(3000);
  EXPECT_EQ(levels[0], 255);
  EXPECT_EQ(levels[3099], 2);        // value 99
}

TEST(FitsClip, SmallPicturesKeepTheirWholeRange) {
  // 10 x 10: T = 99, so only the brightest pixel passes it and the clip changes nothing.
  std::vector<int64_t> values(100);
  for (int i = 0; i < 100; ++i) values[i] = i;
  ModuleRun run(fits_init, MakeFits(16, 10, 10, BigEndian(values, 2)));
  std::vector<int> levels = Levels(run);
  ASSERT_EQ(levels.size(), 100u);
  EXPECT_EQ(levels[99], 255);
  EXPECT_EQ(levels[98], 252);
  EXPECT_EQ(levels[1], 2);
}

TEST(FitsClip, ThresholdIsTruncatedNotRounded) {
  // 1000 pixels: T = 997 (not 998). 997 zeros reach it, so the clip level is the first step of the
  // scale and the pixel at 100 lands near the top; with T = 998 it would keep its own level, 100.
  std::vector<int64_t> values(1000, 0);
  values[997] = 100;
  values[998] = values[999] = 255;
  ModuleRun run(fits_init, MakeFits(16, 100, 10, BigEndian(values, 2)));
  std::vector<int> levels = Levels(run);
  ASSERT_EQ(levels.size(), 1000u);
  EXPECT_EQ(levels[997], 254);
  EXPECT_EQ(levels[998], 255);
}

TEST(FitsClip, ClippedRangeOfZeroWidthGivesLevelZero) {
  // 999 of 1000 pixels at 0: the clip level is 1 of the first scale, and the top falls to
  // 100 / 255, truncated to 0.
  std::vector<int64_t> values(1000, 0);
  values[500] = 100;
  ModuleRun run(fits_init, MakeFits(16, 100, 10, BigEndian(values, 2)));
  EXPECT_THAT(Levels(run), testing::Each(0));
}

// ---- Rows -----------------------------------------------------------------------------------------

TEST(FitsRows, FirstStoredRowComesFirstAndThenNoMore) {
  ModuleRun run(fits_init, MakeFits(8, 2, 3, {0, 0, 100, 100, 200, 200}));
  ASSERT_TRUE(run.started());
  std::vector<Bytes> rows = run.Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], Bytes(6, 0));
  EXPECT_EQ(rows[2], Bytes(6, 255));
  Bytes row;
  EXPECT_EQ(run.NextRow(&row), 0u);
}

// A file whose data end early: the end is signalled once, and the rows never read are level 0.
TEST(FitsRows, DataEndingEarlyLeavesTheRestAtLevelZero) {
  Bytes file = MakeFits(8, 4, 3000, Bytes(4 * 3000, 0));
  file.resize(2880 + 6);  // one row and a half
  file[2880] = 50;
  file[2881] = 250;
  ModuleRun run(fits_init, file);
  ASSERT_TRUE(run.started());
  std::vector<Bytes> rows = run.Rows();
  ASSERT_EQ(rows.size(), 3000u);
  EXPECT_EQ(rows[0], (Bytes{51, 51, 51, 255, 255, 255, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(rows[2999], Bytes(12, 0));
  EXPECT_LE(run.errors().size(), 2u);
  EXPECT_EQ(run.last_code(), 40);
}

// ---- Header ---------------------------------------------------------------------------------------

std::vector<std::string> StandardCards(int bitpix, int width, int height) {
  return {FitsCard("SIMPLE", "T"), FitsCard("BITPIX", std::to_string(bitpix)), FitsCard("NAXIS", "2"),
          FitsCard("NAXIS1", std::to_string(width)), FitsCard("NAXIS2", std::to_string(height))};
}

TEST(FitsHeader, DataBeginAtTheBlockAfterTheEndCard) {
  for (int end_card : {36, 37}) {
    SCOPED_TRACE(end_card);
    std::vector<std::string> cards = StandardCards(8, 2, 1);
    while (static_cast<int>(cards.size()) < end_card - 1) cards.push_back(FitsCard("COMMENT filler"));
    cards.push_back(FitsCard("END"));
    Bytes file = FitsFile(cards, {0, 100});
    EXPECT_EQ(file.size(), end_card == 36 ? 2 * 2880u : 3 * 2880u);
    ModuleRun run(fits_init, file);
    ASSERT_TRUE(run.started());
    EXPECT_THAT(Levels(run), ElementsAre(0, 255));
  }
}

Bytes WithCard(const std::string& card, int bitpix = 8) {
  std::vector<std::string> cards = StandardCards(bitpix, 2, 1);
  cards.push_back(card);
  cards.push_back(FitsCard("END"));
  return FitsFile(cards, {0, 100});
}

Bytes Without(const std::string& keyword) {
  std::vector<std::string> cards = StandardCards(8, 2, 1);
  std::erase_if(cards, [&](const std::string& card) { return card.rfind(keyword, 0) == 0; });
  cards.push_back(FitsCard("END"));
  return FitsFile(cards, {0, 100});
}

Bytes Header(std::vector<std::string> cards) {
  cards.push_back(FitsCard("END"));
  return FitsFile(cards, {});
}

struct HeaderCase {
  const char* name;
  Bytes file;
  int error;  // 0: accepted
};

class FitsHeaderCodes : public testing::TestWithParam<HeaderCase> {};

TEST_P(FitsHeaderCodes, ChecksEveryCard) {
  const HeaderCase& c = GetParam();
  ModuleRun run(fits_init, c.file);
  if (c.error == 0) {
    EXPECT_TRUE(run.started());
  } else {
    EXPECT_FALSE(run.started());
    EXPECT_EQ(run.last_code(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cards, FitsHeaderCodes,
    testing::Values(
        HeaderCase{"tab_in_keyword_field", WithCard("HISTORY\tx"), 0},
        HeaderCase{"zero_byte_in_keyword_field", WithCard(std::string("HIST\0RY", 7)), 240},
        HeaderCase{"high_byte_in_keyword_field", WithCard("HIST\xC3\xA9"), 240},
        HeaderCase{"zero_byte_after_the_tenth", WithCard(std::string("COMMENT   \0", 11)), 0},
        HeaderCase{"bitpix_not_a_number", Header({FitsCard("BITPIX", "'sixteen'")}), 236},
        HeaderCase{"bitpix_missing", Without("BITPIX"), 236},
        HeaderCase{"bitpix_unsupported", Header({FitsCard("BITPIX", "12")}), 236},
        HeaderCase{"naxis1_not_a_number", WithCard(FitsCard("NAXIS1", "x")), 237},
        HeaderCase{"naxis2_not_a_number", WithCard(FitsCard("NAXIS2", "")), 238},
        HeaderCase{"naxis2_too_large_for_an_int", WithCard(FitsCard("NAXIS2", "2147483648")), 238},
        HeaderCase{"bzero_not_a_number", WithCard(FitsCard("BZERO", "T")), 239},
        HeaderCase{"bzero_with_a_fraction", WithCard(FitsCard("BZERO", "32768.0")), 0},
        HeaderCase{"bzero_in_exponent_form", WithCard(FitsCard("BZERO", "3.2768E4")), 0},
        HeaderCase{"bzero_beyond_a_double", WithCard(FitsCard("BZERO", "1E999")), 239},
        HeaderCase{"bscale_zero", WithCard(FitsCard("BSCALE", "0.0")), 243},
        HeaderCase{"bscale_not_a_number", WithCard(FitsCard("BSCALE", "'two'")), 243},
        HeaderCase{"bscale_infinite", WithCard(FitsCard("BSCALE", "1D999")), 243},
        HeaderCase{"endx_ends_the_header", Header({FitsCard("BITPIX", "8"), FitsCard("ENDX")}), 0},
        HeaderCase{"no_end_card", FitsFile({FitsCard("BITPIX", "8")}, {}, false), 241},
        HeaderCase{"empty_file", Bytes{}, 241},
        HeaderCase{"negative_width", WithCard(FitsCard("NAXIS1", "-5")), 242},
        // 960 MB in one row: within the picture memory limit, beyond one request of the library.
        HeaderCase{"row_beyond_the_memory_manager", WithCard(FitsCard("NAXIS1", "120000000"), -64), 242}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Extensions and planes -----------------------------------------------------------------------

Bytes Unit(std::vector<std::string> cards, const Bytes& data) {
  cards.push_back(FitsCard("END"));
  return FitsFile(cards, data);
}

Bytes EmptyPrimary() {
  return Unit({FitsCard("SIMPLE", "T"), FitsCard("BITPIX", "8"), FitsCard("NAXIS", "0"),
               FitsCard("EXTEND", "T")},
              {});
}

Bytes Extension(const std::string& kind, int bitpix, int width, int height, const Bytes& data,
                std::vector<std::string> extra = {}) {
  std::vector<std::string> cards = {FitsCard("XTENSION", "'" + kind + "'"),
                                    FitsCard("BITPIX", std::to_string(bitpix)), FitsCard("NAXIS", "2"),
                                    FitsCard("NAXIS1", std::to_string(width)),
                                    FitsCard("NAXIS2", std::to_string(height)), FitsCard("PCOUNT", "0"),
                                    FitsCard("GCOUNT", "1")};
  cards.insert(cards.end(), extra.begin(), extra.end());
  return Unit(cards, data);
}

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes file;
  for (const Bytes& part : parts) file.insert(file.end(), part.begin(), part.end());
  return file;
}

struct UnitCase {
  const char* name;
  Bytes file;
  std::vector<int> levels;  // empty: an empty picture
};

class FitsUnits : public testing::TestWithParam<UnitCase> {};

TEST_P(FitsUnits, ShowTheFirstImage) {
  ModuleRun run(fits_init, GetParam().file);
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.width() * run.height(), static_cast<int>(GetParam().levels.size()));
  EXPECT_EQ(Levels(run), GetParam().levels);
  EXPECT_TRUE(run.errors().empty());
}

const Bytes kThreeValues = BigEndian({-100, 0, 100}, 2);

INSTANTIATE_TEST_SUITE_P(
    Files, FitsUnits,
    testing::Values(
        UnitCase{"image_extension_after_an_empty_primary",
                 Joined({EmptyPrimary(), Extension("IMAGE   ", 16, 3, 1, kThreeValues)}), {0, 128, 255}},
        // The table's 3000 bytes take two blocks; the extension's own BZERO applies.
        UnitCase{"table_skipped",
                 Joined({EmptyPrimary(), Extension("BINTABLE", 8, 10, 300, Bytes(3000, 0x55)),
                         Extension("IMAGE", 16, 3, 1, kThreeValues, {FitsCard("BSCALE", "-1")})}),
                 {255, 128, 0}},
        UnitCase{"empty_primary_alone", EmptyPrimary(), {}},
        UnitCase{"only_a_table_after_it",
                 Joined({EmptyPrimary(), Extension("TABLE", 8, 4, 2, Bytes(8, 0x20))}), {}},
        // Plane 2 (all 5000) would change the range if it were read.
        UnitCase{"three_axes_show_the_first_plane",
                 Unit({FitsCard("SIMPLE", "T"), FitsCard("BITPIX", "16"), FitsCard("NAXIS", "3"),
                       FitsCard("NAXIS1", "3"), FitsCard("NAXIS2", "1"), FitsCard("NAXIS3", "2")},
                      BigEndian({0, 10, 20, 5000, 5000, 5000}, 2)),
                 {0, 127, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Through the loader ---------------------------------------------------------------------------

int Load(const std::string& name, const Bytes& bytes, ImageRecord& record, const char* key = nullptr) {
  record = ImageRecord{};
  return read_image_file(WriteTempFile(name, bytes).c_str(), 0, 0, record, 0, key);
}

TEST(FitsLoad, LoadsAsAGreyPictureTopRowFirst) {
  ImageRecord record{};
  ASSERT_EQ(Load("sky.FTS", MakeFits(16, 3, 2, BigEndian({0, 1000, 2000, 3000, 4000, 5000}, 2)), record), 0);
  PixelOwner owner(record);
  EXPECT_THAT(DisplayRows(record), ElementsAre(Bytes{0, 0, 0, 51, 51, 51, 102, 102, 102},
                                               Bytes{153, 153, 153, 204, 204, 204, 255, 255, 255}));
}

TEST(FitsLoad, StatusRules) {
  ImageRecord record{};
  // A container without its key: 118, whatever the reader made of the bytes it never got.
  Bytes sealed;
  ASSERT_EQ(crypt_seal(MakeFits(8, 2, 1, {0, 100}), "secret", 1, nullptr, sealed), 1);
  EXPECT_EQ(Load("sealed.fts", sealed, record), 118);
  EXPECT_EQ(record.width, 0);
  // Without NAXIS2 the picture is empty.
  EXPECT_EQ(Load("flat.fts", Without("NAXIS2"), record), 39);
}

}  // namespace
