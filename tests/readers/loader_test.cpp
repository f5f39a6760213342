/*
 * Exercises image loading from several sides: how read_image_file picks a reader from the file
 * name, how paths that are not regular files or are too long are refused, and how the load_image
 * service treats posted requests and their results. It also covers decoding on several threads at
 * once, the scale that choose_module_scale picks, and read_with_reader driven by a reader built in
 * this file. That reader takes its behaviour from the global plan, which ModuleDriver::SetUp
 * resets before each test edits it. row_calls counts get_pixel_rows calls, so a test can see how
 * many input rows the driver asked for.
 */
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <jerror.h>

#include "image/PixelMemory.h"
#include "platform/pixel_blocks.h"
#include "readers/crypt.h"
#include "readers/jpeg_reader.h"
#include "readers/load_driver.h"
#include "readers/loader.h"
#include "readers/reader.h"
#include "readers/module_driver.h"
#include "readers/row_output.h"
#include "tests/support/bmp_fixtures.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/pictures.h"

namespace {

// ---- Dispatch ----------------------------------------------------------------------------------

TEST(Dispatch, LastExtensionIgnoringCase) {
  // has_extension compares only the text after the last dot of the final path component, ignoring
  // case: "a.b.Bmp" matches ".bmp", but "photo.gif.bak" and a dot in a directory name do not.
  EXPECT_TRUE(has_extension("photo.GIF", ".gif"));
  EXPECT_TRUE(has_extension("dir/a.b.Bmp", ".bmp"));
  EXPECT_FALSE(has_extension("photo.gif.bak", ".gif"));
  EXPECT_FALSE(has_extension("photo", ".gif"));
  EXPECT_FALSE(has_extension("dir.gif/photo", ".gif"));
}

// One row of the dispatch table: a file name, and the format the record must report after the
// read.
struct RouteCase {
  const char* name;
  const char* reader;  // the format of the reader the name leads to
};

class DispatchRoute : public testing::TestWithParam<RouteCase> {};

// Every file holds the same bytes, of no format: only the name decides who reads (and refuses) it.
TEST_P(DispatchRoute, ByName) {
  ScratchDir dir;
  // A hundred 'x' bytes are no valid picture in any format, so every read fails, and only
  // record.format shows which reader was picked.
  std::string path = dir.Write(GetParam().name, std::vector<uint8_t>(100, 'x'));
  ImageRecord record{};
  PixelOwner owner(record);
  EXPECT_NE(read_image_file(path.c_str(), 305, 233, record, 0x38, nullptr), 0);
  EXPECT_EQ(record.width, 0);
  // format is filled in even though the read failed, so it names the reader that refused the file.
  EXPECT_STREQ(record.format, GetParam().reader);
}

// Names with no recognised final extension, including "a", "a.gif.old" and "picture.txt", fall
// through to the JPEG reader. Only the last extension counts, in any case.
INSTANTIATE_TEST_SUITE_P(
    Names, DispatchRoute,
    testing::Values(RouteCase{"a.jpeg", "jpeg"}, RouteCase{"a.jpg", "jpeg"}, RouteCase{"a", "jpeg"},
                    RouteCase{"a.gif.old", "jpeg"}, RouteCase{"picture.txt", "jpeg"},
                    RouteCase{"console.jpg", "jpeg"}, RouteCase{"a.fits.bak", "jpeg"},
                    RouteCase{"a.GIF", "gif"}, RouteCase{"a.Bmp", "bmp"}, RouteCase{"a.tga", "targa"},
                    RouteCase{"a.fts", "fits"}, RouteCase{"a.FITS", "fits"}, RouteCase{"a.fit", "fits"},
                    RouteCase{"a.png", "png"}, RouteCase{"a.tif", "tiff"}, RouteCase{"a.TIFF", "tiff"},
                    RouteCase{"a.webp", "webp"}, RouteCase{"a.heic", "heif"},
                    RouteCase{"a.heif", "heif"}, RouteCase{"a.avif", "heif"}));

TEST(Dispatch, BmpNameGoesToTheBmpReader) {
  ScratchDir dir;
  std::string path = dir.Write("a.BMP", std::vector<uint8_t>(100, 'x'));
  ImageRecord record{};
  EXPECT_EQ(read_image_file(path.c_str(), 305, 233, record, 0x38, nullptr), 207);  // not "BM"
}

// Names that are devices elsewhere are ordinary files here.
TEST(Dispatch, ReservedNamesOfOtherSystemsLoad) {
  ScratchDir dir;
  // "aux" and "LPT3" have no extension and so reach the JPEG reader by default. Every file holds a
  // valid JPEG from MakeJpeg, whose default width the test expects to be 16.
  for (const char* name : {"con.jpg", "aux", "Clock$.jpeg", "LPT3", "nul.txt", "com1.jpg"}) {
    std::string path = dir.Write(name, MakeJpeg({}));
    ImageRecord record{};
    PixelOwner owner(record);
    EXPECT_EQ(read_image_file(path.c_str(), 305, 233, record, 0x38, nullptr), 0) << name;
    EXPECT_EQ(record.width, 16) << name;
  }
}

// A pipe without a writer would block an ordinary open for good: it is refused at once, as is every
// other thing that is not a regular file, whichever reader its name selects.
TEST(Dispatch, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  ScratchDir dir;
  // /dev/null is a device and dir.path() a directory; a FIFO is then added under each of five
  // extensions.
  std::vector<std::string> paths = {"/dev/null", dir.path()};
  for (const char* name : {"pipe.jpg", "pipe.bmp", "pipe.gif", "pipe.tga", "pipe.fits"}) {
    paths.push_back(dir.path() + "/" + name);
    // Nothing ever opens the write end of these pipes, so an open that waits for a writer would
    // never return.
    ASSERT_EQ(mkfifo(paths.back().c_str(), 0600), 0);
  }
  for (const std::string& path : paths) {
    ImageRecord record{};
    EXPECT_EQ(read_image_file(path.c_str(), 305, 233, record, 0x38, nullptr), 119) << path;
    EXPECT_EQ(record.width, 0) << path;
  }
}

TEST(Dispatch, LongPathIsRefusedNotCut) {
  ScratchDir dir;
  // A picture whose path is exactly the longest allowed, and a longer path that starts with it.
  std::string name(LOAD_PATH_MAX - dir.path().size() - 1, 'p');
  std::string fitting = dir.Write(name, MakeJpeg({}));
  ASSERT_EQ(fitting.size(), size_t(LOAD_PATH_MAX));
  std::string longer = fitting + "q";

  ImageRecord record{};
  PixelOwner owner(record);
  EXPECT_EQ(read_image_file(fitting.c_str(), 305, 233, record, 0x38, nullptr), 0);
  EXPECT_EQ(record.width, 16);
  // Frees the picture so the record can be reset to an empty one for the longer path.
  FreePixels(record);

  // The over-long path is tried through read_image_file (0) and through the load_image service
  // (1). Because longer begins with fitting, cutting it to LOAD_PATH_MAX would open the fitting
  // picture and succeed; both ways must report LOAD_STATUS_CANNOT_OPEN instead.
  for (int through_service = 0; through_service < 2; ++through_service) {
    record = ImageRecord{};
    int32_t status = through_service
                         ? load_image(longer.c_str(), 305, 233, record, 0x38, nullptr)
                         : read_image_file(longer.c_str(), 305, 233, record, 0x38, nullptr);
    EXPECT_EQ(status, LOAD_STATUS_CANNOT_OPEN);
    EXPECT_EQ(record.width, 0);
    EXPECT_EQ(record.pixels, nullptr);
    // The limits passed in are still recorded, although nothing was opened.
    EXPECT_EQ(record.max_width, 305u);
  }
}

// A folder opens for reading on this system, but it is no file: both paths refuse it as unopenable.
TEST(Dispatch, FolderCannotBeOpened) {
  ScratchDir dir;
  for (const char* name : {"folder.jpg", "folder.bmp", "folder.gif"}) {
    // dir.File only builds the path; create_directory then makes a folder with a picture-like
    // name.
    const std::string path = dir.File(name);
    ASSERT_TRUE(std::filesystem::create_directory(path));
    ImageRecord record{};
    EXPECT_EQ(read_image_file(path.c_str(), 305, 233, record, 0x38, nullptr), LOAD_STATUS_CANNOT_OPEN)
        << name;
    EXPECT_EQ(record.pixels, nullptr);
  }
}

TEST(Dispatch, NoPixelMemoryEndsEitherPathWithoutAPicture) {
  ScratchDir dir;
  std::string jpeg = dir.Write("p.jpg", MakeJpeg({.width = 40, .height = 40}));
  std::string bmp = dir.Write("p.bmp", MakeBmp({.width = 40, .height = 40}));
  // A 64-byte block limit is far below what 40 by 40 pixels need, so both readers fail when asking
  // for pixel memory. The previous limit is kept and restored afterwards, so later tests get the
  // normal allocator.
  uint64_t previous = SetBlockSizeLimitForTesting(64);
  for (const std::string& path : {jpeg, bmp}) {
    ImageRecord record{};
    // The JPEG and the BMP reader report the failed allocation with the same status and leave no
    // pixels.
    EXPECT_EQ(read_image_file(path.c_str(), 305, 233, record, 0x38, nullptr),
              LOAD_STATUS_NO_MEMORY) << path;
    EXPECT_EQ(record.width, 0);
    EXPECT_EQ(record.pixels, nullptr);
  }
  SetBlockSizeLimitForTesting(previous);
}

// ---- The service and its cache -----------------------------------------------------------------

TEST(LoaderService, SynchronousLoadsReadTheFileEachTime) {
  ScratchDir dir;
  std::string path = dir.Write("p.jpg", MakeJpeg({.width = 10, .height = 6}));
  ImageRecord first{}, second{};
  PixelOwner first_owner(first), second_owner(second);
  EXPECT_EQ(load_image(path.c_str(), 305, 233, first, 0x38, nullptr), 0);
  // The file is rewritten with a new width between the two loads; the second result shows that a
  // synchronous load does not reuse the first decode.
  dir.Write("p.jpg", MakeJpeg({.width = 12, .height = 6}));
  EXPECT_EQ(load_image(path.c_str(), 305, 233, second, 0x38, nullptr), 0);
  EXPECT_EQ(first.width, 10);
  EXPECT_EQ(second.width, 12);
  // Each load got its own pixel block.
  EXPECT_NE(first.pixels, second.pixels);
}

// One follow-up request to a posted load, and whether its result must come from that posted load.
struct CacheCase {
  const char* name;
  uint32_t flags;
  uint32_t max_width;
  bool from_cache;
};

class LoaderCache : public testing::TestWithParam<CacheCase> {};

// The first load needs the key; a later request without it can only succeed from the cache.
TEST_P(LoaderCache, NonWaitingLoadIsTakenOverBySameRequest) {
  ScratchDir dir;
  std::vector<unsigned char> sealed;
  ASSERT_EQ(crypt_seal(MakeJpeg({.width = 20, .height = 10}), "key", 1, nullptr, sealed), 1);
  std::string path = dir.Write("sealed.jpg", sealed);
  {
    std::string key = "key";  // the service keeps its own copy
    post_load_request(path.c_str(), 305, 233, 0x38, key.c_str(), 0);
    // Overwriting the caller's buffer right after posting would spoil the key if the service kept
    // only the pointer.
    key.assign("xxx");
  }
  ImageRecord record{};
  PixelOwner owner(record);
  // No key is passed here, so only the posted result can yield a picture. The case's flags and
  // max_width decide whether this request matches the posted one.
  int32_t status = load_image(path.c_str(), GetParam().max_width, 233, record, GetParam().flags,
                              nullptr);
  if (GetParam().from_cache) {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(record.width, 20);
    EXPECT_EQ(record.is_encrypted, 1);
    // Fetched once: the next synchronous request reads the file again.
    ImageRecord again{};
    EXPECT_EQ(load_image(path.c_str(), 305, 233, again, 0x38, nullptr), LOAD_STATUS_BAD_KEY);
  } else {
    EXPECT_EQ(status, LOAD_STATUS_BAD_KEY);
    EXPECT_EQ(record.width, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, LoaderCache,
    testing::Values(CacheCase{"SameRequestOtherKey", 0x38, 305, true},
                    CacheCase{"OtherFlags", 0x39, 305, false},
                    CacheCase{"OtherLimits", 0x38, 306, false}),
    [](const testing::TestParamInfo<CacheCase>& info) { return info.param.name; });

TEST(LoaderService, NonWaitingPostersTakeTurns) {
  ScratchDir dir;
  std::string a = dir.Write("a.jpg", MakeJpeg({.width = 30, .height = 10}));
  std::string b = dir.Write("b.jpg", MakeJpeg({.width = 40, .height = 10}));
  post_load_request(a.c_str(), 305, 233, 0x38, nullptr, 0);
  post_load_request(b.c_str(), 305, 233, 0x38, nullptr, 0);  // waits for the first load
  ImageRecord record{};
  PixelOwner owner(record);
  // The synchronous request for b matches the second post, so it returns b's 40-wide picture, not
  // a's 30-wide one.
  EXPECT_EQ(load_image(b.c_str(), 305, 233, record, 0x38, nullptr), 0);
  EXPECT_EQ(record.width, 40);
  EXPECT_STREQ(record.file_name, b.c_str());
}

TEST(LoaderService, DecodesRunSafelyOnManyThreads) {
  ScratchDir dir;
  std::vector<std::string> paths;
  std::vector<std::vector<uint8_t>> expected;
  // Six BMPs alternating between 8 and 24 bits, and six gradient JPEGs of growing width, give 12
  // files; paths and expected are filled in the same order.
  for (int i = 0; i < 6; ++i) {
    BmpSpec spec{.width = 20 + i, .height = 9, .bits = i % 2 ? 8 : 24};
    std::string bmp = dir.Write("p" + std::to_string(i) + ".bmp", MakeBmp(spec));
    std::string jpg =
        dir.Write("p" + std::to_string(i) + ".jpg", MakeJpeg({.width = 50 + i, .gradient = true}));
    for (const std::string& path : {bmp, jpg}) {
      ImageRecord record{};
      // The reference bytes come from a single-threaded read, done before any thread starts.
      read_image_file(path.c_str(), 305, 233, record, 0x38, nullptr);
      expected.push_back(PixelBytes(record));
      FreePixels(record);
      paths.push_back(path);
    }
  }
  std::vector<int> matches(paths.size(), 0);
  std::vector<std::thread> threads;
  // Thread t takes indices t, t+4 and t+8, so each of the 12 files belongs to exactly one thread
  // and matches[i] is written by only that thread. Each thread reads its files in three rounds.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round)
        for (size_t i = size_t(t); i < paths.size(); i += 4) {
          ImageRecord record{};
          read_image_file(paths[i].c_str(), 305, 233, record, 0x38, nullptr);
          if (PixelBytes(record) == expected[i]) ++matches[i];
          FreePixels(record);
        }
    });
  for (std::thread& thread : threads) thread.join();
  // Every file must have matched its reference in all three rounds.
  for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(matches[i], 3) << paths[i];
}

// ---- choose_module_scale -----------------------------------------------------------------------

struct ModuleScaleCase {
  JDIMENSION width, height;
  uint32_t flags, max_width, max_height;
  unsigned denom;
  JDIMENSION out_width, out_height;
};

class ModuleScale : public testing::TestWithParam<ModuleScaleCase> {};

TEST_P(ModuleScale, RoundsDown) {
  const ModuleScaleCase& c = GetParam();
  jpeg_decompress_struct dobj{};
  dobj.image_width = c.width;
  dobj.image_height = c.height;
  // choose_module_scale fills in scale_num, scale_denom and the output size of dobj from the image
  // size, the flags and the limits.
  choose_module_scale(&dobj, c.flags, c.max_width, c.max_height);
  EXPECT_EQ(dobj.scale_num, 1u);
  EXPECT_EQ(dobj.scale_denom, c.denom);
  EXPECT_EQ(dobj.output_width, c.out_width);
  EXPECT_EQ(dobj.output_height, c.out_height);
}

// With LOAD_FIT, 1000 by 600 into 300 by 300 takes 1/4 (250 by 150), because 1/2 would still be
// 500 wide; adding LOAD_FIT_LARGER takes 1/2 (500 by 300). The 0x38 case and an exact 300 by 300
// fit keep 1/1. 4000 by 3000 into 100 by 100 stops at 1/8 (500 by 375), although that is still
// larger than the limits, and 4 / 8 gives 1 column, not 0.
INSTANTIATE_TEST_SUITE_P(
    Limits, ModuleScale,
    testing::Values(ModuleScaleCase{1000, 600, LOAD_FIT, 300, 300, 4, 250, 150},
                    ModuleScaleCase{1000, 600, LOAD_FIT | LOAD_FIT_LARGER, 300, 300, 2, 500, 300},
                    ModuleScaleCase{1000, 600, 0x38, 300, 300, 1, 1000, 600},
                    ModuleScaleCase{300, 300, LOAD_FIT | LOAD_FIT_LARGER, 300, 300, 1, 300, 300},
                    ModuleScaleCase{4000, 3000, LOAD_FIT, 100, 100, 8, 500, 375},
                    // A reduced size never reaches 0: a 4-pixel strip keeps one column.
                    ModuleScaleCase{4, 3000, LOAD_FIT, 100, 100, 8, 1, 375}));

// ---- The module driver with a reader made for the test -----------------------------------------

// What the test reader does; each test sets it before loading.
struct FakePlan {
  // An 8 by 10 picture by default. A count of -1 never fires, because delivered starts at 0 and
  // only grows.
  JDIMENSION width = 8;
  JDIMENSION height = 10;
  int start_error = 0;          // a code start_input reports
  int stop_after = -1;          // rows delivered before get_pixel_rows returns 0
  int error_after = -1;         // rows delivered before get_pixel_rows reports 205
  int library_error_after = -1; // rows delivered before the library's allocator gives up
  bool huge_block = false;      // start_input asks the allocator for an impossible block
  bool huge_array = false;      // start_input requests a virtual array too wide to realize
  bool bottom_up = false;       // rows come bottom row first when the driver takes any order
  bool rows_void = false;       // ... and an early stop voids them
};
// The callbacks receive only the context and the source, so the plan and the call count live in
// globals, which ModuleDriver::SetUp resets.
FakePlan plan;
int row_calls = 0;

// The callbacks cast the byte_source pointer they get back to fake_source, which relies on the
// source sitting at the start of this struct.
struct fake_source {
  reader_source pub;
  int delivered;
};

// Red comes from y (10, 30, 50, ...), green from x (5, 25, 45, ...) and blue is always 7. A stored
// pixel therefore shows its input row and column, and it can never equal 0, the value of pixels
// that were never written.
uint32_t FakeColour(int x, int y) {
  return uint32_t((y * 20 + 10) & 0xFF) << 16 | uint32_t((x * 20 + 5) & 0xFF) << 8 | 7;
}

unsigned fake_rows(reader_context* ctx, byte_source* src) {
  auto* source = reinterpret_cast<fake_source*>(src);
  ++row_calls;
  const int n = source->delivered;
  // Bottom up, the nth call delivers picture row height-1-n, so n counts calls while y is the row
  // drawn.
  const int y = source->pub.bottom_up ? int(plan.height) - 1 - n : n;
  // Returns before filling anything, so row n is never stored.
  if (n == plan.stop_after) return 0;
  // Reports the error but returns 1 as if a row were ready; the "ReportsAnError" stop case expects
  // that row not to be kept.
  if (n == plan.error_after) {
    reader_error(common_of(ctx), 205);
    return 1;
  }
  // A request for 2,000,000,000 bytes makes the library's allocator fail partway through the rows;
  // the "LibraryGivesUp" case expects the rows already stored to survive.
  if (n == plan.library_error_after)
    ctx->mem->alloc_small(common_of(ctx), JPOOL_IMAGE, 2000000000);
  JSAMPROW row = source->pub.buffer[0];
  // Writes RGB triples into the single one-row buffer that fake_start allocated.
  for (JDIMENSION x = 0; x < plan.width; ++x) {
    uint32_t colour = FakeColour(int(x), y);
    row[3 * x] = uint8_t(colour >> 16);
    row[3 * x + 1] = uint8_t(colour >> 8);
    row[3 * x + 2] = uint8_t(colour);
  }
  ++source->delivered;
  return 1;
}

void fake_start(reader_context* ctx, byte_source* src) {
  auto* source = reinterpret_cast<fake_source*>(src);
  // A planned error is reported before any size is set.
  if (plan.start_error) return reader_error(common_of(ctx), plan.start_error);
  if (plan.huge_block) ctx->mem->alloc_small(common_of(ctx), JPOOL_IMAGE, 2000000000);
  if (plan.huge_array)
    ctx->mem->request_virt_sarray(common_of(ctx), JPOOL_IMAGE, FALSE, 2000000000, 2, 1);
  ctx->image_width = plan.width;
  ctx->image_height = plan.height;
  ctx->input_components = 3;
  ctx->in_color_space = JCS_RGB;
  ctx->data_precision = 8;
  // A zero width would ask for a zero-byte row, so one byte is allocated instead; the "NoWidth"
  // case then expects LOAD_STATUS_EMPTY from the driver.
  source->pub.buffer =
      ctx->mem->alloc_sarray(common_of(ctx), JPOOL_IMAGE, plan.width ? plan.width * 3 : 1, 1);
  source->pub.buffer_height = 1;
  // Rows come bottom up only when the driver allows any order. The bottom-up test shows that it
  // does not allow this for an adaptive palette.
  source->pub.bottom_up = plan.bottom_up && source->pub.any_row_order;
  source->pub.rows_void = plan.rows_void;
  // The row callback is installed only when start_input gets this far.
  src->get_pixel_rows = fake_rows;
}

void fake_finish(reader_context*, byte_source*) {}

// Allocates the source from the library's image pool and zeroes it, so delivered starts at 0,
// before src_init runs and the two callbacks are set.
reader_source* fake_init(reader_context* ctx) {
  auto* source = static_cast<fake_source*>(
      ctx->mem->alloc_small(common_of(ctx), JPOOL_IMAGE, sizeof(fake_source)));
  std::memset(source, 0, sizeof *source);
  src_init(&source->pub.src, ctx);
  source->pub.src.start_input = fake_start;
  source->pub.src.finish_input = fake_finish;
  return &source->pub;
}

struct ModuleDriver : testing::Test {
  ScratchDir dir;
  // The test reader ignores these three bytes; MissingFileIs119 shows that the file must still
  // exist.
  std::string path = dir.Write("fake.bin", {1, 2, 3});
  ImageRecord record{};
  PixelOwner owner{record};

  void SetUp() override {
    // Resets the globals before each test, so edits to plan do not carry into the next test.
    plan = FakePlan{};
    row_calls = 0;
  }
  // Uses the same limits and flags as the rest of the suite by default; fake_init takes the place
  // of a real format's reader.
  int32_t Load(uint32_t flags = 0x38, uint32_t max_width = 305, uint32_t max_height = 233) {
    return read_with_reader(path.c_str(), max_width, max_height, record, flags, nullptr, fake_init);
  }
};

TEST_F(ModuleDriver, FullSizeAsksForEachRowOnce) {
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(row_calls, 10);
  ASSERT_EQ(record.width, 8);
  ASSERT_EQ(record.height, 10);
  EXPECT_EQ(record.scale_denom, 1u);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(RecordColour(record, x, y), FakeColour(x, y));
}

TEST_F(ModuleDriver, ReductionStoresEveryFourthRowAndColumn) {
  // LOAD_FIT into 2 by 2 gives 1/4: 8/4 = 2 columns and 10/4 = 2 rows, so input rows 0 and 4 and
  // columns 0 and 4 are kept.
  ASSERT_EQ(Load(LOAD_FIT, 2, 2), 0);
  EXPECT_EQ(record.scale_denom, 4u);
  EXPECT_EQ(record.source_height, 10);
  ASSERT_EQ(record.width, 2);
  ASSERT_EQ(record.height, 2);
  EXPECT_EQ(row_calls, 5);  // input rows 0 to 4
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(RecordColour(record, x, y), FakeColour(4 * x, 4 * y));
}

// Rows that come bottom row first give the same picture, full size and reduced, where the top row
// comes last; with an adaptive palette, which depends on the order, they are asked for top first.
TEST_F(ModuleDriver, BottomUpRowsGiveTheSamePicture) {
  plan.bottom_up = true;
  for (uint32_t denom : {1u, 4u}) {
    SCOPED_TRACE(denom);
    row_calls = 0;
    // Denominator 1 uses 0x38 for full size; denominator 4 uses LOAD_FIT into 2 by 2, which scales
    // 8 by 10 to 2 by 2 as in the previous test.
    ASSERT_EQ(Load(denom == 1 ? 0x38u : uint32_t(LOAD_FIT), 2, 2), 0);
    ASSERT_EQ(record.scale_denom, denom);
    ASSERT_EQ(record.height, int(10 / denom));
    // Bottom up, the top row arrives last, so all ten rows are read even at 1/4, where a top-first
    // reduction needs only five calls.
    EXPECT_EQ(row_calls, 10);
    for (int y = 0; y < record.height; ++y)
      for (int x = 0; x < record.width; ++x)
        ASSERT_EQ(RecordColour(record, x, y), FakeColour(int(denom) * x, int(denom) * y)) << x << "," << y;
  }
  // The first colour met, the top left pixel's, takes the first entry.
  ASSERT_EQ(Load(LOAD_QUANTIZE), 0);
  ASSERT_EQ(record.info.biBitCount, 8);
  // pixels[9 * stride] is the top row, which lies last of the ten rows in memory. Its first index
  // being 0 shows that the top-left colour was met first.
  EXPECT_EQ(record.pixels[9 * record.stride], 0);
  EXPECT_EQ(record.palette[0].rgbRed, (FakeColour(0, 0) >> 16) & 0xFF);
}

// rows_kept is how many top rows must hold their colours; every row below them must stay 0.
struct StopCase {
  const char* name;
  FakePlan plan;
  int rows_kept;
};

class ModuleDriverStops : public ModuleDriver, public testing::WithParamInterface<StopCase> {};

TEST_P(ModuleDriverStops, KeepsTheRowsStoredSoFar) {
  plan = GetParam().plan;
  // Stopping early still counts as success, and the picture keeps its full 8 by 10 size.
  ASSERT_EQ(Load(), 0);
  ASSERT_EQ(record.width, 8);
  ASSERT_EQ(record.height, 10);
  for (int y = 0; y < 10; ++y)
    EXPECT_EQ(RecordColour(record, 3, y), y < GetParam().rows_kept ? FakeColour(3, y) : 0u) << y;
}

// Three rows survive when the reader runs out or reports an error at the fourth row, none when it
// errs before the first row, and four when the allocator fails during the fifth. Bottom-up rows
// that the reader voids leave none, although three were delivered.
INSTANTIATE_TEST_SUITE_P(
    Readers, ModuleDriverStops,
    testing::Values(StopCase{"RunsOut", {.stop_after = 3}, 3},
                    StopCase{"ReportsAnError", {.error_after = 3}, 3},
                    StopCase{"FailsBeforeTheFirstRow", {.error_after = 0}, 0},
                    StopCase{"LibraryGivesUp", {.library_error_after = 4}, 4},
                    StopCase{"VoidsItsBottomUpRows",
                             {.stop_after = 3, .bottom_up = true, .rows_void = true}, 0}),
    [](const testing::TestParamInfo<StopCase>& info) { return info.param.name; });

struct RefusalCase {
  const char* name;
  FakePlan plan;
  int32_t status;
};

class ModuleDriverRefusals : public ModuleDriver, public testing::WithParamInterface<RefusalCase> {};

// A refused load leaves no picture but still records the file name.
TEST_P(ModuleDriverRefusals, LeaveNoPicture) {
  plan = GetParam().plan;
  EXPECT_EQ(Load(), GetParam().status);
  EXPECT_EQ(record.width, 0);
  EXPECT_EQ(record.height, 0);
  EXPECT_EQ(record.pixels, nullptr);
  EXPECT_STREQ(record.file_name, path.c_str());
}

// A start error's own code becomes the status, a zero width or height gives LOAD_STATUS_EMPTY, and
// an impossible block or virtual array requested during start gives LOAD_STATUS_NO_MEMORY.
INSTANTIATE_TEST_SUITE_P(
    Readers, ModuleDriverRefusals,
    testing::Values(RefusalCase{"StartInputError", {.start_error = 203}, 203},
                    RefusalCase{"NoWidth", {.width = 0}, LOAD_STATUS_EMPTY},
                    RefusalCase{"NoHeight", {.height = 0}, LOAD_STATUS_EMPTY},
                    RefusalCase{"ImpossibleBlock", {.huge_block = true}, LOAD_STATUS_NO_MEMORY},
                    RefusalCase{"ImpossibleArray", {.huge_array = true}, LOAD_STATUS_NO_MEMORY}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(ModuleDriver, MissingFileIs119) {
  std::string absent = dir.File("absent.bmp");
  // Even when the file cannot be opened, the record keeps the name and the limits it was given.
  EXPECT_EQ(read_with_module(absent.c_str(), 305, 233, record, 0x38, nullptr, 2),
            LOAD_STATUS_CANNOT_OPEN);
  EXPECT_STREQ(record.file_name, absent.c_str());
  EXPECT_EQ(record.max_height, 233u);
}

}  // namespace
