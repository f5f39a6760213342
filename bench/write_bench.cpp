// Writing a 6000 x 4000 picture in each output format through the writers (the file-level routine,
// safe file replacement included) against the format's library alone encoding the same pixels from
// memory into a plain file with the same settings.
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

#include "image/PixelMemory.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/pictures.h"
#include "writers/picture_writer.h"

namespace {

// Three bytes a pixel make 72,000,000 bytes of packed pixels, the amount every library routine
// below encodes.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// The record the writers take, and the same pixels as an application holding them for a library
// would: top row first, red-green-blue, no padding.
struct BenchPicture {
  // Path() takes every output file name through dir.File, so all the outputs go to the same place.
  ScratchDir dir;
  ImageRecord record;
  std::vector<uint8_t> rgb;
  // Reads the record from its last stored row upward and swaps each pixel's first and third bytes.
  // Output row 0 comes from stored row 3999, and the stored bytes 0 and 2 trade places.
  BenchPicture() : record(MakeGradient(kWidth, kHeight)) {
    // Stored rows step by stride, while rgb rows step by exactly kWidth x 3, which is the layout
    // Row() and the libraries expect.
    const int64_t stride = StrideFor(kWidth, 24);
    rgb.resize(size_t(kWidth) * kHeight * 3);
    for (int row = 0; row < kHeight; ++row) {
      const uint8_t* stored = record.pixels + int64_t(kHeight - 1 - row) * stride;
      uint8_t* out = rgb.data() + size_t(row) * kWidth * 3;
      for (int x = 0; x < kWidth; ++x) {
        out[3 * x] = stored[3 * x + 2];
        out[3 * x + 1] = stored[3 * x + 1];
        out[3 * x + 2] = stored[3 * x];
      }
    }
  }
  const uint8_t* Row(int row) const { return rgb.data() + size_t(row) * kWidth * 3; }
  std::string Path(const char* name) const { return dir.File(name); }
};

// Made on first call. Each benchmark calls Path() before its timed loop, so the conversion in the
// constructor is never timed.
const BenchPicture& Picture() {
  static BenchPicture picture;
  return picture;
}

// Every iteration writes over the same file through write_picture_file with default settings. The
// timing therefore covers everything the writer does around encoding, and a failure is reported
// with the writer's own text.
void Write(benchmark::State& state, int format) {
  const std::string path = Picture().Path((std::string("write.") + format_extension(format)).c_str());
  for (auto _ : state) {
    std::string failure;
    if (!write_picture_file(path.c_str(), Picture().record, format, WriteSettings{}, failure))
      state.SkipWithError(failure.c_str());
  }
}

void LibraryPng(benchmark::State& state) {
  const std::string path = Picture().Path("library.png");
  for (auto _ : state) {
    FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_compression_level(png, 6);
    // Eight bits of plain RGB, uninterlaced, match rgb's layout, so png_write_row takes each row
    // straight from Picture().Row with no copy.
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int row = 0; row < kHeight; ++row) png_write_row(png, Picture().Row(row));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
  }
}

void LibraryJpeg(benchmark::State& state) {
  const std::string path = Picture().Path("library.jpg");
  for (auto _ : state) {
    FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct compress;
    jpeg_error_mgr errors;
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    jpeg_stdio_dest(&compress, file);
    compress.image_width = kWidth;
    compress.image_height = kHeight;
    compress.input_components = 3;
    compress.in_color_space = JCS_RGB;
    // in_color_space must be set before jpeg_set_defaults, which chooses the component layout from
    // it. jpeg_set_quality follows because the defaults reset quality.
    jpeg_set_defaults(&compress);
    jpeg_set_quality(&compress, 90, TRUE);
    compress.comp_info[0].h_samp_factor = compress.comp_info[0].v_samp_factor = 1;  // 4:4:4 at 90
    jpeg_start_compress(&compress, TRUE);
    while (compress.next_scanline < compress.image_height) {
      // next_scanline counts the rows accepted so far, so rows go in from 0 up to image_height.
      JSAMPROW row = const_cast<JSAMPLE*>(Picture().Row(int(compress.next_scanline)));
      jpeg_write_scanlines(&compress, &row, 1);
    }
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
    std::fclose(file);
  }
}

void LibraryTiff(benchmark::State& state) {
  const std::string path = Picture().Path("library.tif");
  std::vector<uint8_t> row_buffer(size_t(kWidth) * 3);
  for (auto _ : state) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // 256 KiB divided by 18,000 bytes a row gives 14 rows a strip, about 252,000 bytes each.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, (256 * 1024) / (kWidth * 3));
    for (int row = 0; row < kHeight; ++row) {
      // The predictor works in place: the library is given a copy of each row.
      std::copy(Picture().Row(row), Picture().Row(row) + row_buffer.size(), row_buffer.begin());
      TIFFWriteScanline(tiff, row_buffer.data(), uint32_t(row), 0);
    }
    TIFFClose(tiff);
  }
}

void LibraryWebp(benchmark::State& state) {
  const std::string path = Picture().Path("library.webp");
  // A nonzero argument selects lossless encoding on ARGB pixels, where libwebp reads quality 75 as
  // effort; otherwise the encoding is lossy at 90.
  const bool lossless = state.range(0) != 0;
  for (auto _ : state) {
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = lossless;
    config.quality = lossless ? 75.0f : 90.0f;
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.use_argb = lossless;
    picture.width = kWidth;
    picture.height = kHeight;
    WebPMemoryWriter memory;
    // Encoding goes to memory, and one fwrite then stores the result, so both the encode and the
    // file write are timed.
    WebPMemoryWriterInit(&memory);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &memory;
    WebPPictureImportRGB(&picture, Picture().rgb.data(), kWidth * 3);
    WebPEncode(&config, &picture);
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(memory.mem, 1, memory.size, file);
    std::fclose(file);
    WebPMemoryWriterClear(&memory);
    WebPPictureFree(&picture);
  }
}

void WriteWebp(benchmark::State& state) {
  const std::string path = Picture().Path("write.webp");
  WriteSettings settings;
  // The argument pairs with LibraryWebp's 0 and 1: nonzero asks the writer for quality 100,
  // otherwise for 90.
  settings.quality = state.range(0) ? 100 : 90;
  for (auto _ : state) {
    std::string failure;
    if (!write_picture_file(path.c_str(), Picture().record, FORMAT_WEBP, settings, failure))
      state.SkipWithError(failure.c_str());
  }
}

}  // namespace

// Each library run is registered just before its format's writer run, so the pairs sit side by
// side in the output. BMP has no library run.
BENCHMARK_CAPTURE(Write, bmp, FORMAT_BMP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibraryPng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Write, png, FORMAT_PNG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibraryJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Write, jpeg, FORMAT_JPEG)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibraryTiff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Write, tiff, FORMAT_TIFF)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibraryWebp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WriteWebp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
