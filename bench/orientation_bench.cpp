// The cost of turning a photo and converting its colour profile on load: a 6000 x 4000 JPEG with an
// EXIF orientation of 6 (a quarter turn) and an embedded wide-gamut profile, loaded plainly and with
// LOAD_ORIENT and LOAD_TO_SRGB. The goal is at most 15 % over the plain load.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "image/PixelMemory.h"
#include "readers/loader.h"
#include "tests/support/colour_profiles.h"
#include "tests/support/jpeg_fixtures.h"

namespace {

// Orientation 6 in a big-endian EXIF segment.
std::vector<uint8_t> QuarterTurnExif() {
  return {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
          0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
}

struct PhotoFile {
  ScratchDir dir;
  std::string path;
  PhotoFile() {
    path = dir.Write("photo.jpg", MakeJpeg({.width = 6000, .height = 4000, .quality = 90, .gradient = true,
                                            .app1 = QuarterTurnExif(), .icc_profile = WideGamutProfile()}));
  }
};

const std::string& Photo() {
  static PhotoFile file;
  return file.path;
}

// Argument: the load flags on top of 0x38.
void LoadPhoto(benchmark::State& state) {
  const uint32_t flags = 0x38 | uint32_t(state.range(0));
  for (auto _ : state) {
    ImageRecord record{};
    if (read_image_file(Photo().c_str(), 305, 233, record, flags, nullptr) != 0) {
      state.SkipWithError("the photo did not load");
      break;
    }
    benchmark::DoNotOptimize(record.pixels);
    FreePixels(record);
  }
}
BENCHMARK(LoadPhoto)
    ->ArgName("flags")
    ->Arg(0)
    ->Arg(LOAD_ORIENT)
    ->Arg(LOAD_TO_SRGB)
    ->Arg(LOAD_ORIENT | LOAD_TO_SRGB)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
