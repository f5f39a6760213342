// The load flags a caller passes with a request, and the sets the programs use.
#pragma once
#include <cstdint>

enum : uint32_t {
  LOAD_GREY = 0x001,           // decode to grey
  LOAD_QUANTIZE = 0x002,       // reduce to an 8-bit palette picture even on a true-colour screen
  LOAD_FIT = 0x004,            // reduce by 1/2, 1/4 or 1/8 until the picture fits the limits
  LOAD_FIT_LARGER = 0x008,     // with LOAD_FIT: step back to the next larger reduction
  LOAD_NO_QUANTIZE = 0x040,    // never reduce to a palette picture
  LOAD_FIXED_PALETTE = 0x080,  // a reduced colour picture uses a fixed palette
  LOAD_HOST_PALETTE = 0x100,   // with LOAD_FIXED_PALETTE: the fixed palette is the host palette
  LOAD_SNAP_PALETTE = 0x200,   // module formats: snap the picture's palette to 3-3-2 colours
  LOAD_ORIENT = 0x400,         // turn the picture as its EXIF orientation asks (JPEG)
  LOAD_TO_SRGB = 0x800,        // convert a picture with an embedded colour profile to sRGB
};

// Bits the window has always set with its loads. No decoder acts on them; they travel with the
// request (and into the record's load_flags) unchanged.
constexpr uint32_t LOAD_WINDOW_BITS = 0x030;
// How the window loads a picture, and the command-line tool by default: no reduction (LOAD_FIT is
// not set, so LOAD_FIT_LARGER alone changes nothing), the window's own bits.
constexpr uint32_t LOAD_WINDOW_FLAGS = LOAD_FIT_LARGER | LOAD_WINDOW_BITS;
static_assert(LOAD_WINDOW_FLAGS == 0x38);
// What the window and the command-line tool load with: the window's flags, pictures turned upright
// and converted to sRGB.
constexpr uint32_t LOAD_DEFAULT_FLAGS = LOAD_WINDOW_FLAGS | LOAD_ORIENT | LOAD_TO_SRGB;
