// Loading 6000 x 4000 PNG, TIFF, WebP and HEIC files through read_image_file, each beside the
// format's library alone decoding the same file into one buffer of red-green-blue rows, in the same
// run. Goal: each load at most 1.15x the library alone. The libraries decode into a buffer of their
// own allocated for each decode (libheif into its own picture), as a load allocates its record.
//
// The picture is photo-like (smooth ramps with noise), so the files compress as photos do: PNG at
// level 6, TIFF in Deflate strips, lossy WebP at quality 90, HEIC at quality 90 (the encoder's
// fastest preset, which changes how long the file takes to make, not how it decodes).
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "image/PixelMemory.h"
#include "readers/loader.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/library_files.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr size_t kRgbBytes = size_t{kWidth} * kHeight * 3;

LibraryPicture PhotoLike() {
  LibraryPicture picture;
  picture.width = kWidth;
  picture.height = kHeight;
  picture.channels = 3;
  picture.samples.resize(kRgbBytes);
  std::mt19937 random(3);
  uint16_t* out = picture.samples.data();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      auto noise = [&] { return int(random() % 9) - 4; };
      *out++ = uint16_t(std::clamp(x * 255 / kWidth + noise(), 0, 255));
      *out++ = uint16_t(std::clamp(y * 255 / kHeight + noise(), 0, 255));
      *out++ = uint16_t(std::clamp(128 + (x / 300 + y / 200) % 8 * 12 + noise(), 0, 255));
    }
  return picture;
}

const LibraryPicture& Picture() {
  static const LibraryPicture picture = PhotoLike();
  return picture;
}

const ScratchDir& Dir() {
  static ScratchDir dir;
  return dir;
}

// Each file is made when a benchmark first asks for it, so a filtered run makes only its own.
std::string WriteFile(const char* name, const Bytes& bytes) {
  if (bytes.empty()) return {};
  const std::string path = Dir().File(name);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  return path;
}

const std::string& PngFile() {
  static const std::string path = WriteFile("bench.png", MakePng(Picture()));
  return path;
}
const std::string& TiffFile() {
  static const std::string path = WriteFile("bench.tif", MakeTiff({Picture()}));
  return path;
}
const std::string& WebpFile() {
  static const std::string path = WriteFile("bench.webp", MakeWebp(Picture(), false, 90));
  return path;
}
const std::string& HeicFile() {
  static const std::string path = WriteFile("bench.heic", MakeHeif(Picture(), false, 90, true));
  return path;
}

void Load(benchmark::State& state, const std::string& path) {
  if (path.empty()) {
    state.SkipWithError("no encoder made the file");
    return;
  }
  for (auto _ : state) {
    ImageRecord record{};
    if (read_image_file(path.c_str(), 0, 0, record, 0, nullptr) != 0 || record.width != kWidth)
      state.SkipWithError("load failed");
    benchmark::DoNotOptimize(record.pixels);
    FreePixels(record);
  }
}

// ---- The libraries alone --------------------------------------------------------------------------

bool LibraryPng(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  const std::unique_ptr<uint8_t[]> rgb(new uint8_t[kRgbBytes]);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  std::vector<png_bytep> rows(kHeight);
  for (int y = 0; y < kHeight; ++y) rows[y] = rgb.get() + size_t(y) * kWidth * 3;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return true;
}

bool LibraryTiff(const std::string& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return false;
  // Whole strips straight into the buffer: the quickest way libtiff offers.
  const std::unique_ptr<uint8_t[]> rgb(new uint8_t[kRgbBytes]);
  uint8_t* out = rgb.get();
  const tmsize_t end = tmsize_t(kRgbBytes);
  tmsize_t at = 0;
  for (uint32_t strip = 0; strip < TIFFNumberOfStrips(tiff) && at < end; ++strip) {
    const tmsize_t got = TIFFReadEncodedStrip(tiff, strip, out + at, end - at);
    if (got < 0) break;
    at += got;
  }
  TIFFClose(tiff);
  return at == end;
}

bool LibraryWebp(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::fseek(file, 0, SEEK_END);
  std::vector<uint8_t> data(size_t(std::ftell(file)));
  std::fseek(file, 0, SEEK_SET);
  const bool read = std::fread(data.data(), 1, data.size(), file) == data.size();
  std::fclose(file);
  const std::unique_ptr<uint8_t[]> rgb(new uint8_t[kRgbBytes]);
  return read && WebPDecodeRGBInto(data.data(), data.size(), rgb.get(), kRgbBytes, kWidth * 3);
}

bool LibraryHeic(const std::string& path) {
  heif_context* context = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  bool ok = heif_context_read_from_file(context, path.c_str(), nullptr).code == heif_error_Ok &&
            heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
            heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                              nullptr).code == heif_error_Ok;
  // libheif decodes into a picture of its own: the rows are used where they lie.
  int stride = 0;
  ok = ok && heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride) != nullptr;
  if (image) heif_image_release(image);
  if (handle) heif_image_handle_release(handle);
  heif_context_free(context);
  return ok;
}

void Library(benchmark::State& state, const std::string& path,
             bool (*decode)(const std::string&)) {
  if (path.empty()) {
    state.SkipWithError("no encoder made the file");
    return;
  }
  for (auto _ : state) {
    if (!decode(path)) state.SkipWithError("the library could not decode the file");
  }
}

void PngLibrary(benchmark::State& state) { Library(state, PngFile(), LibraryPng); }
void PngLoad(benchmark::State& state) { Load(state, PngFile()); }
void TiffLibrary(benchmark::State& state) { Library(state, TiffFile(), LibraryTiff); }
void TiffLoad(benchmark::State& state) { Load(state, TiffFile()); }
void WebpLibrary(benchmark::State& state) { Library(state, WebpFile(), LibraryWebp); }
void WebpLoad(benchmark::State& state) { Load(state, WebpFile()); }
void HeicLibrary(benchmark::State& state) { Library(state, HeicFile(), LibraryHeic); }
void HeicLoad(benchmark::State& state) { Load(state, HeicFile()); }

// A few iterations each: the machine is shared and every load is a 24-megapixel picture. The CPU
// column counts the whole process (libheif decodes on threads of its own).
#define LIBRARY_LOAD(name)                                                                   \
  BENCHMARK(name)->Name("LibraryLoad/" #name)->Unit(benchmark::kMillisecond)->Iterations(5) \
      ->MeasureProcessCPUTime()->UseRealTime()
LIBRARY_LOAD(PngLibrary);
LIBRARY_LOAD(PngLoad);
LIBRARY_LOAD(TiffLibrary);
LIBRARY_LOAD(TiffLoad);
LIBRARY_LOAD(WebpLibrary);
LIBRARY_LOAD(WebpLoad);
LIBRARY_LOAD(HeicLibrary);
LIBRARY_LOAD(HeicLoad);

}  // namespace
