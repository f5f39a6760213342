// Reading written files back with each format's own library, so the writers are checked against
// what the libraries make of their output, not against our own readers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "image/ImageRecord.h"

struct DecodedPicture {
  bool ok = false;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // top row first, red-green-blue
  // What the file states: PNG colour type, JPEG components and sampling of the first, TIFF
  // compression and photometric, WebP lossless or not.
  int png_colour_type = -1;
  int png_palette_entries = 0;
  int jpeg_components = 0;
  int jpeg_luma_sampling = 0;  // horizontal x vertical factor of the first component, e.g. 22 or 11
  int tiff_compression = 0;
  int tiff_photometric = -1;
  bool webp_lossless = false;
};

DecodedPicture DecodePngFile(const std::string& path);
DecodedPicture DecodeJpegFile(const std::string& path);
DecodedPicture DecodeTiffFile(const std::string& path);
DecodedPicture DecodeWebpFile(const std::string& path);
// By the name's extension: .png, .jpg/.jpeg, .tif/.tiff, .webp (any case); nothing else is decoded.
DecodedPicture DecodeFile(const std::string& path);

// The record's pixels as the decoders give them: top row first, red-green-blue, palettes expanded.
std::vector<uint8_t> RecordRgb(const ImageRecord& record);
// Peak signal-to-noise ratio in dB of two equally long sample lists (infinity when equal).
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
