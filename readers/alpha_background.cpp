/*
 * Holds the background colour in one atomic word, splits it into channels for compositing and lays
 * RGBA rows over it; parse_background turns six-digit hexadecimal text into a value for
 * set_alpha_background.
 */
#include "readers/alpha_background.h"

#include <atomic>

namespace {

std::atomic<uint32_t> background{DEFAULT_ALPHA_BACKGROUND};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void set_alpha_background(uint32_t rgb) { background.store(rgb & 0xFFFFFF); }

uint32_t alpha_background() { return background.load(); }

background_channels alpha_background_channels() {
  const uint32_t rgb = background.load();
  // Taking all three channels from one load keeps them from the same colour, even if another
  // thread sets a new one meanwhile.
  return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
}

void composite_row(const uint8_t* rgba, uint8_t* rgb, uint32_t count, background_channels bg) {
  for (uint32_t i = 0; i < count; ++i, rgba += 4, rgb += 3) {
    const uint8_t alpha = rgba[3];
    const uint8_t red = rgba[0], green = rgba[1], blue = rgba[2];
    if (alpha == 255) {
      rgb[0] = red;
      rgb[1] = green;
      rgb[2] = blue;
    } else {
      rgb[0] = composite_over(red, alpha, bg.red);
      rgb[1] = composite_over(green, alpha, bg.green);
      rgb[2] = composite_over(blue, alpha, bg.blue);
    }
  }
}

int parse_background(const char* text, uint32_t* rgb) {
  if (!text) return 0;
  if (*text == '#') ++text;
  uint32_t value = 0;
  int digits = 0;
  for (; text[digits]; ++digits) {
    const int d = hex_digit(text[digits]);
    // A seventh digit fails here, before the shift could push bits past the low 24; an empty
    // string or a lone '#' fails below.
    if (d < 0 || digits == 6) return 0;
    value = value << 4 | static_cast<uint32_t>(d);
  }
  if (digits != 6) return 0;
  *rgb = value;
  return 1;
}
