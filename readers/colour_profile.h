// Colour profiles: pixels described by an embedded ICC profile converted to sRGB with Little CMS, so
// a wide-gamut picture shows its colours as meant; warp and save then work on sRGB. Readers call it
// on their decoded rows with the profile blob the file carried.
//
//   srgb_conversion* conversion = open_srgb_conversion(icc, icc_size, PIXELS_BGR);
//   if (conversion) {
//     convert_to_srgb(conversion, pixels, width, rows, stride);
//     close_srgb_conversion(conversion);
//   }
#pragma once
#include <cstddef>
#include <cstdint>

// The order of a pixel's 8-bit channels in the rows to convert.
enum pixel_order { PIXELS_RGB, PIXELS_BGR, PIXELS_RGBA, PIXELS_BGRA };

struct srgb_conversion;

// A conversion from the RGB profile given to sRGB for pixels of that order, or null when there is
// nothing to do or nothing that can be done: the blob is not a usable profile, its colour space is not
// RGB, or it describes sRGB itself (its description names sRGB). Alpha, where present, is kept.
srgb_conversion* open_srgb_conversion(const uint8_t* profile, size_t size, pixel_order order);
// Converts `rows` rows of `width` pixels in place, each row `stride` bytes after the one before.
void convert_to_srgb(srgb_conversion* conversion, uint8_t* pixels, uint32_t width, uint32_t rows,
                     size_t stride);
void close_srgb_conversion(srgb_conversion* conversion);

// The sRGB colour `rgb` (red, green, blue) expressed in the profile's colours, so that it comes out as
// itself once converted: transparent pixels are laid over the background in the file's colours before
// the rows are converted. Returns 1, or 0 with rgb unchanged when open_srgb_conversion would give null.
int srgb_colour_in_profile(const uint8_t* profile, size_t size, uint8_t rgb[3]);

// An RGB profile for colours described by code points (ITU-T H.273, as HEIF and AVIF files give them):
// the red, green and blue primaries and the white as (x, y) chromaticities, and the code of the
// transfer characteristics. Returns the profile in a block from malloc (free it with std::free) and
// its size, or null when the code points describe sRGB (primaries code 1 or 2 with an sRGB-like
// transfer) or a transfer this conversion does not model (PQ, HLG and the rarer ones).
uint8_t* profile_from_code_points(const double primaries[3][2], const double white[2],
                                  int primaries_code, int transfer_code, size_t* size);

// The three steps at once. Returns 1 when the pixels were converted, 0 when they were left alone.
int convert_rows_to_srgb(const uint8_t* profile, size_t size, pixel_order order, uint8_t* pixels,
                         uint32_t width, uint32_t rows, size_t stride);
