/*
 * Decodes PNG, JPEG, TIFF and WebP files with libpng, libjpeg, libtiff and libwebp into top-down
 * 8-bit RGB, and keeps what each file's header states. RecordRgb turns a loaded ImageRecord into
 * the same layout, and Psnr compares two such sample lists. A failed decode leaves ok false, with
 * whatever fields were filled before the failure.
 */
#include "tests/support/library_decode.h"

#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <limits>

// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

#include "tests/support/scratch_files.h"

namespace {

// manager must stay the first member: libjpeg hands back a pointer to it, and LeaveDecode casts
// that pointer to the whole struct.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf exit;
};

// Replaces libjpeg's default error_exit, which ends the process, with a jump back into
// DecodeJpegFile.
[[noreturn]] void LeaveDecode(j_common_ptr common) {
  std::longjmp(reinterpret_cast<JpegErrors*>(common->err)->exit, 1);
}

// Silences libtiff's error messages. Failures still show in TIFFOpenExt's result and the read's
// return value.
int QuietTiff(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

DecodedPicture DecodePngFile(const std::string& path) {
  DecodedPicture picture;
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  // 33 bytes cover the 8-byte signature, the 8-byte IHDR length and name, its 13 data bytes and
  // its 4-byte CRC.
  if (bytes.size() < 33) return picture;
  // IHDR's colour type sits at a fixed place: signature (8), length and name (8), then 9 bytes in.
  picture.png_colour_type = bytes[25];
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return picture;
  // Read before format is changed, so it reflects the file rather than the requested output.
  picture.png_palette_entries = int(image.colormap_entries);
  // libpng converts whatever the file holds to 8-bit RGB. PNG_IMAGE_SIZE is taken after this, so
  // the buffer fits three bytes per pixel.
  image.format = PNG_FORMAT_RGB;
  picture.width = int(image.width);
  picture.height = int(image.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  // Row stride 0 lets libpng use the packed width.
  picture.ok = png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return picture;
}

DecodedPicture DecodeJpegFile(const std::string& path) {
  DecodedPicture picture;
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  jpeg_decompress_struct decompress;
  JpegErrors errors;
  decompress.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = LeaveDecode;
  // After any libjpeg error, control comes back here with a nonzero value: the decoder is
  // destroyed and failure returned.
  if (setjmp(errors.exit)) {
    jpeg_destroy_decompress(&decompress);
    picture.ok = false;
    return picture;
  }
  jpeg_create_decompress(&decompress);
  jpeg_mem_src(&decompress, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&decompress, TRUE);
  picture.jpeg_components = decompress.num_components;
  // The first component's factors as tens and units: 2 by 2 gives 22.
  picture.jpeg_luma_sampling =
      decompress.comp_info[0].h_samp_factor * 10 + decompress.comp_info[0].v_samp_factor;
  // RGB output gives three bytes per pixel, matching the resize below.
  decompress.out_color_space = JCS_RGB;
  jpeg_start_decompress(&decompress);
  picture.width = int(decompress.output_width);
  picture.height = int(decompress.output_height);
  picture.rgb.resize(size_t(picture.width) * picture.height * 3);
  while (decompress.output_scanline < decompress.output_height) {
    // Each scanline is decoded straight into its place in rgb.
    JSAMPROW row = picture.rgb.data() + size_t(decompress.output_scanline) * picture.width * 3;
    jpeg_read_scanlines(&decompress, &row, 1);
  }
  jpeg_finish_decompress(&decompress);
  jpeg_destroy_decompress(&decompress);
  picture.ok = true;
  return picture;
}

DecodedPicture DecodeTiffFile(const std::string& path) {
  DecodedPicture picture;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, QuietTiff, nullptr);
  TIFF* tiff = TIFFOpenExt(path.c_str(), "r", options);
  TIFFOpenOptionsFree(options);
  if (!tiff) return picture;
  uint32_t width = 0, height = 0;
  uint16_t compression = 0, photometric = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  picture.width = int(width);
  picture.height = int(height);
  picture.tiff_compression = compression;
  picture.tiff_photometric = photometric;
  std::vector<uint32_t> abgr(size_t(width) * height);
  // libtiff converts the layouts it supports to packed pixels, top row first, whatever the file's
  // own orientation.
  picture.ok = TIFFReadRGBAImageOriented(tiff, width, height, abgr.data(), ORIENTATION_TOPLEFT, 0) != 0;
  TIFFClose(tiff);
  // Pixels are unpacked even after a failed read, so rgb always holds width × height × 3 bytes.
  for (uint32_t pixel : abgr) {
    picture.rgb.push_back(uint8_t(TIFFGetR(pixel)));
    picture.rgb.push_back(uint8_t(TIFFGetG(pixel)));
    picture.rgb.push_back(uint8_t(TIFFGetB(pixel)));
  }
  return picture;
}

DecodedPicture DecodeWebpFile(const std::string& path) {
  DecodedPicture picture;
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return picture;
  // In libwebp, format 2 means lossless, 1 lossy and 0 mixed or undefined.
  picture.webp_lossless = features.format == 2;
  uint8_t* rgb = WebPDecodeRGB(bytes.data(), bytes.size(), &picture.width, &picture.height);
  if (!rgb) return picture;
  picture.rgb.assign(rgb, rgb + size_t(picture.width) * picture.height * 3);
  WebPFree(rgb);
  picture.ok = true;
  return picture;
}

DecodedPicture DecodeFile(const std::string& path) {
  // With no dot, rfind gives npos and npos + 1 wraps to 0, so the whole path becomes the extension
  // and matches nothing.
  std::string extension = path.substr(path.rfind('.') + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  if (extension == "png") return DecodePngFile(path);
  if (extension == "jpg" || extension == "jpeg") return DecodeJpegFile(path);
  if (extension == "tif" || extension == "tiff") return DecodeTiffFile(path);
  if (extension == "webp") return DecodeWebpFile(path);
  return DecodedPicture{};
}

std::vector<uint8_t> RecordRgb(const ImageRecord& record) {
  std::vector<uint8_t> rgb;
  const int width = record.info.biWidth, height = record.info.biHeight;
  const bool palette = record.info.biBitCount == 8;
  // Stride is recomputed from width and depth rather than taken from record.stride. Rows are
  // stored bottom-up, so the loop starts at the last stored row.
  const int64_t stride = StrideFor(width, palette ? 8 : 24);
  for (int row = height - 1; row >= 0; --row) {
    const uint8_t* stored = record.pixels + row * stride;
    for (int x = 0; x < width; ++x) {
      if (palette) {
        const RgbQuad& entry = record.palette[stored[x]];
        rgb.insert(rgb.end(), {entry.rgbRed, entry.rgbGreen, entry.rgbBlue});
      } else {
        // Stored blue, green, red; emitted red, green, blue.
        rgb.insert(rgb.end(), {stored[3 * x + 2], stored[3 * x + 1], stored[3 * x]});
      }
    }
  }
  return rgb;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Different lengths or empty lists give 0.
  if (a.size() != b.size() || a.empty()) return 0.0;
  double sum = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double difference = double(a[i]) - double(b[i]);
    sum += difference * difference;
  }
  if (sum == 0.0) return std::numeric_limits<double>::infinity();
  // A mean squared error of 1 gives 10 · log10(65025) ≈ 48.1 dB.
  return 10.0 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}
