// JPEG files made in code with the library's compressor. Pictures are a solid colour or a smooth
// gradient, so decoded values stay close to the source. Tests that load them from disk get the
// scratch files (ScratchDir, ReadWholeFile) with this header.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/scratch_files.h"

enum class JpegKind { Colour, Grey, Cmyk, Ycck };

struct JpegSpec {
  int width = 16;
  int height = 16;
  JpegKind kind = JpegKind::Colour;
  bool progressive = false;
  int quality = 95;
  // Solid colour (red, green, blue; grey uses red). With `gradient`, red rises left to right, green
  // top to bottom and blue stays at colour[2].
  std::array<uint8_t, 3> colour = {200, 100, 50};
  bool gradient = false;
  // Every sample from a fixed pseudo-random sequence: large, hard-to-compress files.
  bool noise = false;
  // A restart marker after every this many rows of blocks (0: none).
  int restart_rows = 0;
  // CMYK and YCCK: the fourth sample of every pixel (the first three are `colour`), and whether the
  // Adobe marker is written (the library writes one unless told not to).
  uint8_t black = 0;
  bool adobe_marker = true;
  // Grey: width x height levels, top row first, in place of `colour`.
  std::vector<uint8_t> levels{};
  // Written as an APP1 segment (EXIF) and as an embedded ICC profile when not empty.
  std::vector<uint8_t> app1{};
  std::vector<uint8_t> icc_profile{};
};

std::vector<uint8_t> MakeJpeg(const JpegSpec& spec);
