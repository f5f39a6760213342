// Loading through the service against the plain baselines it must stay close to: a 6000 x 4000 JPEG
// (baseline and progressive) against the library decoding the same file straight into a buffer, and
// a 6000 x 4000 24-bit BMP against reading the file's bytes into memory.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include "image/PixelMemory.h"
#include "image/PreviewGeometry.h"
#include "readers/loader.h"
#include "readers/reader.h"
#include "tests/support/bmp_fixtures.h"
#include "tests/support/jpeg_fixtures.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

struct BenchFiles {
  ScratchDir dir;
  std::string baseline, progressive, bmp;
  BenchFiles() {
    baseline = dir.Write("baseline.jpg", MakeJpeg({.width = kWidth, .height = kHeight,
                                                   .quality = 90, .gradient = true}));
    progressive = dir.Write("progressive.jpg",
                            MakeJpeg({.width = kWidth, .height = kHeight, .progressive = true,
                                      .quality = 90, .gradient = true}));
    bmp = dir.Write("picture.bmp", MakeBmp({.width = kWidth, .height = kHeight, .bits = 24}));
  }
};

const BenchFiles& Files() {
  static BenchFiles files;
  return files;
}

const std::string& JpegPath(const benchmark::State& state) {
  return state.range(0) ? Files().progressive : Files().baseline;
}

void LibraryDecode(benchmark::State& state) {
  const std::string& path = JpegPath(state);
  for (auto _ : state) {
    FILE* file = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct dobj{};
    jpeg_error_mgr err{};
    dobj.err = jpeg_std_error(&err);
    jpeg_create_decompress(&dobj);
    jpeg_stdio_src(&dobj, file);
    jpeg_read_header(&dobj, TRUE);
    jpeg_start_decompress(&dobj);
    size_t row_bytes = size_t(dobj.output_width) * size_t(dobj.output_components);
    std::unique_ptr<JSAMPLE[]> pixels(new JSAMPLE[row_bytes * dobj.output_height]);
    while (dobj.output_scanline < dobj.output_height) {
      JSAMPROW row = pixels.get() + row_bytes * dobj.output_scanline;
      jpeg_read_scanlines(&dobj, &row, 1);
    }
    jpeg_finish_decompress(&dobj);
    jpeg_destroy_decompress(&dobj);
    std::fclose(file);
    benchmark::DoNotOptimize(pixels.get());
  }
}

void LoadImage(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    ImageRecord record{};
    int32_t status = load_image(path.c_str(), PREVIEW_BOX_WIDTH, PREVIEW_BOX_HEIGHT, record, LOAD_WINDOW_FLAGS, nullptr);
    if (status != 0 || record.width != kWidth) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(record.pixels);
    FreePixels(record);
  }
}

void LoadJpeg(benchmark::State& state) { LoadImage(state, JpegPath(state)); }
void LoadBmp(benchmark::State& state) { LoadImage(state, Files().bmp); }

void ReadBmpBytes(benchmark::State& state) {
  const std::string& path = Files().bmp;
  for (auto _ : state) {
    FILE* file = std::fopen(path.c_str(), "rb");
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size_t(size)]);
    size_t read = std::fread(bytes.get(), 1, size_t(size), file);
    std::fclose(file);
    benchmark::DoNotOptimize(bytes.get());
    if (read != size_t(size)) state.SkipWithError("short read");
  }
}

// Argument 0: baseline, 1: progressive. The CPU column is the whole process's, so the loader's
// worker thread counts; compare it when the machine is busy, the real time when it is quiet.
BENCHMARK(LibraryDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(LoadJpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(ReadBmpBytes)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(LoadBmp)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
