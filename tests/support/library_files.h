// PNG, TIFF, WebP, HEIC and AVIF files made in code through the libraries themselves (libpng,
// libtiff, libwebp, libheif), for the reader tests, the fuzz seeds and the benchmarks.
//
//   LibraryPicture picture = RampPicture(4, 3, 4, 8);    // red-green-blue-alpha, 8 bits
//   std::string path = WriteTempFile("ramp.png", MakePng(picture));
#pragma once
#include <cstdint>
#include <vector>

#include "tests/support/module_files.h"

struct LibraryPicture {
  int width = 0;
  int height = 0;
  int channels = 3;               // 1 grey, 2 grey + alpha, 3 colour, 4 colour + alpha
  int bits = 8;                   // 8 or 16 (PNG and TIFF palette and grey pictures: also 1, 2, 4)
  std::vector<uint16_t> samples;  // width x height x channels, top row first
  // Not empty: a palette picture (channels 1), samples are indices. Alpha per entry for PNG's tRNS.
  std::vector<PaletteColour> palette;
  std::vector<uint8_t> palette_alpha;
  std::vector<uint8_t> icc_profile;  // embedded when not empty (every format here)
  // HEIF only: colour code points (primaries, transfer) written as an nclx colour box when not 0.
  int nclx_primaries = 0;
  int nclx_transfer = 0;
};

// A picture whose samples all differ from their neighbours' (values spread over the whole range of
// `bits`), alpha falling from opaque in the first column to transparent in the last.
LibraryPicture RampPicture(int width, int height, int channels, int bits);

// PNG by libpng, interlaced (Adam7) when asked. Palette pictures get a tRNS chunk when palette_alpha
// is not empty.
Bytes MakePng(const LibraryPicture& picture, bool interlaced = false);

enum class TiffLayout { Strips, ShortStrips, Tiles, Planes, Jpeg };
// TIFF by libtiff, Deflate strips (or the layout asked for; short strips hold 3 rows each, the last
// fewer when the height is no multiple of 3), one page per picture. Pictures with an
// alpha sample mark it as unassociated (straight) alpha unless premultiplied_alpha.
Bytes MakeTiff(const std::vector<LibraryPicture>& pages, TiffLayout layout = TiffLayout::Strips,
               bool premultiplied_alpha = false);

// WebP by libwebp from an 8-bit colour picture (3 or 4 channels): lossless, or lossy at quality.
Bytes MakeWebp(const LibraryPicture& picture, bool lossless = true, int quality = 90);
// An animated WebP by libwebp's animation encoder: one lossless frame per picture.
Bytes MakeAnimatedWebp(const std::vector<LibraryPicture>& frames);

// HEIC (HEVC) or AVIF (AV1) by libheif from an 8-bit colour picture (3 or 4 channels), at quality
// (lossy), with the encoder's fastest preset when asked (for large pictures). Empty when libheif has
// no encoder for the coding.
Bytes MakeHeif(const LibraryPicture& picture, bool avif, int quality = 90, bool fastest = false);

// What a reader should deliver for the picture: red-green-blue rows, top row first, 16-bit samples
// rounded to 8 bits, grey and palette made colour, alpha laid over `background` (0xRRGGBB), each
// channel rounded to the nearest.
std::vector<Bytes> ExpectedRows(const LibraryPicture& picture, uint32_t background = 0xFFFFFF);
// A loaded 24-bit record's pixels as red-green-blue rows, top row first.
std::vector<Bytes> RecordRows(const ImageRecord& record);
// The largest difference of any channel between two sets of rows of the same shape (255 when the
// shapes differ).
int LargestDifference(const std::vector<Bytes>& a, const std::vector<Bytes>& b);
