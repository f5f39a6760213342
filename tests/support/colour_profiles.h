// ICC profiles made in code with Little CMS, for the colour conversion tests and benchmarks.
//
//   Bytes profile = LinearProfile();  // level 128 of this profile is sRGB 188
#pragma once
#include <cstdint>
#include <vector>

// A matrix-and-curve RGB profile: D65 white, the red, green and blue primaries given as (x, y)
// chromaticities, one tone curve of `gamma` for all three channels, and `description` as its name.
std::vector<uint8_t> RgbProfile(const double primaries[3][2], double gamma, const char* description);

// The sRGB primaries with linear curves: a level v stands for linear light v / 255, so 128 is sRGB
// 188, 64 is 137 and 32 is 99.
std::vector<uint8_t> LinearProfile();
// Primaries wider than sRGB's and a 2.2 curve, as wide-gamut photos carry.
std::vector<uint8_t> WideGamutProfile();
// Little CMS's own sRGB profile (converting from it changes nothing).
std::vector<uint8_t> SrgbProfile();
