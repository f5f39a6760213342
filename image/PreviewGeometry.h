// PreviewGeometry: where a picture lands inside a preview box. Pure integer and single-precision
// arithmetic, so the same picture always gives the same rectangle on every machine.
#pragma once
#include <cstdint>

// Preview flags.
enum : uint32_t {
  PREVIEW_FIT = 8,            // scale to the largest size with the picture's aspect that fits
  PREVIEW_NO_ENLARGE = 16,    // never beyond the picture's own size
  PREVIEW_CENTRE = 32,        // centre the drawn rectangle in the box
  PREVIEW_OPAQUE = 1024,      // ignore the transparent colour
};

// The window's preview boxes, one for the original and one for the result. The command-line tool's
// default limits for a reduced load (--max) are the same box.
constexpr int PREVIEW_BOX_WIDTH = 305;
constexpr int PREVIEW_BOX_HEIGHT = 233;

// How the window previews a picture: fit, never enlarge, centre.
constexpr uint32_t PREVIEW_WINDOW_FLAGS = PREVIEW_FIT | PREVIEW_NO_ENLARGE | PREVIEW_CENTRE;
static_assert(PREVIEW_WINDOW_FLAGS == 56);

// A box rectangle has exclusive right and bottom: (0, 0, box width, box height). A picture rectangle
// (source or destination) has inclusive right and bottom: it covers right - left + 1 columns.
struct PreviewRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  friend bool operator==(const PreviewRect&, const PreviewRect&) = default;
};

// Turns `destination`, which holds the box rectangle on entry, into the rectangle the picture is
// drawn to. `source` is the picture's rectangle (0, 0, width - 1, height - 1); `source_width` and
// `source_height` are its size as stored in the file. When the box limits a side, the result covers
// one column or row more than the box on that side; the box clips it.
void FitPreviewRect(PreviewRect& destination, const PreviewRect& source, uint32_t flags,
                    int32_t source_width, int32_t source_height);

