// Loading 6000 x 4000 GIF (plain and interlaced), Targa (plain and run-length) and 16-bit FITS files
// through read_image_file, each beside the 24-bit BMP load of the same picture in the same run.
// Targets: Targa at most 1.5x the BMP load, GIF at most 4x, FITS at most 3x.
//
// Each BMP is the reader's own result saved with WriteBmpFile, so both files hold the same pixels.
// Pictures:
//   palette     a colour ramp in 3-3-2 colours with noise in the lowest blue bit (GIF);
//   true colour left half a noisy photo-like ramp, right half flat blocks as in a rendering, so the
//               run-length file holds long raw and long run packets (Targa);
//   noisy       the palette picture as true colour: neighbours differ at random, every run-length
//               packet is one or two pixels long, the worst case for the run-length reader (Targa);
//   sky         16-bit values rising across the picture with noise (FITS).
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "image/BmpWriter.h"
#include "image/PixelMemory.h"
#include "readers/loader.h"
#include "readers/reader.h"
#include "tests/support/module_files.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr size_t kPixels = size_t{kWidth} * kHeight;

// The loaded picture of `path` saved as a 24-bit BMP beside it; returns the BMP's path.
std::string SameAsBmp(const std::string& path) {
  ImageRecord record{};
  read_image_file(path.c_str(), 0, 0, record, 0, nullptr);
  std::string bmp = path + ".bmp";
  WriteBmpFile(bmp.c_str(), record);
  FreePixels(record);
  return bmp;
}

// Blue, green, red pixels stored bottom-up, as a Targa file of the usual orientation holds them.
Bytes TargaFile(const Bytes& bottom_up_bgr, bool run_length) {
  TargaSpec spec;
  spec.width = kWidth;
  spec.height = kHeight;
  spec.descriptor = 0;
  spec.image_type = run_length ? 10 : 2;
  spec.pixels = run_length ? TargaRunLength(bottom_up_bgr, 3) : bottom_up_bgr;
  return MakeTarga(spec);
}

struct BenchFiles {
  std::string gif, gif_interlaced, gif_bmp;
  std::string targa, targa_run_length, targa_bmp;
  std::string noisy_run_length, noisy_bmp;
  std::string fits, fits_bmp;

  BenchFiles() {
    std::mt19937 random(1);

    // Palette picture.
    std::vector<PaletteColour> palette(256);
    for (int i = 0; i < 256; ++i) {
      palette[i] = {static_cast<uint8_t>((i >> 5) * 255 / 7),
                    static_cast<uint8_t>(((i >> 2) & 7) * 255 / 7), static_cast<uint8_t>((i & 3) * 85)};
    }
    GifSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.global_table = palette;
    spec.indices.resize(kPixels);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        int red = x * 8 / kWidth, green = y * 8 / kHeight;
        int blue = ((x / 64 + y / 64) & 2) | static_cast<int>(random() & 1);
        spec.indices[static_cast<size_t>(y) * kWidth + x] =
            static_cast<uint8_t>((red << 5) | (green << 2) | blue);
      }
    }
    gif = WriteTempFile("bench.gif", MakeGif(spec));
    gif_bmp = SameAsBmp(gif);
    spec.interlaced = true;
    gif_interlaced = WriteTempFile("bench_interlaced.gif", MakeGif(spec));

    Bytes noisy;
    noisy.reserve(kPixels * 3);
    for (int stored = 0; stored < kHeight; ++stored) {
      const uint8_t* row = &spec.indices[static_cast<size_t>(kHeight - 1 - stored) * kWidth];
      for (int x = 0; x < kWidth; ++x) {
        const PaletteColour& c = palette[row[x]];
        noisy.insert(noisy.end(), {c.blue, c.green, c.red});
      }
    }
    noisy_run_length = WriteTempFile("bench_noisy_rle.tga", TargaFile(noisy, true));
    noisy_bmp = SameAsBmp(noisy_run_length);

    // True-colour picture.
    Bytes bgr;
    bgr.reserve(kPixels * 3);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (x < kWidth / 2) {
          auto noise = [&] { return static_cast<int>(random() % 17) - 8; };
          bgr.push_back(static_cast<uint8_t>(std::clamp(128 + noise(), 0, 255)));
          bgr.push_back(static_cast<uint8_t>(std::clamp(y * 255 / kHeight + noise(), 0, 255)));
          bgr.push_back(static_cast<uint8_t>(std::clamp(x * 255 / (kWidth / 2) + noise(), 0, 255)));
        } else {
          uint8_t block = static_cast<uint8_t>((y / 200) * 16 + (x / 500) * 40);
          bgr.insert(bgr.end(), {block, static_cast<uint8_t>(255 - block), static_cast<uint8_t>(block / 2)});
        }
      }
    }
    targa = WriteTempFile("bench.tga", TargaFile(bgr, false));
    targa_bmp = SameAsBmp(targa);
    targa_run_length = WriteTempFile("bench_rle.tga", TargaFile(bgr, true));

    // 16-bit sky.
    std::vector<int64_t> values(kPixels);
    for (size_t i = 0; i < kPixels; ++i) {
      values[i] = static_cast<int64_t>(i % kWidth) * 7 + static_cast<int64_t>(i / kWidth) * 3 +
                  static_cast<int64_t>(random() & 255);
    }
    fits = WriteTempFile("bench.fts", MakeFits(16, kWidth, kHeight, BigEndian(values, 2)));
    fits_bmp = SameAsBmp(fits);
  }
};

const BenchFiles& Files() {
  static BenchFiles files;
  return files;
}

void Load(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    ImageRecord record{};
    int status = read_image_file(path.c_str(), 0, 0, record, 0, nullptr);
    if (status != 0 || record.width != kWidth) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(record.pixels);
    FreePixels(record);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels));
}

void GifBmp24(benchmark::State& state) { Load(state, Files().gif_bmp); }
void GifPlain(benchmark::State& state) { Load(state, Files().gif); }
void GifInterlaced(benchmark::State& state) { Load(state, Files().gif_interlaced); }
void TargaBmp24(benchmark::State& state) { Load(state, Files().targa_bmp); }
void TargaPlain(benchmark::State& state) { Load(state, Files().targa); }
void TargaRunLength(benchmark::State& state) { Load(state, Files().targa_run_length); }
void NoisyBmp24(benchmark::State& state) { Load(state, Files().noisy_bmp); }
void NoisyTargaRunLength(benchmark::State& state) { Load(state, Files().noisy_run_length); }
void FitsBmp24(benchmark::State& state) { Load(state, Files().fits_bmp); }
void Fits16(benchmark::State& state) { Load(state, Files().fits); }

// A few iterations each: the machine is shared and every load is a 24-megapixel picture.
#define MODULE_LOAD(name) \
  BENCHMARK(name)->Name("ModuleLoad/" #name)->Unit(benchmark::kMillisecond)->Iterations(5)
MODULE_LOAD(GifBmp24);
MODULE_LOAD(GifPlain);
MODULE_LOAD(GifInterlaced);
MODULE_LOAD(TargaBmp24);
MODULE_LOAD(TargaPlain);
MODULE_LOAD(TargaRunLength);
MODULE_LOAD(NoisyBmp24);
MODULE_LOAD(NoisyTargaRunLength);
MODULE_LOAD(FitsBmp24);
MODULE_LOAD(Fits16);

}  // namespace
