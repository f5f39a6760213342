// The colour a picture with transparency is laid over when it is loaded: every reader that meets an
// alpha channel or a transparent palette entry composites each pixel over this colour, so the record
// stays plain 24-bit (or 8-bit) colour. White unless the host chooses otherwise (the command line's
// --background); the window keeps white.
#pragma once
#include <cstdint>

// 0xRRGGBB.
constexpr uint32_t DEFAULT_ALPHA_BACKGROUND = 0xFFFFFF;

// Sets the background for loads started afterwards (any thread). Bits above the low 24 are ignored.
void set_alpha_background(uint32_t rgb);
// The background as 0xRRGGBB.
uint32_t alpha_background();

// The background's channels, red, green, blue.
struct background_channels {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};
background_channels alpha_background_channels();

// One channel of a pixel with coverage `alpha` (0 transparent .. 255 opaque) laid over the background
// channel: (value x alpha + background x (255 - alpha)) / 255, rounded to the nearest.
inline uint8_t composite_over(uint8_t value, uint8_t alpha, uint8_t background) {
  const unsigned sum = unsigned{value} * alpha + unsigned{background} * (255u - alpha);
  return static_cast<uint8_t>((sum + 127u) / 255u);
}

// Lays `count` red-green-blue-alpha pixels over the background into red-green-blue triples. `rgb`
// may be `rgba` itself (the triples are written no further ahead than they are read).
void composite_row(const uint8_t* rgba, uint8_t* rgb, uint32_t count, background_channels background);

// Parses "RRGGBB" (six hexadecimal digits, optionally after '#'). Returns 1 and fills rgb, or 0.
int parse_background(const char* text, uint32_t* rgb);
