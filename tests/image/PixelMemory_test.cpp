/*
 * Checks the pixel-memory helpers. StrideFor rounds a row up to a multiple of four bytes in 64-bit
 * arithmetic, AllocPixels gives an ImageRecord a zero-filled block through pixels and
 * pixel_handle, and FreePixels clears those pointers again. The tests pin which fields each call
 * may change and what a failed or repeated call leaves behind.
 */
#include "image/PixelMemory.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "platform/pixel_blocks.h"
#include "tests/support/pictures.h"

namespace {

TEST(StrideFor, RoundsRowsUpToFourBytesWithoutOverflow) {
  struct Case { int64_t width; int bits; int64_t stride; };
  // INT32_MAX pixels of 3 bytes are 6442450941, rounded up to 6442450944, more than 32 bits can
  // hold.
  for (Case c : {Case{1, 24, 4}, Case{2, 24, 8}, Case{4, 24, 12}, Case{5, 8, 8}, Case{1023, 24, 3072},
                 Case{1024, 24, 3072}, Case{0, 24, 0}, Case{INT32_MAX, 24, 6442450944}}) {
    EXPECT_EQ(StrideFor(c.width, c.bits), c.stride) << c.width << " at " << c.bits << " bits";
  }
}

TEST(AllocPixels, GivesAZeroFilledBlockAndTouchesNothingElse) {
  ImageRecord record{};
  record.width = 7;
  record.stride = 24;
  uint8_t cursor_target = 0;
  record.row_cursor = &cursor_target;
  // The size is a byte count, here five rows of stride 24, and width, stride and row_cursor must
  // come out as they were set.
  AllocPixels(record, 24 * 5);
  PixelOwner owner(record);
  ASSERT_NE(record.pixels, nullptr);
  ASSERT_NE(record.pixel_handle, nullptr);
  for (int i = 0; i < 24 * 5; ++i) ASSERT_EQ(record.pixels[i], 0) << "byte " << i;
  EXPECT_EQ(record.width, 7);
  EXPECT_EQ(record.stride, 24);
  EXPECT_EQ(record.row_cursor, &cursor_target);
}

TEST(AllocPixels, FailureLeavesBothPointersNull) {
  ImageRecord record{};
  // Returns the old limit, which is restored right after so other tests allocate normally.
  uint64_t previous = SetBlockSizeLimitForTesting(1000);
  AllocPixels(record, 1001);
  SetBlockSizeLimitForTesting(previous);
  EXPECT_EQ(record.pixels, nullptr);
  EXPECT_EQ(record.pixel_handle, nullptr);
  AllocPixels(record, UINT64_MAX);  // no size_t holds it
  EXPECT_EQ(record.pixels, nullptr);
}

TEST(FreePixels, ReleasesOnlyThePixelsAndIsHarmlessTwice) {
  ImageRecord record = MakeGradient(5, 3);
  // row_cursor points into the pixels, so it must be cleared along with them.
  record.row_cursor = record.pixels;
  FreePixels(record);
  EXPECT_EQ(record.pixel_handle, nullptr);
  EXPECT_EQ(record.pixels, nullptr);
  EXPECT_EQ(record.row_cursor, nullptr);
  EXPECT_EQ(record.width, 5);
  EXPECT_EQ(record.height, 3);
  EXPECT_EQ(record.info.biWidth, 5);
  EXPECT_EQ(record.stride, 16);
  // A second free and a free of a zeroed record must both be harmless.
  FreePixels(record);
  ImageRecord empty{};
  FreePixels(empty);
  EXPECT_EQ(empty.pixels, nullptr);
}

}  // namespace
