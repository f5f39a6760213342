// The passes that run over a whole loaded picture (the conversion to sRGB and the turn an EXIF
// orientation asks for) share its rows between threads: the bytes must not depend on how many.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/PixelMemory.h"
#include "image/Warp.h"
#include "readers/colour_profile.h"
#include "readers/exif_orientation.h"
#include "tests/support/colour_profiles.h"
#include "tests/support/pictures.h"

namespace {

std::vector<uint8_t> Bytes(const ImageRecord& record) {
  return {record.pixels, record.pixels + size_t(record.stride) * size_t(record.height)};
}

class ThreadCount {
 public:
  explicit ThreadCount(int threads) : previous_(SetWarpThreadCount(threads)) {}
  ~ThreadCount() { SetWarpThreadCount(previous_); }

 private:
  int previous_;
};

TEST(WholePicturePasses, ConversionToSrgbIsTheSameOnAnyNumberOfThreads) {
  const std::vector<uint8_t> profile = WideGamutProfile();
  std::vector<uint8_t> reference;
  for (int threads : {1, 2, 5}) {
    ThreadCount count(threads);
    ImageRecord picture = MakeNoise(61, 47, 9);
    PixelOwner owner(picture);
    const std::vector<uint8_t> before = Bytes(picture);
    ASSERT_EQ(convert_rows_to_srgb(profile.data(), profile.size(), PIXELS_BGR, picture.pixels,
                                   uint32_t(picture.width), uint32_t(picture.height), size_t(picture.stride)),
              1);
    if (threads == 1) {
      reference = Bytes(picture);
      EXPECT_NE(reference, before);
    } else {
      EXPECT_EQ(Bytes(picture), reference) << threads << " threads";
    }
  }
}

// The turn shares bands of 64 rows, at least 8 bands to a chunk: a picture over 512 rows each way is
// cut between threads whichever way it is turned.
TEST(WholePicturePasses, TurnIsTheSameOnAnyNumberOfThreads) {
  for (int orientation = 2; orientation <= 8; ++orientation) {
    std::vector<uint8_t> reference;
    for (int threads : {1, 3}) {
      ThreadCount count(threads);
      ImageRecord picture = MakeNoise(530, 521, 4);
      PixelOwner owner(picture);
      ASSERT_EQ(apply_orientation(picture, orientation), 1);
      EXPECT_EQ(picture.width, orientation >= 5 ? 521 : 530);
      if (threads == 1)
        reference = Bytes(picture);
      else
        EXPECT_EQ(Bytes(picture), reference) << "orientation " << orientation;
    }
  }
}

}  // namespace
